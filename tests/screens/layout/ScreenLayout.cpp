#include "tests/screens/layout/ScreenLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "engine/core/base/CCProtocols.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/labels/CCLabelAtlas.h"
#include "engine/core/labels/CCLabelBMFont.h"
#include "engine/core/labels/CCLabelTTF.h"
#include "engine/core/nodes/CCScene.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/sprites/CCSpriteFrame.h"
#include "engine/core/sprites/CCSpriteFrameCache.h"
#include "engine/core/textures/CCTextureCache.h"
#include "framework/V15EventTarget.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/GraphicsFont.h"
#include "support/font/FontManager.h"
#include "support/font/TTFStringDrawing.h"
#include "support/font/ZFont.h"
#include "tools/bundler/AtlasSpec.h"
#include "tools/bundler/TextLayout.h"

namespace kl {

namespace {

using bundler::Box;
using bundler::FrameLayout;
using bundler::PaintedShape;
using bundler::Vec2;

constexpr double kScreenW = 480, kScreenH = 320;
// Art fainter than this is fading in or out: no plate, no cover.
constexpr int kShownOpacity = 128;

// Every frame of the game's art with its words and shapes, read once.
struct ArtIndex {
    std::map<std::string, FrameLayout> frames;
    std::map<std::string, bool> images;  // frames drawn as image files of their own

    static const ArtIndex& shared() {
        static const ArtIndex index = [] {
            ArtIndex a;
            bundler::Fonts fonts;
            for (const auto& entry : std::filesystem::directory_iterator(std::string(KL_ASSETS_DIR) + "/atlases")) {
                if (entry.path().extension() != ".json") continue;
                const bundler::AtlasSpec atlas =
                    bundler::parseAtlas(entry.path().string(), entry.path().filename().string(), fonts);
                for (const bundler::FrameSpec& f : atlas.frames) {
                    a.frames[f.name] = bundler::layoutOf(f, fonts);
                    a.images[f.name] = atlas.images;
                }
            }
            return a;
        }();
        return index;
    }
};

// Which frame a texture rectangle shows, for the frames loaded now.
class FrameFinder {
public:
    FrameFinder() {
        const ArtIndex& art = ArtIndex::shared();
        CCSpriteFrameCache* cache = CCSpriteFrameCache::sharedSpriteFrameCache();
        CCTextureCache* textures = CCTextureCache::sharedTextureCache();
        for (const auto& [name, layout] : art.frames) {
            // Image files, and the character maps whose sheet is their one frame.
            for (const std::string& key : {name, pf::Bundle::main().fullPath(name)})
                if (CCTexture2D* t = key.empty() ? nullptr : textures->textureForKey(key)) wholeImages_[t] = name;
            if (art.images.at(name)) continue;
            if (CCSpriteFrame* f = cache->spriteFrameByName(name))
                inSheets_.push_back({f->texture(), f->rectInPixels(), name});
        }
    }
    // The frame's name, "" when the sprite shows something else (or a part of it).
    std::string nameOf(CCSprite* sprite) const {
        CCTexture2D* t = sprite->texture();
        if (!t) return "";
        const CGRect r = sprite->textureRectInPixels();
        for (const Entry& e : inSheets_)
            if (e.texture == t && std::fabs(e.rect.origin.x - r.origin.x) < 0.5 &&
                std::fabs(e.rect.origin.y - r.origin.y) < 0.5 && std::fabs(e.rect.size.width - r.size.width) < 0.5 &&
                std::fabs(e.rect.size.height - r.size.height) < 0.5)
                return e.name;
        auto it = wholeImages_.find(t);
        return it == wholeImages_.end() ? "" : it->second;
    }
    std::string charMapOf(CCTexture2D* t) const {
        auto it = wholeImages_.find(t);
        return it == wholeImages_.end() ? "" : it->second;
    }

private:
    struct Entry {
        CCTexture2D* texture;
        CGRect rect;
        std::string name;
    };
    std::vector<Entry> inSheets_;
    std::map<CCTexture2D*, std::string> wholeImages_;
};

// Node points -> screen points from the top left.
bundler::Affine screenTransform(CCNode* node) {
    auto at = [&](double x, double y) {
        const CGPoint p = node->convertToWorldSpace(CGPointMake(static_cast<float>(x), static_cast<float>(y)));
        return Vec2{p.x, kScreenH - p.y};
    };
    const Vec2 o = at(0, 0), x = at(1, 0), y = at(0, 1);
    return {x.x - o.x, x.y - o.y, y.x - o.x, y.y - o.y, o.x, o.y};
}

Box mapBox(const bundler::Affine& t, const Box& b) {
    const Vec2 k[4] = {t.apply({b.x0, b.y0}), t.apply({b.x1, b.y0}), t.apply({b.x1, b.y1}), t.apply({b.x0, b.y1})};
    Box out{k[0].x, k[0].y, k[0].x, k[0].y};
    for (const Vec2& p : k) out = bundler::unite(out, Box{p.x, p.y, p.x, p.y});
    return out;
}

PaintedShape mapShape(const bundler::Affine& t, const PaintedShape& s) {
    PaintedShape out = s;
    for (auto& c : out.outline)
        for (Vec2& p : c) p = t.apply(p);
    for (auto& c : out.strokes)
        for (Vec2& p : c) p = t.apply(p);
    out.halfWidth = s.halfWidth * t.scale();
    out.bounds = mapBox(t, s.bounds);
    return out;
}

std::string describe(const Box& b) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.1f, %.1f)-(%.1f, %.1f)", b.x0, b.y0, b.x1, b.y1);
    return buf;
}

