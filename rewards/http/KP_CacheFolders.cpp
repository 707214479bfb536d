/*
 * Frees the places where cache folders belong from whatever else stands there, and logs one line
 * for all of it. Depending on the mode, only links count as misplaced, or everything that exists
 * and is no folder. Paths lose their trailing slashes and are looked at with symlink_status, so a
 * link is judged by itself and not by its target.
 */
#include "platform/foundation/Log.h"
#include "rewards/http/KP_NetHTTPRequestPrivate.h"

#include <filesystem>

namespace kp {

namespace fs = std::filesystem;

namespace {
// `path` without trailing slashes, which would make a look at it follow a link.
std::string itself(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

fs::file_status statusItself(const std::string& path) {
    std::error_code ec;
    return fs::symlink_status(itself(path), ec);
}
}  // namespace

bool isFolderItself(const std::string& path) { return fs::is_directory(statusItself(path)); }

void moveAsideWhatIsMisplaced(const char* who, const std::vector<std::string>& folders, Misplaced misplaced) {
    std::string moved;
    for (const std::string& folder : folders) {
        const std::string dir = itself(folder);
        const fs::file_status st = statusItself(dir);
        if (misplaced == Misplaced::Link ? !fs::is_symlink(st) : !fs::exists(st) || fs::is_directory(st)) continue;
        std::error_code ec;
        const std::string aside = dir + ".moved-aside";
        fs::rename(dir, aside, ec);
        const bool renamed = !ec;
        // When the rename fails, deleting still frees the name; fs::remove takes away a link
        // itself, not its target.
        if (!renamed && !fs::remove(dir, ec)) continue;
        moved += (moved.empty() ? "'" : ", '") + dir + (renamed ? "' (now '" + aside + "')" : "' (removed)");
    }
    if (!moved.empty())
        pf::logf("%s: moved aside what was not a folder where the cache keeps its files: %s", who, moved.c_str());
}

}  // namespace kp
