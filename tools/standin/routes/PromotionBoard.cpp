// The promotion board's servers: the list of the maker's games (a form post
// to duv/2.hl answered with JSON), the games' icons, and the tracking server
// that takes the board's reports and answers a short acknowledgement.
//
// Icons: duv/icon/<name>.png (114 points, for scale 2), duv/icon/s/<name>.png
// (57), and duv/icon/<name>.html, a web page where an icon should be.
#include "tools/standin/Standin.h"
#include "tools/standin/routes/Routes.h"

#include <map>
#include <mutex>

namespace standin {

namespace {

std::mutex gMutex;
std::map<const Standin*, std::string> gReplies;

std::string game(const std::string& base, const std::string& id, const std::string& name, const std::string& launch,
                 const std::string& icon) {
    return "{\"APPID\":\"" + id + "\",\"NAME\":\"" + name + "\",\"LAUNCH\":\"" + launch + "\",\"ICON\":\"" + base +
           "duv/icon/" + icon + ".png\",\"SICON\":\"" + base + "duv/icon/s/" + icon + ".png\",\"STORE\":\"" + base +
           "store/" + id + "\",\"STAT\":1}";
}

std::string defaultList(const std::string& base) {
    return "{\"VERSION\":1,\"LIST\":[" + game(base, "100000002", "Jelly Courier", "jellycourier", "courier") + "," +
           game(base, "100000003", "Hook Harbour", "hookharbour", "harbour") + "," +
           game(base, "100000004", "Kesklunge Night Run", "kesknight", "nightrun") + "]}";
}

}  // namespace

void setBoardListReply(Standin& standin, std::string json) {
    std::lock_guard lock(gMutex);
    // Empty text must erase the entry: a stored empty string would still be found by the list
    // route and sent as the reply.
    if (json.empty())
        gReplies.erase(&standin);
    else
        gReplies[&standin] = std::move(json);
}

void addPromotionBoardRoutes(Standin& standin) {
    const Standin* self = &standin;
    standin.addRoute("POST", "/duv/2.hl", [self](const Received& r) {
        if (r.param("PID") != "2") return Reply::text("{\"error\":\"PID\"}", "application/json");
        {
            // Held while the reply is made from the stored text, so setBoardListReply cannot
            // change or erase it meanwhile.
            std::lock_guard lock(gMutex);
            auto it = gReplies.find(self);
            if (it != gReplies.end()) return Reply::text(it->second, "application/json");
        }
        return Reply::text(defaultList(r.scheme + "://" + r.header("Host") + "/"), "application/json");
    });
    standin.addRoute("GET", "/duv/icon/*", [](const Received& r) {
        std::string name = r.path.substr(std::string("/duv/icon/").size());
        int size = 114;
        // Taking off "s/" gives tilePNG the same name for both sizes: "s/courier.png" is drawn as
        // "courier.png" at 57.
        if (name.starts_with("s/")) {
            name = name.substr(2);
            size = 57;
        }
        if (name.ends_with(".html"))
            return Reply::text("<html><body>Not an icon</body></html>", "text/html; charset=utf-8");
        // Any slash still left after the "s/" step is refused, so "a/b.png" gets a 404.
        if (!name.ends_with(".png") || name.find('/') != std::string::npos) return Reply::notFound();
        return Reply::text(tilePNG(name, size), "image/png");
    });
    standin.addRoute("GET", "/store/*", [](const Received&) {
        return Reply::text("<html><body>Store page</body></html>", "text/html; charset=utf-8");
    });
    standin.addRoute("POST", "/tracking/*", acknowledgePagePost);
    standin.addRoute("POST", "/tracking-staging/*", acknowledgePagePost);
}

}  // namespace standin