// Where a label's glyphs fall in its box, in label points from the top left:
// the text drawn again as its texture was drawn.
Box labelInk(CCLabelTTF* label) {
    const float f = ccContentScaleFactor();
    const CGSize cs = label->contentSize();
    const Box whole{0, 0, cs.width, cs.height};
    ZFont* font = ZFont::fontWithUIFont(pf::Font::fontWithName(label->fontName(), label->fontSize()));
    if (!font) font = FontManager::sharedManager()->zFontWithName(label->fontName(), label->fontSize());
    const int w = static_cast<int>(std::ceil(cs.width * f)), h = static_cast<int>(std::ceil(cs.height * f));
    if (!font || w <= 0 || h <= 0) return whole;
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h);
    pf::Ref<pf::BitmapContext> context = pf::BitmapContext::contextWithData(pixels.data(), w, h, w);
    if (!context) return whole;
    context->setGrayFillColor(1.0f, 1.0f);
    context->translateCTM(0, static_cast<CGFloat>(h));
    context->scaleCTM(1, -1);
    pf::BitmapContext::pushContext(context);
    pf::Ref<pf::String> text = pf::make<pf::String>(label->string());
    ::drawInRect(text, CGRectMake(0, 0, cs.width * f, cs.height * f), font, label->lineBreakMode(), label->alignment());
    pf::BitmapContext::popContext();
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pixels[static_cast<size_t>(y) * w + x] > 48) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return whole;
    return {x0 / f, y0 / f, (x1 + 1) / f, (y1 + 1) / f};
}

