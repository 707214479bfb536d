// What stands in a scratch folder, told without following a link, for the
// suites that check that a link led the caches nowhere.
#pragma once

#include "platform/foundation/Files.h"
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kptest {

// A file's bytes as text, or a note that it could not be read.
inline std::string fileText(const std::string& path) {
    pf::Data* d = pf::readFile(path);
    return d ? std::string(d->view()) : "(unreadable)";
}

// What is at `path`, not following a link: "" (nothing), "folder", "file" or
// "link to <target>".
inline std::string entryAt(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    if (fs::is_symlink(st)) return "link to " + fs::read_symlink(path, ec).string();
    return fs::is_directory(st) ? "folder" : fs::exists(st) ? "file" : "";
}

// Every entry under the folder `root` (none when it is no folder), by relative
// path: entryAt, with a file's bytes.
inline std::map<std::string, std::string> treeAt(const std::string& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    std::error_code ec;
    if (entryAt(root) != "folder") return tree;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string p = it->path().string();
        const std::string what = entryAt(p);
        tree[fs::relative(p, root).string()] = what == "file" ? "file: " + fileText(p) : what;
    }
    return tree;
}

// How many of `lines` say that `who` moved `path` aside.
inline size_t movedAsideLines(const std::vector<std::string>& lines, const std::string& who, const std::string& path) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(who + ": moved aside") != std::string::npos &&
               line.find("'" + path + "'") != std::string::npos;
    });
}

// What a cache left after meeting a link at `at` to `target`, which led into
// the folder `elsewhere`: that folder as it was (`before`), and the link moved
// aside by `who` in one log line when it stood in place of a folder of the
// cache, else gone as a link.
inline void expectLinkFollowedNowhere(const std::vector<std::string>& log, const std::string& who,
                                      const std::string& at, const std::string& target, bool folder,
                                      const std::string& elsewhere, const std::map<std::string, std::string>& before) {
    EXPECT_EQ(treeAt(elsewhere), before);
    if (folder) {
        EXPECT_EQ(entryAt(at), "folder");
        EXPECT_EQ(entryAt(at + ".moved-aside"), "link to " + target);
    } else {
        EXPECT_NE(entryAt(at), "link to " + target);
    }
    EXPECT_EQ(movedAsideLines(log, who, at), folder ? 1u : 0u);
}

}  // namespace kptest
