/*
 * Opens font files with FreeType, reads their metrics, tables and glyph data, and resolves
 * platform font names to files. A named request goes from the name table to a path, then through
 * the shared cache, and only on a miss to the file loader. FreeType work runs under freeTypeMutex,
 * which the public methods take themselves, so a caller already holding it must not call them.
 * Font objects carry just a name and size, not the loaded font.
 */
#include "platform/graphics/GraphicsFont.h"

#include <map>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/FreeTypeFace.h"

#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

namespace pf {

namespace {

FT_Library library() {
    // Initialised once, on first use; a failure is remembered as null, and fontWithData then
    // returns nullptr.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

// Height of a glyph's outline above the baseline (font units), 0 when absent.
int glyphTop(FT_Face face, FT_ULong ch) {
    // Uses the face without locking, so the caller must hold the FreeType lock. FT_LOAD_NO_SCALE
    // keeps the outline in font units.
    FT_UInt g = FT_Get_Char_Index(face, ch);
    if (g == 0 || FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE) != 0) return 0;
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    return static_cast<int>(box.yMax);
}

struct PlatformFontEntry {
    const char* name;
    const char* file;       // in the bundle's "fonts" folder
    const char* systemDir;  // where the system keeps it
};

constexpr const char* kLiberation = "/usr/share/fonts/truetype/liberation2/";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/";

// The one table from platform font names to free fonts.
constexpr PlatformFontEntry kPlatformFonts[] = {
    {"Arial", "LiberationSans-Regular.ttf", kLiberation},
    {"ArialMT", "LiberationSans-Regular.ttf", kLiberation},
    {"Arial-BoldMT", "LiberationSans-Bold.ttf", kLiberation},
    {"Helvetica", "LiberationSans-Regular.ttf", kLiberation},
    {"Helvetica-Bold", "LiberationSans-Bold.ttf", kLiberation},
    {"Helvetica-Oblique", "LiberationSans-Italic.ttf", kLiberation},
    {"Marker Felt", "DejaVuSansCondensed-Bold.ttf", kDejaVu},
    {"MarkerFelt-Thin", "DejaVuSansCondensed-Bold.ttf", kDejaVu},
    {"MarkerFelt-Wide", "DejaVuSans-Bold.ttf", kDejaVu},
};

// These names need entries in the table above, since system fonts go through the same lookup.
constexpr const char* kSystemFont = "Helvetica";
constexpr const char* kBoldSystemFont = "Helvetica-Bold";
constexpr const char* kItalicSystemFont = "Helvetica-Oblique";

}  // namespace

std::mutex& freeTypeMutex() {
    // Never destroyed: fonts may be released during the process's exit.
    static auto* m = new std::mutex;
    return *m;
}

GraphicsFont::~GraphicsFont() {
    if (!face_) return;
    {
        // The face is closed before the struct is deleted, because FreeType still reads from the
        // bytes it holds.
        std::lock_guard<std::mutex> lock(freeTypeMutex());
        if (face_->face) FT_Done_Face(face_->face);
    }
    delete face_;
}

GraphicsFont* GraphicsFont::fontWithContentsOfFile(const std::string& path) {
    Data* data = Data::dataWithContentsOfFile(path);
    return data ? fontWithData(data) : nullptr;
}

GraphicsFont* GraphicsFont::fontWithData(const Data* data) {
    if (!data || data->length() == 0) return nullptr;
    auto* face = new Face;
    // FT_New_Memory_Face does not copy its input, so the font keeps its own bytes, unchanged for
    // as long as the face is open.
    face->bytes = data->vector();
    std::lock_guard<std::mutex> lock(freeTypeMutex());
    FT_Library lib = library();
    if (!lib ||
        FT_New_Memory_Face(lib, face->bytes.data(), static_cast<FT_Long>(face->bytes.size()), 0, &face->face) != 0) {
        delete face;
        return nullptr;
    }
    FT_Face f = face->face;
    // Bitmap-only fonts have no outlines to draw, and text drawing divides by the units per em.
    if (!FT_IS_SCALABLE(f) || f->units_per_EM == 0) {
        FT_Done_Face(f);
        delete face;
        return nullptr;
    }
    auto* font = new GraphicsFont;
    font->face_ = face;
    font->unitsPerEm_ = f->units_per_EM;
    font->ascent_ = f->ascender;
    font->descent_ = f->descender;
    font->numberOfGlyphs_ = static_cast<size_t>(f->num_glyphs);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    // FreeType marks an absent OS/2 table with version 0xFFFF, and the two heights exist only from
    // version 2. Where they are missing or not positive, the tops of 'H' and 'x' are measured
    // instead.
    const bool hasHeights = os2 && os2->version != 0xFFFF && os2->version >= 2;
    font->capHeight_ = hasHeights && os2->sCapHeight > 0 ? os2->sCapHeight : glyphTop(f, 'H');
    font->xHeight_ = hasHeights && os2->sxHeight > 0 ? os2->sxHeight : glyphTop(f, 'x');
    return autoreleaseNew(font);
}

GraphicsFont* GraphicsFont::fontWithName(std::string_view name) {
    const std::string path = pathForPlatformFont(name);
    if (path.empty()) return nullptr;
    // Shared for the life of the process.
    static auto* cacheMutex = new std::mutex;
    // Keyed by path rather than name, so "Arial" and "Helvetica" share one font when they resolve
    // to the same file.
    static auto* cache = new std::map<std::string, Ref<GraphicsFont>>;
    // Held during the load, so two threads asking for the same font load it once. The FreeType
    // lock is taken inside this one; taking them in the opposite order elsewhere could deadlock.
    std::lock_guard<std::mutex> lock(*cacheMutex);
    auto it = cache->find(path);
    if (it != cache->end()) return it->second;
    GraphicsFont* font = fontWithContentsOfFile(path);
    // Failures are not cached, so a later call tries the file again.
    if (font) (*cache)[path] = font;
    return font;
}

Ref<Data> GraphicsFont::copyTableForTag(uint32_t tag) const {
    std::lock_guard<std::mutex> lock(freeTypeMutex());
    FT_ULong length = 0;
    // With a null buffer and a zero length, FreeType only reports the table's size; the second
    // call copies the data.
    if (FT_Load_Sfnt_Table(face_->face, tag, 0, nullptr, &length) != 0 || length == 0) return nullptr;
    std::vector<uint8_t> bytes(length);
    if (FT_Load_Sfnt_Table(face_->face, tag, 0, bytes.data(), &length) != 0) return nullptr;
    return Ref<Data>::adopt(new Data(std::move(bytes)));
}

bool GraphicsFont::getGlyphAdvances(const uint16_t* glyphs, size_t count, int* advances) const {
    std::lock_guard<std::mutex> lock(freeTypeMutex());
    for (size_t i = 0; i < count; ++i) {
        FT_Fixed advance = 0;
        // FT_LOAD_NO_SCALE makes the advance plain font units, not 16.16 fixed point.
        if (glyphs[i] >= numberOfGlyphs_ || FT_Get_Advance(face_->face, glyphs[i], FT_LOAD_NO_SCALE, &advance) != 0) {
            // Clears the whole array, including advances already written, so callers never see a
            // partial result.
            for (size_t k = 0; k < count; ++k) advances[k] = 0;
            return false;
        }
        advances[i] = static_cast<int>(advance);
    }
    return true;
}

uint16_t GraphicsFont::glyphForCharacter(char32_t codepoint) const {
    std::lock_guard<std::mutex> lock(freeTypeMutex());
    const FT_UInt glyph = FT_Get_Char_Index(face_->face, codepoint);
    // Ids that do not fit 16 bits or exceed the glyph count become 0, the missing glyph.
    return glyph < numberOfGlyphs_ && glyph <= 0xFFFF ? static_cast<uint16_t>(glyph) : 0;
}

// ------------------------------------------------------------- named fonts

std::string pathForPlatformFont(std::string_view name) {
    for (const PlatformFontEntry& e : kPlatformFonts) {
        // The match is exact and case-sensitive.
        if (name != e.name) continue;
        const std::string file = e.file;
        // The bundle takes name and type separately: "LiberationSans-Bold.ttf" is asked for as
        // "LiberationSans-Bold" and "ttf".
        std::string path = Bundle::main().pathForResource(path::deletingPathExtension(file), "ttf", "fonts");
        if (!path.empty()) return path;
        path = std::string(e.systemDir) + file;
        return fileExists(path) ? path : std::string();
    }
    return {};
}

Font* Font::fontWithName(std::string_view name, float pointSize) {
    // Loads the font to prove the name usable, which also leaves it cached for later lookups by
    // name.
    if (!GraphicsFont::fontWithName(name)) return nullptr;
    return autoreleaseNew(new Font(std::string(name), pointSize));
}

Font* Font::systemFontOfSize(float pointSize) { return fontWithName(kSystemFont, pointSize); }

Font* Font::boldSystemFontOfSize(float pointSize) { return fontWithName(kBoldSystemFont, pointSize); }

Font* Font::italicSystemFontOfSize(float pointSize) { return fontWithName(kItalicSystemFont, pointSize); }

// No lookup is needed, as the name was checked when this font was made.
Font* Font::fontWithSize(float pointSize) const { return autoreleaseNew(new Font(fontName_, pointSize)); }

}  // namespace pf
