// Saved progress: the empty store, every persistent key, the two older save
// versions and bad stored values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/state/globalData.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"
#include "tests/framework/state/GameStateFixtures.h"
#include "tests/helpers/HostileFiles.h"
#include "tests/helpers/LogCapture.h"

namespace {

using klgs::Item;

// Slots count from 0 while stages count from 1, so slot("SaveDataScore", 9) gives SaveDataScore9,
// the key of stage 10.
std::string slot(const char* name, int i) { return pf::format("%s%d", name, i); }

class SavedProgress : public klgs::GameStateTest {
protected:
    void SetUp() override {
        GameStateTest::SetUp();
        // Each item is number, stage, tier. Stage 1 has two items, stages 0 and 2 have one each,
        // and none is owned; the counts in the tests below rest on this spread.
        klgs::writeCollection(bundle(), {{1, 1, 1}, {2, 1, 2}, {3, 0, 3}, {4, 2, 1}});
    }
    // The helpers below use the result without a null check, so a test that is unsure of a key
    // must assert the entry first.
    pf::Array* entry(globalData* gd, const char* key) { return gd->collectionDataDict()->arrayForKey(key); }
    bool owned(globalData* gd, const char* key) {
        return pf::cast<pf::Number>(entry(gd, key)->objectAtIndex(1))->boolValue();
    }
    bool marked(globalData* gd, const char* key) {
        // Index 2 is the "new" mark, which writeCollection sets to false for each bundle entry; a
        // true here can only come from the store.
        return pf::cast<pf::Number>(entry(gd, key)->objectAtIndex(2))->boolValue();
    }
    // A stored collection: the bundle's entries 1 and 3 (owned / new as given)
    // and one entry the bundle no longer has.
    pf::Dictionary* storedCollection() {
        // Stage and tier are 9, which no bundle entry uses, so a test can tell a stored entry from
        // a bundle entry. The array has six elements against the bundle's eight, and still counts
        // as well formed when loaded.
        auto make = [](int n, bool own, bool isNew) {
            return pf::Array::arrayWithObjects({pf::Number::numberWithInt(n), pf::Number::numberWithBool(own),
                                                pf::Number::numberWithBool(isNew), pf::String::create("old.png"),
                                                pf::Number::numberWithInt(9), pf::Number::numberWithInt(9)});
        };
        pf::Dictionary* d = pf::Dictionary::create();
        d->setObject(make(1, true, true), "collection01");
        d->setObject(make(3, true, false), "collection03");
        d->setObject(make(77, true, true), "collection77");
        return d;
    }
    // Removes every key a save writes.
    void wipeStore() {
        // The keys are spelled as the game stores them, "SaveDataSond" and "IsResotre" included; a
        // corrected spelling would leave the real key in place.
        for (const char* key :
             {"SaveThxForJelly", "SaveJellyCnt", "SaveCollection", "SaveDataVersion", "SaveDataBGM", "SaveDataSond",
              "SaveDataHelp", "SaveDataInfinity", "SaveCntHeart1", "SaveCntHeart2", "SaveCntHeart3", "IsResotre"})
            store().removeObjectForKey(key);
        for (int i = 0; i < 10; ++i)
            for (const char* name :
                 {"SaveDataMenuState", "SaveDataScore", "SaveDataPlaySelect", "SaveDataCntClear", "SaveDataPlayTime"})
                store().removeObjectForKey(slot(name, i));
    }
    void storeStatistics() {
        // Each slot gets its own values, so a mixed-up index shows at once: slot 3 holds score
        // 1003, 13 plays, 3 tries until clear and 4.5 for the play time.
        for (int i = 0; i < 10; ++i) {
            store().setInteger(1000 + i, slot("SaveDataScore", i));
            store().setInteger(10 + i, slot("SaveDataPlaySelect", i));
            store().setInteger(i, slot("SaveDataCntClear", i));
            store().setFloat(1.5f * static_cast<float>(i), slot("SaveDataPlayTime", i));
        }
    }
};

TEST_F(SavedProgress, AnEmptyStoreStartsFreshAndIsSavedAsVersion3) {
    // The first round's reload saves version 3 and its defaults, so the second round has to wipe
    // the store again to be a first start.
    for (bool liked : {false, true}) {
        SCOPED_TRACE(liked ? "liked" : "not liked");
        wipeStore();
        store().setInteger(liked ? 1 : 0, "KESKLUNGELIKE");

        globalData* gd = reload();
        EXPECT_TRUE(gd->playBGM());
        EXPECT_TRUE(gd->playSound());
        EXPECT_TRUE(gd->showHelp());
        for (int i = 0; i < 10; ++i) {
            // Slots 0, 1, 8 and 9 are open from the start. Slot 4 opens as well when KESKLUNGELIKE
            // is 1; the remaining slots stay closed.
            const bool open = i == 0 || i == 1 || i == 8 || i == 9 || (liked && i == 4);
            EXPECT_EQ(gd->getMenuState(i), open) << "slot " << i;
            EXPECT_EQ(gd->gameScore(i), 0);
            EXPECT_EQ(gd->cntStageSelect(i), 0);
        }
        EXPECT_FALSE(gd->isCanInfinity());
        EXPECT_EQ(gd->collectionDataDict()->count(), 4u);  // the bundle's collection
        EXPECT_EQ(store().integerForKey("SaveDataVersion"), 3);
        EXPECT_EQ(gd->saveCount(), 0);  // the load's own save is not counted
    }
}

TEST_F(SavedProgress, EveryPersistentKeyIsLoadedAndWrittenBack) {
    store().setInteger(4, "SaveThxForJelly");
    store().setInteger(7, "SaveJellyCnt");
    store().setObject(storedCollection(), "SaveCollection");
    store().setInteger(3, "SaveDataVersion");
    store().setBool(false, "SaveDataBGM");
    store().setBool(false, "SaveDataSond");
    store().setBool(false, "SaveDataHelp");
    // Stores slots 2, 5 and 8 as open and the others as closed, so slots 0, 1 and 9 are read back
    // differently from how they were stored.
    for (int i = 0; i < 10; ++i) store().setBool(i % 3 == 2, slot("SaveDataMenuState", i));
    storeStatistics();
    store().setBool(true, "SaveDataInfinity");
    store().setInteger(1, "SaveCntHeart1");
    store().setInteger(2, "SaveCntHeart2");
    store().setInteger(3, "SaveCntHeart3");
    store().setBool(true, "IsResotre");
    store().setBool(true, "SaveDataIsSaveNoti");

    // The first pass reads the values set above, the second reads them after the saveData call at
    // the end of the first. A value that the save alters or writes under another slot's key fails
    // in the second pass.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "as stored" : "after saveData");
        globalData* gd = reload();
        EXPECT_EQ(gd->thxForJellyNumber(), 4);
        EXPECT_EQ(gd->collectionJellyBean(), 7);
        EXPECT_EQ(gd->collectionDataDict()->count(), 3u);  // version 3 keeps the stored collection as it is
        EXPECT_TRUE(owned(gd, "collection77"));
        EXPECT_FALSE(gd->playBGM());
        EXPECT_FALSE(gd->playSound());
        EXPECT_FALSE(gd->showHelp());
        for (int i = 0; i < 10; ++i) {
            const bool open = i == 0 || i == 1 || i == 8 || i == 9 || i % 3 == 2;  // 1, 2, 9, 10 always open
            EXPECT_EQ(gd->getMenuState(i), open) << "slot " << i;
            EXPECT_EQ(gd->gameScore(i), 1000 + i);
            EXPECT_EQ(gd->cntStageSelect(i), 10 + i);
            EXPECT_EQ(gd->cntUntilClear(i), i);
            EXPECT_FLOAT_EQ(gd->playTimeUntilClear(i), 1.5f * static_cast<float>(i));
        }
        EXPECT_TRUE(gd->isCanInfinity());
        EXPECT_EQ(gd->cntHeart1Buy(), 1);
        EXPECT_EQ(gd->cntHeart2Buy(), 2);
        EXPECT_EQ(gd->cntHeart3Buy(), 3);
        // The three purchases add up to 1 + 2 + 3 = 6, and the total is capped at 3.
        EXPECT_EQ(gd->getCntBuyHeart(), 3);
        EXPECT_TRUE(gd->isRestore());
        EXPECT_TRUE(gd->isSaveNotiMsg());
        gd->saveData();
    }
    EXPECT_EQ(store().integerForKey("SaveDataVersion"), 3);
    EXPECT_EQ(store().integerForKey("SaveDataScore9"), 1009);
}

