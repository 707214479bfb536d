#include "platform/net/ServiceDirectory.h"

#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"

#include <gtest/gtest.h>

using namespace pf;

namespace {

class ServiceDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override { directory.reset(); }
    void TearDown() override { directory.reset(); }
    // The built bundle's list of services, also when the suite runs by hand.
    kl::ScopedBundle bundle{kl::bundleDir()};
    ServiceDirectory& directory = ServiceDirectory::shared();
    AutoreleasePool pool;
};

TEST_F(ServiceDirectoryTest, BundleNamesTheServicesButNoServer) {
    for (const char* service : {"GameLog", "Push", "MakerWeb", "Pictures"}) {
        EXPECT_EQ(directory.baseURLString(service), "") << service;
        EXPECT_EQ(directory.URLForService(service, "x"), nullptr) << service;
    }
    EXPECT_EQ(directory.servicesBase(), "");

    ASSERT_TRUE(directory.setServicesBase("http://127.0.0.1:4321"));
    ASSERT_EQ(directory.baseURLString("GameLog"), "http://127.0.0.1:4321/log/")
        << "the bundle at " << kl::bundleDir() << " names no GameLog service";
    URL* log = directory.URLForService("GameLog", "90.hl");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->absoluteString(), "http://127.0.0.1:4321/log/90.hl");
    EXPECT_EQ(directory.baseURLString("MakerWeb"), "http://127.0.0.1:4321/");
    EXPECT_EQ(directory.baseURLString("NoSuchService"), "");
}

TEST_F(ServiceDirectoryTest, FileBaseAndOverride) {
    kl::TempDir dir;
    dir.write("s.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>Base</key><string>https://127.0.0.1:9/root</string>"
              "<key>Services</key><dict><key>A</key><string>/a/</string><key>B</key><integer>3</integer></dict>"
              "</dict></plist>");
    ASSERT_TRUE(directory.loadFile(dir.file("s.plist")));
    EXPECT_EQ(directory.baseURLString("A"), "https://127.0.0.1:9/root/a/");
    EXPECT_EQ(directory.baseURLString("B"), "");  // not a path

    for (const char* bad : {"127.0.0.1:80", "ftp://127.0.0.1/", "http://", "nonsense"}) {
        EXPECT_FALSE(directory.setServicesBase(bad)) << bad;
        EXPECT_EQ(directory.baseURLString("A"), "https://127.0.0.1:9/root/a/") << bad;
    }
    ASSERT_TRUE(directory.setServicesBase("http://127.0.0.1:77/"));
    EXPECT_EQ(directory.baseURLString("A"), "http://127.0.0.1:77/a/");
    ASSERT_TRUE(directory.setServicesBase(""));
    EXPECT_EQ(directory.baseURLString("A"), "https://127.0.0.1:9/root/a/");

    dir.write("broken.plist", "<plist><dict><key>Base");
    EXPECT_FALSE(directory.loadFile(dir.file("broken.plist")));
    EXPECT_EQ(directory.baseURLString("A"), "");
    EXPECT_FALSE(directory.loadFile(dir.file("missing.plist")));
}

}  // namespace
