// The game's interstitial-ad wrapper: when it asks the ad client for an
// interstitial (against the stand-in) and when it keeps one off the screen.
#include <gtest/gtest.h>

#include <utility>

#include <string>

#include "framework/V15Util.h"
#include "online/CrossBannerCtr.h"
#include "platform/gles/Device.h"
#include "tests/online/helpers/OnlineFixture.h"

namespace {

class AdWrapper : public OnlineTest {
protected:
    void TearDown() override {
        CrossBannerCtr::purgeSharedClass();
        CrossBanner::purgeSharedCrossBanner();
        pf::device().systemVersion = version_;
        V15Util::purgeSharedClass();
        OnlineTest::TearDown();
    }
    std::string version_ = pf::device().systemVersion;
};

TEST_F(AdWrapper, ShowAsksOnlyWhenInterstitialsAreWanted) {
    struct Case {
        const char* name;
        bool isShow;
        const char* system;
        bool asks;
    } cases[] = {
        {"wanted", true, "5.1", true},
        {"system 4.0", true, "4.0", true},
        {"not wanted", false, "5.1", false},
        {"system 3.x", true, "3.1.3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearReceived();
        pf::device().systemVersion = c.system;
        V15Util::purgeSharedClass();
        CrossBannerCtr::purgeSharedClass();
        CrossBannerCtr* ctr = CrossBannerCtr::sharedClass();
        ctr->setIsShow(c.isShow);
        ctr->Show();
        if (c.asks) {
            // install and get, both signed as the network checks them; sent
            // in that order, they may arrive in either.
            ASSERT_TRUE(server.waitForRequests("/ads/api/", 2, 60));
            auto got = server.received("/ads/api/");
            ASSERT_EQ(got.size(), 2u);
            if (got[0].path != "/ads/api/install.json") std::swap(got[0], got[1]);
            EXPECT_EQ(got[0].path, "/ads/api/install.json");
            EXPECT_EQ(got[1].path, "/ads/api/get.json");
            EXPECT_EQ(got[1].param("app"), CrossBannerCtr::kAppId);
            EXPECT_TRUE(ctr->isActive());
        } else {
            EXPECT_FALSE(server.waitForRequests("/ads/api/", 1, 0.3));
            EXPECT_FALSE(ctr->isActive());
        }
    }
}

TEST_F(AdWrapper, MovingOnKeepsTheLoadingInterstitialOffTheScreen) {
    CrossBannerCtr* ctr = CrossBannerCtr::sharedClass();
    EXPECT_EQ(ctr->target(), CrossBanner::sharedCrossBanner());
    EXPECT_EQ(ctr->target()->delegate(), ctr);
    ctr->Show();
    EXPECT_TRUE(ctr->shouldRequestInterstitial());
    ctr->setNoDisplay();  // a button pressed while it loads
    EXPECT_FALSE(ctr->shouldDisplayInterstitial(nullptr));
    EXPECT_TRUE(ctr->isLoad());
    ctr->didReturnWithNoInterstitial();
    EXPECT_FALSE(ctr->isActive());
    EXPECT_FALSE(ctr->isLoad());
    ctr->Show();  // the next one shows again
    EXPECT_TRUE(ctr->shouldDisplayInterstitial(nullptr));
    // Dismiss, close and click each end the showing.
    for (auto end : {&CrossBannerCtr::didDismissInterstitial, &CrossBannerCtr::didCloseInterstitial,
                     &CrossBannerCtr::didClickInterstitial}) {
        ctr->shouldRequestInterstitial();
        ctr->shouldDisplayInterstitial(nullptr);
        (ctr->*end)(nullptr);
        EXPECT_FALSE(ctr->isActive());
        EXPECT_FALSE(ctr->isLoad());
    }
}

TEST_F(AdWrapper, AReservedShowingPlaysOnlyWhenReservedAndWanted) {
    CrossBannerCtr* ctr = CrossBannerCtr::sharedClass();
    ctr->playReserve();  // nothing reserved
    EXPECT_FALSE(server.waitForRequests("/ads/api/", 1, 0.3));
    ctr->setIsReserve(true);
    ctr->setIsShow(false);
    ctr->playReserve();  // not wanted
    EXPECT_TRUE(ctr->isReserve());
    EXPECT_FALSE(server.waitForRequests("/ads/api/", 1, 0.3));
    ctr->alertViewClickedButtonAtIndex(nullptr, 0);  // any alert button wants them again
    EXPECT_TRUE(ctr->isShow());
    ctr->playReserve();
    EXPECT_FALSE(ctr->isReserve());
    EXPECT_TRUE(server.waitForRequests("/ads/api/get.json", 1, 60));
}

}  // namespace