std::string oneLine(std::string s) {
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

// Something drawn: a frame of the art (with its shapes, and its words if any)
// or a label node.
struct Drawn {
    CCNode* node = nullptr;    // the sprite or label (for digits: their holder)
    CCNode* screen = nullptr;  // the screen object it belongs to
    std::string frame;         // the art's frame, "" for a label
    const FrameLayout* layout = nullptr;
    bundler::Affine toScreen;
    std::vector<PaintedShape> shapes;  // on the screen; opaque ones only
    bool shown = true;                 // opaque enough to hide what lies under it
    bool peeking = false;              // mostly off the screen: a neighbour page's banner and the like
};

struct Words {
    size_t drawn;  // index of its Drawn
    std::string text;
    Box box;          // screen points, from the top left
    double size = 0;  // font size on the screen
    int plate = -1;   // the frame's own plate (index into the Drawn's layout shapes), -1 none
};

class Walk {
public:
    explicit Walk(CCNode* root) { visit(root, nullptr); }

    std::vector<Drawn> drawn;
    std::vector<Words> words;

private:
    FrameFinder finder_;

    static CCNode* screenOf(CCNode* node, CCNode* current) {
        if (dynamic_cast<V15EventTarget*>(node)) return node;
        return current ? current : node;
    }

    static bool offScreenMostly(const Box& b) {
        const Box on = bundler::intersection(b, Box{0, 0, kScreenW, kScreenH});
        return on.empty() || on.area() < 0.75 * b.area();
    }

    static Box nodeBox(CCNode* node) {
        const CGSize s = node->contentSize();
        return mapBox(screenTransform(node), Box{0, 0, s.width, s.height});
    }

    // A label on a banner that peeks in from the next page peeks in with it; a
    // sprite of no size holds digits and shows nothing of its own.
    static bool peeks(CCNode* label, const Box& own) {
        for (CCNode* n = label->parent(); n; n = n->parent())
            if (dynamic_cast<CCSprite*>(n) && n->contentSize().width > 0 && n->contentSize().height > 0)
                return offScreenMostly(nodeBox(n));
        return offScreenMostly(own);
    }

    void visit(CCNode* node, CCNode* screen) {
        if (!node || !node->visible()) return;
        screen = screenOf(node, screen);
        std::vector<CCNode*> below, above;
        if (node->children())
            for (pf::Object* o : *node->children()) {
                auto* child = static_cast<CCNode*>(o);
                (child->zOrder() < 0 ? below : above).push_back(child);
            }
        for (CCNode* c : below) visit(c, screen);
        draw(node, screen);
        // Digits drawn one label each make one number.
        CCNode* numberHolder = nullptr;
        for (CCNode* c : above) {
            if (dynamic_cast<CCLabelAtlas*>(c) && c->visible()) numberHolder = node;
            visit(c, screen);
        }
        if (numberHolder) mergeDigits(numberHolder);
    }

    void draw(CCNode* node, CCNode* screen) {
        auto* rgba = dynamic_cast<CCRGBAProtocol*>(node);
        const bool shown = !rgba || rgba->opacity() >= kShownOpacity;
        if (auto* atlas = dynamic_cast<CCLabelAtlas*>(node)) return addDigits(atlas, screen, shown);
        if (auto* ttf = dynamic_cast<CCLabelTTF*>(node)) {
            const CGSize cs = node->contentSize();
            const Box ink = labelInk(ttf);
            const Box box = mapBox(screenTransform(node), Box{ink.x0, cs.height - ink.y1, ink.x1, cs.height - ink.y0});
            return addLabel(node, screen, ttf->string(), box, ttf->fontSize() / ccContentScaleFactor(), shown);
        }
        if (auto* bm = dynamic_cast<CCLabelBMFont*>(node)) {
            return addLabel(node, screen, bm->string(), nodeBox(node), bm->contentSize().height, shown);
        }
        auto* sprite = dynamic_cast<CCSprite*>(node);
        if (!sprite) return;
        const std::string name = finder_.nameOf(sprite);
        if (name.empty()) return;
        const FrameLayout& layout = ArtIndex::shared().frames.at(name);
        Drawn d;
        d.node = node;
        d.screen = screen;
        d.frame = name;
        d.layout = &layout;
        d.shown = shown;
        // Frame points (y down) -> node points (y up) -> screen.
        const CGSize cs = sprite->contentSize();
        const double sx = cs.width / layout.width, sy = cs.height / layout.height;
        bundler::Affine toNode{
            sprite->flipX() ? -sx : sx,     0, 0, sprite->flipY() ? sy : -sy, sprite->flipX() ? cs.width : 0,
            sprite->flipY() ? 0 : cs.height};
        d.toScreen = screenTransform(node) * toNode;
        for (const PaintedShape& s : layout.shapes)
            if (s.opaque) d.shapes.push_back(mapShape(d.toScreen, s));
        d.peeking = offScreenMostly(mapBox(d.toScreen, Box{0, 0, double(layout.width), double(layout.height)}));
        drawn.push_back(std::move(d));
        if (!shown) return;
        for (const bundler::TextBlock& t : layout.texts) {
            // A line struck through the words is read with them: it keeps to their plate too.
            Box ink = t.ink;
            for (const PaintedShape& s : layout.shapes)
                if (bundler::strikesThrough(s, t)) ink = bundler::unite(ink, s.bounds);
            words.push_back({drawn.size() - 1, t.text, mapBox(drawn.back().toScreen, ink),
                             t.size * drawn.back().toScreen.scale(), t.panel});
        }
    }

    void addLabel(CCNode* node, CCNode* screen, const std::string& text, const Box& box, double size, bool shown) {
        if (text.find_first_not_of(" \n") == std::string::npos || !shown) return;
        Drawn d;
        d.node = node;
        d.screen = screen;
        d.peeking = peeks(node, box);
        drawn.push_back(d);
        words.push_back({drawn.size() - 1, text, box, size * screenTransform(node).scale(), -1});
    }

    // A label of digits: each glyph's ink in its cell, from the character map's art.
    void addDigits(CCLabelAtlas* label, CCNode* screen, bool shown) {
        const std::string& s = label->string();
        if (s.empty() || !shown) return;
        const std::string map = finder_.charMapOf(label->texture());
        const CGSize cs = label->contentSize();
        const double cellW = cs.width / s.size(), cellH = cs.height;
        Box ink{1e9, 1e9, -1e9, -1e9};
        const FrameLayout* layout = map.empty() ? nullptr : &ArtIndex::shared().frames.at(map);
        for (size_t i = 0; i < s.size(); ++i) {
            Box cell{i * cellW, 0, (i + 1) * cellW, cellH};  // y down from the label's top
            if (layout) {
                const int index = static_cast<int>(static_cast<unsigned char>(s[i])) - label->mapStartChar();
                for (const bundler::TextBlock& t : layout->texts) {
                    if (t.text != std::string(1, s[i])) continue;
                    const double x0 = t.ink.x0 - index * cellW;
                    cell = {i * cellW + x0, t.ink.y0, i * cellW + x0 + t.ink.width(), t.ink.y1};
                    break;
                }
            }
            ink = bundler::unite(ink, cell);
        }
        const bundler::Affine toNode{1, 0, 0, -1, 0, cellH};
        const bundler::Affine t = screenTransform(label) * toNode;
        Drawn d;
        d.node = label;
        d.screen = screen;
        drawn.push_back(d);
        Box box = mapBox(t, ink);
        drawn.back().peeking = peeks(label, box);
        // Digits stand as tall as capitals: about 0.72 of the font size.
        words.push_back({drawn.size() - 1, s, box, box.height() / 0.72, -1});
    }

    // The digits that NumberFontMaker lays out one label each, read as
    // numbers: those that stand close together make one.
    void mergeDigits(CCNode* holder) {
        std::vector<size_t> parts;
        for (size_t i = 0; i < words.size(); ++i)
            if (drawn[words[i].drawn].node->parent() == holder &&
                dynamic_cast<CCLabelAtlas*>(drawn[words[i].drawn].node))
                parts.push_back(i);
        if (parts.size() < 2) return;
        std::sort(parts.begin(), parts.end(), [&](size_t a, size_t b) { return words[a].box.x0 < words[b].box.x0; });
        std::vector<Words> numbers;
        for (size_t i : parts) {
            const Words& digit = words[i];
            if (!numbers.empty() && digit.box.x0 - numbers.back().box.x1 < 0.5 * digit.box.height()) {
                numbers.back().text += digit.text;
                numbers.back().box = bundler::unite(numbers.back().box, digit.box);
            } else {
                numbers.push_back(digit);
            }
        }
        std::sort(parts.begin(), parts.end());
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) words.erase(words.begin() + *it);
        for (const Words& n : numbers) words.push_back(n);
    }
};

