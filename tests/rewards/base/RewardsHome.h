// A scratch data folder (Documents, user defaults) for the rewards suites.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/foundation/UserDefaults.h"
#include "tests/helpers/TempDir.h"

namespace kl {

class ScopedDataHome : public TempDir {
public:
    ScopedDataHome() : TempDir("kl-rewards") {
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old, had_ = true;
        setenv("XDG_DATA_HOME", path().c_str(), 1);
        pf::UserDefaults::resetStandardUserDefaults();
    }
    ~ScopedDataHome() {
        if (had_)
            setenv("XDG_DATA_HOME", saved_.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        pf::UserDefaults::resetStandardUserDefaults();
    }

private:
    std::string saved_;
    bool had_ = false;
};

}  // namespace kl
