// The level pattern archives: the bundle's tables, the fallback for bad
// archives, and the table operations.

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "framework/state/ParsMgr.h"
#include "game/KeskPattern.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"

namespace fs = std::filesystem;

namespace {

using kl::ScopedBundle;

using kl::TempDir;

pf::String* S(const char* s) { return pf::String::create(s); }

// Gives 0 for a row that is not a dictionary and for a missing column as well as for a stored 0,
// so callers cannot tell these apart.
int cell(pf::Object* row, const std::string& column) {
    auto* d = pf::cast<pf::Dictionary>(row);
    pf::Number* n = d ? d->numberForKey(column) : nullptr;
    return n ? n->intValue() : 0;
}

// Archive pattern numbers the run may ask for: the module tables' "Pa_" weights,
// the stages' relax patterns, the kind table's archive rows and the modes'
// reserved patterns.
std::set<int> namedPatterns() {
    std::set<int> ids{26, 29, 6,  7,  16, 17, 39, 20, 23, 4,  3,  18, 9,  31, 11,
                      12, 13, 30, 19, 21, 24, 27, 32, 10, 22, 25, 35, 38, 40, 41};
    pf::Array* modules = ParsMgr::sharedInstance()->getParsDict("ModuleInfo");
    pf::Array* stages = ParsMgr::sharedInstance()->getParsDict("StageData");
    // ASSERT_TRUE returns without a value, so it cannot be used in a function that returns a set.
    // The code therefore goes on after a failure, and both loops test their table pointer again
    // before using it.
    EXPECT_TRUE(modules && stages);
    for (size_t r = 0; modules && r < modules->count(); ++r)
        for (int k = 0; k < 50; ++k)
            if (cell(modules->objectAtIndex(r), "Pa_" + std::to_string(k)) > 0) ids.insert(k);
    // Unlike the weights above, the relax numbers go in unfiltered. An absent column reads as 0,
    // so it adds pattern 0, which the table then has to hold too.
    for (size_t r = 0; stages && r < stages->count(); ++r)
        for (int k = 1; k <= 5; ++k) ids.insert(cell(stages->objectAtIndex(r), "Relax" + std::to_string(k)));
    return ids;
}

// Follows each named pattern through the two tables: its number picks a platform record, and that
// record's references pick jelly records. The ASSERT checks guard the pointers and sizes used
// after them, so the first hole ends the test, while a wrong character is reported and the loop
// goes on.
TEST(PatternArchives, BundleHoldsEveryNamedPattern) {
    ScopedBundle bundle(kl::bundleDir());
    LogCapture log;
    PatternReader* reader = PatternReader::sharedPatternReader();
    ASSERT_EQ(reader, PatternReader::sharedPatternReader());
    EXPECT_FALSE(log.contains("fallback")) << (log.lines.empty() ? "" : log.lines[0]);

    PlatformPatternManager* platforms = reader->platformPatternManager();
    JellyPatternManager* jellies = reader->jellyPatternManager();
    for (int id : namedPatterns()) {
        SCOPED_TRACE("platform pattern " + std::to_string(id));
        PlatformPatternObject* p = platforms->getPlatformPatternObject(static_cast<size_t>(id));
        ASSERT_NE(p, nullptr);
        const std::string tiles = p->getPatternString()->str();
        ASSERT_EQ(tiles.size(), 6u);
        // One character stands for one tile, and fifteen codes are allowed: 0 to 9 and A to E.
        for (char c : tiles) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'E')) << tiles;
        // A pattern without references would give a null jelly string, so at least one is needed
        // for the check after the loop to hold.
        ASSERT_GT(p->jellyPatternCount(), 0u);
        for (size_t k = 0; k < p->jellyPatternCount(); ++k) {
            JellyPatternObject* j = jellies->getJellyPatternObject(static_cast<size_t>(p->getJellyPatternNumber(k)));
            ASSERT_NE(j, nullptr);
            const std::string heights = j->getPatternString()->str();
            EXPECT_EQ(heights.size(), 24u);
            // npos means that no character lies outside 0 to 7. The item types below are checked
            // for length alone, as their alphabet is wider: the round-trip test stores an X in
            // them.
            EXPECT_EQ(heights.find_first_not_of("01234567"), std::string::npos) << heights;
            EXPECT_EQ(j->getItemTypeString()->str().size(), 24u);
        }
        EXPECT_NE(platforms->getPlatformsJellyString(static_cast<size_t>(id)), nullptr);
    }
    // Module and stage tables load too, with weights summing to 100.
    ModuleDataManager* modules = reader->moduleDataManager();
    ASSERT_GT(modules->count(), 0u);
    // The sum has to be exact: ModuleDataManager refuses to save a table with another total, as
    // the ModuleWeights test shows.
    for (size_t m = 0; m < modules->count(); ++m) EXPECT_EQ(modules->getPercentTotal(m), 100);
    ASSERT_NE(reader->stageDataManager()->getStageObject(1), nullptr);
    EXPECT_GT(reader->stageDataManager()->getStageObject(1)->moduleCount(), 0u);
}

