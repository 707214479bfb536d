/*
 * Builds a tree of nodes from a property list of nested dictionaries. The loaders check the file's
 * version, then ccObjectFromDictionary makes a node from its "class" entry, applies its
 * properties, recurses into "children" and stores the node in a field of the root or the owner. A
 * non-null extraProps changes the mode of the whole load: properties are recorded there by tag,
 * while custom classes, selectors and fields are left alone. The switches and registries are
 * file-wide state read during a load, so they must be set and filled beforehand.
 */
#include "framework/CCBReader.h"

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/labels/CCLabelBMFont.h"
#include "engine/core/menus/CCMenu.h"
#include "engine/core/menus/CCMenuItem.h"
#include "engine/core/nodes/CCLayer.h"
#include "engine/core/nodes/CCNode.h"
#include "engine/core/nodes/CCScene.h"
#include "engine/core/particles/CCParticleSystemPoint.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/sprites/CCSpriteFrameCache.h"
#include "engine/core/textures/CCTextureCache.h"
#include "framework/V15Util.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace {

// Halves positions in setPropsForNode; sizes and anchor points are not touched.
bool gHalfPosition = false;
// Doubles the scale of the nodes for which isSizedByContent holds.
bool gDoubleSize = false;
// Decides in makeSprite and for particle textures whether files are loaded on the spot. When it is
// off, frame lists named by the file are not read either.
bool gAutoLoad = false;
// Multiplies the scale of nodes sized by content when above 1; 0 and 1 leave it alone.
int gLoadScale = 0;

constexpr const char* kMissingTexture = "missing-texture.png";
constexpr const char* kMissingFont = "missing-font.fnt";
// What each particle system is initialised with, before setPropsForParticleSystem applies the
// file's own totalParticles.
constexpr uint32_t kParticleCapacity = 2048;

// --- Registries. Entries are never removed, so their names stay put for the
// selectors that point at them.

struct SelectorEntry {
    std::string name;
    // Tells whether an object has the class that fn belongs to. It must be asked before fn is
    // used, since calling a member pointer on an object of another class is undefined.
    bool (*matches)(pf::Object*);
    void (pf::Object::*fn)(pf::Object*);
};
// A field that can be filled by name. matches tells whether an object has the field's class; a
// false result from assign is taken by assignMember to mean that the node does not fit the field.
struct MemberEntry {
    std::string name;
    bool (*matches)(pf::Object*);
    std::function<bool(pf::Object*, CCNode*)> assign;
};

// A deque, because push_back leaves existing elements in place; a growing vector would move the
// strings that selectors point at. Being a function-local static, it is built on first use, so
// registrations made during static initialisation of other files work too.
std::deque<SelectorEntry>& selectors() {
    static std::deque<SelectorEntry> entries;
    return entries;
}
std::deque<MemberEntry>& members() {
    static std::deque<MemberEntry> entries;
    return entries;
}
// A factory returns an object that the caller owns: makeNodeOfClass either autoreleases or
// releases it.
std::map<std::string, std::function<pf::Object*()>>& customClasses() {
    static std::map<std::string, std::function<pf::Object*()>> classes;
    return classes;
}

// --- Reading values.

pf::Object* valueFor(pf::Dictionary* dict, const std::string& key) { return dict ? dict->objectForKey(key) : nullptr; }

void logWrongType(const std::string& key, const char* expected) {
    pf::logf("WARNING! Property %s should be %s; using the default", key.c_str(), expected);
}

// A number or a numeric string; nullopt-like `ok` false for anything else.
double numberOf(pf::Object* o, bool& ok) {
    ok = true;
    if (auto* n = pf::cast<pf::Number>(o)) return n->doubleValue();
    // A string passes whatever its text is; the parsing is left to doubleValue.
    if (auto* s = pf::cast<pf::String>(o)) return s->doubleValue();
    ok = false;
    return 0;
}

// The first `count` entries of an array of numbers, or empty (logged) when the
// value is no such array. A missing value gives empty silently.
std::vector<double> numbersOf(pf::Dictionary* dict, const std::string& key, size_t count, const char* expected) {
    pf::Object* o = valueFor(dict, key);
    if (!o) return {};
    auto* array = pf::cast<pf::Array>(o);
    std::vector<double> out;
    // Longer arrays pass and their extra entries are ignored: [1, 2, 3] read with a count of 2
    // gives 1 and 2.
    if (array && array->count() >= count) {
        for (size_t i = 0; i < count; ++i) {
            bool ok = false;
            out.push_back(numberOf(array->objectAtIndex(i), ok));
            if (!ok) {
                // One bad entry discards the whole value, so callers need to test only for empty
                // and may then index up to count.
                out.clear();
                break;
            }
        }
    }
    if (out.empty()) logWrongType(key, expected);
    return out;
}

