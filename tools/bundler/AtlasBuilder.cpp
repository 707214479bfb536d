/*
 * Turns atlas descriptions into the files of the bundle. renderFrame paints a frame's drawing ops
 * through coverage masks, buildSheet trims and packs the rendered frames into one texture, and
 * sheetPlist records where each frame went and how far it was trimmed. writeAtlas runs this once
 * for each of the two scales and writes texture and plist together, or writes plain pictures when
 * the atlas asks for images. Frames are matched by index throughout, so their order must stay the
 * same from the spec to the sheet. Failures to pack or write are thrown as BundleError.
 */
#include "tools/bundler/AtlasBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/PropertyList.h"

namespace bundler {

namespace {

// Gives the coverage of one shape on a w x h pixel mask. The shape's own numbers are in frame
// units and t takes them to pixels. For the closed shapes and paths, a lineWidth above zero asks
// for the outline and anything else for the filled area.
Mask shapeMask(const DrawOp& op, const Affine& t, int w, int h, Fonts& fonts) {
    switch (op.kind) {
        case DrawOp::Kind::Rect: {
            if (op.lineWidth <= 0) return rasterize({roundRectContour(op.x, op.y, op.w, op.h, op.radius, t)}, w, h);
            // The band between the outline grown and shrunk by half the width.
            const double hw = op.lineWidth / 2;
            // A 10 x 10 rectangle at 0, 0 with line width 2 has an outer edge of 12 x 12 at -1, -1
            // and an inner one of 8 x 8 at 1, 1. A radius of 0 is kept at 0 so that sharp corners
            // stay sharp.
            Path band{roundRectContour(op.x - hw, op.y - hw, op.w + 2 * hw, op.h + 2 * hw,
                                       op.radius > 0 ? op.radius + hw : 0, t)};
            // When the line is as wide as a side there is no room for a hole, and the band stays
            // solid.
            if (op.w > op.lineWidth && op.h > op.lineWidth) {
                band.push_back(roundRectContour(op.x + hw, op.y + hw, op.w - 2 * hw, op.h - 2 * hw,
                                                std::max(0.0, op.radius - hw), t));
                // Turned to run against the outer contour, so that the two windings cancel inside
                // and leave the hole open.
                reverse(band.back());
            }
            return rasterize(band, w, h);
        }
        case DrawOp::Kind::Ellipse: {
            if (op.lineWidth <= 0) return rasterize({ellipseContour(op.cx, op.cy, op.rx, op.ry, t)}, w, h);
            const double hw = op.lineWidth / 2;
            Path band{ellipseContour(op.cx, op.cy, op.rx + hw, op.ry + hw, t)};
            // As with the rectangle, the hole exists only while both radii exceed half the line
            // width.
            if (op.rx > hw && op.ry > hw) {
                band.push_back(ellipseContour(op.cx, op.cy, op.rx - hw, op.ry - hw, t));
                reverse(band.back());
            }
            return rasterize(band, w, h);
        }
        // The flag tells strokeMask whether to join the last point to the first: false for a line,
        // true for a polygon.
        case DrawOp::Kind::Line: return strokeMask(op.points, false, op.lineWidth, t, w, h);
        case DrawOp::Kind::Polygon:
            if (op.lineWidth > 0) return strokeMask(op.points, true, op.lineWidth, t, w, h);
            return rasterize({polygonContour(op.points, t)}, w, h);
        case DrawOp::Kind::Path: {
            if (op.lineWidth > 0) {
                // Starts as an empty mask, which unite has to accept as its target. Each subpath
                // is stroked alone, since each has its own closed flag, and the strokes are then
                // merged.
                Mask m;
                for (size_t i = 0; i < op.subpaths.size(); ++i)
                    unite(m, strokeMask(op.subpaths[i], op.closedSubpaths[i], op.lineWidth, t, w, h));
                return m;
            }
            Path path;
            for (const auto& sub : op.subpaths) path.push_back(polygonContour(sub, t));
            return rasterize(path, w, h);
        }
        case DrawOp::Kind::Text:
            return rasterize(fonts.textPath(op.font, op.size, op.text, {op.x, op.y}, op.align, op.lineHeight, t), w, h);
    }
    // Reached only by a kind that no case handles; the result is an empty mask.
    return {};
}

// The smallest rectangle holding every pixel that is not fully transparent;
// a blank image keeps one pixel.
PackRect opaqueBounds(const pf::RGBAImage& img) {
    // The bounds start inside out, so the first visible pixel sets all four. If x1 is still -1
    // afterwards, no pixel was visible.
    int x0 = img.width, y0 = img.height, x1 = -1, y1 = -1;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.pixel(x, y)[3] != 0) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return {0, 0, 1, 1};
    // Both ends are inclusive, hence the + 1: columns 3 to 7 make a width of 5.
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

pf::Number* real(double v) { return pf::Number::numberWithDouble(v); }
pf::Number* integer(int v) { return pf::Number::numberWithInt(v); }
pf::String* str(const std::string& s) { return pf::String::create(s); }

pf::String* rectString(const PackRect& r) {
    return str(StringFromCGRect(CGRectMake(static_cast<CGFloat>(r.x), static_cast<CGFloat>(r.y),
                                           static_cast<CGFloat>(r.w), static_cast<CGFloat>(r.h))));
}
pf::String* pointString(double x, double y) {
    return str(StringFromCGPoint(CGPointMake(static_cast<CGFloat>(x), static_cast<CGFloat>(y))));
}
pf::String* sizeString(int w, int h) {
    return str(StringFromCGSize(CGSizeMake(static_cast<CGFloat>(w), static_cast<CGFloat>(h))));
}

// Describes one frame in the layout of the given plist format, 0 to 3; another number gives an
// empty dictionary. The formats hold the same placement under different keys, so a reader must
// know the format, which sheetPlist puts in the metadata.
pf::Dictionary* framePlist(int format, const SheetFrame& f, const FrameSpec& spec) {
    pf::Dictionary* d = pf::Dictionary::create();
    switch (format) {
        // Format 0 stores every value as a separate number instead of a rectangle, point or size
        // string.
        case 0:
            d->setObject(real(f.rect.x), "x");
            d->setObject(real(f.rect.y), "y");
            d->setObject(real(f.rect.w), "width");
            d->setObject(real(f.rect.h), "height");
            d->setObject(real(f.offsetX), "offsetX");
            d->setObject(real(f.offsetY), "offsetY");
            d->setObject(integer(f.sourceWidth), "originalWidth");
            d->setObject(integer(f.sourceHeight), "originalHeight");
            break;
        case 1:
        case 2:
            d->setObject(rectString(f.rect), "frame");
            d->setObject(pointString(f.offsetX, f.offsetY), "offset");
            // The one difference between formats 1 and 2. It is false for every frame because
            // buildSheet copies the pixels upright.
            if (format == 2) d->setObject(pf::Number::numberWithBool(false), "rotated");
            d->setObject(sizeString(f.sourceWidth, f.sourceHeight), "sourceSize");
            break;
        // Only this format carries aliases, the further names of a frame. spriteSize repeats the
        // size already held in textureRect.
        case 3: {
            pf::Array* aliases = pf::Array::create();
            for (const std::string& a : spec.aliases) aliases->addObject(str(a));
            d->setObject(aliases, "aliases");
            d->setObject(pointString(f.offsetX, f.offsetY), "spriteOffset");
            d->setObject(sizeString(f.rect.w, f.rect.h), "spriteSize");
            d->setObject(sizeString(f.sourceWidth, f.sourceHeight), "spriteSourceSize");
            d->setObject(rectString(f.rect), "textureRect");
            d->setObject(pf::Number::numberWithBool(false), "textureRotated");
            break;
        }
    }
    return d;
}

// Quality 92, 4:2:0; transparent pixels come out black.
bool writeJPEG(const std::string& path, const pf::RGBAImage& image) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error handler has to be in place before jpeg_create_compress, which already reports
    // through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    // JPEG has no alpha channel, so rows are handed over as RGB with the alpha already multiplied
    // in.
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also reset the quality, so
    // jpeg_set_quality must follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 92, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(image.width) * 3);
    // jpeg_write_scanlines moves next_scanline forward, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t* src = image.pixel(0, static_cast<int>(cinfo.next_scanline));
        // Straight alpha over black.
        for (int x = 0; x < image.width; ++x)
            for (int k = 0; k < 3; ++k) row[x * 3 + k] = static_cast<JSAMPLE>(src[x * 4 + k] * src[x * 4 + 3] / 255);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Writes out what the encoder still holds, so it must come before both the destroy and the
    // fclose.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Closing flushes the last buffered bytes, so a write that fails at the very end is reported
    // as false here.
    return std::fclose(file) == 0;
}

// Throws on failure, with the atlas source in front so that the message points to the description
// at fault. The error object may be left null, hence the fallback text.
void writePlist(const pf::Dictionary* plist, const std::string& path, const std::string& source) {
    pf::Error* error = nullptr;
    if (!pf::writePropertyListToFile(plist, path, pf::PropertyListFormat::XML, &error))
        throw BundleError(source + ": cannot write " + path + ": " +
                          (error ? error->localizedDescription() : std::string("unknown error")));
}

}  // namespace

