// Sheets written by the atlas builder: their plists in each format, their pixels,
// the two scales, and the animation description.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "platform/foundation/Foundation.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/PngFile.h"
#include "tests/tools/bundler/ToolTestSupport.h"
#include "tools/bundler/AtlasBuilder.h"
#include "tools/bundler/AtlasSpec.h"

using namespace bundler;

namespace {

// A frame that fills its whole area (two colours), one trimmed down to a small
// rectangle off its centre, an outline with a hole, and text.
std::string fixture(int format) {
    // Only format 3 gets an alias, since the parser refuses "aliases" in a description of another
    // format.
    const std::string aliases = format == 3 ? R"(, "aliases": ["box_alias.png"])" : "";
    // The description is joined from raw strings because the format and the alias vary. dot.png is
    // played twice in the first animation, so the animation test can tell a list of distinct
    // frames from a list of uses.
    return R"({"format": )" + std::to_string(format) + R"(, "frames": [
      {"name": "box.png", "size": [40, 30])" +
           aliases + R"(, "ops": [
        {"op": "rect", "x": 0, "y": 0, "w": 40, "h": 30, "color": "#ff0000"},
        {"op": "rect", "x": 20, "y": 0, "w": 20, "h": 15, "color": "#0000ff"}]},
      {"name": "dot.png", "size": [40, 40], "ops": [
        {"op": "rect", "x": 2, "y": 4, "w": 10, "h": 6, "color": "#00ff00"}]},
      {"name": "ring.png", "size": [24, 24], "ops": [
        {"op": "circle", "cx": 12, "cy": 12, "r": 9, "color": "#ffffff", "lineWidth": 2}]},
      {"name": "label.png", "size": [60, 20], "ops": [
        {"op": "text", "text": "Hi", "size": 14, "x": 30, "y": 15, "align": "center", "color": "#202020"}]}
    ], "animations": {"name": "fx", "list": [
        {"delay": 0.1, "frames": ["dot.png", "ring.png", "dot.png"]},
        {"delay": 0.5, "frames": ["label.png"]}]}})";
}

// The place of one frame, brought to the same three values whatever format it was read from. rect
// is the kept part in the sheet, offset runs from the centre of the whole frame to the centre of
// the kept part with y up, and source is the size before trimming. All are in pixels of the
// sheet's own scale.
struct FrameGeometry {
    CGRect rect;
    CGPoint offset;
    CGSize source;
};

// Reads a frame the way each format stores it, failing on a missing key.
FrameGeometry readFrame(const pf::Dictionary* f, int format) {
    FrameGeometry g{};
    // A missing key is recorded as a failure and read as 0, so the other keys are still checked.
    // EXPECT is needed: gtest's ASSERT macros return without a value, which a function returning
    // one does not allow.
    auto number = [&](const char* key) {
        auto* n = f->numberForKey(key);
        EXPECT_NE(n, nullptr) << key;
        return n ? n->floatValue() : 0.0f;
    };
    auto text = [&](const char* key) {
        auto* s = f->stringForKey(key);
        EXPECT_NE(s, nullptr) << key;
        return s ? s->str() : std::string();
    };
    // The key must hold a real boolean, so a plain number 0 fails the first check. It must also be
    // false, because the pixel comparison reads the sheet without turning frames. A missing key
    // fails only once, as the second condition is then false.
    auto flag = [&](const char* key) {
        auto* n = f->numberForKey(key);
        EXPECT_TRUE(n && n->isBool()) << key;
        EXPECT_FALSE(n && n->boolValue()) << key;
    };
    switch (format) {
        case 0:
            g.rect = CGRectMake(number("x"), number("y"), number("width"), number("height"));
            g.offset = CGPointMake(number("offsetX"), number("offsetY"));
            g.source = CGSizeMake(number("originalWidth"), number("originalHeight"));
            // floatValue() above would read a real number just as well, so the stored type is
            // checked apart.
            EXPECT_TRUE(f->numberForKey("originalWidth") && f->numberForKey("originalWidth")->isIntegral());
            break;
        case 1:
        // These two formats keep geometry as strings under the same keys; the rotation flag is
        // looked for only in format 2.
        case 2:
            g.rect = CGRectFromString(text("frame"));
            g.offset = CGPointFromString(text("offset"));
            g.source = CGSizeFromString(text("sourceSize"));
            if (format == 2) flag("rotated");
            break;
        // This format states the kept size twice, in textureRect and in spriteSize. With no
        // rotation the two must agree, so the size is taken from one and its width compared with
        // the other.
        case 3: {
            const CGRect tr = CGRectFromString(text("textureRect"));
            const CGSize size = CGSizeFromString(text("spriteSize"));
            g.rect = CGRectMake(tr.origin.x, tr.origin.y, size.width, size.height);
            EXPECT_EQ(tr.size.width, size.width);
            g.offset = CGPointFromString(text("spriteOffset"));
            g.source = CGSizeFromString(text("spriteSourceSize"));
            flag("textureRotated");
            // The array is expected on each frame, although box.png alone has an entry to put in
            // it.
            EXPECT_NE(f->arrayForKey("aliases"), nullptr);
            break;
        }
    }
    return g;
}

