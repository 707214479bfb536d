// A listening socket on a loopback address for the servers tests start.
#pragma once

namespace kl {

// A TCP socket listening on `address` (127.0.0.1 unless a test needs another
// loopback host, such as 127.0.0.2) on a port the system picks, stored in
// `port`; -1 (and port 0) when it cannot be had.
int listenOnLoopback(int backlog, int& port, const char* address = "127.0.0.1");

}  // namespace kl
