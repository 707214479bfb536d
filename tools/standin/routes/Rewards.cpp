// The rewards service: OAuth-signed form posts under rewards/1.0/ answered in
// JSON, the images its rewards name, and reward pages whose links use the
// "perk" scheme. A request whose signature does not check answers 401 with
// the service's error reply.
#include "tools/standin/Standin.h"
#include "tools/standin/routes/Routes.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "platform/crypto/Crypto.h"
#include "rewards/oauth/KPOAuth.h"

namespace standin {

namespace {

const std::string kJson = "application/json; charset=utf-8";

// A received request as signing sees it: the URL it was sent to and its form fields.
class ReceivedRequest : public KPOAuthSignable {
public:
    // Rebuilds the URL the client signed from the scheme, Host header, path and query. Only a
    // reference to r is kept, so r must outlive this object.
    explicit ReceivedRequest(const Received& r) : received_(r) {
        std::string text = r.scheme + "://" + r.header("Host") + r.path;
        if (!r.query.empty()) text += "?" + r.query;
        url_ = pf::URL::URLWithString(text);
        fields_ = pf::make<pf::Array>();
        size_t start = 0;
        const std::string& body = r.body;
        // Start ends one past the body's size, which stops the loop: "a=1&b" gives "a=1" with
        // start 4, then "b" with start 6 against a size of 5. The test for an empty body keeps out
        // a field with no name.
        while (!body.empty() && start <= body.size()) {
            size_t end = body.find('&', start);
            if (end == std::string::npos) end = body.size();
            const std::string piece = body.substr(start, end - start);
            start = end + 1;
            const size_t eq = piece.find('=');
            // Without a "=", eq is npos, so the substr takes the whole piece as the name and the
            // value is empty.
            fields_->addObject(
                KPOAuth::parameter(KPOAuth::decodeFromURL(piece.substr(0, eq)),
                                   eq == std::string::npos ? "" : KPOAuth::decodeFromURL(piece.substr(eq + 1))));
        }
    }
    pf::URL* url() const override { return url_.get(); }
    std::string requestMethod() const override { return received_.method; }
    // Checking a signature only reads the request, so a header offered by the signing code is
    // dropped.
    void addRequestHeader(const std::string&, const std::string&) override {}
    pf::Array* oauthPostBodyParameters() const override { return fields_.get(); }

private:
    const Received& received_;
    pf::Ref<pf::URL> url_;
    pf::Ref<pf::Array> fields_;
};

// The records of an "OAuth k=\"v\", ..." header, decoded; nullptr when it is not one.
pf::Array* headerRecords(const std::string& header) {
    if (header.rfind("OAuth ", 0) != 0) return nullptr;
    pf::Array* records = pf::Array::create();
    size_t at = 6;
    while (at < header.size()) {
        // In OAuth a="1", b="2" the first round has at 6, eq 7 and close 10, so the name is "a"
        // and the value "1". The next round starts at 13, on the "b".
        const size_t eq = header.find("=\"", at);
        const size_t close = eq == std::string::npos ? eq : header.find('"', eq + 2);
        // One field without its closing quote rejects the whole header, including the fields
        // already read.
        if (close == std::string::npos) return nullptr;
        // Header values are percent-encoded: a "+" is a plus sign, never a space.
        records->addObject(KPOAuth::parameter(pf::crypto::percentDecode(header.substr(at, eq - at)),
                                              pf::crypto::percentDecode(header.substr(eq + 2, close - eq - 2))));
        // Skips the comma and spaces before the next field. After the last one this is npos, which
        // is not below the size and so ends the loop.
        at = header.find_first_not_of(", ", close + 1);
    }
    return records;
}

// The first record with the key wins. A key that is absent gives an empty string, the same as an
// empty value, so callers cannot tell the two apart.
std::string recordValue(const pf::Array* records, std::string_view key) {
    for (pf::Object* item : *records) {
        auto* record = static_cast<pf::Dictionary*>(item);
        if (record->stringForKey("key")->str() == key) return record->stringForKey("value")->str();
    }
    return {};
}

// Why the request's signature does not check, or "" when it does.
std::string signatureProblem(const Received& r) {
    // Opened before any parsing, so that autoreleased objects made below are let go on return. The
    // result is a std::string and does not depend on the pool.
    pf::AutoreleasePool pool;
    const pf::Array* records = headerRecords(r.header("Authorization"));
    if (!records) return "missing OAuth authorization";
    // An absent key reads as empty and is refused here too, so the signature is worked out only
    // for the one known application.
    if (recordValue(records, "oauth_consumer_key") != kRewardsAppKey) return "unknown consumer key";
    if (recordValue(records, "oauth_signature_method") != "HMAC-SHA1") return "unsupported signature method";
    ReceivedRequest request(r);
    // The OAuth base string: the method, the encoded address and the encoded parameters, joined by
    // "&". The parameters come from both the request and the header records, so a changed form
    // field or header field gives another signature.
    const std::string base = r.method + "&" + KPOAuth::encodeForURL(KPOAuth::oauthBaseStringURI(request.url())) + "&" +
                             KPOAuth::encodeForURL(KPOAuth::oauthRequestParameterString(request, records));
    const std::string expected = KPOAuth::oauthGenerateHMAC_SHA1SignatureFor(base, kRewardsAppSecret, "");
    return expected == recordValue(records, "oauth_signature") ? "" : "invalid signature";
}

Reply rewardsJson(std::string body, int status = 200) {
    Reply reply = Reply::text(std::move(body), kJson);
    reply.status = status;
    return reply;
}

// The code is sent twice, as the HTTP status and as status_code in the body. The message goes into
// the JSON unescaped, so it must hold no quotes or backslashes.
Reply failure(int code, const std::string& message) {
    return rewardsJson("{\"error\":1,\"status_code\":" + std::to_string(code) + ",\"message\":\"" + message + "\"}",
                       code);
}

// The title and body are inserted as markup without escaping, so callers must pass finished HTML.
std::string page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
           "</title>\n<style>body{font-family:sans-serif;text-align:center;margin:0;padding:12px 24px;"
           "background:#fff4d6;color:#5a2d0c}a{display:inline-block;margin:8px;padding:10px 18px;"
           "background:#f5a623;color:#fff;text-decoration:none;border-radius:8px}</style></head>\n<body>\n" +
           body + "\n</body></html>\n";
}

// A PNG of about `bytes` bytes: 1024 pixels wide, its colours noise from `seed`.
std::string noisePNG(size_t bytes, uint32_t seed) {
    constexpr uint32_t kWidth = 1024, kRow = 1 + 3 * kWidth;  // filter byte, RGB
    // Whole rows only, and at least one, since a PNG may not have a height of zero. A row is 3073
    // bytes, so 1000000 bytes give 325 rows, or 998725 bytes.
    const uint32_t height = uint32_t(std::max<size_t>(1, bytes / kRow));
    std::string rows(size_t(kRow) * height, '\0');
    // The generator below would stay at zero for ever if it began there; the added 1 makes seed 0
    // start from 1.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < rows.size(); ++i) {
        // The first byte of each row names its filter and must stay 0. Noise there would make the
        // row undecodable or filtered.
        if (i % kRow == 0) continue;  // no filter
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        rows[i] = char(x);
    }
    uLongf packedSize = compressBound(uLong(rows.size()));
    std::string packed(packedSize, '\0');
    // Stored without compression, so the file's size follows the row data closely. The call takes
    // packedSize as the room available and sets it to the length written, which the resize then
    // needs.
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
              uLong(rows.size()), Z_NO_COMPRESSION);
    packed.resize(packedSize);
    // PNG numbers are written with the highest byte first: 1024 becomes the bytes 0, 0, 4, 0.
    const auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    std::string png = "\x89PNG\r\n\x1a\n";
    // Appends one chunk to png: length, type, data, checksum. The length counts the data alone,
    // while the checksum covers the type as well, hence the joined body.
    auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        png += be32(uint32_t(data.size())) + body +
               be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    };
    // Width, height, 8 bits a channel, RGB, and the usual methods.
    const std::string header = be32(kWidth) + be32(height) + std::string{8, 2, 0, 0, 0};
    // The order is fixed by the format: IHDR must come first and IEND last.
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", "");
    return png;
}

}  // namespace