bool isAncestor(CCNode* maybe, CCNode* node) {
    for (CCNode* n = node; n; n = n->parent())
        if (n == maybe) return true;
    return false;
}

}  // namespace

std::vector<std::string> screenLayoutProblems(CCNode* root) {
    if (!root) root = CCDirector::sharedDirector()->runningScene();
    std::vector<std::string> out;
    if (!root) return out;
    Walk walk(root);
    const Box screen{0, 0, kScreenW, kScreenH};
    // Words off the screen are another page's; words under a panel drawn
    // over most of the screen (a card opened over the room) are not shown;
    // words hidden under a face that shows the same words in their place (a
    // letter lit over its unlit slot) are that face's.
    std::map<CCNode*, size_t> coveredBelow;  // screen -> the last drawing that covers it
    for (size_t j = 0; j < walk.drawn.size(); ++j) {
        for (const PaintedShape& s : walk.drawn[j].shapes)
            if (walk.drawn[j].shown && s.filled() &&
                bundler::intersection(s.bounds, screen).area() >= 0.8 * screen.area())
                coveredBelow[walk.drawn[j].screen] = j;
    }
    std::vector<bool> seen(walk.words.size());
    for (size_t k = 0; k < walk.words.size(); ++k) {
        const Words& w = walk.words[k];
        const Drawn& d = walk.drawn[w.drawn];
        seen[k] = !bundler::intersection(w.box, screen).empty();
        if (auto it = coveredBelow.find(d.screen); it != coveredBelow.end() && it->second > w.drawn) seen[k] = false;
        for (size_t m = 0; m < walk.words.size() && seen[k]; ++m) {
            const Words& o = walk.words[m];
            const Drawn& od = walk.drawn[o.drawn];
            if (o.drawn <= w.drawn || od.screen != d.screen || o.text != w.text || !od.shown) continue;
            const Box both = bundler::intersection(o.box, w.box);
            if (both.empty() || both.area() < 0.5 * w.box.area()) continue;
            for (const PaintedShape& s : od.shapes)
                if (s.filled() && s.inset(w.box) >= 0) seen[k] = false;
        }
    }
    for (size_t k = 0; k < walk.words.size(); ++k) {
        if (!seen[k]) continue;
        const Words& w = walk.words[k];
        const Drawn& d = walk.drawn[w.drawn];
        const std::string who = "\"" + oneLine(w.text) + "\"" + (d.frame.empty() ? " (a label)" : " of " + d.frame) +
                                " at " + describe(w.box);
        if (!d.peeking && !screen.contains(w.box, 0.5)) out.push_back(who + " runs off the screen");
        if (w.plate >= 0) {
            // A plate keeps clear of the screen's edges, unless it is a bar
            // from edge to edge.
            const Box plate = mapBox(d.toScreen, d.layout->shapes[w.plate].bounds);
            const bool bar = plate.width() >= kScreenW - 1 || plate.height() >= kScreenH - 1;
            const double gap = 3;
            if (!d.peeking && !bar &&
                (plate.x0 < gap || plate.x1 > kScreenW - gap || plate.y0 < gap || plate.y1 > kScreenH - gap))
                out.push_back(who + " stands on a plate the screen edge cuts or touches: " + describe(plate));
        } else if (!d.peeking) {
            // Words of no plate of their own: the art of the same screen drawn
            // last under them is what they are written on.
            const Vec2 c = w.box.centre();
            for (size_t j = w.drawn; j-- > 0;) {
                const Drawn& under = walk.drawn[j];
                if (under.screen != d.screen || !under.shown || under.node == d.node) continue;
                const PaintedShape* plate = nullptr;
                for (const PaintedShape& s : under.shapes)
                    if (s.filled() && s.bounds.area() >= 0.5 * w.box.area() && s.depth(c) > 0) plate = &s;
                if (!plate) continue;
                const double inset = plate->inset(w.box);
                const double want = FrameLayout::margin(w.size, w.text.size() == 1);
                if (inset < want) {
                    char buf[96];
                    std::snprintf(buf, sizeof buf, " comes %.1f pt from the edge of %s, wants %.1f", inset,
                                  describe(plate->bounds).c_str(), want);
                    out.push_back(who + buf + " (" + under.frame + ")");
                }
                // A border drawn on the plate (a card's inner frame) is not to be written across.
                for (const PaintedShape& s : under.shapes)
                    if (!s.filled() && s.touches(w.box))
                        out.push_back(who + " crosses the line of " + under.frame + " at " + describe(s.bounds));
                // Beside the plate's own words, on their line: a count after its "x" or "/" stands
                // as high as they do.
                if (under.layout)
                    for (const bundler::TextBlock& t : under.layout->texts) {
                        const Box own = mapBox(under.toScreen, t.ink);
                        if (w.box.overlapX(own) > 0 || w.box.overlapY(own) <= 0 ||
                            -w.box.overlapX(own) > 4 * std::max(w.box.height(), own.height()))
                            continue;
                        const double off = std::fabs(w.box.centre().y - own.centre().y);
                        if (off > 0.3 * std::max(w.box.height(), own.height())) {
                            char buf[64];
                            std::snprintf(buf, sizeof buf, " stands %.1f pt off the line of", off);
                            out.push_back(who + buf + " \"" + oneLine(t.text) + "\" at " + describe(own) + " (" +
                                          under.frame + ")");
                        }
                    }
                break;
            }
        }
        for (size_t m = k + 1; m < walk.words.size(); ++m) {
            const Words& o = walk.words[m];
            const Drawn& od = walk.drawn[o.drawn];
            if (!seen[m] || o.drawn == w.drawn || od.screen != d.screen) continue;
            if (w.box.overlapX(o.box) > 0.5 && w.box.overlapY(o.box) > 0.5)
                out.push_back(who + " overlaps \"" + oneLine(o.text) + "\" at " + describe(o.box));
        }
        for (size_t j = w.drawn + 1; j < walk.drawn.size(); ++j) {
            const Drawn& over = walk.drawn[j];
            if (over.screen != d.screen || !over.shown || isAncestor(over.node, d.node)) continue;
            for (const PaintedShape& s : over.shapes) {
                // A glint much smaller than the words hides none of them.
                if (s.bounds.area() < std::min(20.0, 0.3 * w.box.area()) || !s.touches(w.box)) continue;
                out.push_back(who + " is covered by " + over.frame + " at " + describe(s.bounds));
                break;
            }
        }
    }
    return out;
}

