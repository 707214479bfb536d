/*
 * Turns a handler's HttpReply into the scripted server's reply: it adds "Connection: close" after
 * the handler's own headers, marks the connection to be closed, and passes the delay on.
 */
#include "LoopbackServer.h"

#include <utility>

namespace kltest {

LoopbackServer::LoopbackServer(Handler handler, std::string address, int port)
    : kl::ScriptedServer(
          [handler = std::move(handler)](const HttpRequest& request) {
              HttpReply r = handler(request);
              r.headers.emplace_back("Connection", "close");
              kl::ScriptedReply out = kl::httpReply(r.status, std::move(r.headers), std::move(r.body));
              out.close = true;
              out.delay = r.delay;
              return out;
          },
          std::move(address), port) {}

}  // namespace kltest
