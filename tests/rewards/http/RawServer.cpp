/*
 * Builds a scripted reply by handing status, headers, body and length to kl::httpReply.
 */
#include "RawServer.h"

#include <utility>

namespace kptest {

RawReply reply(int status, kl::HeaderFields headers, std::string body, long long length) {
    return kl::httpReply(status, std::move(headers), std::move(body), length);
}

}  // namespace kptest
