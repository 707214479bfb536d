// Where the online services are. The bundle's "Services.plist" names each
// service's path under one base URL:
//
//   Base      the base URL every service lives under; empty: no servers, so
//             every service is unreachable and the game plays offline
//   Services  service name -> path under the base ("log/", "")
//
// `kesklunge --services URL` replaces the base, to point every service at a
// stand-in. Thread-safe.
#pragma once

#include "platform/net/URL.h"

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace pf {

class ServiceDirectory {
public:
    static ServiceDirectory& shared();

    // The base URL text of a service (ends in "/" when its path does); empty
    // when the service has no address. Loads the bundle's file on first use.
    std::string baseURLString(std::string_view service);
    // The service's base followed by `path`; nullptr when it has no address.
    URL* URLForService(std::string_view service, std::string_view path = {});

    // Every service under this base from now on ("" restores the file's).
    // False (nothing changed) unless it is an absolute http or https URL.
    bool setServicesBase(std::string_view base);
    // The base in use; empty when there are no servers.
    std::string servicesBase();

    // Reads a directory file in place of the bundle's; false when it cannot
    // be read (the directory then has no services).
    bool loadFile(const std::string& path);
    // Forgets what was read and the base set (between tests).
    void reset();

private:
    void loadLocked();
    bool readLocked(const std::string& path);
    std::mutex mutex_;
    bool loaded_ = false;
    std::string fileBase_, base_;
    std::map<std::string, std::string, std::less<>> paths_;
};

}  // namespace pf
