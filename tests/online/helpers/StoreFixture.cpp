/*
 * Gives store tests a known starting state and lets them imitate a program restart. SetUp(),
 * TearDown() and restart() all go through restartServices(), which drops the shared objects and
 * points the data home at the test's folder.
 */
#include "tests/online/helpers/StoreFixture.h"

#include <cstdlib>

#include "framework/state/globalData.h"
#include "online/ui/KeskIAPDelegate.h"
#include "online/V15Analytics.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/PaymentQueue.h"
#include "platform/ui/AlertView.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/TestData.h"

namespace storetest {

void restartServices(const std::string& dataDir) {
    KeskIAPDelegate::purgeSharedKeskIAPDelegate();
    pf::PaymentQueue::purgeDefaultQueue();
    globalData::purgeSharedClass();
    ::setenv("XDG_DATA_HOME", dataDir.c_str(), 1);
    // Comes after the data home is set, so that the defaults are looked up in the new folder.
    pf::UserDefaults::resetStandardUserDefaults();
    pf::Bundle::setMainResourcePath(kl::bundleDir());
    pf::StoreCatalog::reload();
}

void StoreTest::SetUp() {
    data_ = std::make_unique<kl::TempDir>("kl-store");
    network_ = std::make_shared<kl::FakeNetwork>();
    pf::NetworkReachability::setStateSource(network_);
    restartServices(data_->path());
    pf::PaymentQueue::setCanMakePayments(true);
    V15Analytics::sharedClass()->clearSentRecords();
    window_ = pf::make<pf::Window>(CGRectMake(0, 0, 320, 480));
    window_->makeKeyAndVisible();
}

void StoreTest::TearDown() {
    pf::AlertView::dismissAll();
    // Runs while data_ still exists, because its path is handed over as the data home once more.
    restartServices(data_->path());
    pf::NetworkReachability::setStateSource(nullptr);
    window_ = nullptr;
}

bool StoreTest::runUntil(const std::function<bool()>& done, double seconds) { return kl::runLoopUntil(done, seconds); }

void StoreTest::restart() {
    pf::AlertView::dismissAll();
    restartServices(data_->path());
}

}  // namespace storetest