// A missing value and one of the wrong type both give an empty string, but the wrong type is also
// logged.
std::string stringValFromDict(pf::Dictionary* dict, const std::string& key) {
    pf::Object* o = valueFor(dict, key);
    if (!o) return {};
    if (auto* s = pf::cast<pf::String>(o)) return s->str();
    logWrongType(key, "a string");
    return {};
}

// The integer part of a number, as the size and speed properties of particles are read.
float truncatedValFromDict(pf::Dictionary* dict, const std::string& key) {
    // Going through the integer reader drops the fraction, so 7.9 becomes 7.
    return static_cast<float>(CCBReader::intValFromDict(dict, key));
}

// Nodes whose size follows from their picture or text. setPropsForNode does not apply the file's
// contentSize to them and applies the double-size and load-scale switches instead.
bool isSizedByContent(CCNode* node) {
    return dynamic_cast<CCSprite*>(node) || dynamic_cast<CCMenuItemImage*>(node) || dynamic_cast<CCLabelBMFont*>(node);
}

// --- Making nodes.

// The fallback of a picture that could not be made; an empty sprite when even
// that image is missing, so the tree keeps its shape.
CCSprite* missingTextureSprite() {
    if (CCSprite* s = CCSprite::spriteWithFile(kMissingTexture)) return s;
    return pf::autoreleased<CCSprite>();
}

// A sprite for the file or frame `name` as the reader's auto-load switch says.
CCSprite* makeSprite(const std::string& name, const std::string& framesFile, const std::string& assetsDir) {
    CCSprite* sprite = nullptr;
    const bool fromFrameList = gAutoLoad && !framesFile.empty();
    // The frames have to be in the cache before the lookup by frame name below.
    if (fromFrameList) CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile(assetsDir + framesFile);
    if (name.empty()) {
        // Nothing to look up.
    } else if (fromFrameList) {
        // Frame names are looked up without assetsDir; the two file branches below prepend it.
        sprite = CCSprite::spriteWithSpriteFrameName(name);
    } else if (gAutoLoad) {
        sprite = CCSprite::spriteWithFile(assetsDir + name);
    } else {
        sprite = V15Util::getLoadedSprite(assetsDir + name);
    }
    // Covers an empty name as well as a failed lookup, which is why the callers use the result
    // without a null check.
    return sprite ? sprite : missingTextureSprite();
}

// Makes a layer-like node of `className`, or of the custom class when it names
// a registered subclass of it.
template <class Base, class MakePlain>
Base* makeNodeOfClass(pf::Dictionary* props, pf::Dictionary* extraProps, const char* className, MakePlain makePlain) {
    // When recording, the plain class stands in for the custom one, whose name setPropsForNode
    // stores in extraProps.
    if (!extraProps) {
        const std::string custom = stringValFromDict(props, "customClass");
        if (pf::Object* made = CCBReader::createCustomClassWithName(custom)) {
            // A name may be registered for a class that does not derive from Base, and only this
            // cast tells.
            if (auto* node = dynamic_cast<Base*>(made)) {
                // Gives up the reference received from the factory, so the caller gets a node it
                // does not have to release, as with makePlain.
                node->autorelease();
                return node;
            }
            pf::logf("WARNING! %s is not subclass of %s", custom.c_str(), className);
            // The unsuitable object is dropped and a plain node takes its place, so the children
            // still have a parent.
            made->release();
        }
    }
    return makePlain();
}

ccColor4B clear4B() { return ccc4(0, 0, 0, 0); }

void recordExtra(pf::Dictionary* extraProps, int tag, pf::Dictionary* props, const char* key) {
    // A property missing from the file is not recorded, so its absence can still be told from a
    // default value.
    if (pf::Object* v = valueFor(props, key)) CCBReader::setExtraProp(v, key, tag, extraProps);
}

}  // namespace

// ---------------------------------------------------------------- switches

void CCBReader::setHalfPosition(bool on) { gHalfPosition = on; }
bool CCBReader::isUseHalfPosition() { return gHalfPosition; }
void CCBReader::setDoubleSize(bool on) { gDoubleSize = on; }
bool CCBReader::isUseDoubleSize() { return gDoubleSize; }
void CCBReader::setUseAutoLoad(bool on) { gAutoLoad = on; }
bool CCBReader::isUseAutoLoad() { return gAutoLoad; }
void CCBReader::setLoadScale(int scale) { gLoadScale = scale; }
int CCBReader::getLoadScale() { return gLoadScale; }

// ---------------------------------------------------------------- value readers

