/*
 * Finds game data under one root folder, kept in the single Bundle that main() hands out. The root
 * is worked out when first asked for and then kept; the mutex guards it against a concurrent
 * setMainResourcePath. Lookups go through resourcePath() and then check the disk on each call, so
 * a result reflects that moment only.
 */
#include "platform/foundation/Bundle.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Value.h"

#include <unistd.h>
#include <climits>
#include <cstdlib>

namespace pf {

namespace {

std::string defaultResourcePath() {
    const char* env = std::getenv("KL_BUNDLE");
    // A variable set to nothing counts as unset.
    if (env && *env) return env;
    char exe[PATH_MAX];
    // readlink writes no terminating NUL, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? path::deletingLastPathComponent(std::string(exe, static_cast<size_t>(n))) : ".";
    return path::appendingPathComponent(path::deletingLastPathComponent(dir), "bundle");
}

}  // namespace

Bundle& Bundle::main() {
    static Bundle* bundle = new Bundle();  // lives for the whole process
    return *bundle;
}

void Bundle::setMainResourcePath(const std::string& path) {
    Bundle& b = main();
    std::lock_guard<std::mutex> lock(b.mutex_);
    b.root_ = path;
}

std::string Bundle::resourcePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (root_.empty()) root_ = defaultResourcePath();
    // Returns a copy made under the lock, so a later override cannot change it in the caller's
    // hands.
    return root_;
}

std::string Bundle::pathForResource(std::string_view name, std::string_view type) const {
    return pathForResource(name, type, {});
}

std::string Bundle::pathForResource(std::string_view name, std::string_view type, std::string_view directory) const {
    if (name.empty()) return "";
    std::string file(name);
    if (!type.empty()) {
        file += '.';
        file.append(type);
    }
    std::string p = path::appendingPathComponent(path::appendingPathComponent(resourcePath(), directory), file);
    return fileExists(p) ? p : "";
}

std::string Bundle::fullPath(const std::string& name) const {
    if (path::isAbsolute(name)) return name;
    // The empty type means `name` already carries its extension.
    std::string p = pathForResource(name, "");
    return p.empty() ? name : p;
}

std::string Bundle::bundleVersion() const {
    const std::string path = pathForResource("Info", "plist");
    Dictionary* info = path.empty() ? nullptr : Dictionary::dictionaryWithContentsOfFile(path);
    String* version = info ? info->stringForKey("CFBundleVersion") : nullptr;
    return version ? version->str() : std::string();
}

}  // namespace pf
