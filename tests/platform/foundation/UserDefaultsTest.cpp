/*
 * Sets values through UserDefaults, writes them with synchronize, then reads them back through a
 * second instance on the same path, so that the answers come from the file and not from the
 * writer's memory. The fixture supplies a temporary folder and a path in it. Tests of damaged
 * files plant the file first and construct UserDefaults afterwards, because the constructor loads
 * it and moves a bad one aside. Where messages are counted, the LogCapture has to exist before the
 * call that logs them.
 */
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/helpers/HostileFiles.h"
#include "tests/platform/foundation/FoundationTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

using namespace pf;

namespace {

class UserDefaultsTest : public testing::Test {
protected:
    kltest::TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::string path = dir.file("preferences.plist");

    // An unreadable file gives the text "<missing>", so a comparison fails with a readable message
    // and no null pointer is followed.
    std::string fileText(const std::string& p) {
        Data* d = readFile(p);
        return d ? std::string(d->view()) : "<missing>";
    }
};

TEST_F(UserDefaultsTest, TypedValuesPersistAcrossInstances) {
    {
        UserDefaults d(path);
        d.setInteger(42, "SaveJellyCnt");
        d.setBool(true, "SaveDataBGM");
        // 12.5 and the .25 below have exact binary forms, so the round trip loses nothing to
        // rounding.
        d.setFloat(12.5f, "SaveDataPlayTime0");
        d.setDouble(1330837567.25, "kRatePromptReminderRequestDate");
        d.setObject(String::create("00ff"), "Push");
        d.setObject(String::create("12"), "AsText");
        auto* collection = Dictionary::create();
        collection->setObject(Array::arrayWithObjects({Number::numberWithBool(true), Number::numberWithInt(3)}),
                              "item1");
        d.setObject(collection, "SaveCollection");
        EXPECT_TRUE(d.synchronize());
    }
    // These eight characters are the signature of a binary property list, so the save is shown not
    // to be XML.
    EXPECT_EQ(fileText(path).substr(0, 8), "bplist00");

    UserDefaults e(path);
    EXPECT_EQ(e.integerForKey("SaveJellyCnt"), 42);
    EXPECT_TRUE(e.boolForKey("SaveDataBGM"));
    EXPECT_FLOAT_EQ(e.floatForKey("SaveDataPlayTime0"), 12.5f);
    EXPECT_DOUBLE_EQ(e.doubleForKey("kRatePromptReminderRequestDate"), 1330837567.25);
    EXPECT_EQ(e.stringForKey("Push")->str(), "00ff");
    // The typed getters convert between numbers and text in both directions: the stored integer 42
    // reads as "42", and the stored text "12" reads as 12.
    EXPECT_EQ(e.stringForKey("SaveJellyCnt")->str(), "42");
    EXPECT_EQ(e.integerForKey("AsText"), 12);
    EXPECT_EQ(e.dictionaryForKey("SaveCollection")->arrayForKey("item1")->count(), 2u);
    // The key exists but holds a dictionary. A container getter answers null for another type and
    // does not convert.
    EXPECT_EQ(e.arrayForKey("SaveCollection"), nullptr);
    EXPECT_EQ(e.objectForKey("missing"), nullptr);
    EXPECT_FALSE(e.boolForKey("missing"));
    EXPECT_EQ(e.integerForKey("missing"), 0);

    e.removeObjectForKey("Push");
    // Setting null acts as a removal, which the third instance confirms from the file.
    e.setObject(nullptr, "AsText");
    EXPECT_TRUE(e.synchronize());
    UserDefaults f(path);
    EXPECT_EQ(f.objectForKey("Push"), nullptr);
    EXPECT_EQ(f.objectForKey("AsText"), nullptr);
    EXPECT_EQ(f.integerForKey("SaveJellyCnt"), 42);
}

// A save that would write the same bytes again leaves the file alone (a new
// file would take its place: a new inode); a changed value or a lost file is
// written.
TEST_F(UserDefaultsTest, SavingUnchangedValuesWritesNothingButAChangeOrALostFileIsWritten) {
    // Returns 0 when stat fails. The ASSERT_NE below rules that out for the first save, so later
    // comparisons have a real inode to work with.
    auto inode = [&] {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    UserDefaults d(path);
    d.setInteger(7, "SaveJellyCnt");
    ASSERT_TRUE(d.synchronize());
    const ino_t first = inode();
    ASSERT_NE(first, ino_t(0));
    // The setter runs again with an equal value, so skipping the write has to rest on what would
    // be saved, not on whether a setter was called.
    d.setInteger(7, "SaveJellyCnt");
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(inode(), first);
    d.setInteger(8, "SaveJellyCnt");
    EXPECT_TRUE(d.synchronize());
    EXPECT_NE(inode(), first);
    ASSERT_TRUE(removeFile(path));
    // The value equals the last one saved. Comparing only with remembered contents would skip this
    // write and leave no file.
    d.setInteger(8, "SaveJellyCnt");
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(UserDefaults(path).integerForKey("SaveJellyCnt"), 8);
}

TEST_F(UserDefaultsTest, StoredAndReturnedValuesAreCopies) {
    UserDefaults d(path);
    auto* mine = Dictionary::create();
    // The nested list tells a deep copy from a shallow one: if it were shared, the caller's
    // addObject below would make the stored list's count 1.
    mine->setObject(Array::create(), "list");
    d.setObject(mine, "k");
    mine->arrayForKey("list")->addObject(String::create("caller's change"));
    d.dictionaryForKey("k")->setObject(String::create("reader's change"), "extra");
    Dictionary* stored = d.dictionaryForKey("k");
    EXPECT_EQ(stored->count(), 1u);
    EXPECT_EQ(stored->arrayForKey("list")->count(), 0u);
}

TEST_F(UserDefaultsTest, NonPropertyListValuesAreRefused) {
    kltest::LogCapture log;
    UserDefaults d(path);
    d.setObject(Null::null(), "null");
    // The array itself is a valid type, so the check has to look inside it. One bad member refuses
    // the whole array, "ok" included.
    d.setObject(Array::arrayWithObjects({String::create("ok"), Set::create()}), "set inside");
    EXPECT_EQ(d.objectForKey("null"), nullptr);
    EXPECT_EQ(d.objectForKey("set inside"), nullptr);
    EXPECT_EQ(log.lines.size(), 2u);
}

// A value the file cannot hold is left out; everything else still saves, and
// the file is its owner's alone.
TEST_F(UserDefaultsTest, AValueTheFileCannotHoldIsLeftOutAndTheRestIsSaved) {
    {
        kltest::LogCapture log;
        UserDefaults d(path);
        d.setInteger(3, "SaveStage");
        d.setObject(Date::dateWithTimeIntervalSince1970(64092211200.0), "FarFuture");
        d.setObject(Array::arrayWithObjects({Date::dateWithTimeIntervalSince1970(-1.0e11)}), "LongAgo");
        // The limit itself is still accepted, and must come back exactly equal after loading.
        d.setObject(Date::dateWithTimeIntervalSince1970(kPropertyListLatestDate), "Latest");
        EXPECT_EQ(d.objectForKey("FarFuture"), nullptr);
        EXPECT_EQ(log.lines.size(), 2u);
        EXPECT_TRUE(d.synchronize());
        // Still two lines: the dates were refused when they were set, so the save finds nothing
        // more to complain about.
        EXPECT_EQ(log.lines.size(), 2u);
    }
    UserDefaults e(path);
    EXPECT_EQ(e.integerForKey("SaveStage"), 3);
    EXPECT_EQ(e.objectForKey("LongAgo"), nullptr);
    auto* latest = cast<Date>(e.objectForKey("Latest"));
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->timeIntervalSince1970(), kPropertyListLatestDate);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries. 0600 means read and write for
    // the owner and nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(UserDefaultsTest, ASaveThatKeepsFailingAlikeIsSaidOnce) {
    // A regular file stands where a folder is needed, so the path below it cannot be created,
    // whatever rights the user running the test has.
    dir.write("plain", "a file where the folder should be");
    kltest::LogCapture log;
    UserDefaults d(dir.file("plain/preferences.plist"));
    for (int i = 0; i < 3; ++i) {
        // A new value each round gives every synchronize something to write, yet the three
        // failures produce one message.
        d.setInteger(i, "SaveStage");
        EXPECT_FALSE(d.synchronize());
    }
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.contains("cannot save"));
}

