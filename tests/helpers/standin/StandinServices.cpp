#include "tests/helpers/standin/StandinServices.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/net/ServiceDirectory.h"

namespace kl {

standin::Options httpOnlyStandin() {
    standin::Options options;
    options.https = false;
    return options;
}

::testing::AssertionResult pointServicesAt(const standin::Standin& server) {
    if (!server.ok()) return ::testing::AssertionFailure() << "the stand-in did not start: " << server.error();
    // Reset first, so a refused base leaves none of an earlier test's behind.
    pf::ServiceDirectory::shared().reset();
    if (!pf::ServiceDirectory::shared().setServicesBase(server.httpBase()))
        return ::testing::AssertionFailure() << "the directory refused " << server.httpBase();
    return ::testing::AssertionSuccess();
}

void withoutInterstitials(standin::Standin& server) { server.script("/ads/api/get.json", {.status = 404}); }

void releaseServices(standin::Standin& server) {
    server.releaseStalls();
    pf::ServiceDirectory::shared().reset();
}

standin::Standin& suiteStandin() {
    // Never deleted, so no destructor runs at process exit.
    static standin::Standin* server = new standin::Standin(httpOnlyStandin());
    return *server;
}

// own_ is declared before server, so it is already built when *own_ is read.
StandinTest::StandinTest() : own_(std::make_unique<standin::Standin>(httpOnlyStandin())), server(*own_) {}

StandinTest::StandinTest(SuiteStandin) : server(suiteStandin()) {}

StandinTest::~StandinTest() = default;

void StandinTest::SetUp() {
    ASSERT_TRUE(pointServicesAt(server));
    if (!own_) {
        server.clearReceived();
        server.clearScripts();
    }
    pf::UserDefaults::resetStandardUserDefaults();
}

void StandinTest::TearDown() { releaseServices(server); }

}  // namespace kl