// gtest builds a new fixture for each test, so each one starts with an empty folder. The usual
// path is parse(), then writeAtlas() into dir, then read() of what landed there. Writing again
// within a test reuses the same file names, so a result must be read before the next write.
class AtlasSheet : public testing::Test {
protected:
    // The name "fx_atlas" becomes the stem of the output files, and read() builds its paths from
    // the same stem.
    AtlasSpec parse(int format) { return parseAtlasText(fixture(format), "fx_atlas", "atlases/fx_atlas.json", fonts); }

    struct Written {
        pf::Ref<pf::Dictionary> plist;
        pf::RGBAImage image;
    };
    // The plist and PNG of one scale, as written to disk.
    Written read(const std::string& suffix) {
        // The suffix picks the scale: "-hd" for two, nothing for one. Failures are only recorded
        // here, as the function returns a value, so a caller that must not go on without a plist
        // has to assert it again.
        Written w;
        w.plist = pf::Dictionary::dictionaryWithContentsOfFile(dir.file("fx_atlas" + suffix + ".plist"));
        EXPECT_TRUE(w.plist);
        EXPECT_TRUE(pf::readPNG(dir.file("fx_atlas" + suffix + ".png"), w.image));
        return w;
    }

    Fonts fonts;
    kltools::TempDir dir;
};

