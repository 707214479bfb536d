#include "online/KLFileDownloader.h"
#include "online/ThreadFileDownloader.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Value.h"
#include "platform/net/URL.h"
#include "platform/net/URLConnection.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/online/helpers/OnlineFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

using namespace pf;

namespace {

// A valid Sale_List table whose content differs from the served one, so a comparison tells a kept
// copy from a replaced one.
const char* const kOld = "{\"Sale_List\": [{\"old\": 1}]}";

class StartupDownloader : public OnlineTest {
protected:
    // The base set-up comes first, because the paths below depend on the environment it prepares.
    // The directory must exist before the old copy can be written into it.
    void SetUp() override {
        OnlineTest::SetUp();
        ASSERT_TRUE(createDirectories(documentsDirectory()));
        ASSERT_TRUE(writeFileAtomically(ThreadFileDownloader::localPath("Sale_List"), kOld, std::strlen(kOld)));
    }
    void TearDown() override {
        // The offline switch is static, so a test that sets it would cut off the tests after it.
        URLConnection::setOffline(false);
        OnlineTest::TearDown();
    }
    // A missing file gives an empty string, which equals neither kOld nor a served table, so a
    // lost file fails the comparisons too.
    std::string stored(const std::string& table) {
        Data* d = readFile(ThreadFileDownloader::localPath(table));
        return d ? std::string(d->view()) : std::string();
    }
};

TEST_F(StartupDownloader, GoodTablesReplaceTheStoredCopies) {
    ThreadFileDownloader::threadFileDownloader();
    EXPECT_TRUE(ThreadFileDownloader::isActive());
    // The download goes on after the call above returns, so the files and the request list are
    // read only once it reports completion.
    ASSERT_TRUE(kl::runLoopUntil([] { return ThreadFileDownloader::isComplete(); }, 60));
    EXPECT_FALSE(ThreadFileDownloader::isActive());
    for (const char* table : {"Sale_List", "LifeMax_ShopEvent", "StageSetting_INNERSPACE_Paid"})
        EXPECT_EQ(stored(table), server.bundleFile(std::string(table) + ".txt")) << table;
    auto got = server.received("/kesklunge/");
    // One request per table, in a fixed order: the sale list is first and the stage settings last.
    // The middle path is not checked.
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
        // Scripts the same path each time, so each case takes the place of the one before. The old
        // copy is never rewritten inside the loop, so damage done by one case would show in the
        // later ones as well.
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
    // Makes the object and calls its thread function directly, so the work is over when the call
    // returns and the log can be checked without a wait.
    Ref<ThreadFileDownloader> downloader = make<ThreadFileDownloader>();
    LogCapture log;
    downloader->runDownloadThread();
    EXPECT_TRUE(log.contains("no network"));
    EXPECT_TRUE(server.received().empty());
    EXPECT_EQ(stored("Sale_List"), kOld);
    // SetUp stored only Sale_List, so any other table on disk would have come from this run.
    EXPECT_FALSE(fileExists(ThreadFileDownloader::localPath("LifeMax_ShopEvent")));
}

// The downloader is one shared object, so its list is emptied before and after each test and its
// time-out is put back before each one.
class FileDownloader : public StartupDownloader {
protected:
    void SetUp() override {
        StartupDownloader::SetUp();
        downloader->fileListDict()->removeAllObjects();
        downloader->setTimeoutInterval(KLFileDownloader::kDefaultTimeout);
        server.addRoute("GET", "/files/picture.png",
                        [](const standin::Received&) { return standin::Reply::text(std::string(kPng), "image/png"); });
    }
    void TearDown() override {
        downloader->fileListDict()->removeAllObjects();
        StartupDownloader::TearDown();
    }
    // The length is given outright: 8 signature bytes and 16 of text make 24. The signature alone
    // is enough for the content check; the rest shows that the whole body is stored.
    static constexpr std::string_view kPng{"\x89PNG\r\n\x1a\n-rest-of-picture", 24};
    KLFileDownloader* downloader = KLFileDownloader::sharedKLFileDownloader();
};

TEST_F(FileDownloader, OneEntryPerFileNameLookedUpWithOrWithoutTxt) {
    EXPECT_EQ(KLFileDownloader::sharedKLFileDownloader(), downloader);
    // Two servers, one file name: the second URL wins.
    downloader->addFileToDownloadListWithString("http://127.0.0.1:1/kesklunge/kesk/IAP/Sale_List.txt");
    downloader->addFileToDownloadListWithString(server.httpBase() + "kesklunge/kesk/IAP/Sale_List.txt");
    downloader->addFileToDownloadList(URL::URLWithString(server.httpBase() + "files/picture.png"));
    // Three additions leave two entries, because the key is the file name without its extension
    // and both sale list URLs share it.
    ASSERT_EQ(downloader->fileListDict()->count(), 2u);
    Dictionary* entry = downloader->fileListDict()->dictionaryForKey("Sale_List");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->stringForKey("FileName")->str(), "Sale_List");
    EXPECT_EQ(entry->stringForKey("FileExtension")->str(), "txt");
    auto* url = cast<URL>(entry->objectForKey("DownloadURL"));
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->absoluteString(), server.httpBase() + "kesklunge/kesk/IAP/Sale_List.txt");

    const std::string salePath = ThreadFileDownloader::localPath("Sale_List");
    const std::string picturePath = path::appendingPathComponent(documentsDirectory(), "picture.png");
    struct Case {
        const char* name;
        bool exists;
        std::string path;
    } cases[] = {
        {"Sale_List.txt", true, salePath},
        {"Sale_List", true, salePath},
        // Another extension is kept, so it names no entry.
        {"picture.png", false, ""},
        {"picture", false, picturePath},  // listed, not yet downloaded
        {"Unlisted", false, ""},
    };
    // A trailing .txt is dropped before the look-up, so "Sale_List.txt" finds the key "Sale_List".
    // "picture.png" stays whole and misses the key "picture". A listed file has a path even before
    // it is on disk, while an unlisted name gives an empty one.
    for (const Case& c : cases) {
        EXPECT_EQ(downloader->isFileExisting(c.name), c.exists) << c.name;
        EXPECT_EQ(downloader->getApsolutePathDownloadedFile(c.name), c.path) << c.name;
    }
}

