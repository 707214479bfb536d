// A scratch data folder (Library, Caches, pasteboards), a fixed locale and
// time zone, and the analytics client back at its load state around each test.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "platform/ui/Pasteboard.h"
#include "services/analytics/TallyAnalytics.h"
#include "services/analytics/TallySession.h"
#include "tests/helpers/ScratchHomeTest.h"

// Isolates each test by saving four environment variables before changing them, and by resetting
// the client's shared state both before and after. A derived fixture must call this SetUp before
// it starts a session, or the purge would throw that session away.
class AnalyticsTest : public kl::ScratchHomeTest {
protected:
    void SetUp() override {
        for (const char* name : {"TZ", "LANG", "LC_ALL", "LC_MESSAGES"}) {
            const char* value = std::getenv(name);
            saved_.push_back({name, value ? std::string(value) : std::string(), value != nullptr});
        }
        setenv("TZ", "UTC", 1);
        setenv("LANG", "fi_FI.UTF-8", 1);
        // LC_ALL and LC_MESSAGES take precedence over LANG, so either would hide the Finnish
        // locale.
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        tzset();
        pf::Pasteboard::setStorageDirectory(home.file("pasteboard"));
        TallyAnalytics::purgeSharedState();
    }
    void TearDown() override {
        // Running uploads still use the shared state, so they must finish before it is purged.
        EXPECT_TRUE(TallyAnalytics::waitForUploads(30));
        TallyAnalytics::purgeSharedState();
        pf::Pasteboard::setStorageDirectory("");
        for (const auto& s : saved_) {
            if (s.present) {
                setenv(s.name, s.value.c_str(), 1);
            } else {
                // A variable that was absent is removed again, not left as an empty string.
                unsetenv(s.name);
            }
        }
        tzset();
    }

private:
    struct Saved {
        const char* name;
        std::string value;
        bool present;
    };
    std::vector<Saved> saved_;
};
