// The curve, radial-gradient, clip and repeat ops, animation descriptions in
// files of their own, JPEG sheets and particle descriptions.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "platform/foundation/Foundation.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PngFile.h"
#include "tests/tools/bundler/ToolTestSupport.h"
#include "tools/bundler/AtlasBuilder.h"
#include "tools/bundler/AtlasSpec.h"
#include "tools/bundler/ParticleSpec.h"

using namespace bundler;

namespace {

// Feeds JSON descriptions to the bundler's parsers and checks what comes out: pixels for the
// drawing ops, and written plists, sheets and textures for atlases and particles. The op tests
// wrap their ops in a one-frame atlas, render it at scale 1 and probe single pixels, mostly well
// inside or outside a shape so that antialiased edges do not matter. Refused input is recognised
// by a fragment of the error text, or by the exception type alone. The output tests parse a whole
// description, compare the list of output names, write into the fixture's directory and read the
// files back.
class DrawOps : public testing::Test {
protected:
    // One 40 x 40 frame of the given ops, drawn at scale 1.
    pf::RGBAImage draw(const std::string& ops) {
        // The text lands inside the brackets of the "ops" array, so it is a bare op or several
        // separated by commas, as in the clip test. A BundleError from here passes straight out of
        // the helper, which expectRejected depends on.
        const AtlasSpec atlas = parseAtlasText(
            R"({"frames": [{"name": "f.png", "size": [40, 40], "ops": [)" + ops + "]}]}", "t", "atlases/t.json", fonts);
        return renderFrame(atlas.frames[0], 1, fonts);
    }
    // Pixels are four bytes, with red first and alpha last, and x and y are the same numbers the
    // ops use because the scale is 1.
    static int alpha(const pf::RGBAImage& img, int x, int y) { return img.pixel(x, y)[3]; }
    static int red(const pf::RGBAImage& img, int x, int y) { return img.pixel(x, y)[0]; }

