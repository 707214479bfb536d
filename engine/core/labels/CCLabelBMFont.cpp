/*
 * Reads bitmap font descriptions and lays text out from them as sprites over a single image.
 * Loading goes through a cache; a miss parses the file line by line into a glyph table, a line
 * height, an image path and a kerning map. A label keeps a reference to that result, opens the
 * image it names and then runs createFontChars, which moves a pen along the text and places the
 * sprites. Text and anchor changes run the layout again, while colour and opacity changes go
 * straight to the existing sprites.
 */
#include "engine/core/labels/CCLabelBMFont.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>
#include <vector>

#include "engine/core/base/CCFileUtils.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/textures/CCTexture2D.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Value.h"

namespace {

// Empty pieces are kept: "a==b" split at '=' gives "a", "" and "b", and an empty text gives one
// empty piece, so the result has at least one element. The pieces are views into text and must not
// outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The integer at the start of a value ("32 base" -> 32); false when the value
// does not start with a number that fits in 32 bits.
bool readInt(std::string_view value, int32_t* out) {
    // strtol needs a terminated string, which a view does not promise, hence the copy.
    const std::string text(value);
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(begin, &end, 10);
    // When end has not moved there was no number. The explicit range test matters where long has
    // 64 bits, because ERANGE then reports only far larger values.
    if (end == begin || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) return false;
    *out = static_cast<int32_t>(n);
    return true;
}

// Packs a pair into one key: 65 and 86 give 65 * 65536 + 86 = 4259926. Only the low 16 bits of
// either id survive. Storing and looking up must both go through here so that the keys agree.
int32_t kerningKey(uint32_t first, uint32_t second) { return static_cast<int32_t>((first << 16) | (second & 0xFFFFu)); }

std::map<std::string, pf::Ref<CCBMFontConfiguration>>& configurations() {
    // Allocated once and never deleted, so no static destructor releases the configurations while
    // the program exits.
    static auto* cache = new std::map<std::string, pf::Ref<CCBMFontConfiguration>>();
    return *cache;
}

}  // namespace

// ------------------------------------------------------------------ the cache

CCBMFontConfiguration* FNTConfigLoadFile(const std::string& fntFile) {
    auto& cache = configurations();
    // The key is the name as given, not the resolved path, so two spellings of one file are parsed
    // and kept separately.
    auto it = cache.find(fntFile);
    if (it != cache.end()) return it->second;
    CCBMFontConfiguration* configuration = CCBMFontConfiguration::configurationWithFNTFile(fntFile);
    // A file that could not be read (no image named) is not remembered: it is tried again next time.
    if (configuration && !configuration->atlasName().empty()) cache.emplace(fntFile, configuration);
    return configuration;
}

// A label made earlier keeps its configuration through its own reference. The next load of the
// same name parses the file again and yields a different object.
void FNTConfigRemoveCache() { configurations().clear(); }

// ------------------------------------------------------- CCBMFontConfiguration

CCBMFontConfiguration* CCBMFontConfiguration::configurationWithFNTFile(const std::string& fntFile) {
    auto* configuration = new CCBMFontConfiguration();
    // The result is dropped on purpose of the contract: an unreadable file still yields an object,
    // and its empty atlasName() is what callers test.
    configuration->initWithFNTfile(fntFile);
    return pf::autoreleaseNew(configuration);
}

bool CCBMFontConfiguration::initWithFNTfile(const std::string& fntFile) {
    kerningDictionary_.clear();
    return parseConfigFile(fntFile);
}

int32_t CCBMFontConfiguration::kerningAmount(uint32_t first, uint32_t second) const {
    auto it = kerningDictionary_.find(kerningKey(first, second));
    return it == kerningDictionary_.end() ? 0 : it->second;
}

std::string CCBMFontConfiguration::description() const {
    char head[96];
    std::snprintf(head, sizeof head, "<%s = %08" PRIXPTR " | Kernings:%d | Image = ", className(),
                  reinterpret_cast<uintptr_t>(this), static_cast<int>(kerningDictionary_.size()));
    return head + atlasName_ + ">";
}

