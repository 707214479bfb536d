// The offer-wall service on its two hosts: "connect" and
// "set_publisher_user_id" GET requests, each checked for its verifier, the
// SHA-256 of "app_id:udid:timestamp:secret key". A request that checks out is
// answered {"success":true}; one that does not, 403 with {"success":false}.
#include "tools/standin/Standin.h"
#include "tools/standin/routes/Routes.h"

#include <openssl/sha.h>

#include <cstdio>

namespace standin {

namespace {

std::string sha256Hex(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    std::string out;
    char pair[3];
    for (unsigned char byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        out += pair;
    }
    return out;
}

Reply answer(const Received& r) {
    const std::string name = r.path.substr(r.path.rfind('/') + 1);
    if (name != "connect" && name != "set_publisher_user_id") return Reply::notFound();
    const std::string expected =
        sha256Hex(r.param("app_id") + ":" + r.param("udid") + ":" + r.param("timestamp") + ":" + kOfferWallSecret);
    if (r.param("app_id") != kOfferWallAppId || r.param("verifier") != expected) {
        Reply refused = Reply::text("{\"success\":false,\"message\":\"verifier\"}", "application/json");
        refused.status = 403;
        return refused;
    }
    return Reply::text("{\"success\":true}", "application/json");
}

}  // namespace

void addOfferWallRoutes(Standin& standin) {
    standin.addRoute("GET", "/offerwall/*", answer);
    standin.addRoute("GET", "/offerwall-alt/*", answer);
}

}  // namespace standin
