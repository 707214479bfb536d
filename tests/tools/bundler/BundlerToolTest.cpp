// The kl_bundler program: what it puts in the bundle, what it redoes on a second
// run, and how it reports a wrong atlas description.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Value.h"
#include "tests/tools/bundler/ToolTestSupport.h"

namespace fs = std::filesystem;

namespace {

// run() passes this font unless told otherwise, so it has to be installed on the machine that runs
// the tests. The bundle gets it under its file name, in "fonts".
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The smallest useful atlas: one frame, no text, no animations and no "format", for tests that
// care which files are made and not what they show.
const char* kSmallAtlas = R"({"frames": [{"name": "a.png", "size": [8, 8], "ops": [
    {"op": "circle", "cx": 4, "cy": 4, "r": 3, "color": "#ff8800"}]}]})";

// The outcome of one run. A status of -1 means that the command did not end by exiting.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Each test fills its own empty assets folder and then calls run(). Further calls in one test use
// the same bundle and stamp, which is what lets a test look at a second run.
class BundlerTool : public testing::Test {
protected:
    // `font` is a path, or a path and a package as "path=package". `more` goes in without quotes,
    // so the shell splits it into several arguments; the paths are quoted and stay whole.
    ToolRun run(const std::string& font = kFont, const std::string& more = "") {
        const std::string cmd = std::string("'") + KL_BUNDLER_EXE + "' --assets '" + assets.path() + "' --out '" +
                                scratch.file("bundle") + "' --stamp '" + scratch.file("stamp") + "'" + " --font '" +
                                font + "' " + more + " >'" + scratch.file("out") + "' 2>'" + scratch.file("err") + "'";
        ToolRun r;
        // system() returns a wait status and not the exit code: on Linux an exit code of 1 arrives
        // as 256, so it has to be unpacked before it is compared.
        const int raw = std::system(cmd.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        // The redirections empty both files at each run, so these texts hold the latest run only.
        // The checks that something was not redrawn depend on that.
        r.out = kltools::readText(scratch.file("out"));
        r.err = kltools::readText(scratch.file("err"));
        return r;
    }
    std::string bundled(const std::string& rel) const { return scratch.file("bundle/" + rel); }
    bool made(const std::string& rel) const { return fs::exists(bundled(rel)); }

    kltools::TempDir assets;
    kltools::TempDir scratch;  // the bundle in "bundle", the stamp and the tool's output beside it
};

TEST_F(BundlerTool, BuildsAtlasesAndCopiesDataFontsAndOtherFiles) {
    assets.write("atlases/small.json", kSmallAtlas);
    assets.write("data/StageData.txt", R"({"StageData": []})");
    assets.write("data/tables/Nested.txt", "[]");
    assets.write("scenes/title.ccb", "<plist/>");
    assets.write("README.md", "notes");
    assets.write(".hidden", "x");
    assets.write("scenes/.title.ccb.swp", "x");

    const ToolRun r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    // Files under "data" lose that folder and land at the top of the bundle with their subfolders
    // kept, while "scenes" keeps its name. The atlas appears as its four outputs.
    for (const char* f : {"small-hd.png", "small-hd.plist", "small.png", "small.plist", "StageData.txt",
                          "tables/Nested.txt", "scenes/title.ccb", "fonts/DejaVuSans.ttf"})
        EXPECT_TRUE(made(f)) << f;
    // The atlas has no animations, so it gets no description of them. Atlas sources, the top level
    // notes and names starting with a dot stay out, at any depth tried here.
    for (const char* f : {"small_aniinfo.plist", "atlases/small.json", "README.md", "data/StageData.txt", ".hidden",
                          "scenes/.title.ccb.swp"})
        EXPECT_FALSE(made(f)) << f;
    EXPECT_EQ(kltools::readText(bundled("StageData.txt")), R"({"StageData": []})");
    EXPECT_EQ(fs::file_size(bundled("fonts/DejaVuSans.ttf")), fs::file_size(kFont));

    // The resource path is shared by the whole process, so it is set back before the scratch
    // folder is removed and another test runs.
    pf::Bundle::setMainResourcePath(scratch.file("bundle"));
    EXPECT_EQ(pf::Bundle::main().pathForResource("StageData", "txt"), bundled("StageData.txt"));
    pf::Bundle::setMainResourcePath("");
}

TEST_F(BundlerTool, TheInfoListCarriesTheStringsItIsGiven) {
    assets.write("data/Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>
<array><string>fb1</string></array></dict></array><key>CFBundleVersion</key><string>0.1</string></dict></plist>)");
    // Sums up the bundled list as version, name and a mark for the nested array, such as
    // "2.3.4/Kesk/schemes". A missing name leaves its place empty. The text is complete before the
    // pool ends, so the result does not depend on objects the pool lets go.
    auto info = [&] {
        pf::AutoreleasePool pool;
        pf::Bundle::setMainResourcePath(scratch.file("bundle"));
        const std::string version = pf::Bundle::main().bundleVersion();
        auto* dict = pf::Dictionary::dictionaryWithContentsOfFile(bundled("Info.plist"));
        pf::String* name = dict ? dict->stringForKey("CFBundleName") : nullptr;
        const bool schemes = dict && dict->arrayForKey("CFBundleURLTypes");
        pf::Bundle::setMainResourcePath("");
        return version + "/" + (name ? name->str() : "") + (schemes ? "/schemes" : "");
    };
    // One string replaces a value of the source list, 0.1, and the other adds a key it lacks. The
    // URL types have to come through untouched.
    ASSERT_EQ(run(kFont, "--info CFBundleVersion=2.3.4 --info CFBundleName=Kesk").status, 0);
    EXPECT_EQ(info(), "2.3.4/Kesk/schemes");
    // No asset has changed since the last run, only an argument, and the list must still be
    // written again.
    ASSERT_EQ(run(kFont, "--info CFBundleVersion=2.4 --info CFBundleName=Kesk").status, 0);
    EXPECT_EQ(info(), "2.4/Kesk/schemes");
    // Without strings to set, the list is copied as it is.
    ASSERT_EQ(run().status, 0);
    EXPECT_EQ(info(), "0.1//schemes");
    // An argument without a key ends with 2, apart from the 1 that wrong assets give.
    EXPECT_EQ(run(kFont, "--info =1").status, 2);
}

TEST_F(BundlerTool, ASecondRunRedrawsOnlyChangedAtlasesAndRemovesWhatItNoLongerMakes) {
    assets.write("atlases/small.json", kSmallAtlas);
    assets.write("atlases/other.json", kSmallAtlas);
    assets.write("data/Old.txt", "old");
    ToolRun r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("atlas small"), std::string::npos) << r.out;