bool CCBMFontConfiguration::parseConfigFile(const std::string& fntFile) {
    const std::string path = CCFileUtils::fullPathFromRelativePath(fntFile);
    pf::Data* data = pf::readFile(path);
    if (!data) {
        ccLog("CCBMFontConfiguration: cannot read the font file %s", fntFile.c_str());
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(data->bytes()), data->length());
    int lineNumber = 0;
    // The lines are views into the bytes of data, so data has to stay alive for the whole loop.
    for (std::string_view line : split(text, '\n')) {
        ++lineNumber;
        // Files with CR LF line ends leave a '\r' after the split at '\n'.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        bool ok = true;
        if (line.starts_with("info face")) {
            // The padding is not used.
        } else if (line.starts_with("common lineHeight")) {
            // "common lineHeight=32 base=26" splits into "common lineHeight", "32 base" and "26";
            // readInt stops at the space and gives 32.
            const auto pieces = split(line, '=');
            int32_t height = 0;
            ok = pieces.size() >= 2 && readInt(pieces[1], &height) && height >= 0;
            if (ok) commonHeight_ = static_cast<uint32_t>(height);
        } else if (line.starts_with("page id")) {
            const auto pieces = split(line, '=');
            // For page id=0 file="a.png" the third piece is the quoted name, and splitting that at
            // the quotes puts a.png at index 1. An unclosed quote gives fewer than three parts and
            // the line is refused.
            const auto quoted = pieces.size() >= 3 ? split(pieces[2], '"') : std::vector<std::string_view>{};
            ok = quoted.size() >= 3 && !quoted[1].empty();
            // The image is looked for beside the font file: fonts/a.fnt naming a.png gives
            // fonts/a.png under the resolved path. With several page lines the last one wins.
            if (ok) atlasName_ = pf::path::appendingPathComponent(pf::path::deletingLastPathComponent(path), quoted[1]);
        } else if (line.starts_with("chars c")) {
            // The count is not needed.
        } else if (line.starts_with("char")) {
            // The count line "chars c..." also starts with "char", so its test must stay ahead of
            // this one or it would be parsed as a glyph.
            ok = parseCharacterDefinition(std::string(line));
        } else if (line.starts_with("kernings count")) {
            // The table grows as entries come.
        } else if (line.starts_with("kerning first")) {
            ok = parseKerningEntry(std::string(line));
        }
        // A bad line costs only itself; parsing goes on. The precision in the format is required
        // because a view has no terminator, and it also caps the output at 80 characters.
        if (!ok)
            ccLog("CCBMFontConfiguration: %s line %d skipped: %.*s", fntFile.c_str(), lineNumber,
                  static_cast<int>(std::min<size_t>(line.size(), 80)), line.data());
    }
    return true;
}

bool CCBMFontConfiguration::parseCharacterDefinition(const std::string& line) {
    // char id=65 x=0 y=0 width=8 height=12 xoffset=0 yoffset=2 xadvance=9 ...
    const auto pieces = split(line, '=');
    // Eight values need nine pieces, since the first piece is the text before the first '='.
    // Values are taken by position and the key names are not checked, so the order in the file
    // must match the example above.
    if (pieces.size() < 9) return false;
    int32_t v[8];
    for (int i = 0; i < 8; ++i)
        if (!readInt(pieces[static_cast<size_t>(i) + 1], &v[i])) return false;
    // The id becomes an array index, so both ends are checked before the table is touched. All
    // eight numbers are read by now, which means a refused line leaves its entry unchanged.
    if (v[0] < 0 || static_cast<uint32_t>(v[0]) >= kCCBMFontMaxChars) return false;
    ccBMFontDef& def = BMFontArray_[v[0]];
    def.charID = static_cast<uint32_t>(v[0]);
    def.rect = CGRectMake(static_cast<float>(v[1]), static_cast<float>(v[2]), static_cast<float>(v[3]),
                          static_cast<float>(v[4]));
    def.xOffset = v[5];
    def.yOffset = v[6];
    def.xAdvance = v[7];
    return true;
}

bool CCBMFontConfiguration::parseKerningEntry(const std::string& line) {
    // kerning first=65 second=86 amount=-2
    const auto pieces = split(line, '=');
    int32_t first = 0, second = 0, amount = 0;
    if (pieces.size() < 4 || !readInt(pieces[1], &first) || !readInt(pieces[2], &second) ||
        !readInt(pieces[3], &amount))
        return false;
    // A pair listed twice keeps the later amount.
    kerningDictionary_[kerningKey(static_cast<uint32_t>(first), static_cast<uint32_t>(second))] = amount;
    return true;
}

// ---------------------------------------------------------------- CCLabelBMFont

CCLabelBMFont* CCLabelBMFont::labelWithString(const std::string& string, const std::string& fntFile) {
    return pf::createWith<CCLabelBMFont>([&](CCLabelBMFont* label) { return label->initWithString(string, fntFile); });
}

CCLabelBMFont* CCLabelBMFont::bitmapFontAtlasWithString(const std::string& string, const std::string& fntFile) {
    return labelWithString(string, fntFile);
}

void CCLabelBMFont::purgeCachedData() { FNTConfigRemoveCache(); }

bool CCLabelBMFont::initWithString(const std::string& string, const std::string& fntFile) {
    CCBMFontConfiguration* configuration = FNTConfigLoadFile(fntFile);
    // An unreadable file and one without a usable page line both show up here as an empty image
    // name.
    if (configuration->atlasName().empty()) {
        ccLog("CCLabelBMFont: the font file %s names no image", fntFile.c_str());
        return false;
    }
    const auto length = static_cast<uint32_t>(pf::String(string).length());
    if (!initWithFile(configuration->atlasName(), length)) return false;
    // Set before the anchor point and the text, because createFontChars returns at once without
    // it.
    configuration_ = configuration;
    opacity_ = 255;
    color_ = ccWHITE;
    setContentSizeInPixels(CGSizeZero);
    // The texture exists only after initWithFile succeeded. This must precede setString, which
    // copies the flag to the sprites it makes.
    opacityModifyRGB_ = texture()->hasPremultipliedAlpha();
    setAnchorPoint(CGPointMake(0.5f, 0.5f));
    setString(string);
    return true;
}