TEST_F(UserDefaultsTest, ACrashBeforeTheRenameLeavesTheOldFileWhole) {
    {
        UserDefaults d(path);
        d.setInteger(1, "score");
        ASSERT_TRUE(d.synchronize());
    }
    std::string before = fileText(path);

    // A crash mid-write leaves a partial temporary file; one between the
    // write and the rename leaves a complete one. Neither touches the target.
    auto* next = Dictionary::create();
    // The leftovers hold 2 and the real file holds 1, so a score of 2 after the relaunch would
    // mean a leftover had been read.
    next->setObject(Number::numberWithInt(2), "score");
    Data* bytes = dataFromPropertyList(next, PropertyListFormat::Binary);
    ASSERT_NE(bytes, nullptr);
    ASSERT_TRUE(writeFileAtomically(path + ".tmp.Crash1", bytes->bytes(), bytes->length() / 2));
    ASSERT_TRUE(writeFileAtomically(path + ".tmp.Crash2", bytes));

    // A file of another name that only looks alike stays.
    ASSERT_TRUE(writeFileAtomically(path + ".tmp.other-file", bytes));

    UserDefaults relaunched(path);
    EXPECT_EQ(relaunched.integerForKey("score"), 1);
    EXPECT_EQ(fileText(path), before);
    // The leftovers of the unfinished saves are gone.
    EXPECT_FALSE(fileExists(path + ".tmp.Crash1"));
    EXPECT_FALSE(fileExists(path + ".tmp.Crash2"));
    // This name shares the ".tmp." prefix with the two deleted files, so the cleaning must look at
    // the form of the ending as well.
    EXPECT_TRUE(fileExists(path + ".tmp.other-file"));

    relaunched.setInteger(4, "score");
    ASSERT_TRUE(relaunched.synchronize());
    EXPECT_EQ(UserDefaults(path).integerForKey("score"), 4);
}