// Draws one frame at the given scale, working directly in pixels: a 100 x 60 frame at scale 2 is
// rendered on a 200 x 120 canvas, not enlarged afterwards. Ops are painted in list order, so later
// ones cover earlier ones.
pf::RGBAImage renderFrame(const FrameSpec& frame, int scale, Fonts& fonts) {
    Canvas canvas(frame.width * scale, frame.height * scale);
    const Affine base = Affine::scaling(scale, scale);
    // Keyed by the address of the shape list, so ops that share a clip share its mask. The
    // references returned below stay valid because a std::map does not move its elements.
    std::map<const ClipShapes*, Mask> clipMasks;  // each clip drawn once
    // The shapes within one clip add up: a pixel covered by one of them is inside the clip.
    auto clipMask = [&](const ClipShapes* shapes) -> const Mask& {
        auto it = clipMasks.find(shapes);
        if (it != clipMasks.end()) return it->second;
        Mask m;
        for (const DrawOp& shape : *shapes)
            unite(m, shapeMask(shape, base * shape.transform, canvas.width(), canvas.height(), fonts));
        return clipMasks.emplace(shapes, std::move(m)).first->second;
    };
    for (const DrawOp& op : frame.ops) {
        const Affine t = base * op.transform;
        Paint paint;
        paint.color = op.color;
        // A gradient needs two stops or more; with fewer, the plain colour is used.
        if (op.stops.size() >= 2) {
            paint.stops = op.stops;
            // Masks are in pixels, so the gradient's points go through the same transform as the
            // shape, and the radius is multiplied by its scale.
            paint.from = t.apply(op.from);
            paint.to = t.apply(op.to);
            paint.radial = op.radial;
            paint.radius = op.radius2 * t.scale();
        }
        Mask mask = shapeMask(op, t, canvas.width(), canvas.height(), fonts);
        // Several clips narrow each other, so a pixel is painted only where all of them cover it.
        for (const auto& clip : op.clips) intersect(mask, clipMask(clip.get()));
        canvas.composite(mask, paint);
    }
    return canvas.image();
}

