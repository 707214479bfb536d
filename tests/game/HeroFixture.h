// A second hero with three of five lives, reporting to `game`, for the suites
// that put a hero through states, platforms and controls. The global game
// state the hero writes is dropped after each test.
#pragma once

#include <gtest/gtest.h>

#include "framework/state/globalData.h"
#include "game/GameStatePro.h"
#include "game/V15Hero.h"

template <class Game = GameStatePro>
class HeroFixture : public testing::Test {
protected:
    void SetUp() override {
        hero_ = V15Hero::makeHero(0, 0);
        hero_->setGameET(&game_);
        hero_->setType(kHeroSecond);
        hero_->setMaxLife(5);
        hero_->setLifeCnt(3);
    }
    void TearDown() override { globalData::purgeSharedClass(); }

    Game game_;
    V15Hero* hero_ = nullptr;
};
