// A listening socket on 127.0.0.1 for the servers tests start.
#pragma once

namespace kl {

// A TCP socket listening on 127.0.0.1 on a port the system picks, stored in
// `port`; -1 (and port 0) when it cannot be had.
int listenOnLoopback(int backlog, int& port);

}  // namespace kl