// Renders every frame, trims its transparent border and packs what is left into one texture.
// Throws when the frames do not fit the largest allowed sheet. The frames of the result are in the
// order of atlas.frames.
Sheet buildSheet(const AtlasSpec& atlas, int scale, Fonts& fonts) {
    std::vector<pf::RGBAImage> images;
    std::vector<PackRect> kept;
    for (const FrameSpec& f : atlas.frames) {
        images.push_back(renderFrame(f, scale, fonts));
        // Only this part goes on the sheet. The full size is still needed later, as sourceWidth
        // and sourceHeight, so the whole image is kept until the copy.
        kept.push_back(opaqueBounds(images.back()));
    }
    Packing packing;
    // packing.rects is read below with the same index as kept, so the packer must keep the order
    // it was given.
    if (!pack(kept, kSheetPadding, kMaxSheetSide, packing))
        throw BundleError(atlas.source + ": the frames do not fit one " + std::to_string(kMaxSheetSide) + " x " +
                          std::to_string(kMaxSheetSide) + " sheet at scale " + std::to_string(scale) +
                          "; split the atlas");

    Sheet sheet;
    sheet.image.width = packing.width;
    sheet.image.height = packing.height;
    // Zero bytes leave the padding and unused areas fully transparent.
    sheet.image.pixels.assign(static_cast<size_t>(packing.width) * packing.height * 4, 0);
    for (size_t i = 0; i < images.size(); ++i) {
        const PackRect& src = kept[i];
        const PackRect& dst = packing.rects[i];
        // Copied row by row, as the rows lie at different distances apart in the frame and in the
        // sheet.
        for (int y = 0; y < src.h; ++y)
            std::memcpy(&sheet.image.pixels[(static_cast<size_t>(dst.y + y) * packing.width + dst.x) * 4],
                        images[i].pixel(src.x, src.y + y), static_cast<size_t>(src.w) * 4);
        SheetFrame f;
        f.rect = dst;
        f.sourceWidth = images[i].width;
        f.sourceHeight = images[i].height;
        // Distance from the source's centre to the centre of the kept part. For a source 100 wide
        // with 40 kept from x = 50, it is 50 + 20 - 50 = 20, to the right.
        f.offsetX = src.x + src.w / 2.0 - images[i].width / 2.0;
        // Subtracted the other way round because offsets count y upwards while pixel rows count
        // down. With height 60 and 20 rows kept from y = 10, it is 30 - 20 = 10, above the centre.
        f.offsetY = images[i].height / 2.0 - (src.y + src.h / 2.0);
        sheet.frames.push_back(f);
    }
    return sheet;
}