int CCBReader::intValFromDict(pf::Dictionary* dict, const std::string& key) {
    // A missing key gives 0 silently, while a value of the wrong type gives 0 and a log line. The
    // float and boolean readers below follow the same rule.
    pf::Object* o = valueFor(dict, key);
    if (!o) return 0;
    if (auto* n = pf::cast<pf::Number>(o)) return n->intValue();
    if (auto* s = pf::cast<pf::String>(o)) return s->intValue();
    logWrongType(key, "a number");
    return 0;
}

float CCBReader::floatValFromDict(pf::Dictionary* dict, const std::string& key) {
    pf::Object* o = valueFor(dict, key);
    if (!o) return 0;
    bool ok = false;
    const double v = numberOf(o, ok);
    if (!ok) logWrongType(key, "a number");
    return static_cast<float>(v);
}

bool CCBReader::boolValFromDict(pf::Dictionary* dict, const std::string& key) {
    pf::Object* o = valueFor(dict, key);
    if (!o) return false;
    if (auto* n = pf::cast<pf::Number>(o)) return n->boolValue();
    if (auto* s = pf::cast<pf::String>(o)) return s->boolValue();
    logWrongType(key, "a boolean");
    return false;
}

CGPoint CCBReader::pointValFromDict(pf::Dictionary* dict, const std::string& key) {
    const auto v = numbersOf(dict, key, 2, "a point [x, y]");
    // Empty stands for both a missing and a malformed value, and numbersOf has already logged the
    // malformed one.
    if (v.empty()) return CGPointZero;
    return CGPointMake(static_cast<float>(v[0]), static_cast<float>(v[1]));
}

CGSize CCBReader::sizeValFromDict(pf::Dictionary* dict, const std::string& key) {
    const auto v = numbersOf(dict, key, 2, "a size [width, height]");
    if (v.empty()) return CGSizeZero;
    return CGSizeMake(static_cast<float>(v[0]), static_cast<float>(v[1]));
}

ccColor3B CCBReader::color3ValFromDict(pf::Dictionary* dict, const std::string& key) {
    const auto v = numbersOf(dict, key, 3, "a colour [r, g, b]");
    if (v.empty()) return ccc3(0, 0, 0);
    // Each component keeps its low 8 bits, as an integer cast does.
    auto byte = [](double d) { return static_cast<uint8_t>(static_cast<int>(d)); };
    // A component of 300 becomes 44 (300 - 256), and -1 becomes 255.
    return ccc3(byte(v[0]), byte(v[1]), byte(v[2]));
}

ccColor4F CCBReader::color4fValFromDict(pf::Dictionary* dict, const std::string& key) {
    const auto v = numbersOf(dict, key, 4, "a colour [r, g, b, a]");
    ccColor4F c;
    // A missing or malformed value returns the colour just as ccColor4F constructs it.
    if (v.empty()) return c;
    c.r = static_cast<float>(v[0]);
    c.g = static_cast<float>(v[1]);
    c.b = static_cast<float>(v[2]);
    c.a = static_cast<float>(v[3]);
    return c;
}

ccBlendFunc CCBReader::blendFuncValFromDict(pf::Dictionary* dict, const std::string& key) {
    const auto v = numbersOf(dict, key, 2, "a blend function [source, destination]");
    ccBlendFunc b;
    // With no usable value both factors are 0, which is GL_ZERO in OpenGL; no usual blend mode is
    // filled in.
    b.src = v.empty() ? 0 : static_cast<GLenum>(static_cast<int>(v[0]));
    b.dst = v.empty() ? 0 : static_cast<GLenum>(static_cast<int>(v[1]));
    return b;
}

// ---------------------------------------------------------------- property setters

