// A fresh data folder, the built bundle, a reachable network and a key window
// for the store's alerts; the shared store objects are made anew per test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/ui/View.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/net/FakeNetwork.h"

namespace storetest {

inline constexpr const char* kPrefix = "com.kesklunge.game.";

// Points the data folder and the store's shared objects at `dataDir`.
void restartServices(const std::string& dataDir);

class StoreTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Turns the main run loop until `done` or two seconds have passed.
    bool runUntil(const std::function<bool()>& done, double seconds = 2.0);
    // A restart of the program on the same data folder.
    void restart();

    std::unique_ptr<kl::TempDir> data_;
    std::shared_ptr<kl::FakeNetwork> network_;
    pf::Ref<pf::Window> window_;
};

}  // namespace storetest