    // Passes only if drawing throws a BundleError whose text contains the fragment, so a refusal
    // for some other reason still fails. Another exception type is not caught here and fails the
    // whole test.
    void expectRejected(const std::string& ops, const std::string& message) {
        try {
            draw(ops);
            ADD_FAILURE() << "accepted: " << ops;
        } catch (const BundleError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }

    Fonts fonts;
    kltools::TempDir dir;
};

// The control point at x 45 is not on the curve. Half way along, x is 25/4 + 45/2 + 25/4 = 35, so
// pixel 32 is filled at y 20 and pixel 37 is not. At y 7 the curve has only reached about x 28,
// which leaves pixel 32 empty there.
TEST_F(DrawOps, PathFillsCurvesAndAbsoluteAndRelativeAgree) {
    // A square with a bulge: the quadratic side bows out to x = 35 at mid-height.
    const pf::RGBAImage abs = draw(R"({"op": "path", "d": "M 5 5 L 25 5 Q 45 20 25 35 L 5 35 Z", "color": "#ff0000"})");
    // Both pairs after "q" count from the point where the curve starts, not from each other: from
    // (25, 5) the control point is (45, 20) and the end is (25, 35), as in the absolute form.
    const pf::RGBAImage rel = draw(R"({"op": "path", "d": "m 5 5 h 20 q 20 15 0 30 h -20 z", "color": "#ff0000"})");
    EXPECT_EQ(abs.pixels, rel.pixels);
    EXPECT_EQ(alpha(abs, 10, 20), 255);
    EXPECT_EQ(alpha(abs, 32, 20), 255);  // inside the bulge
    EXPECT_EQ(alpha(abs, 37, 20), 0);    // beyond its apex
    EXPECT_EQ(alpha(abs, 32, 7), 0);     // the curve is near x 25 at the top
    // Cubic, and an outline that leaves the inside empty.
    const pf::RGBAImage ring = draw(
        R"({"op": "path", "d": "M 5 20 C 5 0 35 0 35 20 C 35 40 5 40 5 20 Z", "color": "#ff0000", "lineWidth": 2})");
    // The two cubics reach y 5 and y 35 at x 20, so the centre lies 15 pixels from the line. The
    // line itself passes through x 5 at y 20, where only a loose lower bound is asked because the
    // pixel may be partly covered.
    EXPECT_EQ(alpha(ring, 20, 20), 0);
    EXPECT_GT(alpha(ring, 5, 20), 100);
    // Two subpaths, the inner running the other way, cut a hole.
    const pf::RGBAImage holed =
        draw(R"({"op": "path", "d": "M 0 0 H 40 V 40 H 0 Z M 10 10 V 30 H 30 V 10 Z", "color": "#ff0000"})");
    // The outer square goes right first and the inner one goes down first, so their windings
    // cancel inside the inner square.
    EXPECT_EQ(alpha(holed, 20, 20), 0);
    EXPECT_EQ(alpha(holed, 5, 20), 255);

    expectRejected(R"({"op": "path", "d": "L 1 1 L 2 2", "color": "#ff0000"})", "must start with \"M\"");
    expectRejected(R"({"op": "path", "d": "M 1 1 A 2 2", "color": "#ff0000"})", "unknown command \"A\"");
    // "L" takes coordinates in pairs, and here the y is absent.
    expectRejected(R"({"op": "path", "d": "M 1 1 L 2", "color": "#ff0000"})", "a number is missing");
    expectRejected(R"({"op": "path", "d": "", "color": "#ff0000"})", "\"d\" is empty");
}

TEST_F(DrawOps, RadialGradientRunsFromTheCentreOutAndHoldsBeyondTheRadius) {
    const pf::RGBAImage img = draw(R"({"op": "rect", "x": 0, "y": 0, "w": 40, "h": 40,
        "radial": {"center": [20, 20], "radius": 10, "colors": ["#ff0000", "#0000ff"]}})");
    // Red falls linearly with distance over radius: 0.7 / 10 leaves about 237 of 255. The next
    // probe has its centre at (25.5, 20.5), 5.5 out, which gives about 114 and explains the
    // tolerance of 16.
    EXPECT_GT(red(img, 20, 20), 225);        // the pixel centre is 0.7 off the centre
    EXPECT_NEAR(red(img, 25, 20), 128, 16);  // half way out
    EXPECT_EQ(red(img, 35, 20), 0);
    EXPECT_EQ(red(img, 2, 2), 0);
    // A shape takes one kind of paint, so a plain colour together with a gradient is refused.
    expectRejected(R"({"op": "rect", "x": 0, "y": 0, "w": 4, "h": 4, "color": "#ffffff",
        "radial": {"center": [0, 0], "radius": 1, "colors": ["#ffffff", "#000000"]}})",
                   "give one of");
    expectRejected(R"({"op": "rect", "x": 0, "y": 0, "w": 4, "h": 4,
        "radial": {"center": [0, 0], "radius": 0, "colors": ["#ffffff", "#000000"]}})",
                   "\"radius\" must be greater than 0");
}

TEST_F(DrawOps, ClipLimitsAGroupAndNestedClipsIntersect) {
    const pf::RGBAImage img = draw(R"({"op": "group", "clip": [{"op": "circle", "cx": 20, "cy": 20, "r": 10}], "ops": [
        {"op": "rect", "x": 0, "y": 0, "w": 40, "h": 40, "color": "#ff0000"},
        {"op": "group", "clip": [{"op": "rect", "x": 20, "y": 0, "w": 20, "h": 40}], "ops": [
          {"op": "rect", "x": 0, "y": 0, "w": 40, "h": 40, "color": "#0000ff"}]}]},
      {"op": "rect", "x": 0, "y": 36, "w": 4, "h": 4, "color": "#00ff00"})");
    EXPECT_EQ(alpha(img, 2, 2), 0);        // outside the circle
    EXPECT_EQ(red(img, 14, 20), 255);      // circle, left half: red only
    EXPECT_EQ(img.pixel(26, 20)[2], 255);  // circle, right half: blue on top
    // This pixel is inside the inner clip, which covers x 20 to 40, but outside the circle. It
    // would be blue if a nested clip replaced the outer one instead of narrowing it.
    EXPECT_EQ(alpha(img, 36, 20), 0);      // right half outside the circle
    // The green square lies outside the circle as well, so it shows only if the clip ends with its
    // group.
    EXPECT_EQ(img.pixel(1, 38)[1], 255);   // after the group, unclipped
    expectRejected(
        R"({"op": "group", "clip": [{"op": "circle", "cx": 1, "cy": 1, "r": 1, "color": "#ffffff"}], "ops": []})",
        "a clip shape has no paint");
    expectRejected(R"({"op": "group", "clip": [], "ops": []})", "\"clip\" is empty");
}

TEST_F(DrawOps, RepeatStepsItsOpsCountTimes) {
    const pf::RGBAImage img = draw(
        R"({"op": "repeat", "count": 3, "step": [12, 0], "ops": [{"op": "rect", "x": 0, "y": 0, "w": 6, "h": 6, "color": "#ff0000"}]})");
    // Copies start at x 0, 12 and 24, the first one unshifted. The probes fall at x 3, 15, 27 and
    // 39, and the last must be empty, which catches one copy too many.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(alpha(img, 12 * i + 3, 3), i < 3 ? 255 : 0) << i;
    EXPECT_EQ(alpha(img, 9, 3), 0);
    expectRejected(R"({"op": "repeat", "count": 0, "step": [1, 0], "ops": []})", "\"count\" must be a whole number");
    expectRejected(R"({"op": "repeat", "count": 2.5, "step": [1, 0], "ops": []})", "\"count\" must be a whole number");
}

// "walk" names no file, so it goes to the description called after the atlas, while "hop_" goes to
// one called after its "file" value.
TEST_F(DrawOps, AnimationDescriptionsMayNameTheirOwnFiles) {
    const AtlasSpec atlas = parseAtlasText(R"({"frames": [
        {"name": "a.png", "size": [4, 4], "ops": [{"op": "rect", "x": 0, "y": 0, "w": 4, "h": 4, "color": "#ffffff"}]},
        {"name": "b.png", "size": [4, 4], "ops": [{"op": "rect", "x": 0, "y": 0, "w": 4, "h": 4, "color": "#000000"}]}],
      "animations": [
        {"name": "walk", "list": [{"delay": 0.1, "frames": ["a.png", "b.png"]}]},
        {"name": "hop_", "file": "hop", "list": [{"delay": 0.2, "frames": ["b.png"]}, {"delay": 0.3, "frames": ["a.png"]}]}]})",
                                           "hero", "atlases/hero.json", fonts);
    // The comparison covers the order of the names as well as the names.
    EXPECT_EQ(atlasOutputs(atlas), (std::vector<std::string>{"hero-hd.png", "hero-hd.plist", "hero.png", "hero.plist",
                                                             "hero_aniinfo.plist", "hop_aniinfo.plist"}));
    writeAtlas(atlas, dir.path(), fonts);
    pf::Ref<pf::Dictionary> hop = pf::Dictionary::dictionaryWithContentsOfFile(dir.file("hop_aniinfo.plist"));
    ASSERT_TRUE(hop);
    // The plist keeps the animation's own name, with its underscore, and not the file name "hop".
    EXPECT_EQ(hop->stringForKey("name")->str(), "hop_");
    // Each description lists only the frames its animations use.
    ASSERT_EQ(hop->arrayForKey("framelist")->count(), 2u);
    // "hop_" uses b.png first, although the atlas declares a.png first, so the list follows the
    // order of use.
    EXPECT_EQ(static_cast<pf::String*>(hop->arrayForKey("framelist")->objectAtIndex(0))->str(), "b.png");
    // One entry for each element of "list", here the two with delays 0.2 and 0.3.
    EXPECT_EQ(hop->arrayForKey("animationlist")->count(), 2u);

