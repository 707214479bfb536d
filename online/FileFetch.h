// What the two downloaders share: the network check before a run, and one
// fetch that replaces a stored file only with a good copy.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pf {
class URL;
}

namespace online {

// Whether the internet at large can be reached now; when not, logs
// "<prefix>no network; the stored files stay" and answers false.
bool internetReachable(const char* logPrefix);

// Fetches `url` synchronously (ignoring caches). The reply replaces the file at
// `path` (written to a temporary file, then renamed over it) only when its
// status is 200 and `accept` takes its body; a failed fetch, another status or
// a refused body leaves the file as it was, and so does a body longer than
// `maxBytes`. True when the file was replaced.
bool fetchIntoFile(pf::URL* url, const std::string& path, double timeout, uint64_t maxBytes,
                   const std::function<bool(std::string_view body)>& accept, const char* logPrefix);

}  // namespace online
