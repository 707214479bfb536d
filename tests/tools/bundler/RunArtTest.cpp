// Every entry of assets/RUN_ART.md (the list of the run's art) exists in the
// built bundle: atlases, frames at their sizes, the fourteen themes' slots,
// animations with their lengths, the interface scene's tags, particle
// descriptions and single images.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/Foundation.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/PngFile.h"
#include "tests/helpers/TestData.h"

namespace {

// Checks the built bundle against the tables of RUN_ART.md. readList turns each table line into a
// Row with the heading it stands under, and the tests pick rows by that heading and read cells by
// position, so section names and column order in the list are part of the contract. The RunArt
// fixture reads the list anew for each test and keeps the parsed high-resolution sheets. Listed
// sizes are those of the plain scale, so whatever is measured at "-hd" must be exactly twice as
// large.
struct Row {
    std::string section;
    std::vector<std::string> cells;  // backticks removed
};

// Takes off one backtick at each end, and only when both ends have one. Backticks inside stay: a
// cell holding two quoted names joined by an ellipsis keeps its two inner ones.
std::string unquote(std::string s) {
    if (s.size() >= 2 && s.front() == '`' && s.back() == '`') return s.substr(1, s.size() - 2);
    return s;
}

// The table rows whose first cell names something in backticks, by section.
std::vector<Row> readList() {
    // A file that cannot be opened gives no lines and so no rows; SetUp turns that into a failure.
    std::ifstream in(std::string(KL_ASSETS_DIR) + "/RUN_ART.md");
    std::vector<Row> rows;
    std::string section;
    for (std::string line; std::getline(in, line);) {
        // Only second-level headings change the section. A line starting with "### " does not
        // match, so rows below it still count to the section above.
        if (line.rfind("## ", 0) == 0) section = line.substr(3);
        if (line.rfind("| `", 0) != 0) continue;
        Row row{section, {}};
        // Starts behind the leading bar and takes the text up to each next bar, so "| `a` | 3 |"
        // gives the cells "a" and "3". Whatever follows the last bar is dropped, and a bar inside
        // a cell would split it.
        size_t at = 1;
        for (size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) {
            std::string cell = line.substr(at, bar - at);
            // A cell of nothing but blanks becomes empty here: the search returns npos and erase
            // removes the whole string. The next line then gets npos + 1, which is 0, and erases
            // nothing more.
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            row.cells.push_back(unquote(cell));
        }
        rows.push_back(row);
    }
    return rows;
}

class RunArt : public testing::Test {
protected:
    void SetUp() override {
        rows = readList();
        // A fatal failure in SetUp keeps the test body from running, so the tests never loop over
        // an empty list and pass.
        ASSERT_GT(rows.size(), 100u) << "RUN_ART.md not found or empty";
    }
    std::string file(const std::string& name) const { return kl::bundleDir() + "/" + name; }

    // The frames of an atlas's high-resolution sheet, loaded once.
    const pf::Dictionary* frames(const std::string& atlas) {
        // The result is stored even when it is null, so an atlas without a sheet is looked for
        // once and gives nullptr from then on.
        auto it = sheets.find(atlas);
        if (it == sheets.end()) {
            pf::Ref<pf::Dictionary> plist = pf::Dictionary::dictionaryWithContentsOfFile(file(atlas + "-hd.plist"));
            it = sheets.emplace(atlas, plist).first;
        }
        // The dictionary is only borrowed: the plist it belongs to is held by `sheets` until the
        // fixture goes.
        return it->second ? it->second->dictionaryForKey("frames") : nullptr;
    }

    // The ASSERTs leave only this helper, not the test that called it, so one missing frame is
    // reported and the caller goes on with the next row.
    void expectFrame(const std::string& atlas, const std::string& frame, const std::string& size) {
        const pf::Dictionary* f = frames(atlas);
        ASSERT_NE(f, nullptr) << atlas << " has no sheet";
        const pf::Dictionary* entry = f->dictionaryForKey(frame);
        ASSERT_NE(entry, nullptr) << frame << " is not in " << atlas;
        int w = 0, h = 0;
        // A size that does not read as two numbers, such as the empty one the scene test passes,
        // limits the check to the frame being there. "40x30" asks for a sourceSize of 80 x 60.
        if (std::sscanf(size.c_str(), "%dx%d", &w, &h) == 2) {
            const CGSize source = CGSizeFromString(entry->stringForKey("sourceSize")->str());
            EXPECT_EQ(source.width, 2 * w) << frame;
            EXPECT_EQ(source.height, 2 * h) << frame;
        }
    }