    const std::string frame = R"({"name": "a.png", "size": [1, 1], "ops": []})";
    // Refused in turn: two animations that both leave out "file" and so would share the default
    // description, an empty animation list, and a file name containing a slash.
    for (const std::string& bad :
         {R"({"frames": [)" + frame + R"(], "animations": [{"name": "x", "list": [{"delay": 1, "frames": ["a.png"]}]},
              {"name": "y", "list": [{"delay": 1, "frames": ["a.png"]}]}]})",
          R"({"frames": [)" + frame + R"(], "animations": []})",
          R"({"frames": [)" + frame +
              R"(], "animations": {"name": "x", "file": "a/b", "list": [{"delay": 1, "frames": ["a.png"]}]}})"})
        EXPECT_THROW(parseAtlasText(bad, "t", "atlases/t.json", fonts), BundleError) << bad;
}

TEST_F(DrawOps, AJpegAtlasWritesOpaqueJpegSheetsThatItsPlistsName) {
    const AtlasSpec atlas = parseAtlasText(R"({"jpeg": true, "frames": [
        {"name": "pic_1.jpg", "size": [30, 20], "ops": [{"op": "rect", "x": 0, "y": 0, "w": 30, "h": 20, "color": "#20c040"}]}]})",
                                           "pic", "atlases/pic.json", fonts);
    EXPECT_EQ(atlasOutputs(atlas), (std::vector<std::string>{"pic-hd.jpg", "pic-hd.plist", "pic.jpg", "pic.plist"}));
    writeAtlas(atlas, dir.path(), fonts);
    pf::Ref<pf::Dictionary> plist = pf::Dictionary::dictionaryWithContentsOfFile(dir.file("pic-hd.plist"));
    ASSERT_TRUE(plist);
    EXPECT_EQ(plist->dictionaryForKey("metadata")->stringForKey("textureFileName")->str(), "pic-hd.jpg");
    const std::string bytes = kltools::readText(dir.file("pic-hd.jpg"));
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    bool gray = false;
    std::string error;
    ASSERT_TRUE(pf::decodeJPEG(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), rgba, w, h, gray, &error))
        << error;
    // The frame is 30 x 20 and the -hd sheet holds it at double size, so the sheet is at least 60
    // x 40. Only a lower bound is asked, since the packer picks the sheet size.
    EXPECT_GE(w, 60);
    EXPECT_GE(h, 40);
    // Rows are w pixels of four bytes, and the + 1 picks green. JPEG is lossy, so the value may
    // stray a little from 0xc0.
    EXPECT_NEAR(rgba[(10 * w + 10) * 4 + 1], 0xc0, 6);
    EXPECT_THROW(
        parseAtlasText(R"({"jpeg": true, "images": true, "frames": [{"name": "a.png", "size": [1, 1], "ops": []}]})",
                       "x", "atlases/x.json", fonts),
        BundleError);
}

