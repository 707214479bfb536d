// The scripted loopback server under the names the HTTP library's tests and
// its benchmark use: kept-alive connections, counted, answered with whatever
// bytes the handler gives (lying lengths, truncated bodies, stalls included).
#pragma once

#include <string>

#include "tests/helpers/net/ScriptedServer.h"

namespace kptest {

using RawRequest = kl::ScriptedRequest;
using RawReply = kl::ScriptedReply;
using RawServer = kl::ScriptedServer;

// A reply built from parts; Content-Length is added unless `length` says otherwise.
RawReply reply(int status, kl::HeaderFields headers, std::string body, long long length = -2);

}  // namespace kptest
