#include "online/ThreadFileDownloader.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Value.h"
#include "platform/net/URLConnection.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/online/OnlineFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace pf;

namespace {

const char* const kOld = "{\"Sale_List\": [{\"old\": 1}]}";

class StartupDownloader : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        const char* previous = std::getenv("XDG_DATA_HOME");
        previousData = previous ? previous : "";
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        ASSERT_TRUE(createDirectories(documentsDirectory()));
        ASSERT_TRUE(writeFileAtomically(ThreadFileDownloader::localPath("Sale_List"), kOld, std::strlen(kOld)));
    }
    void TearDown() override {
        if (previousData.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", previousData.c_str(), 1);
        URLConnection::setOffline(false);
        OnlineTest::TearDown();
    }
    std::string stored(const std::string& table) {
        Data* d = readFile(ThreadFileDownloader::localPath(table));
        return d ? std::string(d->view()) : std::string();
    }

    kl::TempDir data;
    std::string previousData;
};

TEST_F(StartupDownloader, GoodTablesReplaceTheStoredCopies) {
    ThreadFileDownloader::threadFileDownloader();
    EXPECT_TRUE(ThreadFileDownloader::isActive());
    ASSERT_TRUE(kl::runLoopUntil([] { return ThreadFileDownloader::isComplete(); }, 10));
    EXPECT_FALSE(ThreadFileDownloader::isActive());
    for (const char* table : {"Sale_List", "LifeMax_ShopEvent", "StageSetting_INNERSPACE_Paid"})
        EXPECT_EQ(stored(table), server.bundleFile(std::string(table) + ".txt")) << table;
    auto got = server.received("/kesklunge/");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].path, "/kesklunge/kesk/IAP/Sale_List.txt");
    EXPECT_EQ(got[2].path, "/kesklunge/kesk_free/kesk_22/data/StageSetting_INNERSPACE_Paid.txt");
}

TEST_F(StartupDownloader, ErrorPagesGarbageAndTimeOutsKeepTheOldCopy) {
    struct Case {
        const char* name;
        standin::Script script;
    } cases[] = {
        {"not found", standin::Script{.status = 404}},
        {"server error", standin::Script{.status = 500}},
        {"garbage", standin::Script{.garbage = true}},
        {"dropped", standin::Script{.close = true}},
    };
    for (const Case& c : cases) {
        server.script("/kesklunge/kesk/IAP/Sale_List.txt", c.script);
        EXPECT_FALSE(ThreadFileDownloader::downloadTable("Sale_List", "kesklunge/kesk/IAP/Sale_List.txt")) << c.name;
        EXPECT_EQ(stored("Sale_List"), kOld) << c.name;
    }
    // A good reply that is another table is no sale list either.
    EXPECT_FALSE(ThreadFileDownloader::readsAsTable(server.bundleFile("LifeMax_ShopEvent.txt"), "Sale_List"));
    EXPECT_FALSE(ThreadFileDownloader::readsAsTable("<html>404</html>", "Sale_List"));
    EXPECT_TRUE(ThreadFileDownloader::readsAsTable(kOld, "Sale_List"));
}

TEST_F(StartupDownloader, UnreachableNetworkFetchesNothingAndSaysSo) {
    URLConnection::setOffline(true);
    Ref<ThreadFileDownloader> downloader = make<ThreadFileDownloader>();
    LogCapture log;
    downloader->runDownloadThread();
    EXPECT_TRUE(log.contains("no network"));
    EXPECT_TRUE(server.received().empty());
    EXPECT_EQ(stored("Sale_List"), kOld);
    EXPECT_FALSE(fileExists(ThreadFileDownloader::localPath("LifeMax_ShopEvent")));
}

}  // namespace