// Each frame is drawn afresh with renderFrame() and compared with the region of the sheet its
// plist entry names. A wrong rectangle, a wrong offset or a wrong trim therefore shows up as
// differing pixels, whichever format stored it.
TEST_F(AtlasSheet, EveryFrameHasTheKeysOfItsFormatAndThePixelsItsPlistPointsAt) {
    for (int format = 0; format <= 3; ++format) {
        const AtlasSpec atlas = parse(format);
        writeAtlas(atlas, dir.path(), fonts);
        for (const auto& [scale, suffix] : {std::pair{2, "-hd"}, std::pair{1, ""}}) {
            SCOPED_TRACE("format " + std::to_string(format) + " scale " + std::to_string(scale));
            const Written w = read(suffix);
            ASSERT_TRUE(w.plist);
            const pf::Dictionary* metadata = w.plist->dictionaryForKey("metadata");
            ASSERT_NE(metadata, nullptr);
            EXPECT_EQ(metadata->numberForKey("format")->intValue(), format);
            EXPECT_EQ(metadata->stringForKey("textureFileName")->str(), std::string("fx_atlas") + suffix + ".png");
            const CGSize sheetSize = CGSizeFromString(metadata->stringForKey("size")->str());
            EXPECT_EQ(sheetSize.width, w.image.width);
            EXPECT_EQ(sheetSize.height, w.image.height);

            const pf::Dictionary* frames = w.plist->dictionaryForKey("frames");
            ASSERT_NE(frames, nullptr);
            // Aliases do not count as frames of their own: format 3 also has four entries here,
            // not five.
            ASSERT_EQ(frames->count(), atlas.frames.size());
            for (const FrameSpec& spec : atlas.frames) {
                SCOPED_TRACE(spec.name);
                const pf::Dictionary* f = frames->dictionaryForKey(spec.name);
                ASSERT_NE(f, nullptr);
                const FrameGeometry g = readFrame(f, format);
                EXPECT_EQ(g.source.width, spec.width * scale);
                EXPECT_EQ(g.source.height, spec.height * scale);
                // Where the kept part sat in the whole frame, from the offset (y up).
                const pf::RGBAImage whole = renderFrame(spec, scale, fonts);
                // This undoes the trimming. For dot.png at scale 1 the source is 40 x 40, the kept
                // part 10 x 6 and the offset (-13, 13), so tx = 15 - 13 = 2 and ty = 17 - 13 = 4,
                // the corner where the rectangle was drawn. The y offset is subtracted because
                // image rows run downwards.
                const double tx = (g.source.width - g.rect.size.width) / 2 + g.offset.x;
                const double ty = (g.source.height - g.rect.size.height) / 2 - g.offset.y;
                // An odd difference between source and kept size gives a half here, which the
                // offset has to make up with a half of its own. The casts below would otherwise
                // cut the fraction off and hide the error.
                ASSERT_EQ(tx, std::floor(tx));
                ASSERT_EQ(ty, std::floor(ty));
                // The kept part has to end inside the sheet before its pixels are read, so these
                // two stop the test instead of letting the loop run past the right or bottom edge.
                ASSERT_LE(g.rect.origin.x + g.rect.size.width, w.image.width);
                ASSERT_LE(g.rect.origin.y + g.rect.size.height, w.image.height);
                // Differences are counted and checked once, so a shifted frame gives one failure
                // rather than one for each pixel. A pixel counts once however many of its four
                // channels differ.
                int differing = 0;
                for (int y = 0; y < static_cast<int>(g.rect.size.height); ++y)
                    for (int x = 0; x < static_cast<int>(g.rect.size.width); ++x) {
                        const uint8_t* a =
                            w.image.pixel(static_cast<int>(g.rect.origin.x) + x, static_cast<int>(g.rect.origin.y) + y);
                        const uint8_t* b = whole.pixel(static_cast<int>(tx) + x, static_cast<int>(ty) + y);
                        differing += a[0] != b[0] || a[1] != b[1] || a[2] != b[2] || a[3] != b[3];
                    }
                EXPECT_EQ(differing, 0);
            }
        }
        // The alias is listed inside the entry of the frame it stands for.
        if (format == 3) {
            const pf::Dictionary* box = read("").plist->dictionaryForKey("frames")->dictionaryForKey("box.png");
            ASSERT_EQ(box->arrayForKey("aliases")->count(), 1u);
            EXPECT_EQ(static_cast<pf::String*>(box->arrayForKey("aliases")->objectAtIndex(0))->str(), "box_alias.png");
        }
    }
}

// The expected values are exact because the rectangles have their edges on whole points, which
// stay on pixel borders at both scales.
TEST_F(AtlasSheet, TransparentBordersAreTrimmedWithOffsetAndSourceSize) {
    const AtlasSpec atlas = parse(2);
    writeAtlas(atlas, dir.path(), fonts);
    for (const auto& [scale, suffix] : {std::pair{2, "-hd"}, std::pair{1, ""}}) {
        SCOPED_TRACE(scale);
        const pf::Dictionary* frames = read(suffix).plist->dictionaryForKey("frames");
        // The green 10 x 6 rectangle at (2, 4) of a 40 x 40 frame: its centre is
        // 13 left of and 13 above the frame's.
        const FrameGeometry dot = readFrame(frames->dictionaryForKey("dot.png"), 2);
        EXPECT_EQ(dot.rect.size.width, 10 * scale);
        EXPECT_EQ(dot.rect.size.height, 6 * scale);
        // The rectangle's centre is (7, 7) and the frame's is (20, 20), both counted from the top
        // left. That gives -13 across, and +13 upwards once y is flipped; at scale 2 the values
        // are -26 and 26.
        EXPECT_EQ(dot.offset.x, -13 * scale);
        EXPECT_EQ(dot.offset.y, 13 * scale);
        // A frame drawn to its edges keeps its whole size.
        const FrameGeometry box = readFrame(frames->dictionaryForKey("box.png"), 2);
        EXPECT_EQ(box.rect.size.width, 40 * scale);
        EXPECT_EQ(box.rect.size.height, 30 * scale);
        EXPECT_EQ(box.offset.x, 0);
        EXPECT_EQ(box.offset.y, 0);
    }
}