    r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    // The word alone is searched for, so a redraw of either atlas would be caught.
    EXPECT_EQ(r.out.find("atlas"), std::string::npos) << r.out;

    // A newer description is redrawn, the other one is left alone.
    fs::last_write_time(assets.file("atlases/small.json"), fs::file_time_type::clock::now() + std::chrono::seconds(5));
    fs::remove(assets.file("data/Old.txt"));
    r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("atlas small"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("atlas other"), std::string::npos) << r.out;
    EXPECT_FALSE(made("Old.txt"));
    // An atlas that is skipped still counts as made: its outputs must survive the clean-up that
    // takes Old.txt away.
    EXPECT_TRUE(made("other.plist"));
}

TEST_F(BundlerTool, AWrongDescriptionFailsNamingTheFileAndTheProblem) {
    // Wraps operations in an otherwise valid atlas, so the operation is the only thing that can be
    // wrong.
    auto frame = [](const std::string& ops) {
        return R"({"frames": [{"name": "a.png", "size": [8, 8], "ops": [)" + ops + "]}]}";
    };
    // A valid operation to put first, so that the wrong one after it must be reported as op 1 and
    // not op 0.
    const std::string rect = R"({"op": "rect", "x": 0, "y": 0, "w": 8, "h": 8, "color": "#ffffff"})";
    struct Case {
        std::string json;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {R"({"frames": [)", "not valid JSON"},
        {R"({"format": 2})", "\"frames\" is missing"},
        {R"({"format": 5, "frames": []})", "\"format\" must be 0, 1, 2 or 3"},
        {R"({"frames": [{"name": "a.png", "size": [8.5, 8], "ops": []}]})",
         "frame 0: \"a.png\": \"size\" must be whole points"},
        {frame(R"({"op": "star"})"), "op 0: \"star\": unknown op"},
        {frame(rect + R"(, {"op": "rect", "x": 0, "y": 0, "w": 8, "h": 8, "color": "red"})"),
         "op 1: \"rect\": \"color\" must be a colour"},
        {frame(R"({"op": "rect", "x": 0, "y": 0, "w": 8, "h": 8, "color": "#ffffff", "colour": "#000000"})"),
         "unknown key \"colour\""},
        {frame(R"({"op": "circle", "cx": 4, "cy": 4, "color": "#ffffff"})"), "\"r\" is missing"},
        {frame(R"({"op": "text", "text": "x", "font": "No Such Font", "size": 8, "x": 0, "y": 8, "color": "#000000"})"),
         "unknown font \"No Such Font\""},
        {frame(
             R"({"op": "text", "text": "a\u4e00", "font": "Helvetica", "size": 8, "x": 0, "y": 8, "color": "#000000"})"),
         "font \"Helvetica\" has no glyph for U+4E00"},
        {frame(R"({"op": "use", "def": "nothing"})"), "no def \"nothing\""},
        {R"({"defs": {"loop": [{"op": "use", "def": "loop"}]}, "frames": [{"name": "a.png", "size": [8, 8], "ops": [
             {"op": "use", "def": "loop"}]}]})",
         "defs nest too deep"},
        {R"({"frames": [{"name": "a.png", "size": [8, 8], "ops": []}, {"name": "a.png", "size": [8, 8], "ops": []}]})",
         "frame 1: \"a.png\": a second frame of this name"},
        {R"({"frames": [{"name": "a.png", "size": [8, 8], "aliases": ["b.png"], "ops": []}]})",
         "\"aliases\" need \"format\" 3"},
        {R"({"frames": [{"name": "a.png", "size": [8, 8], "ops": []}],
             "animations": {"name": "a", "list": [{"delay": 0.1, "frames": ["a.png", "b.png"]}]}})",
         "\"animations\": animation 0: no frame \"b.png\" in this atlas"},
        {R"({"frames": [{"name": "a.png", "size": [8, 8], "ops": []}],
             "animations": {"name": "a", "list": [{"delay": 0, "frames": ["a.png"]}]}})",
         "\"delay\" must be greater than 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        assets.write("atlases/bad.json", c.json);
        const ToolRun r = run();
        EXPECT_EQ(r.status, 1);
        // The file is named relative to the assets folder. The problem is searched for separately
        // because the frame and operation may stand between the two.
        EXPECT_NE(r.err.find("error: atlases/bad.json: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
    }
}