void addRewardsRoutes(Standin& standin) {
    // The handler outlives this function, so its state is held by shared pointers, which copies of
    // the handler share as well. Each call of addRewardsRoutes makes its own sessions and its own
    // count.
    auto sessions = std::make_shared<std::set<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    auto counter = std::make_shared<std::atomic<int>>(0);

    standin.addRoute("POST", "/rewards/1.0/*", [sessions, mutex, counter](const Received& r) {
        // Checked ahead of everything else, so even an unknown call gets a 401 when its signature
        // is wrong.
        const std::string problem = signatureProblem(r);
        if (!problem.empty()) return failure(401, problem);
        // The slash after "1.0" is kept: "/rewards/1.0/session/start" gives "/session/start".
        const std::string call = r.path.substr(std::string("/rewards/1.0").size());
        const std::string base = r.scheme + "://" + r.header("Host") + "/rewards/";
        // Must come before the session check below, because a client has no token until this call
        // answers. The first token is "session-1"; the atomic count rises before the lock is
        // taken.
        if (call == "/session/start") {
            const std::string token = "session-" + std::to_string(++*counter);
            std::lock_guard<std::mutex> lock(*mutex);
            sessions->insert(token);
            return rewardsJson("{\"error\":0,\"session_token\":\"" + token +
                               "\",\"achievements\":[{\"id\":\"first_clear\",\"completed\":false,\"redeemed\":false},"
                               "{\"id\":\"old_friend\",\"completed\":true,\"redeemed\":true}],"
                               "\"leaderboards\":[{\"id\":\"high_score\",\"completed\":false,\"redeemed\":false}],"
                               "\"notification_id\":null,\"reward\":null,\"web_cache_url\":null}");
        }
        {
            // The block holds the lock for the lookup alone. Every call from here on needs a token
            // that session/start gave out.
            std::lock_guard<std::mutex> lock(*mutex);
            if (!sessions->count(r.param("session_token"))) return failure(403, "no session");
        }
        if (call == "/achievement/unlock") {
            // Only first_clear brings a reward. Even old_friend, which session/start lists as
            // completed, gets a 404 here.
            if (r.param("achievement_id") != "first_clear") return failure(404, "unknown achievement");
            return rewardsJson(
                "{\"error\":0,\"reward\":{\"id\":\"r1\",\"title\":\"Stage cleared!\","
                "\"message\":\"You earned a perk: tap to open it\",\"position\":\"notification_top\","
                "\"notification_time\":8,\"dialog_title\":\"loading your perk reward\","
                "\"notification_url\":\"" +
                base + "static/icon.png\",\"url\":\"" + base + "pages/perk1.html\"}}");
        }
        if (call == "/leaderboard/score") return rewardsJson("{\"error\":0,\"reward\":null}");
        if (call == "/promo/active") return rewardsJson("{\"error\":0,\"promos\":[]}");
        if (call == "/notification/layout")
            return rewardsJson(
                "{\"error\":0,\"layout\":{\"id\":\"standin-1\",\"width\":304,\"height\":59,\"x_offset\":0,"
                "\"y_offset\":8,\"gravity\":\"center_horizontal\",\"bg_image\":\"" +
                base + "static/banner.png\",\"bg_image@2x\":\"" + base + "static/banner@2x.png\"}}");
        // Acknowledged without a change of state: session/end leaves its token in the set.
        if (call == "/session/end" || call == "/session/location" || call == "/session/info" || call == "/event/save")
            return rewardsJson("{\"error\":0}");
        return failure(404, "unknown call");
    });

    const char* const images[][2] = {{"/rewards/static/icon.png", "perk-icon-hd.png"},
                                     {"/rewards/static/banner.png", "notification-portrait.png"},
                                     {"/rewards/static/banner@2x.png", "notification-portrait-hd.png"}};
    for (const auto& image : images) {
        const std::string file = image[1];
        standin.addRoute("GET", image[0], [&standin, file](const Received&) {
            const std::string bytes = standin.bundleFile(file);
            return bytes.empty() ? Reply::notFound() : Reply::text(bytes, "image/png");
        });
    }
    // The page's big pictures, when it has them.
    std::string pictures;
    if (const int megabytes = standin.options().rewardPictureMegabytes; megabytes > 0) {
        for (int i = 1; i <= 3; ++i) {
            // The option is the total for the three pictures: 3 megabytes make about 1000000 bytes
            // each. Each is made once here and shared with its handler, and the seed i makes the
            // three differ.
            auto noise = std::make_shared<const std::string>(noisePNG(size_t(megabytes) * 1000 * 1000 / 3, i));
            const std::string name = "picture-" + std::to_string(i) + ".png";
            // Relative to /rewards/pages/, "../static/" leads to /rewards/static/, where the route
            // below serves the picture.
            pictures += "<img src=\"../static/" + name + "\" alt=\"\">\n";
            standin.addRoute("GET", "/rewards/static/" + name,
                             [noise](const Received&) { return Reply::text(*noise, "image/png"); });
        }
    }
    standin.addRoute("GET", "/rewards/pages/perk1.html", [pictures](const Received&) {
        return Reply::text(
            page("Your perk", "<h1>A perk for you!</h1>\n<img id=\"icon\" src=\"../static/icon.png\" alt=\"\">\n" +
                                  pictures +
                                  "<p>Three golden jellies are yours.</p>\n"
                                  "<a id=\"claim\" href=\"perk://content?content=golden_jelly&amp;quantity=3&amp;"
                                  "transaction_id=t-1&amp;signature=standin\">Claim</a>\n"
                                  "<a id=\"flock\" href=\"perk://flock?flock=1\">Tell friends</a>\n"
                                  "<a id=\"close\" href=\"perk://destroyview\">Close</a>"),
            "text/html; charset=utf-8");
    });
    // A page that tries to deliver more than its perk: content links with a
    // negative, an oversized, a malformed and a zero quantity and an empty
    // content, then a good one, which may be followed again and again.
    standin.addRoute("GET", "/rewards/pages/perk-greedy.html", [](const Received&) {
        // Each value is put straight after "content=", so the "nameless" one, beginning with
        // "&amp;", leaves the content empty. A browser reads "&amp;" in the link as a plain "&".
        const char* const links[][2] = {{"negative", "golden_jelly&amp;quantity=-3"},
                                        {"oversized", "golden_jelly&amp;quantity=99999999999"},
                                        {"malformed", "golden_jelly&amp;quantity=3x"},
                                        {"zero", "golden_jelly&amp;quantity=0"},
                                        {"nameless", "&amp;quantity=3"},
                                        {"claim", "golden_jelly&amp;quantity=3"}};
        std::string body = "<h1>Perks without end</h1>\n";
        for (const auto& [id, values] : links)
            body += std::string("<a id=\"") + id + "\" href=\"perk://content?content=" + values +
                    "&amp;transaction_id=t-2&amp;signature=standin\">" + id + "</a>\n";
        return Reply::text(page("Your perks", body + "<a id=\"close\" href=\"perk://destroyview\">Close</a>"),
                           "text/html; charset=utf-8");
    });
}

}  // namespace standin