// Writes an archive of `records` under "patternMgr".
void writeArchive(const std::string& path, pf::Object* root, const char* key = "patternMgr") {
    pf::KeyedArchiver a;
    a.encodeObject(root, key);
    a.finishEncoding();
    // An ASSERT here leaves only this helper. The test is marked as failed, but its caller runs on
    // without the file.
    ASSERT_NE(a.encodedData(), nullptr);
    ASSERT_TRUE(pf::writeFileAtomically(path, a.encodedData()));
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file when
// the function returns. Binary mode keeps them unchanged.
void writeBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Each case writes the same bad file under both table names and loads both managers from it.
// Whatever is wrong, loading has to succeed: the platform table gets its built-in rows and the
// jelly table stays empty.
TEST(PatternArchives, HostileArchiveGivesTheFallback) {
    registerPatternClasses();
    struct Case {
        const char* name;
        void (*write)(const std::string& path);
    };
    // The cases go deeper step by step: first the file itself, then the root's key and type, then
    // the class of a record, and last the values inside a record of the right class for the
    // platform table.
    const Case cases[] = {
        {"missing file", [](const std::string&) {}},
        {"empty file", [](const std::string& p) { writeBytes(p, ""); }},
        {"garbage", [](const std::string& p) { writeBytes(p, "bplist00\xff\xff\x01garbage"); }},
        {"plist, not an archive", [](const std::string& p) { pf::Array::arrayWithObjects({S("x")})->writeToFile(p); }},
        {"root under another key", [](const std::string& p) { writeArchive(p, pf::Array::create(), "root"); }},
        {"root not an array", [](const std::string& p) { writeArchive(p, S("000000")); }},
        {"record of another table",
         [](const std::string& p) {
             // The temporary reference lives until the end of the full expression, so the record
             // exists until writeArchive has returned.
             writeArchive(p, pf::Array::arrayWithObjects({pf::make<StageDataObject>().get()}));
         }},
        {"seven tiles",
         [](const std::string& p) {
             writeArchive(p, pf::Array::arrayWithObjects({pf::make<PlatformPatternObject>(S("0000000"), S("")).get()}));
         }},
        {"reference not a number",
         [](const std::string& p) {
             auto rec = pf::make<PlatformPatternObject>(S("000000"), S(""));
             // The six tiles are valid here, so for the platform table the string in place of a
             // number is the only thing to reject.
             rec->setReferenceArray(pf::Array::arrayWithObjects({S("3")}));
             writeArchive(p, pf::Array::arrayWithObjects({rec.get()}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.write(dir.file("PlatformPattern.dat"));
        c.write(dir.file("JellyPattern.dat"));
        ScopedBundle bundle(dir.path());
        LogCapture log;
        auto platforms = pf::make<PlatformPatternManager>();
        auto jellies = pf::make<JellyPatternManager>();
        EXPECT_TRUE(platforms->loadWithBundle());
        EXPECT_TRUE(jellies->loadWithBundle());
        EXPECT_TRUE(log.contains("PlatformPatternManager :: using the fallback table for \"PlatformPattern\""));
        ASSERT_EQ(platforms->count(), static_cast<size_t>(PlatformPatternManager::kFallbackPlatforms));
        EXPECT_EQ(platforms->getPlatformPatternString(49)->str(), "000000");
        EXPECT_EQ(platforms->getPlatformPatternObject(49)->jellyPatternCount(), 0u);
        EXPECT_EQ(jellies->count(), 0u);
        EXPECT_EQ(jellies->getJellyPatternObject(0), nullptr);
    }
}

// A jelly record as an older tool wrote it: no "itemType".
class OldJelly : public pf::Object, public pf::Coding {
public:
    // The archive records this name, so on loading the row becomes a real JellyPatternObject, and
    // its handling of the absent field is what gets tested.
    const char* className() const override { return "JellyPatternObject"; }
    void encodeWithCoder(pf::KeyedArchiver& c) override {
        c.encodeObject(pf::Array::arrayWithObjects({pf::Number::numberWithInt(2)}), "reference");
        c.encodeObject(S("old"), "info");
        c.encodeObject(S("012345670123456701234567"), "patternString");
    }
    bool initWithCoder(pf::KeyedUnarchiver&) override { return false; }
};

TEST(PatternArchives, RecordsRoundTripThroughFiles) {
    TempDir dir;
    auto jellies = pf::make<JellyPatternManager>();
    writeArchive(dir.file("old.dat"), pf::Array::arrayWithObjects({pf::make<OldJelly>().get()}));
    ASSERT_TRUE(jellies->loadData(dir.file("old.dat")));
    // The absent item types are filled with 24 zeros, one for each character of the height string.
    EXPECT_EQ(jellies->getItemType(0)->str(), "000000000000000000000000");
    EXPECT_EQ(jellies->getPatternString(0)->str(), "012345670123456701234567");
    EXPECT_EQ(jellies->getInfoString(0)->str(), "old");

    // A replaced record keeps the old references; saving and loading keeps everything.
    jellies->replaceObject(S("111111111111111111111111"), S("2222XXXX1111XXXX1111XXXX"), S("new"), 0);
    // The old record came with reference 2, so the list is now 2, 7. That is why the reloaded
    // table has two references, with 7 at position 1.
    jellies->addObjectReference(0, 7);
    ASSERT_TRUE(jellies->saveData(dir.file("j.dat")));
    auto again = pf::make<JellyPatternManager>();
    ASSERT_TRUE(again->loadData(dir.file("j.dat")));
    ASSERT_EQ(again->count(), 1u);
    EXPECT_EQ(again->getJellyTypePattern(0)->str(), "2222XXXX1111XXXX1111XXXX");
    EXPECT_EQ(again->getInfoString(0)->str(), "new");
    ASSERT_EQ(again->getReferenceArray(0)->count(), 2u);
    EXPECT_EQ(again->getJellyPatternObject(0)->referenceAt(1), 7);

    auto stages = pf::make<StageDataManager>();
    // addPattern reads the stage number 4 from position 0, the play time 90 from position 2, the
    // lives 5 from position 3 and the hero type 2 from position 4.
    stages->addPattern(pf::Array::arrayWithObjects({pf::Number::numberWithInt(4), pf::Number::numberWithInt(3),
                                                    pf::Number::numberWithInt(90), pf::Number::numberWithInt(5),
                                                    pf::Number::numberWithInt(2)}),
                       S("s"));
    stages->getPatternObject(0)->addReference(1);
    ASSERT_TRUE(stages->saveData(dir.file("s.dat")));
    auto stagesAgain = pf::make<StageDataManager>();
    ASSERT_TRUE(stagesAgain->loadData(dir.file("s.dat")));
    // Found by stage number 4, although the record is at index 0.
    StageDataObject* s = stagesAgain->getStageObject(4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->playTime(), 90);
    EXPECT_EQ(s->maxLife(), 5);
    EXPECT_EQ(s->heroType(), 2);
    EXPECT_EQ(s->getModuleNumber(0), 1);

    // The same five numbers through replaceObject: max lives from 2, play time from 3.
    stagesAgain->replaceObject(pf::Array::arrayWithObjects({pf::Number::numberWithInt(4), pf::Number::numberWithInt(3),
                                                            pf::Number::numberWithInt(90), pf::Number::numberWithInt(5),
                                                            pf::Number::numberWithInt(2)}),
                               S("s"), 0);
    // Looked up again, since the pointer taken before the replacement may no longer belong to the
    // table.
    s = stagesAgain->getStageObject(4);
    EXPECT_EQ(s->maxLife(), 90);
    EXPECT_EQ(s->playTime(), 5);
    EXPECT_EQ(s->getModuleNumber(0), 1);
}

TEST(PatternArchives, IndexAndLookupFailuresLogAndGiveNothing) {
    auto platforms = pf::make<PlatformPatternManager>();
    platforms->addPattern(S("000600"), S("a"));
    LogCapture log;
    EXPECT_EQ(platforms->getPatternString(platforms->count()), nullptr);
    EXPECT_TRUE(log.contains("KeskObjectManager :: too high index number [exeption name : "));
    EXPECT_EQ(platforms->getPlatformsJellyString(0), nullptr);  // no jelly patterns

    auto jellies = pf::make<JellyPatternManager>();
    EXPECT_EQ(jellies->getItemType(3), nullptr);
    EXPECT_TRUE(log.contains("JellyPatternManager :: too high index number"));

    auto stages = pf::make<StageDataManager>();
    // Two stages share the number 3 and differ only in hero type. The lookup returns the one added
    // first, so hero type 1 is expected.
    for (int hero : {1, 2})
        stages->addPattern(pf::Array::arrayWithObjects({pf::Number::numberWithInt(3), pf::Number::numberWithInt(1),
                                                        pf::Number::numberWithInt(1), pf::Number::numberWithInt(1),
                                                        pf::Number::numberWithInt(hero)}),
                           S(""));
    ASSERT_NE(stages->getStageObject(3), nullptr);
    EXPECT_EQ(stages->getStageObject(3)->heroType(), 1);
    EXPECT_EQ(stages->getStageObject(9), nullptr);
    EXPECT_TRUE(log.contains("PATTERN READER ERROR : ....... cant found StageData object"));
    EXPECT_EQ(pf::make<ModuleDataManager>()->getModuleObject(0), nullptr);
    EXPECT_TRUE(log.contains("PATTERN READER ERROR : ....... cant found Module object"));
}

// setAllRand splits 100 evenly over a module's references in whole numbers. Three references get
// 33 each, which sums to 99, so a message is logged and saving is refused; four get 25 each and
// one gets 100, so both pass without a message and are saved.
TEST(PatternArchives, ModuleWeights) {
    struct Case {
        int references;
        int each;
        bool logs;
    };
    for (const Case& c : {Case{3, 33, true}, Case{4, 25, false}, Case{1, 100, false}}) {
        SCOPED_TRACE(c.references);
        auto modules = pf::make<ModuleDataManager>();
        modules->addPattern(
            pf::Array::arrayWithObjects(
                {pf::Number::numberWithFloat(1.5f), pf::Number::numberWithFloat(0.5f), pf::Number::numberWithInt(3)}),
            S("m"));
        for (int r = 0; r < c.references; ++r) modules->addObjectReference(0, r);
        LogCapture log;
        modules->setAllRand(0);
        EXPECT_EQ(log.contains("aaaa"), c.logs);
        for (int r = 0; r < c.references; ++r)
            EXPECT_EQ(modules->getModuleObject(0)->getPlatformPatternProb(r), c.each);

        // Saved only when every module's weights sum to 100.
        TempDir dir;
        EXPECT_EQ(modules->saveData(dir.file("m.dat")), c.each * c.references == 100);
        EXPECT_EQ(fs::exists(dir.file("m.dat")), c.each * c.references == 100);
    }
    auto modules = pf::make<ModuleDataManager>();
    modules->addPattern(pf::Array::create(), S(""));
    modules->setAllRand(0);  // no references: nothing
    EXPECT_EQ(modules->getPercentTotal(0), 0);
}

}  // namespace
