// Test entry point: each test runs inside its own autorelease pool, drained when it ends,
// and the main run loop is emptied between tests.

#include <gtest/gtest.h>

#include <memory>

#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"

namespace {

class PoolPerTest : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override { pool_ = std::make_unique<pf::AutoreleasePool>(); }
    void OnTestEnd(const testing::TestInfo&) override {
        pool_.reset();
        pf::RunLoop::main().reset();
    }

private:
    std::unique_ptr<pf::AutoreleasePool> pool_;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    pf::RunLoop::main();  // the test thread is the main thread
    testing::UnitTest::GetInstance()->listeners().Append(new PoolPerTest);
    return RUN_ALL_TESTS();
}
