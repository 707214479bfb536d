// The scripted loopback server as the URL loading tests use it: each
// connection gets one reply from the handler, with its length, and is closed.
#pragma once

#include <functional>
#include <string>

#include "tests/helpers/net/ScriptedServer.h"

namespace kltest {

using HttpRequest = kl::ScriptedRequest;

struct HttpReply {
    int status = 200;
    kl::HeaderFields headers;
    std::string body;
    // Seconds to hold the reply back; the server gives up waiting when it stops.
    double delay = 0;
};

class LoopbackServer : public kl::ScriptedServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    explicit LoopbackServer(Handler handler, std::string address = "127.0.0.1", int port = 0);
};

}  // namespace kltest
