/*
 * Turns a service name into a URL by joining a base URL with the path a property list gives for
 * that name. The list is read on the first lookup, or earlier through loadFile, and the Locked
 * helpers rely on the caller holding the mutex. A base set at run time is kept apart from the
 * file's and wins over it, while the paths come only from the file.
 */
#include "platform/net/ServiceDirectory.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"

namespace pf {

namespace {

constexpr const char* kFileName = "Services.plist";

std::string withSlash(std::string base) {
    if (!base.empty() && base.back() != '/') base += '/';
    return base;
}

}  // namespace

ServiceDirectory& ServiceDirectory::shared() {
    static ServiceDirectory* d = new ServiceDirectory();
    return *d;
}

bool ServiceDirectory::loadFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    return readLocked(path);
}

bool ServiceDirectory::readLocked(const std::string& path) {
    AutoreleasePool pool;
    Dictionary* file = path.empty() ? nullptr : Dictionary::dictionaryWithContentsOfFile(path);
    // Set even when the read fails, so later lookups find nothing instead of trying the file
    // again; reset() allows a new attempt.
    loaded_ = true;
    fileBase_.clear();
    paths_.clear();
    if (!file) {
        logf("ServiceDirectory: cannot read \"%s\"; no online services", path.c_str());
        return false;
    }
    if (String* base = file->stringForKey("Base")) fileBase_ = withSlash(base->str());
    if (Dictionary* services = file->dictionaryForKey("Services")) {
        Array* keys = services->allKeys();
        for (size_t i = 0; i < keys->count(); ++i) {
            auto* key = cast<String>(keys->objectAtIndex(i));
            String* path = key ? services->stringForKey(key->str()) : nullptr;
            if (path) paths_[key->str()] = path->str();
        }
    }
    return true;
}

void ServiceDirectory::loadLocked() {
    if (!loaded_) readLocked(Bundle::main().pathForResource(kFileName, ""));
}

std::string ServiceDirectory::baseURLString(std::string_view service) {
    std::lock_guard lock(mutex_);
    loadLocked();
    auto it = paths_.find(service);
    const std::string& base = base_.empty() ? fileBase_ : base_;
    if (it == paths_.end() || base.empty()) return {};
    std::string_view path = it->second;
    while (path.starts_with('/')) path.remove_prefix(1);
    return base + std::string(path);
}

// Must not hold the mutex here, as baseURLString locks it and it is not recursive. `path` is
// appended as it stands, with no slash added.
URL* ServiceDirectory::URLForService(std::string_view service, std::string_view path) {
    std::string base = baseURLString(service);
    return base.empty() ? nullptr : URL::URLWithString(base + std::string(path));
}

bool ServiceDirectory::setServicesBase(std::string_view base) {
    if (!base.empty()) {
        AutoreleasePool pool;
        URL* url = URL::URLWithString(base);
        if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->host().empty()) return false;
    }
    std::lock_guard lock(mutex_);
    // An empty base stays empty through withSlash, so lookups fall back to the file's.
    base_ = withSlash(std::string(base));
    return true;
}

std::string ServiceDirectory::servicesBase() {
    std::lock_guard lock(mutex_);
    loadLocked();
    return base_.empty() ? fileBase_ : base_;
}

void ServiceDirectory::reset() {
    std::lock_guard lock(mutex_);
    loaded_ = false;
    fileBase_.clear();
    base_.clear();
    paths_.clear();
}

}  // namespace pf