// The pattern step reads the module and stage tables beside the patterns and
// writes no archive while a pattern the modules pick cannot be run.
TEST_F(BundlerTool, ACourseThatCannotBeRunStopsThePatternStep) {
    // The stage uses module 1, the first in the list, whose speed of 1.1 returns in the message as
    // 1.100.
    assets.write("data/ModuleInfo.txt", R"({"ModuleInfo": [{"GameSpeed": 1.1, "normal": 50, "Pa_1": 50}]})");
    assets.write("data/StageData.txt", R"({"StageData": [{"stageNum": 2, "moduleCount": 1, "module1": 1}]})");
    // Only the tiles of pattern 1 vary; pattern 0 stays the same in both runs.
    auto patterns = [](const char* second) {
        return std::string(
                   R"({"platforms": [{"id": 0, "tiles": "000000", "jellies": [["1111 1111 1111 1111 1111 1111"]]},
            {"id": 1, "tiles": ")") +
               second + R"(", "info": "gaps"}]})";
    };
    assets.write("patterns/p.json", patterns("050550"));
    ToolRun r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error: course: platform pattern 1 \"gaps\" (050550) cannot be passed at speed 1.100 "
                         "(module 1): every try ends at tile 4"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(made("PlatformPattern.dat"));

    // One digit differs from the first try, the fifth. Counted from 0 that is tile 4, the one the
    // error named, and the course can now be run.
    assets.write("patterns/p.json", patterns("050500"));
    r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(made("PlatformPattern.dat"));
    EXPECT_NE(r.out.find("courses passable"), std::string::npos) << r.out;
}

TEST_F(BundlerTool, TwoAssetsMakingOneFileAreRefused) {
    assets.write("atlases/small.json", kSmallAtlas);
    // Files under "data" go to the top of the bundle, so this one meets the scale 1 plist of the
    // atlas there.
    assets.write("data/small.plist", "<plist/>");
    const ToolRun r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("data/small.plist: makes \"small.plist\", which atlases/small.json makes too"),
              std::string::npos)
        << r.err;
}

TEST_F(BundlerTool, AMissingFontIsNamedWithItsPackageBeforeAnyWork) {
    assets.write("atlases/small.json", kSmallAtlas);
    const std::string missing = scratch.file("fonts/NoSuchFont.ttf");
    ToolRun r = run(missing + "=fonts-no-such");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error: font file " + missing + " not found: install the Debian package fonts-no-such"),
              std::string::npos)
        << r.err;
    // The atlas is valid and would have been drawn, so its absence shows that fonts are checked
    // first.
    EXPECT_FALSE(made("small.png"));
    // Without a package only the file is named; with a present file the package is not read.
    r = run(missing);
    // The line break right after "not found" makes sure that no advice about a package follows.
    EXPECT_NE(r.err.find("error: font file " + missing + " not found\n"), std::string::npos) << r.err;
    r = run(std::string(kFont) + "=fonts-no-such");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(made("fonts/DejaVuSans.ttf"));
}

}  // namespace
