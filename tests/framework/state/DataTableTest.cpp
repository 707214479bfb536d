// Data tables: loading and caching by name, bad files, 1-based cell access, and
// the downloaded copy in the documents folder before the bundle's.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/state/ParsMgr.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Value.h"
#include "tests/framework/state/GameStateFixtures.h"
#include "tests/helpers/LogCapture.h"

namespace {

using namespace JSONParser;

// Reads small tables through ParsMgr and picks cells out of them with the JSONParser functions.
// ParsMgr finds a file by name, parses it and caches the resulting array under the plain name; the
// accessors then work on that array without going back to the file. Tests compare pointers to tell
// a cached table from one read anew. A file that cannot be used gives nullptr and leaves no cache
// entry, and the accessors accept that nullptr.
class DataTable : public klgs::GameStateTest {
protected:
    void SetUp() override {
        GameStateTest::SetUp();
        klgs::writeTable(
            bundle(), "Speeds",
            {R"({"name": "slow", "value": 1, "rate": 0.5})", R"({"name": "mid", "value": 5, "rate": 1.25})",
             R"({"name": "fast", "value": 9, "rate": 2})", R"({"name": "top", "value": 10, "rate": 3})"});
    }
    pf::Array* speeds() { return ParsMgr::sharedInstance()->getParsDict("Speeds"); }
    // Cells are compared by their text, so a number appears as "5" or "1.25". The array is
    // dereferenced, so it must not be null; the empty results below therefore also prove that an
    // empty array came back, not nullptr.
    std::vector<std::string> texts(pf::Array* a) {
        std::vector<std::string> out;
        for (pf::Object* o : *a) out.push_back(o->description());
        return out;
    }
};

TEST_F(DataTable, ATableIsReadOnceAndCachedByItsName) {
    ParsMgr* pm = ParsMgr::sharedInstance();
    pf::Array* table = pm->getParsDict("Speeds");
    ASSERT_NE(table, nullptr);
    // The extension is dropped before the lookup, so both spellings share one entry.
    EXPECT_EQ(pm->getParsDict("Speeds.txt"), table);
    EXPECT_EQ(texts(pm->getKeyArray()), std::vector<std::string>{"Speeds"});

    // The cache answers until the table is dropped; then the file is read anew.
    klgs::writeTable(bundle(), "Speeds", {R"({"name": "changed", "value": 2})"});
    EXPECT_EQ(pm->getParsDict("Speeds"), table);
    pm->removeParsDictWithKey("Speeds");
    pf::Array* fresh = pm->getParsDict("Speeds");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(getHeight(fresh), 1);
    // Tables in the cache count from 0, unlike rows and columns, which count from 1.
    pm->removeParsDictWithIndexValue(0);  // the first table
    EXPECT_EQ(pm->getKeyArray()->count(), 0u);
}

// Four ways to fail: no file, JSON cut off in the middle, a member that is not an array, and a
// file whose member does not carry the file's own name.
TEST_F(DataTable, BadTableFilesGiveNothingAndCacheNothing) {
    klgs::writeTable(bundle(), "Other", {R"({"a": 1})"});
    {
        std::FILE* f = std::fopen((bundle() + "/Broken.txt").c_str(), "w");
        std::fputs("{\"Broken\": [ {\"a\": 1}, ", f);
        // Closing writes out the buffered text; the parser would otherwise see an incomplete or
        // empty file.
        std::fclose(f);
    }
    {
        std::FILE* f = std::fopen((bundle() + "/Scalar.txt").c_str(), "w");
        std::fputs("{\"Scalar\": 5}", f);
        std::fclose(f);
    }
    std::rename((bundle() + "/Other.txt").c_str(), (bundle() + "/Renamed.txt").c_str());  // member "Other"
    LogCapture log;
    for (const char* name : {"Missing", "Broken", "Scalar", "Renamed"}) {
        EXPECT_EQ(ParsMgr::sharedInstance()->getParsDict(name), nullptr) << name;
    }
    EXPECT_EQ(ParsMgr::sharedInstance()->getKeyArray()->count(), 0u);
    // The first three messages name the file. For the renamed table the quoted member name is
    // expected, because the file was found and only the member was missing.
    for (const char* name : {"Missing.txt", "Broken.txt", "Scalar.txt", "\"Renamed\""})
        EXPECT_TRUE(log.contains(name)) << name;
    // Accessors on a missing table answer nothing.
    EXPECT_EQ(getValueWithKey(nullptr, "a", 1), nullptr);
    EXPECT_EQ(getHeight(nullptr), 0);
    // A missing cell converts to 0, so a caller that must tell it from a stored 0 has to check for
    // nullptr first.
    EXPECT_EQ(intValue(getValueWithKey(nullptr, "a", 1)), 0);
}

TEST_F(DataTable, RowsAndColumnsCountFromOneAndZeroReadsAsOne) {
    pf::Array* t = speeds();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(getValueWithKey(t, "name", 0), getValueWithKey(t, "name", 1));
    EXPECT_EQ(getValueWithKey(t, "name", 1)->description(), "slow");
    EXPECT_EQ(getValueWithKey(t, "name", 4)->description(), "top");
    EXPECT_EQ(getValueWithKey(t, "name", 5), nullptr);   // past the last row
    EXPECT_EQ(getValueWithKey(t, "name", -3), nullptr);  // raised by one, still no row
    EXPECT_EQ(getValueWithKey(t, "nothing", 1), nullptr);

    EXPECT_EQ(getHeight(t), 4);
    EXPECT_EQ(getWidth(t), 3);
    EXPECT_EQ(texts(getKeyArray(t)), (std::vector<std::string>{"name", "value", "rate"}));
    // Key 0 reads as key 1, so 0 and 1 both give "name". Key 3 is the last and 4 gives nullptr.
    EXPECT_EQ(getKeyString(t, 0)->str(), "name");
    EXPECT_EQ(getKeyString(t, 3)->str(), "rate");
    EXPECT_EQ(getKeyString(t, 4), nullptr);
    EXPECT_EQ(getValueWithPoint(t, 2, 2)->description(), "5");
    EXPECT_EQ(getValueWithPoint(t, 0, 0), getValueWithPoint(t, 1, 1));
    EXPECT_EQ(getClassType(t, 1, 1), ValueClass::String);
    EXPECT_EQ(getClassType(t, 3, 2), ValueClass::Number);
    EXPECT_EQ(getClassType(t, 9, 2), ValueClass::None);

    // Numbers keep their decimal text and convert as the phone does.
    EXPECT_EQ(intValue(getValueWithKey(t, "rate", 2)), 1);
    EXPECT_FLOAT_EQ(floatValue(getValueWithKey(t, "rate", 2)), 1.25f);
    EXPECT_EQ(intValue(getValueWithKey(t, "name", 1)), 0);
}

// Ranges select by row number, conditions by the value in the cell. Both return the cells of one
// column in table order, and an empty array when nothing fits.
TEST_F(DataTable, ColumnRangesAndConditions) {
    pf::Array* t = speeds();
    struct Range {
        int from, to;
        std::vector<std::string> values;
    };
    // A bound of 0 is raised to 1, so 0..0 still gives the first row. An upper bound past the end
    // stops at the last row, so 3..99 gives rows 3 and 4, and a range that runs backwards gives
    // nothing.
    for (const Range& r : {Range{3, 2, {}}, Range{0, 2, {"1", "5"}}, Range{2, 4, {"5", "9", "10"}},
                           Range{3, 99, {"9", "10"}}, Range{0, 0, {"1"}}}) {
        EXPECT_EQ(texts(getArrayWithRange(t, 2, r.from, r.to)), r.values) << r.from << ".." << r.to;
    }
    EXPECT_EQ(texts(getArrayWithRange(t, 7, 1, 4)), std::vector<std::string>{});

    struct Condition {
        int min, max;
        std::vector<std::string> values;
    };
    // Both limits are inclusive, so 5..9 keeps 5 and 9. Cells compare as numbers: 1..1 finds "1"
    // but not "10".
    for (const Condition& c : {Condition{5, 9, {"5", "9"}}, Condition{1, 1, {"1"}}, Condition{11, 20, {}},
                               Condition{0, 100, {"1", "5", "9", "10"}}}) {
        EXPECT_EQ(texts(getArrayWithCondition(t, 2, c.min, c.max)), c.values) << c.min << ".." << c.max;
    }
    EXPECT_EQ(texts(getArrayWithCondition(pf::Array::create(), 1, 0, 9)), std::vector<std::string>{});
}

TEST_F(DataTable, ADownloadedCopyInTheDocumentsFolderComesFirst) {
    ParsMgr* pm = ParsMgr::sharedInstance();
    // Without a download the bundle's table is read.
    EXPECT_EQ(getValueWithKey(pm->getParsDictPreferringDownload("Speeds"), "name", 1)->description(), "slow");

    klgs::writeTable(pf::documentsDirectory(), "Speeds", {R"({"name": "downloaded", "value": 7})"});
    // The bundle's table was already read by the call above, yet the download still wins, because
    // the documents folder is looked at before any cached table is used.
    pf::Array* downloaded = pm->getParsDictPreferringDownload("Speeds");
    ASSERT_NE(downloaded, nullptr);
    EXPECT_EQ(getValueWithKey(downloaded, "name", 1)->description(), "downloaded");
    // Cached under the plain name, so later plain lookups get the download too.
    EXPECT_EQ(pm->getParsDict("Speeds"), downloaded);
    EXPECT_EQ(texts(pm->getKeyArray()), std::vector<std::string>{"Speeds"});

    // A full path is read again every time: a newer download replaces the table.
    klgs::writeTable(pf::documentsDirectory(), "Speeds", {R"({"name": "newer"})"});
    EXPECT_EQ(getValueWithKey(pm->getParsDictPreferringDownload("Speeds"), "name", 1)->description(), "newer");
}

}  // namespace
