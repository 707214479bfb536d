// The interstitial-ad network's API: signed form posts to ads/api/<action>.json
// answered with JSON, ad pages whose links use the "crossbanner" scheme, and
// the click-through address that redirects to the advertised page.
//
// A "get" for the location "none" answers without a page, "missing" with
// status 404 in the reply, "deep" with a "deep_url" the game cannot open;
// "slow" with a page that loads a picture from ads/pixel.png; any other
// location gets a page. Hostile pages: "elsewhere" links to another loopback
// host (127.0.0.2, the same port), "deep_elsewhere" names a "deep_url" there,
// "away" links to ads/away/7, which redirects there, "long" has a link 64 KB
// long, and "hungry" allocates memory until its process is ended (2 GB at
// the most, so that a game without a memory limit does not take the machine);
// "leave_head", "leave_body" and "leave_late" send themselves to the other
// host from a script in the head, at the top of the body and after the
// close mark.
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>

#include "tools/standin/Standin.h"
#include "tools/standin/routes/Routes.h"

namespace standin {

namespace {

// The application the network issued an id and a signing secret to: the game.
constexpr const char* kAppId = "4b6c3e9a1f20d5c8e7a1b2c3";
constexpr const char* kAppSignature = "9e1d4c7b2a5f8e3d6c9b0a1f4e7d2c5b8a3f6e9d";

std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string out;
    char hex[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        out += hex;
    }
    return out;
}

// "controller:api;action:<action>;" + "key:value;" for the sorted pairs but
// app and signature + "app:<id>;signature:<secret>;".
bool signedCorrectly(const Received& r, const std::string& action) {
    Fields pairs;
    for (const auto& p : r.params)
        if (p.first != "app" && p.first != "signature") pairs.push_back(p);
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text = "controller:api;action:" + action + ";";
    for (const auto& [k, v] : pairs) text += k + ":" + v + ";";
    text += std::string("app:") + kAppId + ";signature:" + kAppSignature + ";";
    return r.param("app") == kAppId && r.param("signature") == md5Hex(text);
}

std::string escaped(const std::string& text) {
    std::string out;
    char hex[4];
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out.push_back(c);
    }
    return out + "\"";
}

Reply adsJson(const std::string& body) { return Reply::text(body, "application/json; charset=utf-8"); }

// A full-screen page: a card in the middle with the advertised game, its
// download button (the click link) and a close mark at the top right.
std::string adPage(const std::string& linkHref, const std::string& extra = {}) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
           "html,body{margin:0;width:100%;height:100%;background:transparent;font-family:sans-serif}"
           "#card{position:absolute;left:90px;top:40px;width:300px;height:240px;background:#fff8e0;"
           "border:4px solid #e05a20;border-radius:18px;text-align:center}"
           "#card h1{margin:22px 0 6px;font-size:30px;color:#e05a20}"
           "#card p{margin:0 0 14px;font-size:15px;color:#5a3a20}"
           "#art{margin:0 auto 14px;width:120px;height:50px;border-radius:25px;"
           "background:linear-gradient(90deg,#ffcc00,#ff6a00)}"
           "#get{display:inline-block;padding:10px 34px;background:#2fa84f;color:#fff;font-size:20px;"
           "font-weight:bold;text-decoration:none;border-radius:10px}"
           "#close{position:absolute;left:372px;top:28px;width:34px;height:34px;border-radius:17px;"
           "background:#333;color:#fff;font:bold 22px/34px sans-serif;text-align:center;text-decoration:none}"
           "</style></head><body><div id=\"card\"><h1>Kesklunge 2</h1><p>The run goes on!</p>"
           "<div id=\"art\"></div><a id=\"get\" href=\"" +
           linkHref + "\">GET IT</a>" + extra +
           "</div><a id=\"close\" href=\"crossbanner://close\">X</a></body></html>";
}

std::string baseOf(const Received& r) { return r.scheme + "://" + r.header("Host") + "/"; }

// The same port on another loopback host.
std::string elsewhereOf(const Received& r) {
    const std::string host = r.header("Host");
    const size_t colon = host.rfind(':');
    return r.scheme + "://127.0.0.2" + (colon == std::string::npos ? "" : host.substr(colon)) + "/";
}