testing::AssertionResult looksTidy(CCNode* root) {
    const std::vector<std::string> problems = screenLayoutProblems(root);
    if (problems.empty()) return testing::AssertionSuccess();
    testing::AssertionResult r = testing::AssertionFailure();
    r << problems.size() << " layout faults:";
    for (const std::string& p : problems) r << "\n  " << p;
    return r;
}

std::vector<ShownText> screenTexts(CCNode* root) {
    if (!root) root = CCDirector::sharedDirector()->runningScene();
    std::vector<ShownText> out;
    if (!root) return out;
    Walk walk(root);
    for (const Words& w : walk.words) {
        const Drawn& d = walk.drawn[w.drawn];
        ShownText t;
        t.text = oneLine(w.text);
        t.frame = d.frame;
        t.x0 = static_cast<float>(w.box.x0), t.y0 = static_cast<float>(w.box.y0);
        t.x1 = static_cast<float>(w.box.x1), t.y1 = static_cast<float>(w.box.y1);
        if (w.plate >= 0) {
            const Box p = mapBox(d.toScreen, d.layout->shapes[w.plate].bounds);
            t.plateX0 = static_cast<float>(p.x0), t.plateY0 = static_cast<float>(p.y0);
            t.plateX1 = static_cast<float>(p.x1), t.plateY1 = static_cast<float>(p.y1);
        }
        out.push_back(t);
    }
    return out;
}

}  // namespace kl
