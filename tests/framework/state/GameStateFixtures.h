// Fixtures of the game-state, data-table and stage-data tests: a scratch data
// folder with empty user defaults, a scratch bundle, and writers for the data
// tables and the default collection they read.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/state/globalData.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/helpers/TempDir.h"

namespace klgs {

// Writes "<dir>/<name>.txt": {"<name>": [<rows>]}, each row a JSON object text.
void writeTable(const std::string& dir, const std::string& name, const std::vector<std::string>& rows);

struct Item {
    int number;
    int stage;
    int tier;
    bool owned = false;
};
// Writes "<dir>/Collection.plist" with one entry per item.
void writeCollection(const std::string& dir, const std::vector<Item>& items);

// Each test gets its own XDG_DATA_HOME (user defaults, documents) and its own
// bundle folder; the game state, the table cache and the game log stand-in are
// emptied around it.
class GameStateTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    pf::UserDefaults& store() { return pf::UserDefaults::standard(); }
    // Forgets the game state and loads it from the store again.
    globalData* reload();
    const std::string& dataDir() const { return data_->path(); }
    const std::string& bundle() const { return bundle_->path(); }

private:
    std::string savedXdg_;
    bool hadXdg_ = false;
    std::unique_ptr<kl::TempBundle> bundle_;
    std::unique_ptr<kl::TempDir> data_;
};

}  // namespace klgs