TEST_F(SavedProgress, Version2KeepsStatisticsAndMergesTheCollectionMarksIntoTheBundleEntries) {
    store().setInteger(2, "SaveDataVersion");
    store().setObject(storedCollection(), "SaveCollection");
    // Every slot is stored open. A version 1 save would close slots 5 to 7, so slot 5 staying open
    // below shows that version 2 keeps the stage layout.
    for (int i = 0; i < 10; ++i) store().setBool(true, slot("SaveDataMenuState", i));
    storeStatistics();

    globalData* gd = reload();
    pf::Dictionary* c = gd->collectionDataDict();
    // An assertion that stops the test, since the helpers below would dereference a null entry.
    ASSERT_EQ(c->count(), 4u);               // the bundle's entries: 77 is gone, 2 and 4 came
    EXPECT_TRUE(owned(gd, "collection01"));  // marks copied
    EXPECT_TRUE(marked(gd, "collection01"));
    EXPECT_TRUE(owned(gd, "collection03"));
    EXPECT_FALSE(marked(gd, "collection03"));
    EXPECT_FALSE(owned(gd, "collection02"));  // new in the bundle: defaults
    // Only the two marks are taken from the store: the stored array has 9 at this index, the
    // bundle has 1.
    EXPECT_EQ(pf::cast<pf::Number>(entry(gd, "collection01")->objectAtIndex(4))->intValue(), 1);  // the bundle's stage
    EXPECT_EQ(gd->gameScore(3), 1003);
    EXPECT_EQ(gd->cntStageSelect(7), 17);
    EXPECT_TRUE(gd->getMenuState(5));
    EXPECT_EQ(store().integerForKey("SaveDataVersion"), 2);  // written at the next save only
}

