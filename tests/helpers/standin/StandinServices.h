// The service stand-in on 127.0.0.1 as the suites use it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/foundation/Object.h"
#include "tests/helpers/ScratchHomeTest.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"
#include "tools/standin/Standin.h"

namespace kl {

// A stand-in that serves plain HTTP only.
standin::Options httpOnlyStandin();

// Points every service of the directory at the stand-in; fails when it did not start.
::testing::AssertionResult pointServicesAt(const standin::Standin& server);

// The ad service answers no interstitial (404), so no ad page comes up over the
// title and takes the taps a suite that is not about ads makes there.
void withoutInterstitials(standin::Standin& server);

// Lets stalled requests go and forgets the directory's bases.
void releaseServices(standin::Standin& server);

// One plain-HTTP stand-in for a whole suite, for clients (the web engine) that
// keep connections open between tests: a stand-in that stops waits for them.
standin::Standin& suiteStandin();

// A scratch-home test with the built bundle and every service on a plain-HTTP
// stand-in: its own, or the suite's one (suiteStandin()) with what it received
// and its scripts cleared before each test.
class StandinTest : public ScratchHomeTest {
protected:
    struct SuiteStandin {};
    StandinTest();
    explicit StandinTest(SuiteStandin);
    ~StandinTest() override;
    void SetUp() override;
    // Lets stalled requests go and forgets the directory's bases; the stand-in
    // (one of its own) stops when the test goes.
    void TearDown() override;

    pf::AutoreleasePool pool;
    ScopedBundle bundle{bundleDir()};

private:
    std::unique_ptr<standin::Standin> own_;

protected:
    standin::Standin& server;
};

}  // namespace kl