TEST_F(UserDefaultsTest, ACorruptFileIsKeptAsideAndTheDefaultsStartEmpty) {
    // The cases fail at different stages: no known format, a right signature with the rest cut
    // off, and a well-formed list whose top level is an array instead of a dictionary.
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"garbage", "this is not a property list"},
        {"truncated", "bplist00\xd1\x01\x02"},
        {"wrong top level", "<plist version=\"1.0\"><array><integer>1</integer></array></plist>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the next round's copy would get a numbered name. The result is ignored
        // because the first round has nothing to remove.
        removeFile(path + ".corrupt");
        ASSERT_TRUE(writeFileAtomically(path, c.content.data(), c.content.size()));
        kltest::LogCapture log;
        UserDefaults d(path);
        EXPECT_TRUE(log.contains("corrupt"));
        EXPECT_EQ(d.integerForKey("score"), 0);
        // The bad file is moved, not copied, which leaves the path free for the next save.
        EXPECT_FALSE(fileExists(path));
        EXPECT_EQ(fileText(path + ".corrupt"), c.content);

        d.setInteger(5, "score");
        ASSERT_TRUE(d.synchronize());
        EXPECT_EQ(fileText(path + ".corrupt"), c.content);
        EXPECT_EQ(UserDefaults(path).integerForKey("score"), 5);
    }
}

TEST_F(UserDefaultsTest, HostileFilesAreKeptAsideAndEveryCopyStays) {
    std::string oversized = "bplist00";
    // One byte over the limit is the smallest size that must be refused for its size.
    oversized.resize(UserDefaults::kMaxFileSize + 1, 'x');
    const std::string files[] = {"not a property list", kl::deepBinaryPlist(100000), oversized,
                                 "<plist><string>not a dictionary</string></plist>"};
    // Nothing is removed between rounds here, so each bad file must take the next unused name. The
    // first has no number and the second starts at 2.
    const std::string aside[] = {path + ".corrupt", path + ".corrupt.2", path + ".corrupt.3", path + ".corrupt.4"};
    for (size_t i = 0; i < std::size(files); ++i) {
        SCOPED_TRACE(aside[i]);
        ASSERT_TRUE(writeFileAtomically(path, files[i].data(), files[i].size()));
        UserDefaults d(path);
        EXPECT_EQ(d.integerForKey("score"), 0);
        EXPECT_FALSE(fileExists(path));
        // Adding 1 keeps the first round's value apart from the 0 that a missing key gives.
        d.setInteger(static_cast<long>(i) + 1, "score");
        ASSERT_TRUE(d.synchronize());
        EXPECT_EQ(UserDefaults(path).integerForKey("score"), static_cast<long>(i) + 1);
    }
    // Checked after the last round, so a later file that replaced an earlier copy would show.
    for (size_t i = 0; i < std::size(files); ++i)
        EXPECT_EQ(fileSize(aside[i]), static_cast<long long>(files[i].size()));
}

TEST_F(UserDefaultsTest, ValuesTooLargeToLoadAreNotSaved) {
    UserDefaults d(path);
    d.setInteger(7, "score");
    ASSERT_TRUE(d.synchronize());
    // The text alone fills the limit, so the key and the format's own bytes push the file over it.
    d.setObject(String::create(std::string(UserDefaults::kMaxFileSize, 'x')), "huge");
    kltest::LogCapture log;
    EXPECT_FALSE(d.synchronize());
    EXPECT_TRUE(log.contains("over the limit"));
    UserDefaults again(path);
    // The save fails as a whole, and the file from the earlier synchronize stays in place.
    EXPECT_EQ(again.integerForKey("score"), 7);
    EXPECT_EQ(again.objectForKey("huge"), nullptr);
}

TEST_F(UserDefaultsTest, StandardDefaultsLiveInTheDataFolder) {
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    // Must follow setenv and precede standard(), so that the path is worked out from the changed
    // variable.
    UserDefaults::resetStandardUserDefaults();
    UserDefaults& standard = UserDefaults::standard();
    EXPECT_EQ(standard.path(), dir.path() + "/kesklunge/preferences.plist");
    standard.setInteger(3, "SaveDataVersion");
    EXPECT_TRUE(standard.synchronize());
    EXPECT_EQ(UserDefaults(standard.path()).integerForKey("SaveDataVersion"), 3);
    // The standard defaults keep pointing at this (soon removed) folder, so no
    // test ever writes into the real data folder.
    if (old) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        // A variable that was absent is removed again, since an empty one is not the same as none.
        unsetenv("XDG_DATA_HOME");
    }
}

}  // namespace
