/*
 * Reads a TMX map into a CCTMXMapInfo and answers questions about its tilesets and object groups.
 * The file is loaded whole and pushed through libxml's SAX parser, whose C callbacks forward to
 * startElement, characters and endElement on the map info. Those methods work in document order: a
 * new tileset, layer or group goes to the back of its list, and later elements fill in whatever is
 * at the back. parentElement_ remembers which element a property belongs to. A tileset kept in
 * another file is read by a nested parse into the same object, while the outer parse waits.
 */
#include "engine/fx/CCTMXXMLParser.h"

#include <libxml/parser.h>
#include <cmath>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/base/CCFileUtils.h"
#include "engine/core/base/ccBase64.h"
#include "engine/core/base/ccCompression.h"
#include "engine/core/base/ccMacros.h"
#include "platform/foundation/Files.h"

namespace {

// Bit flags, combined in layerAttribs_: base64 data packed with gzip is 1 | 2 | 4 = 7.
enum { TMXLayerAttribNone = 1, TMXLayerAttribBase64 = 2, TMXLayerAttribGzip = 4, TMXLayerAttribZlib = 8 };
// The values of parentElement_, which decide where startElement stores the next property.
enum {
    TMXPropertyNone = 0,
    TMXPropertyMap,
    TMXPropertyLayer,
    TMXPropertyObjectGroup,
    TMXPropertyObject,
    TMXPropertyTile,
};

// Nested external tilesets deeper than this are not followed.
constexpr size_t kMaxOpenFiles = 8;

// The leading decimal integer of the text; 0 when absent or not a number.
int intValue(const std::map<std::string, std::string>& a, const char* key) {
    auto it = a.find(key);
    if (it == a.end()) return 0;
    // strtol yields a long, which can be wider than int, so the value is held to int's range
    // before it is narrowed: "3000000000" becomes 2147483647 where long has 64 bits.
    const long v = std::strtol(it->second.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

// The whole part of `v`, or the nearest end of int's range.
int clampedInt(double v) { return static_cast<int>(std::clamp<double>(v, INT32_MIN, INT32_MAX)); }

// An absent attribute and an empty one look the same here; callers that must tell them apart use
// count() first.
std::string stringValue(const std::map<std::string, std::string>& a, const char* key) {
    auto it = a.find(key);
    return it == a.end() ? std::string() : it->second;
}

// ctx is the map info given to xmlCreatePushParserCtxt. libxml passes names and values
// alternately, ended by a null, and a null atts for an element without attributes. The strings are
// copied into the map, so nothing refers to libxml's memory afterwards.
void onStart(void* ctx, const xmlChar* name, const xmlChar** atts) {
    std::map<std::string, std::string> attributes;
    for (int i = 0; atts && atts[i] && atts[i + 1]; i += 2)
        attributes[reinterpret_cast<const char*>(atts[i])] = reinterpret_cast<const char*>(atts[i + 1]);
    static_cast<CCTMXMapInfo*>(ctx)->startElement(reinterpret_cast<const char*>(name), attributes);
}

void onEnd(void* ctx, const xmlChar* name) {
    static_cast<CCTMXMapInfo*>(ctx)->endElement(reinterpret_cast<const char*>(name));
}

// The text is not null-terminated, so the length has to travel with it.
void onCharacters(void* ctx, const xmlChar* text, int length) {
    static_cast<CCTMXMapInfo*>(ctx)->characters(reinterpret_cast<const char*>(text), length);
}

// Errors end the reading; what was read stands.
void onError(void*, const char*, ...) {}

// How many whole steps fit in a length; 0 when either is not positive (a
// hostile tileset can make both negative), capped instead of overflowing.
uint32_t stepsIn(float length, float step) {
    if (!(length > 0 && step > 0)) return 0;
    // The cap matters because converting a double beyond uint32_t's range is undefined in C++.
    const double n = std::floor(static_cast<double>(length) / step);
    return n >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(n);
}

}  // namespace

// ------------------------------------------------------------ descriptions

uint32_t CCTMXTilesetInfo::tileCount() const {
    // n tiles in a row have only n - 1 gaps, so one spacing is added to the length before dividing
    // by tile plus spacing. With an image 68 wide, margin 1, spacing 2 and tiles 32 wide, (68 - 2
    // + 2) / 34 gives 2 columns; without the added spacing it would give 1.
    const float stepX = tileSize_.width + static_cast<float>(spacing_);
    const float stepY = tileSize_.height + static_cast<float>(spacing_);
    return stepsIn(imageSize_.width - 2.0f * margin_ + spacing_, stepX) *
           stepsIn(imageSize_.height - 2.0f * margin_ + spacing_, stepY);
}

// Turns the GID into a position counted from the tileset's first tile, then into column and row,
// left to right and top to bottom. With first GID 1, 2 columns, tiles of 32, spacing 2 and margin
// 1, GID 4 is position 3, so column 1, row 1 and origin (35, 35). The GID is not checked against
// tileCount here, and one below firstGid_ wraps round to a huge position.
CGRect CCTMXTilesetInfo::rectForGID(uint32_t gid) const {
    CGRect rect{};
    rect.size = tileSize_;
    const uint32_t g = gid - firstGid_;
    const float stepX = tileSize_.width + static_cast<float>(spacing_);
    const uint32_t columns = stepsIn(imageSize_.width - 2.0f * margin_ + spacing_, stepX);
    // Without a column the modulo and division below would be by zero; the result is then a
    // tile-sized rectangle at the origin.
    if (columns == 0) return rect;
    rect.origin.x = static_cast<float>(g % columns) * stepX + static_cast<float>(margin_);
    rect.origin.y = static_cast<float>(g / columns) * (tileSize_.height + spacing_) + static_cast<float>(margin_);
    return rect;
}

// A linear search in which the first match wins; objects that had no name attribute are passed
// over. The pointer leads into the group's own list.
const CCTMXObject* CCTMXObjectGroup::objectNamed(const std::string& name) const {
    for (const CCTMXObject& o : objects_) {
        auto it = o.find("name");
        if (it != o.end() && it->second == name) return &o;
    }
    return nullptr;
}

const std::string* CCTMXObjectGroup::propertyNamed(const std::string& name) const {
    auto it = properties_.find(name);
    return it == properties_.end() ? nullptr : &it->second;
}

// ----------------------------------------------------------------- map info

CCTMXMapInfo* CCTMXMapInfo::formatWithTMXFile(const std::string& file) {
    return pf::createWith<CCTMXMapInfo>([&](CCTMXMapInfo* m) { return m->initWithTMXFile(file); });
}

// The result is true whatever the parse gave; a file that cannot be read simply adds nothing to
// the description.
bool CCTMXMapInfo::initWithTMXFile(const std::string& file) {
    filename_ = file;
    layerAttribs_ = TMXLayerAttribNone;
    parentElement_ = TMXPropertyNone;
    parseXMLFile(file);
    return true;
}

// Also entered again from startElement for an external tileset, so openFiles_ acts as the stack of
// files now being read. The map itself counts towards kMaxOpenFiles.
void CCTMXMapInfo::parseXMLFile(const std::string& file) {
    const std::string path = CCFileUtils::fullPathFromRelativePath(file);
    if (openFiles_.size() >= kMaxOpenFiles ||
        std::find(openFiles_.begin(), openFiles_.end(), path) != openFiles_.end()) {
        ccLog("TMX: tileset file %s includes itself or nests too deep", file.c_str());
        return;
    }
    unsigned char* bytes = nullptr;
    const long length = ccReadFileIntoMemory(path.c_str(), &bytes);
    if (length < 0) return;
    // Pushed only once the file has been read, so the early returns above need no matching pop.
    // Popping after the parse lets two tileset elements name the same file one after the other;
    // only a file that is still open is refused.
    openFiles_.push_back(path);
    parseBuffer(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    openFiles_.pop_back();
    std::free(bytes);
}

void CCTMXMapInfo::parseBuffer(const char* bytes, size_t length) {
    // xmlParseChunk takes its length as an int, so a larger buffer could not be passed on whole.
    if (length == 0 || length > INT32_MAX) return;
    xmlSAXHandler handler;
    // Callbacks left null are skipped by libxml, so no document tree is built and only the
    // handlers set below run.
    std::memset(&handler, 0, sizeof handler);
    handler.startElement = onStart;
    handler.endElement = onEnd;
    handler.characters = onCharacters;
    handler.error = onError;
    handler.warning = onError;
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&handler, this, nullptr, 0, nullptr);
    if (!ctxt) return;
    // XML_PARSE_NONET keeps libxml from fetching anything over the network while it reads a map.
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // The final 1 marks this chunk as the end of the document. The return code is not needed,
    // since elements before an error have already been delivered.
    xmlParseChunk(ctxt, bytes, static_cast<int>(length), 1);
    xmlFreeParserCtxt(ctxt);
}

// Relies on document order: object groups and objects use the map's sizes, so the map element must
// come before them.
void CCTMXMapInfo::startElement(const std::string& name, const std::map<std::string, std::string>& a) {
    if (name == "map") {
        const std::string o = stringValue(a, "orientation");
        if (o == "orthogonal")
            orientation_ = CCTMXOrientationOrtho;
        else if (o == "isometric")
            orientation_ = CCTMXOrientationIso;
        else if (o == "hexagonal")
            orientation_ = CCTMXOrientationHex;
        else
            ccLog("TMX: unsupported orientation: %s", o.c_str());
        mapSize_ = CGSizeMake(float(intValue(a, "width")), float(intValue(a, "height")));
        tileSize_ = CGSizeMake(float(intValue(a, "tilewidth")), float(intValue(a, "tileheight")));
        parentElement_ = TMXPropertyMap;
    } else if (name == "tileset") {
        const std::string source = stringValue(a, "source");
        if (!source.empty()) {
            const std::string dir = pf::path::deletingLastPathComponent(filename_);
            // The nested parse can meet tileset elements of its own, so the outer value is kept
            // here and put back afterwards. For firstgid="17" the external file's tileset, having
            // no first GID itself, reads 17 from pendingFirstGid_.
            const uint32_t saved = pendingFirstGid_;
            pendingFirstGid_ = static_cast<uint32_t>(intValue(a, "firstgid"));
            parseXMLFile(pf::path::appendingPathComponent(dir, source));
            pendingFirstGid_ = saved;
        } else {
            auto tileset = pf::make<CCTMXTilesetInfo>();
            tileset->name_ = stringValue(a, "name");
            // An external tileset without its own first GID takes the referring element's.
            tileset->firstGid_ =
                a.count("firstgid") ? static_cast<uint32_t>(intValue(a, "firstgid")) : pendingFirstGid_;
            // Negative values are raised to 0 before the conversion; -1 would otherwise turn into
            // 4294967295.
            tileset->spacing_ = static_cast<uint32_t>(std::max(0, intValue(a, "spacing")));
            tileset->margin_ = static_cast<uint32_t>(std::max(0, intValue(a, "margin")));
            tileset->tileSize_ = CGSizeMake(float(intValue(a, "tilewidth")), float(intValue(a, "tileheight")));
            tilesets_.push_back(tileset);
        }
    } else if (name == "tile") {
        // A tile's id counts from its own tileset, the one read last: first GID 17 and id 3 give
        // GID 20.
        const uint32_t first = tilesets_.empty() ? 0 : tilesets_.back()->firstGid_;
        parentGID_ = first + static_cast<uint32_t>(intValue(a, "id"));
        // Starts the tile with an empty set, so a second element for the same GID discards the
        // properties of the first.
        tileProperties_[parentGID_] = {};
        parentBeforeTile_ = parentElement_;
        parentElement_ = TMXPropertyTile;
    } else if (name == "layer") {
        auto layer = pf::make<CCTMXLayerInfo>();
        layer->name_ = stringValue(a, "name");
        layer->layerSize_ = CGSizeMake(float(intValue(a, "width")), float(intValue(a, "height")));
        // Only an explicit "0" hides the layer; a missing attribute leaves it visible.
        layer->visible_ = stringValue(a, "visible") != "0";
        if (a.count("opacity")) {
            const double o = std::strtod(stringValue(a, "opacity").c_str(), nullptr);
            // The fraction is cut off, so 0.5 becomes 127. Clamping comes first because a value
            // outside 0 to 255 would not fit the byte. Without the attribute the layer keeps its
            // default.
            layer->opacity_ = static_cast<uint8_t>(std::clamp(o * 255.0, 0.0, 255.0));
        }
        layer->offset_ = CGPointMake(float(intValue(a, "x")), float(intValue(a, "y")));
        layers_.push_back(layer);
        parentElement_ = TMXPropertyLayer;
    } else if (name == "objectgroup") {
        auto group = pf::make<CCTMXObjectGroup>();
        group->groupName_ = stringValue(a, "name");
        // The group's x and y are counted in tiles and become pixels here.
        group->positionOffset_ =
            CGPointMake(float(intValue(a, "x")) * tileSize_.width, float(intValue(a, "y")) * tileSize_.height);
        objectGroups_.push_back(group);
        parentElement_ = TMXPropertyObjectGroup;
    } else if (name == "image") {
        if (!tilesets_.empty()) {
            const std::string dir = pf::path::deletingLastPathComponent(filename_);
            tilesets_.back()->sourceImage_ = pf::path::appendingPathComponent(dir, stringValue(a, "source"));
        }
    } else if (name == "data") {
        // Reset for each data element, so that a gzip or zlib flag from an earlier layer does not
        // reach this one; endElement reads the flags to choose how to unpack.
        layerAttribs_ = TMXLayerAttribNone;
        if (stringValue(a, "encoding") == "base64") {
            layerAttribs_ |= TMXLayerAttribBase64;
            storingCharacters_ = true;
            const std::string compression = stringValue(a, "compression");
            if (compression == "gzip")
                layerAttribs_ |= TMXLayerAttribGzip;
            else if (compression == "zlib")
                layerAttribs_ |= TMXLayerAttribZlib;
        } else {
            ccLog("TMX: only base64 layer data is read");
        }
    } else if (name == "object") {
        if (!objectGroups_.empty()) {
            CCTMXObjectGroup* group = objectGroups_.back();
            CCTMXObject object;
            for (const char* key : {"name", "type"})
                if (a.count(key)) object[key] = stringValue(a, key);
            // In double, then held within int's range: map sizes, offsets and
            // coordinates may each be as large as an int.
            const double x = double(intValue(a, "x")) + group->positionOffset_.x;
            // Flips y from the map's top edge to its bottom edge and from the object's top to its
            // bottom. In a map 10 tiles of 32 high, an object at y 64 with height 32 and no group
            // offset gets 320 - 64 - 32 = 224.
            const double y = double(mapSize_.height) * tileSize_.height -
                             (double(intValue(a, "y")) + group->positionOffset_.y) - intValue(a, "height");
            object["x"] = std::to_string(clampedInt(x));
            object["y"] = std::to_string(clampedInt(y));
            object["width"] = stringValue(a, "width");
            object["height"] = stringValue(a, "height");
            group->objects_.push_back(std::move(object));
        }
        parentElement_ = TMXPropertyObject;
    } else if (name == "property") {
        const std::string key = stringValue(a, "name"), value = stringValue(a, "value");
        switch (parentElement_) {
            case TMXPropertyMap: properties_[key] = value; break;
            case TMXPropertyLayer:
                if (!layers_.empty()) layers_.back()->properties_[key] = value;
                break;
            case TMXPropertyObjectGroup:
                if (!objectGroups_.empty()) objectGroups_.back()->properties_[key] = value;
                break;
            case TMXPropertyObject:
                // Properties share one map with the built-in keys, so a property named "x"
                // replaces the computed position.
                if (!objectGroups_.empty() && !objectGroups_.back()->objects_.empty())
                    objectGroups_.back()->objects_.back()[key] = value;
                break;
            case TMXPropertyTile: tileProperties_[parentGID_][key] = value; break;
            default: break;
        }
    }
}

// Closing a base64 data element turns the collected text into the last layer's tiles: decode,
// inflate if flagged, check the length, then read the GIDs. A step that fails leaves the layer's
// tiles_ untouched. Other closing tags only move parentElement_.
void CCTMXMapInfo::endElement(const std::string& name) {
    if (name == "data" && (layerAttribs_ & TMXLayerAttribBase64)) {
        storingCharacters_ = false;
        if (layers_.empty()) {
            currentString_.clear();
            return;
        }
        CCTMXLayerInfo* layer = layers_.back();
        const double w = layer->layerSize_.width, h = layer->layerSize_.height;
        // A size that is not positive counts as no cells. Each side comes from an int, so the
        // product stays within 64 bits.
        const uint64_t cells = w > 0 && h > 0 ? static_cast<uint64_t>(w) * static_cast<uint64_t>(h) : 0;
        // Checked before decoding, so an oversized layer costs no memory for its tiles.
        if (cells > kCCTMXMaxLayerCells) {
            fail(kCCTMXStatusLayerTooLarge);
            currentString_.clear();
            return;
        }
        unsigned char* decoded = nullptr;
        size_t length = base64DecodeAlloc(reinterpret_cast<const unsigned char*>(currentString_.data()),
                                          currentString_.size(), &decoded);
        // Emptied on every path out of this branch, or the next layer's text would be appended to
        // this one's.
        currentString_.clear();
        if (length > 0 && (layerAttribs_ & (TMXLayerAttribGzip | TMXLayerAttribZlib))) {
            unsigned char* inflated = nullptr;
            // Each cell takes 4 bytes, which gives the expected inflated size; the minimum of 4
            // keeps the hint above zero.
            const auto hint = static_cast<uint32_t>(std::max<uint64_t>(cells * 4, 4));
            length = ccInflateBufferHint(decoded, static_cast<uint32_t>(std::min<size_t>(length, UINT32_MAX)),
                                         &inflated, hint);
            // The packed bytes are done with; from here decoded owns the inflated buffer, so each
            // path below frees just one.
            std::free(decoded);
            decoded = inflated;
        }
        if (length == 0 || !decoded) {
            std::free(decoded);
            // A layer without cells may have empty data; that is no failure.
            if (cells > 0) fail(kCCTMXStatusLayerDataUnreadable);
            return;
        }
        // Too few bytes would make the loop read past the buffer. Extra bytes are accepted and
        // ignored.
        if (length < cells * 4) {
            std::free(decoded);
            fail(kCCTMXStatusLayerDataShort);
            return;
        }
        layer->tiles_.resize(cells);
        for (uint64_t i = 0; i < cells; ++i) {
            const unsigned char* p = decoded + i * 4;
            // GIDs are stored lowest byte first; building them by shifts gives the same value on
            // any machine. The bytes 2, 1, 0, 0 make 2 + 256 = 258.
            layer->tiles_[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }
        std::free(decoded);
    } else if (name == "map" || name == "layer" || name == "objectgroup" || name == "object") {
        // Properties that follow a closed element belong to nothing.
        parentElement_ = TMXPropertyNone;
    } else if (name == "tile") {
        // Back to the element around the tileset (the map's properties may follow it).
        parentElement_ = parentBeforeTile_;
    }
}

// libxml may deliver one text in several pieces, so they are appended until endElement decodes the
// whole. The flag keeps out text outside base64 data, such as the whitespace between elements.
void CCTMXMapInfo::characters(const char* text, int length) {
    if (storingCharacters_ && length > 0) currentString_.append(text, static_cast<size_t>(length));
}
