/*
 * Builds the service's endpoint addresses by appending a fixed path to the matching entry of the
 * service directory.
 */
#include "social/FacebookService.h"

#include "platform/net/ServiceDirectory.h"

namespace fbservice {

namespace {
// An empty entry stays empty instead of becoming a bare path such as "dialog/", so callers can
// test for it.
std::string under(const char* service, const char* path = "") {
    std::string base = pf::ServiceDirectory::shared().baseURLString(service);
    return base.empty() ? base : base + path;
}
}  // namespace

std::string graphBase() { return under("FacebookGraph"); }
std::string restBase() { return under("FacebookREST", "method/"); }
std::string dialogBase() { return under("FacebookWeb", "dialog/"); }
std::string webBase() { return under("FacebookWeb"); }
std::string productPageURL() { return under("FacebookWeb", "Kesklunge"); }
std::string loginCookieURL() { return under("FacebookLogin"); }
std::string staticBase() { return under("FacebookStatic"); }

}  // namespace fbservice