// The sheet must have been built from this same atlas, because rectangles and names are paired by
// index. The size and texture name belong to one scale, so each scale needs its own plist.
pf::Ref<pf::Dictionary> sheetPlist(const AtlasSpec& atlas, const Sheet& sheet, const std::string& textureFileName) {
    auto plist = pf::make<pf::Dictionary>();
    pf::Dictionary* frames = pf::Dictionary::create();
    for (size_t i = 0; i < atlas.frames.size(); ++i)
        frames->setObject(framePlist(atlas.format, sheet.frames[i], atlas.frames[i]), atlas.frames[i].name);
    plist->setObject(frames, "frames");
    pf::Dictionary* metadata = pf::Dictionary::create();
    metadata->setObject(integer(atlas.format), "format");
    metadata->setObject(sizeString(sheet.image.width, sheet.image.height), "size");
    metadata->setObject(str(textureFileName), "textureFileName");
    plist->setObject(metadata, "metadata");
    return plist;
}

// Lists a set's frame names once and then, for each animation, its timing and the frame numbers it
// plays.
pf::Ref<pf::Dictionary> aniinfoPlist(const AnimationSet& set) {
    auto plist = pf::make<pf::Dictionary>();
    plist->setObject(str(set.name), "name");
    pf::Array* frameList = pf::Array::create();
    for (const std::string& name : set.frameList) frameList->addObject(str(name));
    plist->setObject(frameList, "framelist");
    pf::Array* animations = pf::Array::create();
    for (const AnimationSpec& a : set.animations) {
        pf::Dictionary* entry = pf::Dictionary::create();
        // The value stored under "FPS" is the animation's delay, unchanged, and not a rate worked
        // out from it.
        entry->setObject(real(a.delay), "FPS");
        pf::Array* indexes = pf::Array::create();
        for (int i : a.frames) indexes->addObject(integer(i));
        entry->setObject(indexes, "FrameList");
        animations->addObject(entry);
    }
    plist->setObject(animations, "animationlist");
    return plist;
}