void CCBReader::setPropsForNode(CCNode* node, pf::Dictionary* props, pf::Dictionary* extraProps) {
    CGPoint position = pointValFromDict(props, "position");
    // A stored position of (100, 40) becomes (50, 20).
    if (gHalfPosition) position = CGPointMake(position.x / 2, position.y / 2);
    node->setPosition(position);
    const bool sizedByContent = isSizedByContent(node);
    if (!sizedByContent) node->setContentSize(sizeValFromDict(props, "contentSize"));
    node->setScaleX(floatValFromDict(props, "scaleX"));
    node->setScaleY(floatValFromDict(props, "scaleY"));
    node->setAnchorPoint(pointValFromDict(props, "anchorPoint"));
    node->setRotation(floatValFromDict(props, "rotation"));
    node->setIsRelativeAnchorPoint(boolValFromDict(props, "isRelativeAnchorPoint"));
    node->setVisible(boolValFromDict(props, "visible"));
    // Runs after the file's scale is set, since it multiplies that value. The two switches
    // combine: a scale of 0.5 with double size and a load scale of 3 ends at 0.5 * 2 * 3 = 3.
    if (sizedByContent) {
        if (gDoubleSize) {
            node->setScaleX(node->scaleX() * 2);
            node->setScaleY(node->scaleY() * 2);
        }
        if (gLoadScale > 1) {
            node->setScaleX(node->scaleX() * static_cast<float>(gLoadScale));
            node->setScaleY(node->scaleY() * static_cast<float>(gLoadScale));
        }
    }

    if (!extraProps) {
        node->setTag(intValFromDict(props, "tag"));
        return;
    }
    int tag = intValFromDict(props, "tag");
    // A tag of -1 asks for a new number. Nodes get an entry in extraProps just below, so the count
    // grows as the tree is read: with three entries present, the next such node gets tag 4.
    if (tag == -1) tag = static_cast<int>(extraProps->count()) + 1;
    // The other setters use node->tag() as the key of their records, so this method has to run
    // before them.
    node->setTag(tag);
    setExtraProp(pf::Number::numberWithInt(tag), "tag", tag, extraProps);
    for (const char* key : {"customClass", "memberVarAssignmentType", "memberVarAssignmentName", "lockedScaleRatio"})
        recordExtra(extraProps, tag, props, key);
    // Unlike the keys above, this one is recorded even when the file lacks it, as true.
    pf::Object* expanded = valueFor(props, "isExpanded");
    setExtraProp(expanded ? expanded : pf::Number::numberWithBool(true), "isExpanded", tag, extraProps);
}

void CCBReader::setPropsForLayer(CCLayer* node, pf::Dictionary* props, pf::Dictionary* extraProps) {
    if (extraProps) {
        // When recording, the input switches are stored and the layer itself is left unchanged.
        // The mouse and keyboard entries have no counterpart in the normal path below.
        for (const char* key : {"touchEnabled", "accelerometerEnabled", "mouseEnabled", "keyboardEnabled"})
            recordExtra(extraProps, node->tag(), props, key);
        return;
    }
    node->setIsTouchEnabled(boolValFromDict(props, "touchEnabled"));
    node->setIsAccelerometerEnabled(boolValFromDict(props, "accelerometerEnabled"));
}

void CCBReader::setPropsForLayerColor(CCLayerColor* node, pf::Dictionary* props, pf::Dictionary*) {
    node->setColor(color3ValFromDict(props, "color"));
    // Keeps the low 8 bits: 255 stays 255, while 256 becomes 0.
    node->setOpacity(static_cast<GLubyte>(intValFromDict(props, "opacity") & 0xff));
    node->setBlendFunc(blendFuncValFromDict(props, "blendFunc"));
}

// The start colour and opacity come from the same "color" and "opacity" keys that
// setPropsForLayerColor reads. The blend function is not read here, so a gradient depends on that
// setter having been called as well.
void CCBReader::setPropsForLayerGradient(CCLayerGradient* node, pf::Dictionary* props, pf::Dictionary*) {
    node->setStartColor(color3ValFromDict(props, "color"));
    node->setStartOpacity(static_cast<GLubyte>(intValFromDict(props, "opacity") & 0xff));
    node->setEndColor(color3ValFromDict(props, "endColor"));
    node->setEndOpacity(static_cast<GLubyte>(intValFromDict(props, "endOpacity") & 0xff));
    node->setVector(pointValFromDict(props, "vector"));
}

void CCBReader::setPropsForSprite(CCSprite* node, pf::Dictionary* props, pf::Dictionary* extraProps) {
    node->setOpacity(static_cast<uint8_t>(intValFromDict(props, "opacity") & 0xff));
    node->setColor(color3ValFromDict(props, "color"));
    node->setFlipX(boolValFromDict(props, "flipX"));
    node->setFlipY(boolValFromDict(props, "flipY"));
    node->setBlendFunc(blendFuncValFromDict(props, "blendFunc"));
    if (extraProps) {
        recordExtra(extraProps, node->tag(), props, "spriteFile");
        // Stored under another name than in the file: whoever reads extraProps has to look for
        // "spriteSheetFile". Menu items do the same.
        if (pf::Object* frames = valueFor(props, "spriteFramesFile"))
            setExtraProp(frames, "spriteSheetFile", node->tag(), extraProps);
    }
}

// Reads nothing: for a menu, ccObjectFromDictionary also calls the node and layer setters, which
// apply the shared properties.
void CCBReader::setPropsForMenu(CCMenu*, pf::Dictionary*, pf::Dictionary*) {}

void CCBReader::setPropsForMenuItem(CCMenuItem* node, pf::Dictionary* props, pf::Dictionary* extraProps) {
    node->setIsEnabled(boolValFromDict(props, "isEnabled"));
    if (extraProps) {
        // Recorded as they stand in the file. In a normal load ccObjectFromDictionary has already
        // resolved both and passed them to the item's initialiser.
        recordExtra(extraProps, node->tag(), props, "selector");
        recordExtra(extraProps, node->tag(), props, "target");
        if (pf::Object* frames = valueFor(props, "spriteFramesFile"))
            setExtraProp(frames, "spriteSheetFile", node->tag(), extraProps);
    }
}