int32_t CCLabelBMFont::kerningAmountForFirst(uint32_t first, uint32_t second) const {
    return configuration_ ? configuration_->kerningAmount(first, second) : 0;
}

void CCLabelBMFont::setString(const std::string& string) {
    string_ = string;
    // Hiding everything first lets the layout show again just the sprites it uses. Going from
    // "ABCD" to "AB" leaves the sprites with tags 2 and 3 hidden and ready for a longer text.
    if (children_)
        for (pf::Object* child : *children_) static_cast<CCNode*>(child)->setVisible(false);
    createFontChars();
}

void CCLabelBMFont::setAnchorPoint(CGPoint point) {
    if (point.x == anchorPoint_.x && point.y == anchorPoint_.y) return;
    CCSpriteBatchNode::setAnchorPoint(point);
    createFontChars();
}

void CCLabelBMFont::createFontChars() {
    if (!configuration_) return;
    // Works in UTF-16 units. Both halves of a surrogate pair lie above the table, so such a
    // character is skipped as two units.
    const std::u16string text = pf::String(string_).utf16();
    const size_t n = text.size();
    if (n == 0) return;

    const float lineHeight = static_cast<float>(configuration_->commonHeight());
    uint32_t lines = 1;
    // The last unit is not examined, so a line feed at the very end adds no height: "A\nB" and
    // "A\nB\n" both count two lines.
    for (size_t i = 0; i + 1 < n; ++i)
        if (text[i] == u'\n') ++lines;
    const float totalHeight = lineHeight * static_cast<float>(lines);
    float nextX = 0;
    // The y axis points up, so the first line has the highest base. With a line height of 20 and
    // two lines it starts at 20 and the second line at 0.
    float nextY = totalHeight - lineHeight;
    float longestLine = 0;
    // Stands for "no character before"; the pair lookup normally finds nothing for it and gives 0.
    uint32_t previous = 0xFFFF;

    for (size_t i = 0; i < n; ++i) {
        const uint32_t c = text[i];
        if (c == u'\n') {
            nextX = 0;
            nextY -= lineHeight;
            continue;
        }
        // The table has no entry for it.
        if (c >= kCCBMFontMaxChars) continue;
        const float kerning = static_cast<float>(kerningAmountForFirst(previous, c));
        const ccBMFontDef& def = configuration_->definition(c);
        const CGRect rect = def.rect;
        const auto tag = static_cast<int32_t>(i);

        // The tag is the index in the whole text, line feeds and skipped characters included, so a
        // sprite is reused for whatever character now has that index.
        auto* sprite = static_cast<CCSprite*>(getChildByTag(tag));
        if (sprite) {
            sprite->setTextureRectInPixels(rect, false, rect.size);
            sprite->setVisible(true);
            sprite->setOpacity(255);
        } else {
            pf::Ref<CCSprite> made = pf::make<CCSprite>();
            if (!made->initWithBatchNodeRectInPixels(this, rect)) continue;
            addChild(made, 0, tag);
            sprite = made;
        }
        // The position is the glyph's centre, and yOffset counts down from the top of the line.
        // With line height 20, nextX 0 and no kerning, a glyph 8 wide and 12 high with yOffset 2
        // lands at (4, 20 - 2 - 6 = 12).
        sprite->setPositionInPixels(
            CGPointMake(nextX + static_cast<float>(def.xOffset) + rect.size.width / 2 + kerning,
                        nextY + (lineHeight - static_cast<float>(def.yOffset)) - rect.size.height / 2));
        sprite->setOpacityModifyRGB(opacityModifyRGB_);
        sprite->setColor(color_);
        if (opacity_ != 255) sprite->setOpacity(opacity_);

        nextX += kerning + static_cast<float>(def.xAdvance);
        longestLine = std::max(longestLine, nextX);
        previous = c;
    }
    setContentSizeInPixels(CGSizeMake(longestLine, totalHeight));
}

void CCLabelBMFont::setColor(ccColor3B color) {
    // Kept as well as passed on, because sprites made by a later layout take their colour from
    // here.
    color_ = color;
    if (children_)
        for (pf::Object* child : *children_) static_cast<CCSprite*>(child)->setColor(color);
}

void CCLabelBMFont::setOpacity(uint8_t opacity) {
    opacity_ = opacity;
    if (children_)
        for (pf::Object* child : *children_) static_cast<CCSprite*>(child)->setOpacity(opacity);
}

void CCLabelBMFont::setOpacityModifyRGB(bool modify) {
    opacityModifyRGB_ = modify;
    if (children_)
        for (pf::Object* child : *children_) static_cast<CCSprite*>(child)->setOpacityModifyRGB(modify);
}
