// The art names each thing one way wherever a player reads it: a stage on its
// banner, its loading picture and its collection room; the bonus word on the
// run's interface and on the help page that teaches it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/bundler/AtlasSpec.h"
#include "tools/bundler/TextLayout.h"

namespace {

class ArtNames : public testing::Test {
protected:
    // The texts of one frame of an atlas source, left to right, top to bottom.
    std::vector<bundler::TextBlock> texts(const std::string& atlas, const std::string& frameName) {
        const std::string path = std::string(KL_ASSETS_DIR) + "/atlases/" + atlas + ".json";
        auto it = atlases_.find(atlas);
        if (it == atlases_.end()) it = atlases_.emplace(atlas, bundler::parseAtlas(path, atlas, fonts_)).first;
        for (const bundler::FrameSpec& f : it->second.frames) {
            if (f.name != frameName) continue;
            std::vector<bundler::TextBlock> out = bundler::layoutOf(f, fonts_).texts;
            std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
                return a.ink.y0 + 2 < b.ink.y0 || (std::abs(a.ink.y0 - b.ink.y0) <= 2 && a.ink.x0 < b.ink.x0);
            });
            return out;
        }
        ADD_FAILURE() << frameName << " is not in " << atlas;
        return {};
    }
    std::set<std::string> words(const std::string& atlas, const std::string& frameName) {
        std::set<std::string> out;
        for (const auto& t : texts(atlas, frameName)) out.insert(t.text);
        return out;
    }

    bundler::Fonts fonts_;
    std::map<std::string, bundler::AtlasSpec> atlases_;
};

TEST_F(ArtNames, EachStageIsNamedAlikeOnItsBannerLoadingPictureAndRoom) {
    // The stage select's banner of each stage, and the page of its collection room.
    const std::map<int, std::string> banners = {{1, "ks_menu0_prolog.png"},    {2, "ks_menu1_training.png"},
                                                {3, "ks_menu3_challenge.png"}, {4, "ks_menu4_universe.png"},
                                                {5, "ks_menu5_christmas.png"}, {6, "ks_menu4_1_univers.png"},
                                                {7, "ks_menu6.png"},           {8, "ks_menu7.png"},
                                                {9, "ks_menu_wloop.png"},      {10, "ks_menu_summerspecial.png"}};
    const std::map<int, int> roomPages = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {7, 5}, {8, 6}};
    for (const auto& [stage, banner] : banners) {
        SCOPED_TRACE("stage " + std::to_string(stage));
        const std::set<std::string> named = words("ks_menu_ui", banner);
        ASSERT_EQ(named.size(), 2u);  // its tag line and its name
        const std::string ld = "ld" + std::to_string(stage);
        EXPECT_EQ(words(ld, ld + "_1.jpg"), named);
        auto page = roomPages.find(stage);
        if (page == roomPages.end()) continue;
        char title[32];
        std::snprintf(title, sizeof title, "ks_collect_title_%02d.png", page->second);
        const std::set<std::string> header = words("ks_collect_etc", title);
        ASSERT_EQ(header.size(), 1u);
        EXPECT_TRUE(named.count(*header.begin())) << *header.begin();
    }
}

TEST_F(ArtNames, TheInterfaceSpellsTheBonusWordTheHelpTeaches) {
    std::string lit, unlit;
    for (int slot = 1; slot <= 7; ++slot) {
        for (const auto& t : texts("game_ui", "ks_game_ui_freedom_" + std::to_string(slot) + ".png")) lit += t.text;
        for (const auto& t : texts("game_ui", "ks_game_ui_freedom_off_" + std::to_string(slot) + ".png"))
            unlit += t.text;
    }
    EXPECT_EQ(lit.size(), 7u);
    EXPECT_EQ(unlit, lit);
    std::string taught;
    for (const auto& t : texts("rule_ui", "rule_page_4.png"))
        if (t.text.size() == 1 && t.text != "4") taught += t.text;
    EXPECT_EQ(taught, lit);
}

}  // namespace