void CCBReader::setPropsForMenuItemImage(CCMenuItemImage* node, pf::Dictionary* props, pf::Dictionary* extraProps) {
    // The pictures were given to the item when it was initialised, so a normal load has nothing
    // left to set.
    if (!extraProps) return;
    for (const char* key : {"spriteFileNormal", "spriteFileSelected", "spriteFileDisabled"})
        recordExtra(extraProps, node->tag(), props, key);
}

void CCBReader::setPropsForLabelBMFont(CCLabelBMFont* node, pf::Dictionary* props, pf::Dictionary* extraProps) {
    node->setOpacity(static_cast<uint8_t>(intValFromDict(props, "opacity") & 0xff));
    node->setColor(color3ValFromDict(props, "color"));
    if (extraProps) recordExtra(extraProps, node->tag(), props, "fontFile");
}

void CCBReader::setPropsForParticleSystem(CCParticleSystem* node, pf::Dictionary* props, pf::Dictionary* extraProps) {
    // Also selects which group of properties is read further down; a value that is neither gravity
    // nor radius reads neither group.
    const int mode = intValFromDict(props, "emitterMode");
    node->setEmitterMode(mode);
    node->setEmissionRate(floatValFromDict(props, "emissionRate"));
    node->setDuration(floatValFromDict(props, "duration"));
    node->setPosVar(pointValFromDict(props, "posVar"));
    const int total = intValFromDict(props, "totalParticles");
    // Without this check a negative total would wrap when made unsigned: -1 would ask for
    // 4294967295 particles.
    node->setTotalParticles(total < 0 ? 0u : static_cast<uint32_t>(total));
    node->setLife(floatValFromDict(props, "life"));
    node->setLifeVar(floatValFromDict(props, "lifeVar"));
    // Sizes lose their fraction here (12.8 is set as 12), whereas rates, durations and lives above
    // keep theirs.
    node->setStartSize(truncatedValFromDict(props, "startSize"));
    node->setStartSizeVar(truncatedValFromDict(props, "startSizeVar"));
    node->setEndSize(truncatedValFromDict(props, "endSize"));
    node->setEndSizeVar(truncatedValFromDict(props, "endSizeVar"));
    node->setStartColor(color4fValFromDict(props, "startColor"));
    node->setStartColorVar(color4fValFromDict(props, "startColorVar"));
    node->setEndColor(color4fValFromDict(props, "endColor"));
    node->setEndColorVar(color4fValFromDict(props, "endColorVar"));
    node->setBlendFunc(blendFuncValFromDict(props, "blendFunc"));
    if (mode == kCCParticleModeGravity) {
        node->setGravity(pointValFromDict(props, "gravity"));
        node->setAngle(truncatedValFromDict(props, "angle"));
        node->setAngleVar(truncatedValFromDict(props, "angleVar"));
        node->setSpeed(truncatedValFromDict(props, "speed"));
        node->setSpeedVar(truncatedValFromDict(props, "speedVar"));
        node->setTangentialAccel(truncatedValFromDict(props, "tangentialAccel"));
        node->setTangentialAccelVar(truncatedValFromDict(props, "tangentialAccelVar"));
        node->setRadialAccel(truncatedValFromDict(props, "radialAccel"));
        node->setRadialAccelVar(truncatedValFromDict(props, "radialAccelVar"));
    } else if (mode == kCCParticleModeRadius) {
        node->setStartRadius(truncatedValFromDict(props, "startRadius"));
        node->setStartRadiusVar(truncatedValFromDict(props, "startRadiusVar"));
        node->setEndRadius(truncatedValFromDict(props, "endRadius"));
        node->setEndRadiusVar(truncatedValFromDict(props, "endRadiusVar"));
        node->setRotatePerSecond(truncatedValFromDict(props, "rotatePerSecond"));
        node->setRotatePerSecondVar(truncatedValFromDict(props, "rotatePerSecondVar"));
    }
    if (extraProps) recordExtra(extraProps, node->tag(), props, "spriteFile");
}

// ---------------------------------------------------------------- helpers

pf::Object* CCBReader::createCustomClassWithName(const std::string& name) {
    // Most callers pass whatever "customClass" holds, so an empty name is no error and is not
    // logged; an unknown name is.
    if (name.empty()) return nullptr;
    auto it = customClasses().find(name);
    if (it == customClasses().end()) {
        pf::logf("WARNING! Class of type %s couldn't be found", name.c_str());
        return nullptr;
    }
    return it->second();
}

