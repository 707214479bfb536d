/*
 * Checks for a network and replaces a stored file with a freshly downloaded one. fetchIntoFile
 * blocks its caller during the request, checks status and body in memory and touches the disk only
 * afterwards, so a refusal returns with the stored copy in place. Both functions open their own
 * autorelease pool, so their temporary objects go when they return.
 */
#include "online/FileFetch.h"

#include "online/Reachability.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"
#include "platform/net/URLConnection.h"

namespace online {

bool internetReachable(const char* logPrefix) {
    pf::AutoreleasePool pool;
    Reachability* internet = Reachability::reachabilityForInternetConnection();
    if (internet && internet->currentReachabilityStatus() != NotReachable) return true;
    pf::logf("%sno network; the stored files stay", logPrefix);
    return false;
}

bool fetchIntoFile(pf::URL* url, const std::string& path, double timeout, uint64_t maxBytes,
                   const std::function<bool(std::string_view body)>& accept, const char* logPrefix) {
    if (!url) return false;
    pf::AutoreleasePool pool;
    const std::string name = pf::path::lastPathComponent(path);
    pf::URLRequest* request =
        pf::URLRequest::requestWithURL(url, pf::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, timeout);
    // The limit has to be on the request before it is sent, since the call below returns with the
    // whole body.
    request->setMaximumBodyLength(maxBytes);
    pf::URLResponse* response = nullptr;
    pf::Error* error = nullptr;
    pf::Data* data = pf::URLConnection::sendSynchronousRequest(request, &response, &error);
    if (!data || !response || response->statusCode() != 200) {
        pf::logf("%s%s not fetched (status %d%s%s); the stored copy stays", logPrefix, name.c_str(),
                 response ? response->statusCode() : 0, error ? ", " : "",
                 error ? error->localizedDescription().c_str() : "");
        return false;
    }
    if (!accept(data->view())) {
        pf::logf("%s%s is not what was expected; the stored copy stays", logPrefix, name.c_str());
        return false;
    }
    // Reached only with an accepted body, so a refused reply leaves no new directories behind.
    pf::createDirectories(pf::path::deletingLastPathComponent(path));
    return pf::writeFileAtomically(path, data);
}

}  // namespace online