TEST_F(FileDownloader, GoodRepliesReplaceTheFilesAndBadOnesKeepTheOldCopy) {
    downloader->addFileToDownloadListWithString(server.httpBase() + "kesklunge/kesk/IAP/Sale_List.txt");
    downloader->addFileToDownloadListWithString(server.httpBase() + "files/picture.png");
    // The result counts the files that were replaced, so two good replies give 2 and a kept copy
    // adds nothing.
    EXPECT_EQ(downloader->download(), 2);
    EXPECT_EQ(stored("Sale_List"), server.bundleFile("Sale_List.txt"));
    Data* picture = readFile(downloader->getApsolutePathDownloadedFile("picture"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->view(), kPng);
    EXPECT_TRUE(downloader->isFileExisting("picture"));

    // The good download has just replaced the old copy, so it is put back for the failing cases.
    ASSERT_TRUE(writeFileAtomically(ThreadFileDownloader::localPath("Sale_List"), kOld, std::strlen(kOld)));
    // With the picture off the list, a count of 0 below speaks for the sale list alone. The
    // picture's file stays on disk.
    downloader->fileListDict()->removeObjectForKey("picture");
    // Shorter than the 3-second delay of the last case, so that one ends in the time-out.
    downloader->setTimeoutInterval(0.5);
    struct Case {
        const char* name;
        standin::Script script;
    } cases[] = {
        {"not found", standin::Script{.status = 404}},
        {"garbage", standin::Script{.garbage = true}},
        {"dropped", standin::Script{.close = true}},
        {"time-out", standin::Script{.delay = 3}},
    };
    for (const Case& c : cases) {
        server.script("/kesklunge/kesk/IAP/Sale_List.txt", c.script);
        EXPECT_EQ(downloader->download(), 0) << c.name;
        EXPECT_EQ(stored("Sale_List"), kOld) << c.name;
    }
    // No temporary file is left beside the kept copy.
    int files = 0;
    // Adds 1 for each regular file and 0 for a directory. A leftover temporary file would raise
    // the total above 2.
    for (const auto& e : std::filesystem::directory_iterator(documentsDirectory())) files += e.is_regular_file();
    EXPECT_EQ(files, 2);  // Sale_List.txt and picture.png
}

TEST_F(FileDownloader, UnreachableNetworkFetchesNothingAndSaysSo) {
    downloader->addFileToDownloadListWithString(server.httpBase() + "kesklunge/kesk/IAP/Sale_List.txt");
    // Set after the list is filled, so a count of 0 comes from the missing network and not from an
    // empty list.
    URLConnection::setOffline(true);
    LogCapture log;
    EXPECT_EQ(downloader->download(), 0);
    EXPECT_TRUE(log.contains("KLFileDownloader :: no network"));
    EXPECT_TRUE(server.received().empty());
    EXPECT_EQ(stored("Sale_List"), kOld);
}

// Needs no fixture, since the check looks only at the body, name and extension. A txt body must
// hold the table it is named after, plist and json must parse, and a png must start with its
// signature. An extension without a rule, such as bin, takes any body that is not empty.
TEST(FileDownloaderContent, BodiesReadAsTheirFileKind) {
    struct Case {
        std::string_view body;
        const char* name;
        const char* extension;
        bool good;
    } cases[] = {
        {kOld, "Sale_List", "txt", true},
        {kOld, "LifeMax_ShopEvent", "txt", false},  // another table
        {"<html>404</html>", "Sale_List", "txt", false},
        {"<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>", "feed", "plist", true},
        {"<html>not a plist", "feed", "plist", false},
        {"{\"a\": 1}", "data", "json", true},
        {"{\"a\": ", "data", "json", false},
        {std::string_view("\x89PNG\r\n\x1a\n", 8), "picture", "png", true},
        {"<html>", "picture", "png", false},
        {"anything", "notes", "bin", true},
        {"", "notes", "bin", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KLFileDownloader::readsAsExpected(c.body, c.name, c.extension), c.good)
            << c.name << "." << c.extension;
}

}  // namespace