    std::vector<Row> rows;
    std::map<std::string, pf::Ref<pf::Dictionary>> sheets;
    // As the last member it is destroyed first, before the references in `sheets` are released.
    pf::AutoreleasePool pool;
};

TEST_F(RunArt, EveryAtlasHasItsSheetsAtBothScales) {
    std::set<std::string> atlases;
    for (const Row& r : rows)
        if (r.section == "Atlases") atlases.insert(r.cells[0]);
    // The list names these ten atlases as a range in one cell. unquote leaves its inner backticks,
    // so the entry has exactly this text; it is taken out and the ten names are put in one by one.
    atlases.erase("ld1` … `ld10");
    for (int n = 1; n <= 10; ++n) atlases.insert("ld" + std::to_string(n));
    // Theme 3 adds "tm03" and "tm03b". Theme 14 adds "tm14" and "tm14_BG", as its second atlas has
    // a name of its own.
    for (int n = 1; n <= 14; ++n) {
        char name[8];
        std::snprintf(name, sizeof name, "tm%02d", n);
        atlases.insert(name);
        atlases.insert(n == 14 ? "tm14_BG" : std::string(name) + "b");
    }
    for (const std::string& atlas : atlases)
        for (const char* suffix : {"-hd", ""}) {
            pf::Ref<pf::Dictionary> plist =
                pf::Dictionary::dictionaryWithContentsOfFile(file(atlas + suffix + ".plist"));
            ASSERT_TRUE(plist) << atlas << suffix << ".plist";
            // The sheet names its own texture, so the existence check follows the same reference a
            // reader of the sheet would.
            const std::string texture = plist->dictionaryForKey("metadata")->stringForKey("textureFileName")->str();
            EXPECT_TRUE(std::filesystem::exists(file(texture))) << texture;
            if (atlas.rfind("ld", 0) == 0) {
                EXPECT_EQ(texture.substr(texture.size() - 4), ".jpg") << atlas;
            }
        }
}

TEST_F(RunArt, EveryListedFrameIsInItsAtlasAtItsSize) {
    // Counts the lookups, so that a renamed section, which would match no rows, fails at the end
    // instead of passing with nothing checked.
    size_t checked = 0;
    for (const Row& r : rows) {
        if (r.section == "Frames") {
            expectFrame(r.cells[1], r.cells[0], r.cells[3]);
            ++checked;
        } else if (r.section == "Theme frames") {
            // One row stands for fourteen lookups, one for each theme.
            for (int n = 1; n <= 14; ++n) {
                char nn[4];
                std::snprintf(nn, sizeof nn, "%02d", n);
                // Puts the two-digit theme number in place of the first "NN": for theme 3 "tmNNb"
                // becomes "tm03b". Atlas and frame cells must both contain "NN", as replace throws
                // when find gives npos.
                auto expand = [&](std::string s) {
                    if (n == 14 && s == "tmNNb") return std::string("tm14_BG");
                    s.replace(s.find("NN"), 2, nn);
                    return s;
                };
                // "WxH, tmNN WxH": one theme draws that frame at a size of its own.
                std::string size = r.cells[3];
                // With "40x30, tm05 60x30" theme 5 finds ", tm05 " and keeps "60x30". The other
                // themes keep the whole cell, of which sscanf reads just the leading "40x30".
                const std::string own = ", tm" + std::string(nn) + " ";
                if (size_t at = size.find(own); at != std::string::npos) size = size.substr(at + own.size());
                expectFrame(expand(r.cells[1]), expand(r.cells[0]), size);
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 250u);
}

TEST_F(RunArt, EveryAnimationHasItsLengthAndFramesOfItsAtlas) {
    std::map<std::string, pf::Ref<pf::Dictionary>> descriptions;
    size_t checked = 0;
    for (const Row& r : rows) {
        if (r.section != "Animations") continue;
        const std::string& anim = r.cells[0];
        // Several animations can share one description file, so each file is parsed once and kept
        // by its name.
        auto it = descriptions.find(r.cells[1]);
        if (it == descriptions.end())
            it = descriptions.emplace(r.cells[1], pf::Dictionary::dictionaryWithContentsOfFile(file(r.cells[1]))).first;
        const pf::Dictionary* d = it->second.get();
        ASSERT_NE(d, nullptr) << r.cells[1];
        const std::string base = d->stringForKey("name")->str();
        ASSERT_EQ(anim.rfind(base, 0), 0u) << anim << " is not of " << base;
        // What follows the base name is the index into "animationlist": with the base "kk_run",
        // "kk_run8" is entry 8. A suffix that does not begin with a number makes stoul throw.
        const size_t k = std::stoul(anim.substr(base.size()));
        const pf::Array* list = d->arrayForKey("animationlist");
        ASSERT_LT(k, list->count()) << anim;
        const auto* entry = pf::cast<pf::Dictionary>(list->objectAtIndex(k));
        const pf::Array* picks = entry->arrayForKey("FrameList");
        EXPECT_EQ(picks->count(), std::stoul(r.cells[3])) << anim;
        EXPECT_NEAR(entry->numberForKey("FPS")->doubleValue(), std::stod(r.cells[4]), 1e-6) << anim;
        const pf::Array* names = d->arrayForKey("framelist");
        // FrameList holds indexes into "framelist", not names. The cast to size_t turns a negative
        // index into a huge one, so the single comparison covers both ends of the range.
        for (pf::Object* o : *picks) {
            const int i = pf::cast<pf::Number>(o)->intValue();
            ASSERT_LT(static_cast<size_t>(i), names->count()) << anim;
            const std::string frame = static_cast<pf::String*>(names->objectAtIndex(i))->str();
            EXPECT_NE(frames(r.cells[2]) ? frames(r.cells[2])->dictionaryForKey(frame) : nullptr, nullptr)
                << anim << ": " << frame << " is not in " << r.cells[2];
        }
        ++checked;
    }
    EXPECT_GT(checked, 50u);
}

// The hero states wait on these animations; shorter ones would cut them off.
TEST_F(RunArt, TimedAnimationsAreLongEnoughForTheHeroStates) {
    // The minimums are counts of frames, compared with the fourth cell of the Animations rows.
    const std::map<std::string, size_t> atLeast = {{"kk_run8", 7}, {"kk_run10", 12}, {"kk_runIntro0", 8}};
    // Looking up a name the list lacks gives 0, which fails both checks below. The endings are
    // reckoned at 0.1 s a frame, not by their FPS cell: 16 frames make 1.6 s.
    std::map<std::string, size_t> length;
    for (const Row& r : rows)
        if (r.section == "Animations") length[r.cells[0]] = std::stoul(r.cells[3]);
    for (const auto& [anim, minimum] : atLeast) EXPECT_GE(length[anim], minimum) << anim;
    // The second hero's ending closes the stage: a second or two after the walk, before the 3 s banner is long over.
    for (const char* ending : {"stop_end10", "stop_end20", "stop_end30", "stop_end40"})
        EXPECT_NEAR(length[ending] * 0.1, 1.6, 0.5) << ending;
}

// Collects the tags of a scene's node tree and the frames its sprites and buttons name.
void walk(const pf::Dictionary* node, std::set<int>& tags, std::set<std::string>& names) {
    const pf::Dictionary* p = node->dictionaryForKey("properties");
    // Tag, image names and children are all optional; a key that is absent gives null and is
    // skipped. The sets merge what several nodes share.
    if (const pf::Number* tag = p->numberForKey("tag")) tags.insert(tag->intValue());
    for (const char* key : {"spriteFile", "spriteFileNormal", "spriteFileSelected", "spriteFileDisabled"})
        if (const pf::String* s = p->stringForKey(key)) names.insert(s->str());
    if (const pf::Array* children = node->arrayForKey("children"))
        for (pf::Object* c : *children) walk(pf::cast<pf::Dictionary>(c), tags, names);
}

TEST_F(RunArt, TheInterfaceSceneHasEveryTagAndItsFramesAreInTheInterfaceAtlas) {
    // Gathered in a pass of its own, so it does not matter whether the Images section stands
    // before or after the scenes.
    std::set<std::string> images;
    for (const Row& r : rows)
        if (r.section == "Images") images.insert(r.cells[0]);
    for (const Row& r : rows) {
        if (r.section != "Scenes") continue;
        pf::Ref<pf::Dictionary> scene = pf::Dictionary::dictionaryWithContentsOfFile(file(r.cells[0]));
        ASSERT_TRUE(scene) << r.cells[0];
        std::set<int> tags;
        std::set<std::string> names;
        walk(scene->dictionaryForKey("nodeGraph"), tags, names);
        // The tags are read as numbers parted by blanks; reading stops at the first piece that is
        // not a number.
        std::istringstream listed(r.cells[1]);
        for (int tag; listed >> tag;) EXPECT_TRUE(tags.count(tag)) << r.cells[0] << " has no tag " << tag;
        // Particle textures are single images of their own, the rest interface frames.
        for (const std::string& name : names)
            if (!images.count(name)) expectFrame("game_ui", name, "");
    }
}

TEST_F(RunArt, ParticleDescriptionsAndImagesExist) {
    for (const Row& r : rows) {
        if (r.section == "Particles") {
            pf::Ref<pf::Dictionary> d = pf::Dictionary::dictionaryWithContentsOfFile(file(r.cells[0]));
            ASSERT_TRUE(d) << r.cells[0];
            EXPECT_GT(d->numberForKey("maxParticles")->intValue(), 0) << r.cells[0];
            EXPECT_TRUE(std::filesystem::exists(file(d->stringForKey("textureFileName")->str()))) << r.cells[0];
        } else if (r.section == "Images") {
            int w = 0, h = 0;
            // Unlike in expectFrame the size is required here: a cell that is not "WxH" fails the
            // test.
            ASSERT_EQ(std::sscanf(r.cells[2].c_str(), "%dx%d", &w, &h), 2) << r.cells[0];
            // Cuts the four characters of the extension, so "a.png" also leads to "a-hd.png".
            // Listed as 20x10, the first must measure 20 x 10 pixels and the second 40 x 20.
            const std::string stem = r.cells[0].substr(0, r.cells[0].size() - 4);
            for (const auto& [scale, name] : {std::pair{1, r.cells[0]}, std::pair{2, stem + "-hd.png"}}) {
                pf::RGBAImage image;
                ASSERT_TRUE(pf::readPNG(file(name), image)) << name;
                EXPECT_EQ(image.width, w * scale) << name;
                EXPECT_EQ(image.height, h * scale) << name;
            }
        }
    }
}

}  // namespace
