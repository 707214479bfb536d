/*
 * Builds the scratch surroundings the game-state tests run in and writes the files they load.
 * SetUp points XDG_DATA_HOME at a fresh folder, resets the user defaults, makes a scratch bundle
 * and then empties the shared game state, table cache and log records; TearDown empties the state
 * and the cache again and puts the environment back. The variable and the singletons belong to the
 * whole process, so tests using this fixture cannot share a process in parallel threads.
 */
#include "tests/framework/state/GameStateFixtures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "framework/state/ParsMgr.h"
#include "online/V15Analytics.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

namespace klgs {

void writeTable(const std::string& dir, const std::string& name, const std::vector<std::string>& rows) {
    std::ofstream out(dir + "/" + name + ".txt");
    out << "{\"" << name << "\": [";
    // The separator goes before each row but the first, so an empty list still gives a valid empty
    // array.
    for (size_t i = 0; i < rows.size(); ++i) out << (i ? ",\n" : "\n") << rows[i];
    out << "\n]}\n";
}

void writeCollection(const std::string& dir, const std::vector<Item>& items) {
    pf::AutoreleasePool pool;
    pf::Dictionary* dict = pf::Dictionary::create();
    for (const Item& item : items) {
        // Readers go by position: index 1 is the owned flag, index 4 the stage. Item 3 gets the
        // key collection03.
        dict->setObject(pf::Array::arrayWithObjects({
                            pf::Number::numberWithInt(item.number),
                            pf::Number::numberWithBool(item.owned),
                            pf::Number::numberWithBool(false),
                            pf::String::create(pf::format("item_%02d.png", item.number)),
                            pf::Number::numberWithInt(item.stage),
                            pf::Number::numberWithInt(item.tier),
                            pf::String::create("title"),
                            pf::String::create("text"),
                        }),
                        pf::format("collection%02d", item.number));
    }
    if (!pf::writePropertyListToFile(dict, dir + "/Collection.plist", pf::PropertyListFormat::XML))
        throw std::runtime_error("cannot write Collection.plist");
}

void GameStateTest::SetUp() {
    data_ = std::make_unique<kl::TempDir>("kl-gs");
    if (const char* old = std::getenv("XDG_DATA_HOME")) {
        hadXdg_ = true;
        // Copied into a string because the pointer from getenv may not survive the setenv below.
        savedXdg_ = old;
    }
    ::setenv("XDG_DATA_HOME", dataDir().c_str(), 1);
    // Has to follow setenv, so that the defaults are opened again under the scratch folder.
    pf::UserDefaults::resetStandardUserDefaults();
    bundle_ = std::make_unique<kl::TempBundle>();
    globalData::purgeSharedClass();
    ParsMgr::sharedInstance()->removeAllParsDict();
    V15Analytics::sharedClass()->clearSentRecords();
    V15Analytics::sharedClass()->initDeadLog();
}

void GameStateTest::TearDown() {
    globalData::purgeSharedClass();
    ParsMgr::sharedInstance()->removeAllParsDict();
    bundle_.reset();
    if (hadXdg_)
        ::setenv("XDG_DATA_HOME", savedXdg_.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    // Runs once the old variable is back, so the next user of the defaults does not keep the
    // scratch ones.
    pf::UserDefaults::resetStandardUserDefaults();
    data_.reset();
}

globalData* GameStateTest::reload() {
    globalData::purgeSharedClass();
    return globalData::sharedClass();
}

}  // namespace klgs
