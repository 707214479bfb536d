// Test entry point: each test runs inside its own autorelease pool, drained when it ends,
// and the main run loop is emptied between tests. The application's data (user defaults,
// Documents, caches) goes to a folder of this process unless a test names another: never
// to the home folder of whoever runs the tests, which suites running side by side share.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"
#include "tests/helpers/TempDir.h"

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
    // Static, so that a child run that ends by std::exit removes it too.
    static kl::TempDir dataHome("kl-test-home");
    ::setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
    // Where none is set, the sound client would keep its files in TMPDIR after
    // the process ends; here they go with the folder.
    ::setenv("XDG_RUNTIME_DIR", dataHome.path().c_str(), 0);
    pf::RunLoop::main();  // the test thread is the main thread
    testing::UnitTest::GetInstance()->listeners().Append(new PoolPerTest);
    return RUN_ALL_TESTS();
}
