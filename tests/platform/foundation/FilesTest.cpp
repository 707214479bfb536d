#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Value.h"
#include "tests/platform/foundation/FoundationTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

using namespace pf;

namespace {

// Restores an environment variable when the test ends.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Files, DataFoldersFollowXdgDataHomeAndAreCreated) {
    kltest::TempDir dir;
    {
        ScopedEnv xdg("XDG_DATA_HOME", dir.path().c_str());
        EXPECT_EQ(dataDirectory(), dir.path() + "/kesklunge");
        EXPECT_EQ(documentsDirectory(), dir.path() + "/kesklunge/Documents");
        EXPECT_EQ(cachesDirectory(), dir.path() + "/kesklunge/Caches");
        bool isDir = false;
        EXPECT_TRUE(fileExists(dir.path() + "/kesklunge/Documents", &isDir));
        EXPECT_TRUE(isDir);
    }
    // A relative XDG_DATA_HOME is ignored in favour of ~/.local/share.
    ScopedEnv xdg("XDG_DATA_HOME", "relative/dir");
    ScopedEnv home("HOME", dir.path().c_str());
    EXPECT_EQ(dataDirectory(), dir.path() + "/.local/share/kesklunge");
    EXPECT_TRUE(fileExists(dir.path() + "/.local/share/kesklunge"));
}

TEST(Files, AtomicWritesReplaceWholeFilesAndReportErrors) {
    kltest::TempDir dir;
    std::string path = dir.file("save.bin");
    ASSERT_TRUE(writeFileAtomically(path, "first version", 13));
    ASSERT_TRUE(writeFileAtomically(path, Data::dataWithBytes("v2", 2)));
    Data* back = readFile(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->view(), "v2");
    EXPECT_TRUE(writeFileAtomically(dir.file("empty"), "", 0));
    EXPECT_EQ(readFile(dir.file("empty"))->length(), 0u);

    Error* error = nullptr;
    EXPECT_FALSE(writeFileAtomically(dir.file("missing/dir/file"), "x", 1, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), POSIXErrorDomain);
    EXPECT_EQ(error->code(), ENOENT);
    EXPECT_EQ(readFile(dir.file("nothing"), &error), nullptr);
    EXPECT_EQ(error->code(), ENOENT);
    EXPECT_EQ(readFile(dir.path(), &error), nullptr);
    EXPECT_EQ(error->code(), EISDIR);

    EXPECT_TRUE(createDirectories(dir.file("a/b/c")));
    EXPECT_TRUE(createDirectories(dir.file("a/b/c")));
    EXPECT_FALSE(createDirectories(path + "/sub", &error));
    EXPECT_TRUE(moveFile(path, dir.file("moved.bin")));
    EXPECT_FALSE(fileExists(path));
    EXPECT_TRUE(removeFile(dir.file("moved.bin")));
    EXPECT_FALSE(removeFile(dir.file("moved.bin")));
}

TEST(Bundle, FindsResourcesByNameTypeAndFolder) {
    Bundle::setMainResourcePath("");
    if (const char* env = std::getenv("KL_BUNDLE"); env && *env) {
        EXPECT_EQ(Bundle::main().resourcePath(), env);
    } else {
        EXPECT_EQ(path::lastPathComponent(Bundle::main().resourcePath()), "bundle");
    }

    kltest::TempDir dir;
    ASSERT_TRUE(writeFileAtomically(dir.file("Collection.plist"), "x", 1));
    ASSERT_TRUE(writeFileAtomically(dir.file("README"), "x", 1));
    ASSERT_TRUE(createDirectories(dir.file("images")));
    ASSERT_TRUE(writeFileAtomically(dir.file("images/hero-hd.png"), "x", 1));
    Bundle::setMainResourcePath(dir.path());
    const Bundle& b = Bundle::main();
    EXPECT_EQ(b.resourcePath(), dir.path());
    EXPECT_EQ(b.pathForResource("Collection", "plist"), dir.file("Collection.plist"));
    EXPECT_EQ(b.pathForResource("Collection.plist", ""), dir.file("Collection.plist"));
    EXPECT_EQ(b.pathForResource("README", ""), dir.file("README"));
    EXPECT_EQ(b.pathForResource("hero-hd", "png", "images"), dir.file("images/hero-hd.png"));
    EXPECT_EQ(b.pathForResource("hero-hd", "png"), "");
    EXPECT_EQ(b.pathForResource("Collection", "txt"), "");
    EXPECT_EQ(b.pathForResource("", "plist"), "");
    Bundle::setMainResourcePath("");
}

}  // namespace