TEST_F(DrawOps, ParticleDescriptionWritesTheEngineKeysAndItsTexture) {
    const ParticleSpec spec = parseParticleText(R"({"maxParticles": 40, "duration": 0.2, "particleLifespan": 1.5,
        "emitterType": 0, "gravityy": -300, "startColor": [1, 0.5, 0, 1],
        "texture": {"size": [8, 8], "ops": [{"op": "circle", "cx": 4, "cy": 4, "r": 4, "color": "#ffffff"}]}})",
                                                "spark", "particles/spark.json", fonts);
    // Unlike an atlas, a particle lists its plist first and the plain texture before the -hd one.
    EXPECT_EQ(particleOutputs(spec), (std::vector<std::string>{"spark.plist", "spark.png", "spark-hd.png"}));
    writeParticle(spec, dir.path(), fonts);
    pf::Ref<pf::Dictionary> plist = pf::Dictionary::dictionaryWithContentsOfFile(dir.file("spark.plist"));
    ASSERT_TRUE(plist);
    EXPECT_EQ(plist->stringForKey("textureFileName")->str(), "spark.png");
    // The four-element colour array is split into a key per component, and green is its second
    // element, 0.5.
    EXPECT_FLOAT_EQ(plist->numberForKey("startColorGreen")->floatValue(), 0.5f);
    EXPECT_FLOAT_EQ(plist->numberForKey("gravityy")->floatValue(), -300.0f);
    EXPECT_EQ(plist->numberForKey("maxParticles")->intValue(), 40);
    pf::RGBAImage hd;
    ASSERT_TRUE(pf::readPNG(dir.file("spark-hd.png"), hd));
    // The texture is 8 units wide, and the -hd file doubles that.
    EXPECT_EQ(hd.width, 16);

    const std::string base = R"("maxParticles": 1, "duration": 1, "particleLifespan": 1, "emitterType": 0)";
    const std::string tex = R"("texture": {"size": [1, 1], "ops": []})";
    // Each description has one thing wrong, and the paired fragment proves that this is what was
    // refused. The misspelt "speeed" is deliberate. The cases that drop "maxParticles" or change
    // "emitterType" spell out their keys because base already holds both.
    for (const auto& [bad, message] : std::vector<std::pair<std::string, std::string>>{
             {"{" + base + ", " + tex + R"(, "speeed": 3})", "unknown key"},
             {"{" + base + "}", "\"texture\" is missing"},
             {R"({"duration": 1, "particleLifespan": 1, "emitterType": 0, )" + tex + "}",
              "\"maxParticles\" is missing"},
             {"{" + base + ", " + tex + R"(, "finishColor": [1, 1, 2, 1]})", "components run from 0 to 1"},
             {R"({"maxParticles": 1, "duration": 1, "particleLifespan": 1, "emitterType": 2, )" + tex + "}",
              "must be 0"}}) {
        try {
            parseParticleText(bad, "p", "particles/p.json", fonts);
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const BundleError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
