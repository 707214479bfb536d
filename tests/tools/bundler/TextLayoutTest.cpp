// Words in the art: where a text stands in its frame, what it is written on,
// and the faults a player would see (words off the frame, crowding the end of
// their pill, under a hand, a plate cut by the frame); every atlas of the
// game is free of them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/bundler/AtlasSpec.h"
#include "tools/bundler/TextLayout.h"

namespace {

using bundler::Fonts;
using bundler::FrameLayout;

// Lays out frames from JSON drawing ops and checks which text faults bundler::textProblems
// reports. The fixture's layout wraps an op list in a one-frame atlas, parses it and hands the
// frame to layoutOf; problems goes one step further and returns the messages. The first tests use
// small made-up frames, one that must be free of faults and a table of faults with some harmless
// look-alikes. The last test puts every frame of the game's atlases through the same functions.
class TextLayoutTest : public testing::Test {
protected:
    // One frame of the given size drawn by `ops` (JSON op list).
    FrameLayout layout(int w, int h, const std::string& ops) {
        const std::string json = R"({"frames": [{"name": "f.png", "size": [)" + std::to_string(w) + ", " +
                                 std::to_string(h) + R"(], "ops": [)" + ops + "]}]}";
        // The atlas is parsed from text just as a file would be, so a mistake in a test's ops is
        // thrown from here.
        bundler::AtlasSpec atlas = bundler::parseAtlasText(json, "t", "t.json", fonts_);
        return bundler::layoutOf(atlas.frames.at(0), fonts_);
    }
    std::vector<std::string> problems(int w, int h, const std::string& ops) {
        return bundler::textProblems(layout(w, h, ops));
    }
    // Kept for the whole test, so all layouts in it share one set of fonts.
    Fonts fonts_;
};

// A pill button of 96 x 40 points with a word on it, as the menus draw them.
std::string pill(const std::string& word, double size) {
    // The ops are, in order, outline (0), fill (1), shine (2), the word's shadow (3) and the word
    // (4); tests refer to these numbers. The word goes into the JSON as it is, so it must not
    // contain quotes or backslashes.
    return R"({"op": "rect", "x": 3, "y": 3, "w": 90, "h": 31, "radius": 15.5, "color": "#2a1c16", "lineWidth": 2.6},
              {"op": "rect", "x": 3, "y": 3, "w": 90, "h": 31, "radius": 15.5, "color": "#ff9ad0"},
              {"op": "rect", "x": 9, "y": 6, "w": 78, "h": 10, "radius": 5, "color": "#ffffff73"},
              {"op": "text", "text": ")" +
           word + R"(", "size": )" + std::to_string(size) +
           R"(, "x": 49, "y": 23.5, "align": "center", "color": "#2a1c16"},
              {"op": "text", "text": ")" +
           word + R"(", "size": )" + std::to_string(size) +
           R"(, "x": 48, "y": 22, "align": "center", "color": "#ffffff"})";
}

TEST_F(TextLayoutTest, AWordAndItsShadowAreOneTextOnThePillUnderIt) {
    FrameLayout l = layout(96, 40, pill("SHOP", 14));
    // Two text ops with the same word, one point apart, have to come out as a single text.
    ASSERT_EQ(l.texts.size(), 1u);
    const bundler::TextBlock& t = l.texts[0];
    EXPECT_EQ(t.text, "SHOP");
    // `panel` is an index into `shapes`, and a negative one means no plate was found, so this must
    // hold before the next line uses it.
    ASSERT_GE(t.panel, 0);
    EXPECT_EQ(l.shapes[t.panel].order, 1u);  // the fill, not the outline or the shine
    // The shadow is centred at 49 and the word at 48. The ink covers both, so its middle lies
    // between them.
    EXPECT_NEAR(t.ink.centre().x, 48.5, 1.0);
    EXPECT_GT(t.ink.y0, 10);
    EXPECT_LT(t.ink.y1, 25);
    EXPECT_TRUE(bundler::textProblems(l).empty());
}

TEST_F(TextLayoutTest, FaultsAreNamed) {
    // The numbers are chosen to bring out one thing at a time. The tab's pill spans y -12 to 34,
    // so the frame cuts off its top 12 points. The sticker covers y 49 to 61 and is drawn after
    // its word, while the hand is drawn before the words and so lies beneath them. The last two
    // cases are look-alikes that must give no message: a translucent rect, and a dot only 6 points
    // wide behind a long line.
    struct Case {
        const char* what;
        int w, h;
        std::string ops;
        const char* says;  // "" for none
    } cases[] = {
        {"a word that fills its pill", 96, 40, pill("MORE GAMES", 12), "from the edge of its plate"},
        {"a word wider than the frame", 130, 96,
         R"({"op": "text", "text": "HOLD RIGHT: SLIDE", "size": 14, "x": 65, "y": 86, "align": "center", "color": "#ffffff"})",
         "runs off its 130 x 96 frame"},
        {"a hand drawn over the plate under the words", 130, 96,
         R"({"op": "rect", "x": 2, "y": 2, "w": 126, "h": 92, "radius": 14, "color": "#102040"},
            {"op": "ellipse", "cx": 96, "cy": 80, "rx": 12, "ry": 10, "color": "#ffe0c8"},
            {"op": "text", "text": "TAP LEFT", "size": 14, "x": 65, "y": 86, "align": "center", "color": "#ffffff"})",
         "lies over the shape of op 1"},
        {"a sticker drawn over the words", 130, 96,
         R"({"op": "rect", "x": 2, "y": 2, "w": 126, "h": 92, "radius": 14, "color": "#102040"},
            {"op": "text", "text": "TAP", "size": 14, "x": 65, "y": 60, "align": "center", "color": "#ffffff"},
            {"op": "circle", "cx": 65, "cy": 55, "r": 6, "color": "#ff0000"})",
         "is covered by the shape of op 2"},
        {"a tab whose pill the frame cuts", 128, 40,
         R"({"op": "rect", "x": 4, "y": -12, "w": 120, "h": 46, "radius": 14, "color": "#ff8a1a"},
            {"op": "text", "text": "LIVES SHOP", "size": 14, "x": 64, "y": 22, "align": "center", "color": "#ffffff"})",
         "stands on a plate the frame cuts"},
        {"two words on one another", 120, 40,
         R"({"op": "text", "text": "STAGE 2", "size": 14, "x": 60, "y": 22, "align": "center", "color": "#000000"},
            {"op": "text", "text": "TRAINING", "size": 14, "x": 60, "y": 26, "align": "center", "color": "#000000"})",
         "overlaps \"TRAINING\""},
        {"a clip cutting a word", 100, 40,
         R"({"op": "group", "clip": [{"op": "rect", "x": 0, "y": 0, "w": 40, "h": 40}],
             "ops": [{"op": "text", "text": "CLIPPED", "size": 14, "x": 50, "y": 24, "align": "center", "color": "#000000"}]})",
         "is cut by a clip"},
        {"a translucent glow under the words is no plate and no cover", 100, 40,
         R"({"op": "rect", "x": 0, "y": 0, "w": 100, "h": 40, "color": "#ffffff40"},
            {"op": "text", "text": "GLOW", "size": 14, "x": 50, "y": 26, "align": "center", "color": "#000000"})",
         ""},
        {"words with no plate lie on any art; a small dot is no plate for them", 200, 40,
         R"({"op": "circle", "cx": 100, "cy": 20, "r": 3, "color": "#ffffff"},
            {"op": "text", "text": "A long line of words", "size": 12, "x": 100, "y": 24, "align": "center", "color": "#000000"})",
         ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> found = problems(c.w, c.h, c.ops);
        // For a harmless case no message of any kind is accepted.
        if (!*c.says) {
            EXPECT_TRUE(found.empty()) << c.what << ": " << (found.empty() ? "" : found[0]);
            continue;
        }
        // For a fault it is enough that one message contains the wanted words; others may stand
        // beside it, since one drawing can have several faults.
        bool named = false;
        for (const std::string& p : found) named = named || p.find(c.says) != std::string::npos;
        EXPECT_TRUE(named) << c.what << ": wanted \"" << c.says << "\", got " << found.size() << " problems"
                           << (found.empty() ? "" : ": " + found[0]);
    }
}

// Every atlas of the game's art, as the bundle draws it.
TEST_F(TextLayoutTest, TheGamesArtHasNoTextFaults) {
    // All faults are gathered before anything is asserted, so a single run lists every one with
    // its atlas.
    std::vector<std::string> all;
    // Looks only at the folder itself, not at folders below it. A missing folder or an atlas that
    // does not parse throws and ends the test.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(KL_ASSETS_DIR) + "/atlases")) {
        if (entry.path().extension() != ".json") continue;
        const bundler::AtlasSpec atlas =
            bundler::parseAtlas(entry.path().string(), entry.path().filename().string(), fonts_);
        for (const bundler::FrameSpec& f : atlas.frames)
            for (std::string& p : bundler::textProblems(bundler::layoutOf(f, fonts_)))
                all.push_back(atlas.name + "/" + p);
    }
    // Directory order is unspecified; sorting keeps the list the same from run to run.
    std::sort(all.begin(), all.end());
    std::string list;
    for (const std::string& p : all) list += "\n  " + p;
    EXPECT_TRUE(all.empty()) << all.size() << " faults:" << list;
}

}  // namespace