// extraProps maps a tag to a dictionary of that node's properties. Nodes with the same tag share
// one entry, and a later value replaces an earlier one under the same key.
void CCBReader::setExtraProp(pf::Object* value, const std::string& key, int tag, pf::Dictionary* dict) {
    // Doing nothing on null lets callers pass on a property without checking that it exists.
    if (!dict || !value) return;
    pf::Number* tagKey = pf::Number::numberWithInt(tag);
    auto* props = pf::cast<pf::Dictionary>(dict->objectForKey(tagKey));
    if (!props) {
        props = pf::Dictionary::create();
        dict->setObject(props, tagKey);
    }
    props->setObject(value, key);
}

void CCBReader::registerCustomClass(const std::string& name, std::function<pf::Object*()> factory) {
    // Registering a name again replaces its factory. Selectors and fields differ: their entries
    // pile up and are searched in order of registration.
    customClasses()[name] = std::move(factory);
}

void CCBReader::addSelector(const std::string& name, bool (*matches)(pf::Object*),
                            void (pf::Object::*fn)(pf::Object*)) {
    selectors().push_back({name, matches, fn});
}

void CCBReader::addMember(const std::string& name, bool (*matches)(pf::Object*),
                          std::function<bool(pf::Object*, CCNode*)> assign) {
    members().push_back({name, matches, std::move(assign)});
}

pf::SEL_CallFuncO CCBReader::selectorForTarget(pf::Object* target, const std::string& name) {
    // A name may be registered for several classes, so the class has to match too. The first fit
    // wins: if a base and a derived class both register a name, the order of registration decides.
    // The result points at the entry's own string.
    if (target)
        for (const SelectorEntry& e : selectors())
            if (e.name == name && e.matches(target)) return pf::SEL_CallFuncO{e.fn, e.name.c_str()};
    return {};
}

// Tries the matching entries in order until one accepts the node. A refusal does not end the
// search, since another class of the same receiver may have a field of that name that fits.
CCBReader::Assignment CCBReader::assignMember(pf::Object* receiver, const std::string& name, CCNode* node) {
    bool found = false;
    if (receiver)
        for (const MemberEntry& e : members()) {
            if (e.name != name || !e.matches(receiver)) continue;
            found = true;
            if (e.assign(receiver, node)) return Assignment::Done;
        }
    // found separates the two failures: an entry matched but refused the node, or no entry
    // matched. A null receiver counts as having no field.
    return found ? Assignment::WrongType : Assignment::NoField;
}

// ---------------------------------------------------------------- loading

CCNode* CCBReader::nodeGraphFromFile(const std::string& file, pf::Object* owner) {
    // A file that cannot be read as a dictionary arrives as null and is reported by
    // nodeGraphFromDictionary.
    auto* dict = pf::cast<pf::Dictionary>(pf::propertyListFromFile(V15Util::getFullPath(file)));
    return nodeGraphFromDictionary(dict, owner);
}

CCScene* CCBReader::sceneWithNodeGraphFromFile(const std::string& file, pf::Object* owner) {
    CCNode* node = nodeGraphFromFile(file, owner);
    CCScene* scene = CCScene::node();
    // A failed load still returns a scene, with nothing in it.
    if (node) scene->addChild(node);
    return scene;
}

CCNode* CCBReader::nodeGraphFromDictionary(pf::Dictionary* dict, pf::Object* owner) {
    // The null extraProps selects the normal mode, in which custom classes, selectors and fields
    // are connected.
    return nodeGraphFromDictionary(dict, nullptr, "", owner);
}

CCNode* CCBReader::nodeGraphFromDictionary(pf::Dictionary* dict, pf::Dictionary* extraProps,
                                           const std::string& assetsDir, pf::Object* owner) {
    if (!dict) {
        pf::logLine("WARNING! Trying to load invalid file type");
        return nullptr;
    }
    auto* fileType = pf::cast<pf::String>(dict->objectForKey("fileType"));
    // A wrong file type is logged but does not stop the load.
    if (!fileType || !fileType->isEqualToString("NodeBuilder"))
        pf::logLine("WARNING! Trying to load invalid file type");
    // A newer version does stop it. A missing version reads as 0 and passes.
    if (intValFromDict(dict, "fileVersion") >= 2) {
        pf::logLine(
            "WARNING! Trying to load file made with a newer version of NodeBuilder, please update the CCBReader "
            "class");
        return nullptr;
    }
    // The null root marks the top node. A missing "nodeGraph" gives a null dictionary, which ends
    // as an unknown type below.
    return ccObjectFromDictionary(pf::cast<pf::Dictionary>(dict->objectForKey("nodeGraph")), extraProps, assetsDir,
                                  owner, nullptr);
}