TEST_F(SavedProgress, Version1RemapsTheFirstStageLayout) {
    // The three flags are the stored values of SaveDataMenuState1 to 3, liked is the value of
    // KESKLUNGELIKE, and open lists the state expected for each slot after the conversion.
    struct Case {
        bool flag1, flag2, flag3, infinity, liked;
        bool open[10];
    };
    // In the first row flag1 is false, so slot 2 opens; flag2 is true, so slot 3 closes; flag3 is
    // true and liked is false, so slot 4 closes. In the second row flag3 is false, which opens
    // slot 4 without a like. In the last row endless mode opens 2, 3, 5, 6 and 7, but slot 4 still
    // follows liked and stays closed.
    const Case cases[] = {
        // slot 2 = !flag1, slot 3 = !flag2, slot 4 = flag3 ? liked : YES, 5-7 closed.
        {false, true, true, false, false, {1, 1, 1, 0, 0, 0, 0, 0, 1, 1}},
        {true, false, false, false, false, {1, 1, 0, 1, 1, 0, 0, 0, 1, 1}},
        {true, true, true, false, true, {1, 1, 0, 0, 1, 0, 0, 0, 1, 1}},
        // With endless mode open every stage but 5 opens; slot 4 keeps its rule.
        {true, true, true, true, false, {1, 1, 1, 1, 0, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flag1 << c.flag2 << c.flag3 << c.infinity << c.liked);
        // Each round must store the complete old save again, because the reload of the round
        // before converted the store and left version 3 in it.
        store().setInteger(1, "SaveDataVersion");
        store().setObject(storedCollection(), "SaveCollection");
        store().setBool(c.flag1, "SaveDataMenuState1");
        store().setBool(c.flag2, "SaveDataMenuState2");
        store().setBool(c.flag3, "SaveDataMenuState3");
        // The old slots from 4 up are all stored open, so the closed slots 5 to 7 in the expected
        // rows show that these values are not carried over.
        for (int i = 4; i < 10; ++i) store().setBool(true, slot("SaveDataMenuState", i));
        store().setBool(c.infinity, "SaveDataInfinity");
        store().setInteger(c.liked ? 1 : 0, "KESKLUNGELIKE");
        storeStatistics();
        // Set to non-default values so that the checks below can see the conversion clearing the
        // purchases and the restore flag.
        store().setInteger(2, "SaveCntHeart3");
        store().setBool(true, "IsResotre");

        globalData* gd = reload();
        for (int i = 0; i < 10; ++i) EXPECT_EQ(gd->getMenuState(i), c.open[i]) << "slot " << i;
        // Slot 5 was stored as 1005, so 1003 shows that the move from slot 3 overwrites it. Slot 3
        // is then emptied, with its play counts and time, while slot 2 keeps its own score.
        EXPECT_EQ(gd->gameScore(5), 1003);  // the old slot 3 score is stage 6's now
        EXPECT_EQ(gd->gameScore(3), 0);
        EXPECT_EQ(gd->cntStageSelect(3), 0);
        EXPECT_EQ(gd->cntUntilClear(3), 0);
        EXPECT_EQ(gd->playTimeUntilClear(3), 0.0f);
        EXPECT_EQ(gd->gameScore(2), 1002);
        EXPECT_EQ(gd->cntHeart3Buy(), 0);
        EXPECT_FALSE(gd->isRestore());
        EXPECT_EQ(gd->collectionDataDict()->count(), 4u);
        EXPECT_TRUE(owned(gd, "collection01"));
        // Unlike version 2, this conversion is written to the store during the load, so a second
        // start does not remap the slots again.
        EXPECT_EQ(store().integerForKey("SaveDataVersion"), 3);
        EXPECT_EQ(store().integerForKey("SaveDataScore5"), 1003);
    }
}

TEST_F(SavedProgress, BadStoredValuesFallBackOneByOne) {
    store().setInteger(3, "SaveDataVersion");
    storeStatistics();
    // Only slot 6 is stored open. It checks that the bad value in slot 3 does not disturb its
    // neighbours.
    for (int i = 0; i < 10; ++i) store().setBool(i == 6, slot("SaveDataMenuState", i));
    store().setBool(false, "SaveDataSond");
    store().setInteger(5, "SaveJellyCnt");
    // Wrong types and unreadable text.
    store().setObject(pf::Dictionary::create(), "SaveDataScore2");
    store().setObject(pf::String::create("lots"), "SaveDataPlaySelect4");
    store().setObject(pf::String::create("12"), "SaveDataPlaySelect5");  // numeric text still reads
    store().setObject(pf::Array::create(), "SaveDataBGM");               // default: on
    store().setObject(pf::String::create("maybe"), "SaveDataHelp");      // default: on
    store().setObject(pf::Data::create(), "SaveDataMenuState3");         // default: closed
    store().setObject(pf::Array::create(), "SaveCollection");            // default: the bundle's
    // This one has the right type but is not a usable number. It must not get into the state,
    // where a comparison with it would be false whatever the other side is.
    store().setObject(pf::Number::numberWithDouble(NAN), "SaveDataPlayTime1");

    // Must be created before the reload, because the message about the unreadable key is logged
    // while loading.
    LogCapture log;
    globalData* gd = reload();
    EXPECT_EQ(gd->gameScore(2), 0);
    // The slot next to the bad one keeps its stored score: values are judged one key at a time,
    // and one failure does not reject the save.
    EXPECT_EQ(gd->gameScore(3), 1003);
    EXPECT_EQ(gd->cntStageSelect(4), 0);
    EXPECT_EQ(gd->cntStageSelect(5), 12);
    EXPECT_EQ(gd->cntStageSelect(6), 16);
    EXPECT_FLOAT_EQ(gd->playTimeUntilClear(1), 0.0f);
    EXPECT_FLOAT_EQ(gd->playTimeUntilClear(2), 3.0f);
    EXPECT_TRUE(gd->playBGM());
    EXPECT_FALSE(gd->playSound());
    EXPECT_TRUE(gd->showHelp());
    EXPECT_FALSE(gd->getMenuState(3));
    EXPECT_TRUE(gd->getMenuState(6));
    EXPECT_EQ(gd->collectionJellyBean(), 5);
    EXPECT_EQ(gd->collectionDataDict()->count(), 4u);
    EXPECT_TRUE(log.contains("SaveDataScore2"));

    // Saving writes readable values in their place and keeps the rest.
    gd->saveData();
    EXPECT_EQ(store().integerForKey("SaveDataScore2"), 0);
    EXPECT_EQ(store().integerForKey("SaveDataScore3"), 1003);
    // The key held an array until now, so getting a dictionary shows that the save replaced it
    // with the bundle's collection.
    EXPECT_NE(store().dictionaryForKey("SaveCollection"), nullptr);
}

TEST_F(SavedProgress, AMalformedCollectionEntryTakesItsDefaultAndTheOthersStay) {
    pf::Dictionary* stored = storedCollection();
    // With one element the array has no place for the flags, so the entry as a whole is replaced
    // by the bundle's instead of being patched.
    stored->setObject(pf::Array::arrayWithObjects({pf::Number::numberWithInt(1)}), "collection01");  // too short
    stored->setObject(pf::String::create("junk"), "collection55");                                   // not an entry
    store().setInteger(3, "SaveDataVersion");
    store().setObject(stored, "SaveCollection");

    globalData* gd = reload();
    pf::Dictionary* c = gd->collectionDataDict();
    // A malformed entry survives only if the bundle has one to put in its place: 01 does, 55 does
    // not and is dropped. Entry 77 is missing from the bundle too, but it is well formed and
    // stays.
    EXPECT_EQ(c->count(), 3u);  // 01 (default), 03, 77
    ASSERT_NE(entry(gd, "collection01"), nullptr);
    // Eight elements is the length writeCollection produces, so this is the bundle's entry and not
    // the short stored one.
    EXPECT_EQ(entry(gd, "collection01")->count(), 8u);
    EXPECT_FALSE(owned(gd, "collection01"));
    EXPECT_TRUE(owned(gd, "collection03"));
    EXPECT_EQ(c->objectForKey("collection55"), nullptr);
    // The two owned entries are 03 and 77; 01 lost its mark together with its malformed array.
    EXPECT_EQ(gd->countCollectedItem(), 2);
    // What the sound manager asks: by item number, in the collection's own key format.
    EXPECT_FALSE(gd->ownsCollectionItem(1));
    EXPECT_TRUE(gd->ownsCollectionItem(3));
    EXPECT_FALSE(gd->ownsCollectionItem(55));
    EXPECT_FALSE(gd->ownsCollectionItem(-1));
}

TEST_F(SavedProgress, AnUnknownOrUnreadableVersionNeverWipesProgress) {
    // Covers a version newer than the known ones, text that is no number, and no version at all.
    // The last must not be taken for an empty store, since scores are present.
    for (pf::Object* version :
         {static_cast<pf::Object*>(pf::Number::numberWithInt(7)), static_cast<pf::Object*>(pf::String::create("three")),
          static_cast<pf::Object*>(nullptr)}) {
        SCOPED_TRACE(version ? version->description() : "absent");
        // Stored afresh each round, so that a round does not pass on what an earlier one left
        // behind.
        storeStatistics();
        store().setBool(true, "SaveDataMenuState5");
        store().setObject(version, "SaveDataVersion");
        globalData* gd = reload();
        EXPECT_EQ(gd->gameScore(4), 1004);
        EXPECT_TRUE(gd->getMenuState(5));
        EXPECT_EQ(store().integerForKey("SaveDataScore4"), 1004);
    }
    // Numeric text is read as the number.
    store().setObject(pf::String::create("2"), "SaveDataVersion");
    store().setObject(storedCollection(), "SaveCollection");
    // The count tells the versions apart: version 3 would keep the 3 stored entries, while version
    // 2 merges them into the bundle's 4.
    EXPECT_EQ(reload()->collectionDataDict()->count(), 4u);  // converted as version 2
}

TEST_F(SavedProgress, ADeeplyNestedPreferencesFileStartsWithDefaultsAndIsKeptAside) {
    storeStatistics();
    // Writes the statistics to disk, so there is a real preferences file for the next step to
    // overwrite.
    ASSERT_TRUE(store().synchronize());
    const std::string path = store().path();
    const std::string hostile = kl::deepBinaryPlist(100000);
    // Overwrites the file directly, without going through the defaults object, which still has the
    // good values in memory.
    ASSERT_TRUE(pf::writeFileAtomically(path, hostile.data(), hostile.size()));
    // Drops those values from memory. Without this the reload would find the statistics and never
    // read the damaged file.
    pf::UserDefaults::resetStandardUserDefaults();

    globalData* gd = reload();
    // Slot 4 was stored as 1004, so 0 shows that the statistics are gone and the defaults apply.
    EXPECT_EQ(gd->gameScore(4), 0);
    EXPECT_TRUE(gd->playBGM());
    EXPECT_TRUE(gd->getMenuState(0));
    // The copy set aside has the full length of the damaged file, so nothing was cut off.
    EXPECT_EQ(pf::readFile(path + ".corrupt")->length(), hostile.size());
    // The fresh progress is saved, and read back on the next start.
    EXPECT_NE(pf::propertyListFromFile(path), nullptr);
    // Slot 6 is closed by default, and setMenuState saves. Finding it open after the defaults are
    // reset means it was read back from the new file.
    gd->setMenuState(6, true);
    pf::UserDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(reload()->getMenuState(6));
}

TEST_F(SavedProgress, StagesOneTwoNineAndTenAreAlwaysOpen) {
    store().setInteger(3, "SaveDataVersion");
    // All ten are stored closed, so a slot that reads open below does so by rule and not by its
    // stored value.
    for (int i = 0; i < 10; ++i) store().setBool(false, slot("SaveDataMenuState", i));
    globalData* gd = reload();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(gd->getMenuState(i), i == 0 || i == 1 || i == 8 || i == 9) << i;
}

TEST_F(SavedProgress, SetMenuStateAlwaysSavesAndIgnoresSlotsOutsideTheTen) {
    globalData* gd = reload();
    gd->setMenuState(5, true);
    EXPECT_EQ(gd->saveCount(), 1);
    EXPECT_TRUE(store().boolForKey("SaveDataMenuState5"));
    // A slot out of range changes nothing but still triggers a save, so the count goes from 1 to
    // 4. The checks after it make sure that no such slot reads as open and that no key is made for
    // slot 10.
    for (int bad : {10, 11, -1}) gd->setMenuState(bad, true);
    EXPECT_EQ(gd->saveCount(), 4);
    EXPECT_FALSE(gd->getMenuState(10));
    EXPECT_FALSE(gd->getMenuState(-1));
    EXPECT_EQ(store().objectForKey("SaveDataMenuState10"), nullptr);
}

TEST_F(SavedProgress, PushedMessageWaitsAcrossLaunchesUntilShownOnce) {
    globalData* gd = reload();
    gd->drawNotiMsg();  // nothing waits: nothing is written
    EXPECT_EQ(store().objectForKey("SaveDataIsSaveNoti"), nullptr);

    const std::string text = "hello";
    gd->setNotiMsg(&text);
    // Stands for the next launch: the game state is thrown away and the waiting message must come
    // back from the store.
    gd = reload();
    EXPECT_TRUE(gd->isSaveNotiMsg());
    LogCapture log;
    gd->drawNotiMsg();
    EXPECT_TRUE(log.contains("notimsg is : hello"));
    EXPECT_FALSE(gd->isSaveNotiMsg());
    // Showing the message has to clear it in the store as well, or it would appear again on each
    // start.
    EXPECT_FALSE(reload()->isSaveNotiMsg());
}

TEST_F(SavedProgress, PurchasesAndCollectionCounts) {
    globalData* gd = reload();
    gd->buyHeart3();
    gd->buyHeart1();
    EXPECT_EQ(gd->getCntBuyHeart(), 3);  // 1 + 3, capped
    // Each purchase saves once by itself, so progress is not lost if the game ends right after
    // buying.
    EXPECT_EQ(gd->saveCount(), 2);
    EXPECT_EQ(store().integerForKey("SaveCntHeart3"), 1);
    gd->clearBuyHeart();
    EXPECT_EQ(gd->getCntBuyHeart(), 0);
    gd->buyHeart2();
    // After the clear only this purchase counts. Had the earlier ones remained, the total would
    // read 3.
    EXPECT_EQ(gd->getCntBuyHeart(), 2);

    gd->initCollectedItemToAllYES();
    EXPECT_EQ(gd->countCollectedItem(), 4);
    // The owned items of stage 1 are numbers 1 and 2; stage 0 below has only item 3.
    EXPECT_EQ(gd->countStageCollectedItem(1), 2);
    EXPECT_EQ(gd->collectionCount(0), 1);
    gd->initCollectedItemToAllZero();
    EXPECT_EQ(gd->countCollectedItem(), 0);
    // collectionCount counts a stage's entries whether owned or not, so it still gives 2 after the
    // marks are cleared, unlike countCollectedItem.
    EXPECT_EQ(gd->collectionCount(1), 2);
}

}  // namespace