// Both sheets are compared through their plists, since the frames may be packed at different
// places in each.
TEST_F(AtlasSheet, ScaleOneAndScaleTwoAgree) {
    const AtlasSpec atlas = parse(2);
    writeAtlas(atlas, dir.path(), fonts);
    const Written hd = read("-hd");
    const Written sd = read("");
    const pf::Dictionary* hdFrames = hd.plist->dictionaryForKey("frames");
    const pf::Dictionary* sdFrames = sd.plist->dictionaryForKey("frames");
    ASSERT_EQ(hdFrames->count(), sdFrames->count());
    for (const FrameSpec& spec : atlas.frames) {
        SCOPED_TRACE(spec.name);
        ASSERT_NE(sdFrames->dictionaryForKey(spec.name), nullptr);
        const FrameGeometry h = readFrame(hdFrames->dictionaryForKey(spec.name), 2);
        const FrameGeometry s = readFrame(sdFrames->dictionaryForKey(spec.name), 2);
        EXPECT_EQ(h.source.width, 2 * s.source.width);
        EXPECT_EQ(h.source.height, 2 * s.source.height);
        // Trimming works on whole pixels at each scale, so each side may differ by one. Ink from
        // 10.5 to 20 points covers pixels 10 to 20 at scale 1, doubled to a width of 20, but 21 to
        // 40 at scale 2, a width of 19. The centre moves by half a pixel then, hence the smaller
        // tolerance for offsets.
        EXPECT_NEAR(h.rect.size.width, 2 * s.rect.size.width, 2);
        EXPECT_NEAR(h.rect.size.height, 2 * s.rect.size.height, 2);
        EXPECT_NEAR(h.offset.x, 2 * s.offset.x, 1);
        EXPECT_NEAR(h.offset.y, 2 * s.offset.y, 1);
    }
    // The same colours at the same places of the box.
    const FrameGeometry h = readFrame(hdFrames->dictionaryForKey("box.png"), 2);
    const FrameGeometry s = readFrame(sdFrames->dictionaryForKey("box.png"), 2);
    // The points are fractions of the frame, so they fit both sizes. They fall in the red left
    // part, in the blue corner and in the red below it: (10, 7), (30, 7) and (20, 22) at scale 1.
    for (const auto& [px, py] : {std::pair{0.25, 0.25}, std::pair{0.75, 0.25}, std::pair{0.5, 0.75}}) {
        const uint8_t* a = hd.image.pixel(static_cast<int>(h.rect.origin.x + px * h.rect.size.width),
                                          static_cast<int>(h.rect.origin.y + py * h.rect.size.height));
        const uint8_t* b = sd.image.pixel(static_cast<int>(s.rect.origin.x + px * s.rect.size.width),
                                          static_cast<int>(s.rect.origin.y + py * s.rect.size.height));
        for (int k = 0; k < 4; ++k) EXPECT_EQ(a[k], b[k]) << px << "," << py << " channel " << k;
    }
}

