// Helpers for the foundation tests: a scratch folder, captured log lines and
// the path of checked-in fixtures.
#pragma once

#include "TestData.h"
#include "LogCapture.h"

#include "Log.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kltest {

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/kl-foundation-XXXXXX";
        const char* p = ::mkdtemp(tmpl);
        path_ = p ? p : "/tmp";
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

using ::LogCapture;

inline std::string fixture(std::string_view name) {
    return kl::testDataPath("foundation/" + std::string(name));
}

}  // namespace kltest