// Builds one node and, through recursion, everything under it. root is null for the top node
// alone, which then serves as root for all its descendants. A null dict is tolerated: the value
// readers treat it as having no entries, so the class name is empty and the result is null.
CCNode* CCBReader::ccObjectFromDictionary(pf::Dictionary* dict, pf::Dictionary* extraProps,
                                          const std::string& assetsDir, pf::Object* owner, CCNode* root) {
    const std::string className = stringValFromDict(dict, "class");
    pf::Dictionary* props = nullptr;
    if (pf::Object* p = valueFor(dict, "properties")) {
        props = pf::cast<pf::Dictionary>(p);
        // props stays null here, and the readers then give their defaults for each property.
        if (!props) logWrongType("properties", "a dictionary");
    }

    CCNode* node = nullptr;
    if (className == "CCParticleSystem") {
        auto* system = CCParticleSystem::create<CCParticleSystemPoint>(
            [](CCParticleSystemPoint* s) { return s->initWithTotalParticles(kParticleCapacity); });
        if (system) {
            const std::string file = stringValFromDict(props, "spriteFile");
            if (!file.empty()) {
                // With auto-load off, only the texture cache is asked. A texture it does not hold
                // is simply not set, and the system is still built.
                CCTexture2D* texture = gAutoLoad
                                           ? V15Util::loadImageFile(assetsDir + file)
                                           : CCTextureCache::sharedTextureCache()->textureForKey(assetsDir + file);
                if (texture) system->setTexture(texture);
            }
            setPropsForNode(system, props, extraProps);
            setPropsForParticleSystem(system, props, extraProps);
            // Grouped particles are tied to the emitter and move along with it.
            system->setPositionType(kCCPositionTypeGrouped);
        }
        node = system;
    } else if (className == "CCMenuItemImage") {
        const std::string framesFile = stringValFromDict(props, "spriteFramesFile");
        // A state without a file gets the fallback picture, so the initialiser below receives
        // three sprites.
        CCSprite* normal = makeSprite(stringValFromDict(props, "spriteFileNormal"), framesFile, assetsDir);
        CCSprite* selected = makeSprite(stringValFromDict(props, "spriteFileSelected"), framesFile, assetsDir);
        CCSprite* disabled = makeSprite(stringValFromDict(props, "spriteFileDisabled"), framesFile, assetsDir);

        pf::Object* target = nullptr;
        pf::SEL_CallFuncO selector;
        if (!extraProps) {
            const int targetType = intValFromDict(props, "target");
            // 1 means the file's root and 2 the owner; other values mean no target. While the top
            // node itself is being built root is still null, so an item at the top cannot use 1.
            target = targetType == 1 ? static_cast<pf::Object*>(root) : targetType == 2 ? owner : nullptr;
            const std::string selectorName = stringValFromDict(props, "selector");
            if (!selectorName.empty() && target) {
                selector = selectorForTarget(target, selectorName);
                if (!selector) {
                    pf::logf("WARNING! CCMenuItemImage target doesn't respond to selector %s", selectorName.c_str());
                    // The item gets a target and a selector together or neither, so an unresolved
                    // name leaves it without a target.
                    target = nullptr;
                }
            } else {
                target = nullptr;
            }
        }
        // new gives us a reference: success passes it to the autorelease pool, failure releases it
        // and leaves node null.
        auto* item = new CCMenuItemImage();
        if (item->initFromNormalSprite(normal, selected, disabled, target, selector)) {
            item->autorelease();
            setPropsForNode(item, props, extraProps);
            setPropsForMenuItem(item, props, extraProps);
            setPropsForMenuItemImage(item, props, extraProps);
            node = item;
        } else {
            item->release();
        }
    } else if (className == "CCMenu") {
        CCMenu* menu = CCMenu::menuWithItems({});
        if (menu) {
            setPropsForNode(menu, props, extraProps);
            // A menu is a layer too, so it takes the touch settings.
            setPropsForLayer(menu, props, extraProps);
            setPropsForMenu(menu, props, extraProps);
        }
        node = menu;
    } else if (className == "CCLabelBMFont") {
        const std::string text = stringValFromDict(props, "string");
        CCLabelBMFont* label = CCLabelBMFont::labelWithString(text, assetsDir + stringValFromDict(props, "fontFile"));
        // The fallback font keeps the text on screen. If that fails as well, node stays null and
        // the parent logs the missing child.
        if (!label) label = CCLabelBMFont::labelWithString(text, kMissingFont);
        if (label) {
            setPropsForNode(label, props, extraProps);
            setPropsForLabelBMFont(label, props, extraProps);
        }
        node = label;
    } else if (className == "CCSprite") {
        CCSprite* sprite =
            makeSprite(stringValFromDict(props, "spriteFile"), stringValFromDict(props, "spriteFramesFile"), assetsDir);
        setPropsForNode(sprite, props, extraProps);
        setPropsForSprite(sprite, props, extraProps);
        node = sprite;
    } else if (className == "CCLayerGradient") {
        // A custom class is accepted here only if it derives from CCLayerGradient. The clear
        // colours are placeholders until the setters below run.
        auto* layer = makeNodeOfClass<CCLayerGradient>(props, extraProps, "CCLayerGradient", [] {
            return pf::autoreleased<CCLayerGradient>(clear4B(), clear4B());
        });
        setPropsForNode(layer, props, extraProps);
        setPropsForLayer(layer, props, extraProps);
        setPropsForLayerColor(layer, props, extraProps);
        setPropsForLayerGradient(layer, props, extraProps);
        node = layer;
    } else if (className == "CCLayerColor") {
        auto* layer = makeNodeOfClass<CCLayerColor>(props, extraProps, "CCLayerColor",
                                                    [] { return pf::autoreleased<CCLayerColor>(clear4B()); });
        setPropsForNode(layer, props, extraProps);
        setPropsForLayer(layer, props, extraProps);
        setPropsForLayerColor(layer, props, extraProps);
        node = layer;
    } else if (className == "CCLayer") {
        auto* layer = makeNodeOfClass<CCLayer>(props, extraProps, "CCLayer", [] { return CCLayer::node(); });
        setPropsForNode(layer, props, extraProps);
        setPropsForLayer(layer, props, extraProps);
        node = layer;
    } else if (className == "CCNode") {
        node = makeNodeOfClass<CCNode>(props, extraProps, "CCNode", [] { return CCNode::node(); });
        setPropsForNode(node, props, extraProps);
    } else {
        pf::logf("WARNING! Failed to load node of type: %s",
                 dict && valueFor(dict, "class") ? valueFor(dict, "class")->description().c_str() : "(null)");
        // The children of an unknown type are not visited, so the whole branch is left out. Its
        // siblings still load, because the parent only logs the null child.
        return nullptr;
    }

    // Children, with the file's root node as their document root.
    CCNode* childRoot = root ? root : node;
    if (pf::Object* c = valueFor(dict, "children")) {
        auto* children = pf::cast<pf::Array>(c);
        if (!children) logWrongType("children", "an array");
        if (children) {
            for (pf::Object* entry : *children) {
                auto* childDict = pf::cast<pf::Dictionary>(entry);
                // The child is complete when this returns: its own children are attached and its
                // didLoadFromCCB has been called, all before it gets a parent.
                CCNode* child = ccObjectFromDictionary(childDict, extraProps, assetsDir, owner, childRoot);
                // The parent reads the order from the child's properties, because addChild needs
                // it. A child without one gets 0.
                const int z = intValFromDict(pf::cast<pf::Dictionary>(valueFor(childDict, "properties")), "zOrder");
                // node can be null when its own creation failed. Its children are then still
                // built, but only logged and not attached.
                if (child && node) {
                    node->addChild(child, z);
                } else {
                    pf::logf("WARNING! Failed to add child=%s to node=%s",
                             child ? child->description().c_str() : "(null)",
                             node ? node->description().c_str() : "(null)");
                }
            }
        }
    }

    // Done after the children, so a receiver or hook that looks at the node finds its subtree in
    // place.
    if (!extraProps && node) {
        const std::string field = stringValFromDict(props, "memberVarAssignmentName");
        const int type = intValFromDict(props, "memberVarAssignmentType");
        // Type 0 means that no field is wanted, even if a name is given.
        if (!field.empty() && type != 0) {
            // 1 stores the node in the root and 2 in the owner. The top node has no root above it,
            // so type 1 there ends in the warning below.
            pf::Object* receiver = type == 2 ? owner : type == 1 ? static_cast<pf::Object*>(root) : nullptr;
            if (!receiver) {
                pf::logLine("WARNING! Failed to find assignment object");
            } else {
                switch (assignMember(receiver, field, node)) {
                    case Assignment::Done: break;
                    case Assignment::NoField:
                        pf::logf("WARNING! Couldn't find member variable %s", field.c_str());
                        break;
                    case Assignment::WrongType:
                        pf::logf("WARNING! Member variable %s can't hold a node of class %s", field.c_str(),
                                 node->className());
                        break;
                }
            }
        }
        // Called once the node's own field has been assigned, and for children before their
        // parent, so the top node's hook comes last. Nodes that do not implement CCBDidLoad are
        // passed over, and a recording load calls no hooks.
        if (auto* hook = dynamic_cast<CCBDidLoad*>(node)) hook->didLoadFromCCB();
    }
    return node;
}
