/*
 * Prepares the files and the private surroundings that game state tests run in. Two writers
 * produce the data tables and the collection list, while the fixture points XDG_DATA_HOME at a new
 * scratch folder and clears the singletons, so that saves from one test never reach another.
 * TearDown undoes this, putting the variable back before it resets the defaults again and deletes
 * the folder.
 */
#include "GameStateFixtures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "Format.h"
#include "ParsMgr.h"
#include "PropertyList.h"
#include "V15Analytics.h"
#include "Value.h"

namespace klgs {

// Rows go in unescaped, so each must be valid JSON already. Rows a and b under the name t give
// {"t": [a, b]}, and no rows give an empty array.
void writeTable(const std::string& dir, const std::string& name, const std::vector<std::string>& rows) {
    std::ofstream out(dir + "/" + name + ".txt");
    out << "{\"" << name << "\": [";
    for (size_t i = 0; i < rows.size(); ++i) out << (i ? ",\n" : "\n") << rows[i];
    out << "\n]}\n";
}

// Entries are found by position within the array, so their order is part of the format. Item 7 is
// stored under "collection07" with the picture "item_07.png"; a repeated number replaces the
// earlier entry.
void writeCollection(const std::string& dir, const std::vector<Item>& items) {
    pf::AutoreleasePool pool;
    pf::Dictionary* dict = pf::Dictionary::create();
    for (const Item& item : items) {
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
    // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "kl-gs-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dataDir_ = pattern;
    // An unset variable and an empty one are different, hence the flag beside the saved text.
    if (const char* old = std::getenv("XDG_DATA_HOME")) {
        hadXdg_ = true;
        savedXdg_ = old;
    }
    ::setenv("XDG_DATA_HOME", dataDir_.c_str(), 1);
    // Done after the variable has changed, so that defaults cached earlier aren't carried into the
    // test.
    pf::UserDefaults::resetStandardUserDefaults();
    bundle_ = std::make_unique<klfw::TempBundle>();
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
    pf::UserDefaults::resetStandardUserDefaults();
    // With an error code, a failed deletion is ignored and doesn't throw out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dataDir_, ec);
}

// Stands for a restart of the game: the object in memory is dropped, so the new one can only know
// what was stored. Pointers to the old one must not be used afterwards.
globalData* GameStateTest::reload() {
    globalData::purgeSharedClass();
    return globalData::sharedClass();
}

}  // namespace klgs
