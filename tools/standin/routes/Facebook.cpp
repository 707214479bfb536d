// The Facebook service: sign-in and feed dialog pages whose links end in the
// dialogs' redirects (success, cancel, error), the Graph photo post (its
// multipart body checked), the token extension call and replies of the plain
// words "true" and "false". Tokens beginning "expired" answer error 190.
#include <ctime>
#include <string>

#include "tools/standin/Standin.h"
#include "tools/standin/routes/Routes.h"

namespace standin {

namespace {

// The multipart boundary of the client.
const char* const kBoundary = "3i2ndDfv2rTHiSisAbouNdArYfORhtTPEefj3q2f";

Reply facebookJson(int status, std::string body) {
    Reply r = Reply::text(std::move(body), "application/json; charset=utf-8");
    r.status = status;
    return r;
}

// Why the token cannot be used, or "" when it can.
Reply tokenError(const Received& r, bool* bad) {
    const std::string token = r.param("access_token");
    *bad = true;
    if (token.empty()) return facebookJson(400, R"({"error_code":102,"error_msg":"A session key is required"})");
    if (token.rfind("expired", 0) == 0)
        return facebookJson(
            400, R"({"error_code":190,"error_msg":"Error validating access token: the session has expired"})");
    *bad = false;
    return {};
}

// What is wrong with a photo post's multipart body, or "" when it is sound:
// a "message" text part and a PNG file part whose file name is "picture".
std::string checkPhotoBody(const Received& r) {
    if (r.header("Content-Type").find("boundary=" + std::string(kBoundary)) == std::string::npos)
        return "not a multipart body with the client's boundary";
    const Part* message = nullptr;
    const Part* picture = nullptr;
    for (const Part& p : r.parts) {
        if (p.name == "message" && p.filename.empty()) message = &p;
        if (p.filename == "picture") picture = &p;
    }
    if (!message || message->content.empty()) return "no message part";
    if (!picture) return "no picture part";
    if (picture->contentType != "image/png") return "the picture is not sent as image/png";
    if (picture->content.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return "the picture is not a PNG";
    return {};
}

}  // namespace

void addFacebookRoutes(Standin& standin) {
    // Sign-in page: its links lead to the redirect URI with a token, a refusal or an error.
    standin.addRoute("GET", "/fb/m/dialog/oauth", [](const Received& r) {
        const std::string redirect = r.param("redirect_uri");
        if (redirect.empty() || r.param("client_id").empty()) return Reply::text("missing parameters", "text/plain");
        const std::string token = "AAAB" + r.param("client_id") + "x" + std::to_string(std::time(nullptr));
        return htmlReply(buttonPage(
            "Log In", "<p id=\"message\">Kesklunge asks for " + escapeMarkup(r.param("scope")) +
                          ".</p>\n"
                          "<a id=\"allow\" href=\"" +
                          escapeMarkup(redirect) + "#access_token=" + token +
                          "&amp;expires_in=5184000\">Allow</a>\n"
                          "<a id=\"deny\" href=\"" +
                          escapeMarkup(redirect) +
                          "?error_reason=user_denied&amp;error=access_denied\">Don't allow</a>\n"
                          "<a id=\"fail\" "
                          "href=\"fbconnect://cancel?error_code=500&amp;error_msg=Sign-in%20failed\">Fail</a>"));
    });

    // Feed dialog: post, cancel, or an error redirect.
    standin.addRoute("GET", "/fb/m/dialog/feed", [](const Received& r) {
        if (r.param("app_id").empty() || r.param("redirect_uri").empty())
            return Reply::text("missing parameters", "text/plain");
        return htmlReply(buttonPage(
            "Post to Wall",
            "<img src=\"../../static/logo.png\" width=\"1\" height=\"1\">\n"
            "<p id=\"name\">" +
                escapeMarkup(r.param("name")) +
                "</p>\n"
                "<p id=\"description\">" +
                escapeMarkup(r.param("description")) +
                "</p>\n"
                "<a id=\"publish\" href=\"fbconnect://success?post_id=1001_2002\">Publish</a>\n"
                "<a id=\"skip\" href=\"fbconnect://cancel\">Skip</a>\n"
                "<a id=\"fail\" href=\"fbconnect://cancel?error_code=100&amp;error_msg=Invalid%20parameters\">"
                "Fail</a>"));
    });

    // The product's page on the web host (the like page shows it above the like check).
    // Its like button signs in first; the sign-in ends on the page titled "XD Proxy".
    addButtonPage(standin, "/fb/m/Kesklunge", "Kesklunge",
                  "<p id=\"message\">Kesklunge - 1,234 people like this.</p>\n"
                  "<a id=\"like\" href=\"xd_proxy.html\">Like</a>");
    addButtonPage(standin, "/fb/m/xd_proxy.html", "XD Proxy", "<p>Signed in.</p>");

    standin.addRoute("GET", "/fb/static/*",
                     [](const Received&) { return Reply::text("\x89PNG\r\n\x1a\n", "image/png"); });

    standin.addRoute("POST", "/fb/graph/me/photos", [](const Received& r) {
        bool bad = false;
        Reply refused = tokenError(r, &bad);
        if (bad) return refused;
        const std::string fault = checkPhotoBody(r);
        if (!fault.empty())
            return facebookJson(400, R"({"error":{"type":"OAuthException","message":"(#324) )" + fault + "\"}}");
        return facebookJson(200, R"({"id":"1001","post_id":"1001_2002"})");
    });

    // Plain-word replies.
    standin.addRoute("GET", "/fb/graph/echo/true", [](const Received&) { return Reply::text("true"); });
    standin.addRoute("GET", "/fb/graph/echo/false", [](const Received&) { return Reply::text("false"); });

    standin.addRoute("GET", "/fb/api/method/auth.extendSSOAccessToken", [](const Received& r) {
        bool bad = false;
        Reply refused = tokenError(r, &bad);
        if (bad) return refused;
        const long long expiresAt = static_cast<long long>(std::time(nullptr)) + 60LL * 24 * 3600;
        return facebookJson(200, "{\"access_token\":\"" + r.param("access_token") +
                                     "-extended\",\"expires_at\":" + std::to_string(expiresAt) + "}");
    });
}

}  // namespace standin