// Redirects <prefix><id> to ads/land/<id> on the server `where` names.
Standin::Handler toLanding(std::string prefix, std::string (*where)(const Received&)) {
    return [prefix, where](const Received& r) {
        Reply moved;
        moved.status = 302;
        moved.headers = {{"Location", where(r) + "ads/land/" + r.path.substr(prefix.size())}};
        return moved;
    };
}

// Grows by 64 MB (written, so it is resident) on every turn of the page's loop.
constexpr const char* kHungryScript =
    "<script>var hoard=[];(function grow(){for(var i=0;i<8;++i){var a=new Uint8Array(8<<20);a.fill(1);"
    "hoard.push(a);}if(hoard.length<256)setTimeout(grow,0);})();</script>";

}  // namespace

void addAdRoutes(Standin& standin) {
    const std::string adTarget = standin.options().adTarget;
    auto api = [](const std::string& action, std::function<Reply(const Received&)> answer) {
        return [action, answer](const Received& r) {
            if (!signedCorrectly(r, action)) {
                Reply refused = adsJson("{\"status\":403,\"error\":\"bad signature\"}");
                refused.status = 403;
                return refused;
            }
            return answer(r);
        };
    };
    auto ok = [](const Received&) { return adsJson("{\"status\":200}"); };
    standin.addRoute("POST", "/ads/api/install.json", api("install", ok));
    standin.addRoute("POST", "/ads/api/show.json", api("show", ok));
    standin.addRoute("POST", "/ads/api/click.json", api("click", ok));
    standin.addRoute("POST", "/ads/api/get.json", api("get", [adTarget](const Received& r) {
                         const std::string location = r.param("location");
                         if (location == "none") return adsJson("{\"status\":200,\"ad_id\":\"0\"}");
                         if (location == "missing") return adsJson("{\"status\":404}");
                         std::string target = baseOf(r) + "ads/go/7";
                         if (!adTarget.empty()) {
                             target = adTarget;
                             if (size_t at = target.find("{host}"); at != std::string::npos)
                                 target.replace(at, 6, r.header("Host"));
                         }
                         if (location == "elsewhere") target = elsewhereOf(r) + "ads/go/7";
                         if (location == "away") target = baseOf(r) + "ads/away/7";
                         if (location == "long") target += "?pad=" + std::string(64 << 10, 'a');
                         std::string body =
                             "{\"status\":200,\"ad_id\":\"7\",\"to\":\"kesklunge2\",\"cgn\":\"c-12\","
                             "\"creative\":\"cr-3\",";
                         if (location == "deep") body += "\"deep_url\":\"kesk2-app://open\",";
                         if (location == "deep_elsewhere") body += "\"deep_url\":\"" + elsewhereOf(r) + "ads/go/9\",";
                         // "slow": the page waits for a picture from ads/pixel.png.
                         std::string extra;
                         if (location == "slow") extra = "<img src=\"" + baseOf(r) + "ads/pixel.png\">";
                         if (location == "hungry") extra = kHungryScript;
                         std::string html = adPage("crossbanner://link/" + escaped(target), extra);
                         const std::string leave = "<script>location.href='" + elsewhereOf(r) + "ads/left'</script>";
                         if (location == "leave_head") html.insert(html.find("</head>"), leave);
                         if (location == "leave_body") html.insert(html.find("<body>") + 6, leave);
                         if (location == "leave_late") html.insert(html.find("</body>"), leave);
                         body += "\"html\":" + jsonText(html) + "}";
                         return adsJson(body);
                     }));
    standin.addRoute(
        "POST", "/ads/api/more.json", api("more", [](const Received& r) {
            const std::string target = baseOf(r) + "ads/go/8";
            const std::string info = "{\"to\":\"kesklunge2\",\"cgn\":\"m-1\",\"type\":\"list\"}";
            return adsJson("{\"status\":200,\"html\":" +
                           jsonText(adPage("crossbanner://link/" + escaped(target) + "/" + escaped(info))) + "}");
        }));
    // The click-through address redirects to the advertised game's page.
    standin.addRoute("GET", "/ads/go/*", toLanding("/ads/go/", baseOf));
    standin.addRoute("GET", "/ads/away/*", toLanding("/ads/away/", elsewhereOf));
    standin.addRoute("GET", "/ads/pixel.png", [](const Received&) { return Reply::text("", "image/png"); });
    standin.addRoute("GET", "/ads/land/*", [](const Received&) {
        return Reply::text("<html><body>Kesklunge 2</body></html>", "text/html; charset=utf-8");
    });
}

}  // namespace standin
