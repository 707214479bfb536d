// Purchases under a process that is killed at random moments: this suite's own
// executable, re-run as a child that buys without pause, is killed again and
// again on one data folder. Afterwards every purchase the store recorded is
// delivered exactly once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "tests/online/helpers/StoreFixture.h"
#include "framework/state/globalData.h"
#include "online/ui/KeskIAPDelegate.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/PaymentQueue.h"
#include "platform/ui/AlertView.h"
#include "tests/helpers/RunLoopWait.h"

using namespace storetest;

namespace {

constexpr const char* kChildEnv = "KL_STORE_KILL_CHILD";
// The pipe on which the child says it has started buying.
constexpr const char* kReadyEnv = "KL_STORE_KILL_READY_FD";

// The killed process: buys iap13 again as soon as the last one is through.
TEST(StoreKillLoop, Child) {
    const char* dir = std::getenv(kChildEnv);
    if (!dir) GTEST_SKIP() << "runs only as the kill loop's child";
    auto network = std::make_shared<kl::FakeNetwork>();
    pf::NetworkReachability::setStateSource(network);
    restartServices(dir);
    KeskIAPDelegate* front = KeskIAPDelegate::sharedKeskIAPDelegate();
    front->requestProduct();
    pf::PaymentQueue* queue = pf::PaymentQueue::defaultQueue();
    queue->setAnswer(pf::PaymentQueue::Answer::Approve);
    bool told = false;
    for (;;) {
        if (!told && !front->hlPurchaser()->productDict().empty()) {
            if (const char* fd = std::getenv(kReadyEnv)) (void)!::write(std::atoi(fd), "r", 1);
            told = true;
        }
        if (queue->transactions().empty() && !front->hlPurchaser()->productDict().empty())
            front->purchaseProductWithKey(std::string(kPrefix) + "iap13");
        pf::RunLoop::main().runOnce(0.001);
        pf::AlertView::dismissAll();
    }
}

class StoreKillLoopTest : public StoreTest {};

TEST_F(StoreKillLoopTest, NoPurchaseLostNoneDoubled) {
    std::mt19937 random(12345);
    // The killed children leave their own scratch folders behind: they go
    // here, with the test's.
    const std::string childTmp = data_->path() + "/child-tmp";
    std::filesystem::create_directories(childTmp);
    int rounds = 0;
    for (; rounds < 25; ++rounds) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            ::setenv(kChildEnv, data_->path().c_str(), 1);
            ::setenv(kReadyEnv, std::to_string(ready[1]).c_str(), 1);
            ::setenv("TMPDIR", childTmp.c_str(), 1);
            const char* args[] = {"/proc/self/exe", "--gtest_filter=StoreKillLoop.Child", nullptr};
            ::execv("/proc/self/exe", const_cast<char* const*>(args));
            ::_exit(127);
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child did not start buying";
        ::close(ready[0]);
        ::usleep(2000 + random() % 60000);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
    }
    restart();
    pf::PaymentQueue* queue = pf::PaymentQueue::defaultQueue();
    size_t bought = queue->purchaseHistory().size();
    EXPECT_GT(bought, 10u) << "the children bought too little to tell";
    KeskIAPDelegate::sharedKeskIAPDelegate();
    kl::runLoopUntil([queue] { return queue->transactions().empty(); }, 30.0);
    EXPECT_TRUE(queue->transactions().empty());
    EXPECT_EQ(globalData::sharedClass()->cntHeart1Buy(), static_cast<int>(bought));
}

}  // namespace