namespace {
// "name.png" -> "name-hd.png"
std::string hdName(const std::string& png) { return png.substr(0, png.size() - 4) + "-hd.png"; }
}  // namespace

// Names the files that writeAtlas produces for this atlas, without writing any. The two build
// their names separately, so a change to a suffix or extension has to be made in both. A PNG atlas
// "hero" gives hero-hd.png, hero-hd.plist, hero.png and hero.plist.
std::vector<std::string> atlasOutputs(const AtlasSpec& atlas) {
    if (atlas.images) {
        std::vector<std::string> out;
        for (const FrameSpec& f : atlas.frames) {
            out.push_back(hdName(f.name));
            out.push_back(f.name);
        }
        return out;
    }
    const std::string image = atlas.jpeg ? ".jpg" : ".png";
    std::vector<std::string> out{atlas.name + "-hd" + image, atlas.name + "-hd.plist", atlas.name + image,
                                 atlas.name + ".plist"};
    // One file per set with no -hd twin, since names, delays and frame numbers do not depend on
    // the scale.
    for (const AnimationSet& set : atlas.animationSets) out.push_back(set.file + "_aniinfo.plist");
    return out;
}

// Writes everything for one atlas below dir and throws BundleError at the first file that fails;
// files written before that stay on disk.
void writeAtlas(const AtlasSpec& atlas, const std::string& dir, Fonts& fonts) {
    pf::AutoreleasePool pool;
    // Here every frame becomes a picture of its own at full size, neither trimmed nor packed, and
    // no plist is written.
    if (atlas.images) {
        for (const FrameSpec& f : atlas.frames)
            for (int scale : {2, 1}) {
                // The frame's name already ends in .png and is the file name at scale 1; scale 2
                // puts -hd before the extension.
                const std::string png = scale == 2 ? hdName(f.name) : f.name;
                // A frame named with folders ("FBDialog.bundle/images/x.png") lands in them.
                std::error_code ec;
                // The error code overload does not throw. If the folder could not be made, the
                // write that follows fails and reports it.
                std::filesystem::create_directories(
                    std::filesystem::path(pf::path::appendingPathComponent(dir, png)).parent_path(), ec);
                if (!pf::writePNG(pf::path::appendingPathComponent(dir, png), renderFrame(f, scale, fonts)))
                    throw BundleError(atlas.source + ": cannot write " + png);
            }
        return;
    }
    // Each scale is rendered and packed afresh, so frames may lie in different places on the two
    // sheets. "hero" gives hero-hd at scale 2 and hero at scale 1.
    for (const auto& [scale, suffix] : {std::pair{2, "-hd"}, std::pair{1, ""}}) {
        const Sheet sheet = buildSheet(atlas, scale, fonts);
        const std::string image = atlas.name + suffix + (atlas.jpeg ? ".jpg" : ".png");
        const std::string path = pf::path::appendingPathComponent(dir, image);
        if (!(atlas.jpeg ? writeJPEG(path, sheet.image) : pf::writePNG(path, sheet.image)))
            throw BundleError(atlas.source + ": cannot write " + image);
        // The plist gets the name of the texture just written, with suffix and extension, so that
        // each sheet leads to its own picture.
        writePlist(sheetPlist(atlas, sheet, image).get(),
                   pf::path::appendingPathComponent(dir, atlas.name + suffix + ".plist"), atlas.source);
    }
    // Outside the scale loop, because these files are the same for both scales and need writing
    // only once.
    for (const AnimationSet& set : atlas.animationSets)
        writePlist(aniinfoPlist(set).get(), pf::path::appendingPathComponent(dir, set.file + "_aniinfo.plist"),
                   atlas.source);
}

}  // namespace bundler
