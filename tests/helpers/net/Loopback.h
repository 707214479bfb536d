// A listening socket on 127.0.0.1 for the servers tests start.
#pragma once

namespace kl {

// A TCP socket listening on 127.0.0.1 (or another loopback address) on
// `port`, or on one the system picks when it is 0, stored there; -1 (and
// port 0) when it cannot be had.
int listenOnLoopback(int backlog, int& port, const char* address = "127.0.0.1");

}  // namespace kl
