// The service stand-in: one program serving, on 127.0.0.1 (or ::1) only, what the game's
// online clients talk to. Tests run it in-process (Standin) or as the program
// kl-standin. Every request is recorded for tests to read; any path can be
// scripted to delay, stall, drop the connection, answer an error status or
// answer garbage.
//
// Routes live in files of their own (routes/*.cpp), each adding its handlers
// through addRoute; Routes.cpp lists them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace standin {

using Fields = std::vector<std::pair<std::string, std::string>>;

// One part of a multipart form body.
struct Part {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

// One request as the stand-in received it.
struct Received {
    std::string scheme;  // "http" or "https"
    std::string method;
    std::string path;   // without the query
    std::string query;  // without its "?"
    Fields headers;
    std::string body;
    // Query parameters and, for form posts, the decoded body fields, in order.
    Fields params;
    // The parts of a multipart body (read so for the paths under "fb/"; the
    // body is then empty).
    std::vector<Part> parts;

    // The field's value (case-insensitive name), empty when absent.
    std::string header(std::string_view name) const;
    // The first parameter of that name, empty when absent.
    std::string param(std::string_view name) const;
};

struct Reply {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    Fields headers;

    static Reply text(std::string body, std::string contentType = "text/plain; charset=utf-8");
    static Reply notFound();
};

// Answers a hostile server gives in place of the route's own.
enum class Hostile {
    None,
    EndlessBody,        // 200, a chunked body that never ends
    Drip,               // 200, a chunked body of one byte a second (Script::dripSeconds), never ending
    GzipBomb,           // 200, "Content-Encoding: gzip": about 1 MB that inflates to 1 GiB of zeros
    HugeLength,         // 200, "Content-Length" of 1 TiB, the body streaming until the client leaves
    RedirectOtherHost,  // 302 to the same path on 127.0.0.2, where nothing listens
    RedirectFile,       // 302 to "file:///etc/passwd"
};
// Every hostile answer, and their names ("endless", "drip", "gzip-bomb",
// "huge-length", "redirect-host", "redirect-file").
const std::vector<Hostile>& allHostileAnswers();
const char* hostileName(Hostile hostile);
// Hostile::None for a name that is none of them.
Hostile hostileFromName(std::string_view name);
// The gzip bomb's bytes and what they inflate to.
const std::string& gzipBomb();
inline constexpr uint64_t kGzipBombInflatedLength = 1ull << 30;

// What a scripted path does instead of (or before) answering normally.
struct Script {
    double delay = 0;                 // seconds before anything else happens
    bool stall = false;               // never answers until released or the stand-in stops
    bool close = false;               // sends the reply's head, then drops the connection
    int status = 0;                   // answers this status (404, 500...) with an empty body
    bool garbage = false;             // the route's answer with its body replaced by garbage
    Hostile hostile = Hostile::None;  // answers so, whatever the route would
    double dripSeconds = 1.0;         // Hostile::Drip: seconds between two bytes
    int times = -1;                   // requests it applies to; -1 every one
};

struct Options {
    // Folder of the built bundle the tables are served from; empty: $KL_BUNDLE,
    // else the build tree's bundle.
    std::string bundleDir;
    // Where the test certificate authority and the server's certificate are
    // written; empty: a scratch folder removed when the stand-in stops.
    std::string certDir;
    bool https = true;
    // Listens on ::1 instead (the bases then name [::1]).
    bool ipv6 = false;
    // The interstitial's link target in place of ads/go/7 (the ordinary
    // locations only), "{host}" standing for the host and port asked: for
    // trying how the game hands links on.
    std::string adTarget;
    // Megabytes (millions of bytes) of pictures the reward's page shows below
    // its icon, in three PNG files of noise (so they keep their size); 0: none.
    int rewardPictureMegabytes = 0;
};

class Standin {
public:
    using Handler = std::function<Reply(const Received&)>;

    explicit Standin(Options options = {});
    ~Standin();
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    // Empty when the server could not start (see error()).
    bool ok() const { return httpPort_ > 0; }
    const std::string& error() const { return error_; }
    int httpPort() const { return httpPort_; }
    int httpsPort() const { return httpsPort_; }
    // "http://127.0.0.1:<port>/" and "https://127.0.0.1:<port>/"; the second
    // is empty without https.
    std::string httpBase() const;
    std::string httpsBase() const;
    // PEM of the authority that signed the https certificate (for "localhost",
    // 127.0.0.1 and ::1).
    std::string caFile() const;
    // Serves https with a new certificate from the same authority (or from
    // `authority`'s, when given; caFile() still names this one's), on the same
    // port; the connections made before are closed. False when it cannot.
    bool renewCertificate(const Standin* authority = nullptr);
    const Options& options() const { return options_; }

    // Adds a handler for a method ("GET", "POST", ...; "*" any) and a path.
    // A path ending in "*" matches every path with that prefix. The first
    // matching route added answers; none answers 404.
    void addRoute(std::string method, std::string path, Handler handler);

    // Every request so far, in order of arrival; those whose path starts with
    // a prefix.
    std::vector<Received> received() const;
    std::vector<Received> received(std::string_view pathPrefix) const;
    void clearReceived();
    // The most requests under the prefix that were being answered at once,
    // each from its arrival until its answer was made.
    size_t mostAtOnce(std::string_view pathPrefix) const;
    // Blocks up to `seconds` until `count` requests under the prefix arrived.
    bool waitForRequests(std::string_view pathPrefix, size_t count, double seconds);

    // Scripts every path starting with the prefix (replacing an earlier
    // script of the same prefix); the longest matching prefix applies.
    void script(std::string pathPrefix, Script script);
    void clearScripts();
    // Lets every stalled request go on (they then answer normally).
    void releaseStalls();

    // Stops both listeners; the destructor does it too.
    void stop();

    // Files of the bundle folder (relative path), empty when missing.
    std::string bundleFile(std::string_view relative) const;

    struct Impl;

private:
    Options options_;
    std::unique_ptr<Impl> impl_;
    int httpPort_ = 0;
    int httpsPort_ = 0;
    std::string error_;
};

}  // namespace standin