TEST_F(AtlasSheet, AnimationDescriptionListsFramesOnceAndAnimationsByIndex) {
    writeAtlas(parse(2), dir.path(), fonts);
    pf::Ref<pf::Dictionary> info = pf::Dictionary::dictionaryWithContentsOfFile(dir.file("fx_atlas_aniinfo.plist"));
    ASSERT_TRUE(info);
    // The three keys are the name, the frame list and the animation list.
    EXPECT_EQ(info->count(), 3u);
    EXPECT_EQ(info->stringForKey("name")->str(), "fx");
    const pf::Array* frameList = info->arrayForKey("framelist");
    ASSERT_NE(frameList, nullptr);
    std::vector<std::string> names;
    for (pf::Object* o : *frameList) names.push_back(static_cast<pf::String*>(o)->str());
    // Names stand in the order of their first use, not in the order of the atlas, and box.png is
    // left out because no animation shows it.
    EXPECT_EQ(names, (std::vector<std::string>{"dot.png", "ring.png", "label.png"}));

    const pf::Array* list = info->arrayForKey("animationlist");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2u);
    // The numbers are positions in the frame list above: dot.png is 0, ring.png 1 and label.png 2,
    // so the first animation reads 0, 1, 0.
    const std::vector<std::pair<float, std::vector<int>>> expected = {{0.1f, {0, 1, 0}}, {0.5f, {2}}};
    for (size_t k = 0; k < expected.size(); ++k) {
        auto* entry = pf::cast<pf::Dictionary>(list->objectAtIndex(k));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->count(), 2u);
        // The value under "FPS" is the delay as it was described, 0.1 and not its inverse 10.
        EXPECT_FLOAT_EQ(entry->numberForKey("FPS")->floatValue(), expected[k].first);
        std::vector<int> indexes;
        for (pf::Object* o : *entry->arrayForKey("FrameList")) {
            auto* n = pf::cast<pf::Number>(o);
            ASSERT_TRUE(n && n->isIntegral());
            indexes.push_back(n->intValue());
        }
        EXPECT_EQ(indexes, expected[k].second);
    }

    // No animations, no description.
    const std::string plain = R"({"frames": [{"name": "a.png", "size": [4, 4], "ops": [
        {"op": "rect", "x": 0, "y": 0, "w": 4, "h": 4, "color": "#ffffff"}]}]})";
    const AtlasSpec still = parseAtlasText(plain, "still", "atlases/still.json", fonts);
    // atlasOutputs() is asked for the names alone; nothing is written for this atlas. The
    // comparison also fixes their order, scale 2 first.
    EXPECT_EQ(atlasOutputs(still),
              (std::vector<std::string>{"still-hd.png", "still-hd.plist", "still.png", "still.plist"}));
}

// With "images" set, the frame names become file names and there is no sheet to look them up in.
TEST_F(AtlasSheet, AnImagesDescriptionWritesEachFrameAsItsOwnUntrimmedImage) {
    const AtlasSpec atlas = parseAtlasText(R"({"images": true, "frames": [
      {"name": "btn.png", "size": [30, 20], "ops": [{"op": "rect", "x": 5, "y": 5, "w": 4, "h": 4, "color": "#00ff00"}]}
    ]})",
                                           "singles", "atlases/singles.json", fonts);
    // The scale suffix goes before the extension, so the frame name cannot simply be extended at
    // its end.
    EXPECT_EQ(atlasOutputs(atlas), (std::vector<std::string>{"btn-hd.png", "btn.png"}));
    writeAtlas(atlas, dir.path(), fonts);
    for (const auto& [scale, file] : {std::pair{2, "btn-hd.png"}, std::pair{1, "btn.png"}}) {
        pf::RGBAImage image;
        ASSERT_TRUE(pf::readPNG(dir.file(file), image)) << file;
        EXPECT_EQ(image.width, 30 * scale);
        EXPECT_EQ(image.height, 20 * scale);
        // The green square covers 5 to 9 points, so point 6 lies inside it at both scales, pixel
        // 12 at scale 2. The clear corner checked next would be gone if the border had been
        // trimmed.
        EXPECT_EQ(image.pixel(6 * scale, 6 * scale)[1], 255);
        EXPECT_EQ(image.pixel(0, 0)[3], 0);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("singles.plist")));
    // The first is refused for a frame name that does not end in ".png", the second because
    // "images" must be a boolean and not the number 1.
    for (const char* bad : {R"({"images": true, "frames": [{"name": "a.jpg", "size": [1, 1], "ops": []}]})",
                            R"({"images": 1, "frames": [{"name": "a.png", "size": [1, 1], "ops": []}]})"})
        EXPECT_THROW(parseAtlasText(bad, "x", "atlases/x.json", fonts), BundleError) << bad;
}

}  // namespace
