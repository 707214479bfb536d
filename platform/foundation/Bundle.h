// The application bundle: the folder of read-only game data.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace pf {

class Bundle {
public:
    // Its resource folder is $KL_BUNDLE when set, else "<directory of the
    // executable>/../bundle", unless setMainResourcePath was called.
    static Bundle& main();
    // Overrides the main bundle's resource folder ("" restores the default).
    static void setMainResourcePath(const std::string& path);

    std::string resourcePath() const;
    // "<resources>/<name>.<type>" (just <name> when type is empty) when such a
    // file or folder exists, else "".
    std::string pathForResource(std::string_view name, std::string_view type) const;
    // The same inside the subfolder `directory` of the resources.
    std::string pathForResource(std::string_view name, std::string_view type, std::string_view directory) const;
    // An absolute path as it is; else the resource of that name when it exists,
    // else the name unchanged.
    std::string fullPath(const std::string& name) const;
    // "CFBundleVersion" of the resources' Info.plist; "" when there is none.
    std::string bundleVersion() const;

private:
    Bundle() = default;
    mutable std::mutex mutex_;
    mutable std::string root_;  // resolved on first use
};

}  // namespace pf
