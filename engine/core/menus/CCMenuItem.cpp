/*
 * Turns a press, a release or an activation of a menu button into a change of look and a callback.
 * Initialisers that take a block wrap it in a CCBlock held by block_ and go on through the target
 * and selector route, so both kinds end in CCMenuItem::activate. The base state is set up first,
 * then the label, images or sub-items are attached as child nodes, and the size of the one shown
 * becomes the item's own. The default font name and size are shared by all font items and read as
 * each one is initialised.
 */
#include "engine/core/menus/CCMenuItem.h"

#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/labels/CCLabelAtlas.h"
#include "engine/core/labels/CCLabelTTF.h"
#include "engine/core/sprites/CCSprite.h"

namespace {

// Read when a font item is initialised, so a change reaches later items and leaves existing ones
// as they are.
uint32_t gDefaultFontSize = 32;

// Built on first use and never deleted, so the name can be read during static initialisation and
// still exists while other statics are being destroyed.
std::string& defaultFontNameSlot() {
    static auto* name = new std::string("Marker Felt");
    return *name;
}

}  // namespace

// ------------------------------------------------------------------ CCMenuItem

CCMenuItem* CCMenuItem::itemWithTarget(pf::Object* target, pf::SEL_CallFuncO selector) {
    return pf::createWith<CCMenuItem>([&](CCMenuItem* i) { return i->initWithTarget(target, selector); });
}

CCMenuItem* CCMenuItem::itemWithBlock(Block block) {
    // The lambda moves out of the local parameter, so it can hand the block over only once. The
    // other block factories work the same way.
    return pf::createWith<CCMenuItem>([&](CCMenuItem* i) { return i->initWithBlock(std::move(block)); });
}

// Every initialiser here comes through this one, directly or by way of a subclass. The target is
// kept as a plain pointer, so whoever passes it must keep it alive for as long as the item can be
// activated.
bool CCMenuItem::initWithTarget(pf::Object* target, pf::SEL_CallFuncO selector) {
    setAnchorPoint(CGPointMake(0.5f, 0.5f));
    target_ = target;
    selector_ = selector;
    isEnabled_ = true;
    isSelected_ = false;
    return true;
}

bool CCMenuItem::initWithBlock(Block block) {
    // target_ does not retain, so block_ is what keeps the wrapper alive while target_ points at
    // it. Replacing block_ without also resetting target_ would leave target_ dangling.
    block_ = pf::make<CCBlock>(std::move(block));
    return CCMenuItem::initWithTarget(block_, callfuncO_selector(CCBlock::ccCallbackBlockWithSender));
}

void CCMenuItem::activate() {
    // An item made without a callback stops here, which is what lets the shorter factories pass
    // nullptr and an empty selector.
    if (!isEnabled_ || !target_ || !selector_) return;
    // The callback may remove the item from its menu.
    pf::Ref<CCMenuItem> keep(this);
    (target_->*selector_.fn)(this);
}

// Works back from the anchor point to the lower left corner: at position (100, 50), size 40 x 20
// and anchor (0.5, 0.5) the origin is (80, 40). Scale and rotation do not enter, so a label item
// zoomed while pressed keeps the same touch area.
CGRect CCMenuItem::rect() const {
    return CGRectMake(position_.x - contentSize_.width * anchorPoint_.x,
                      position_.y - contentSize_.height * anchorPoint_.y, contentSize_.width, contentSize_.height);
}

// ------------------------------------------------------------- CCMenuItemLabel

CCMenuItemLabel* CCMenuItemLabel::itemWithLabel(CCNode* label) { return itemWithLabel(label, nullptr, {}); }

CCMenuItemLabel* CCMenuItemLabel::itemWithLabel(CCNode* label, pf::Object* target, pf::SEL_CallFuncO selector) {
    return pf::createWith<CCMenuItemLabel>(
        [&](CCMenuItemLabel* i) { return i->initWithLabel(label, target, selector); });
}

CCMenuItemLabel* CCMenuItemLabel::itemWithLabel(CCNode* label, Block block) {
    return pf::createWith<CCMenuItemLabel>(
        [&](CCMenuItemLabel* i) { return i->initWithLabel(label, std::move(block)); });
}

bool CCMenuItemLabel::initWithLabel(CCNode* label, pf::Object* target, pf::SEL_CallFuncO selector) {
    // Must come before setLabel and sets isEnabled_, so an item starts enabled with its label in
    // the label's own colour.
    if (!initWithTarget(target, selector)) return false;
    originalScale_ = 1.0f;
    colorBackup_ = ccWHITE;
    disabledColor_ = ccc3(126, 126, 126);
    setLabel(label);
    return true;
}

bool CCMenuItemLabel::initWithLabel(CCNode* label, Block block) {
    // Stored before the call below, which passes the wrapper on as the plain target pointer.
    block_ = pf::make<CCBlock>(std::move(block));
    return initWithLabel(label, block_, callfuncO_selector(CCBlock::ccCallbackBlockWithSender));
}

CCRGBAProtocol* CCMenuItemLabel::labelRGBA() const { return ccRGBAOf(label_); }

// Swaps the child label and keeps label_ either nullptr or pointing at a child of this item. The
// other methods rely on that when they use label_ without checking its parent.
void CCMenuItemLabel::setLabel(CCNode* label) {
    // Setting the same label again must not go on, as the removal below would detach it and could
    // destroy it before it was added back.
    if (label == label_) return;
    if (label_) removeChild(label_, true);
    // Cleared at once because the removal may have freed the old label, and both returns below
    // would otherwise leave a stale pointer.
    label_ = nullptr;
    if (!label) return;
    addChild(label);
    // A label that already had another parent was refused.
    if (label->parent() != this) return;
    // Recorded only once the label is known to be a child, since the item relies on that parent
    // link to keep it alive.
    label_ = label;
    // With its anchor at (0, 0) the label fills the item's box from the lower left corner, so the
    // size taken next matches what is drawn.
    label->setAnchorPoint(CGPointZero);
    setContentSize(label->contentSize());
}

// The text changes only when the label offers CCLabelProtocol. The size is taken again either way,
// so that rect() follows a longer or shorter text.
void CCMenuItemLabel::setString(const std::string& string) {
    if (auto* text = dynamic_cast<CCLabelProtocol*>(label_)) text->setString(string);
    if (label_) setContentSize(label_->contentSize());
}

void CCMenuItemLabel::selected() {
    if (!isEnabled_) return;
    CCMenuItem::selected();
    // A zoom still running means the current scale is a passing value, so originalScale_ is kept.
    // Pressing again at 1.1 on the way back to 1.0 then aims for 1.2; reading the scale at that
    // moment would aim for 1.32 and the item would grow with each quick press.
    if (CCAction* zoom = getActionByTag(kCCZoomActionTag))
        stopAction(zoom);
    else
        originalScale_ = scale();
    // The target scale is absolute, so the zoom ends at the same size from wherever it starts.
    CCAction* zoomIn = CCScaleTo::actionWithDuration(0.1f, originalScale_ * 1.2f);
    // The tag is how the next selected or unselected call finds this action and stops it.
    zoomIn->setTag(kCCZoomActionTag);
    runAction(zoomIn);
}

void CCMenuItemLabel::unselected() {
    if (!isEnabled_) return;
    CCMenuItem::unselected();
    // The zoom in may still be running, and two actions setting the scale at once would fight over
    // it.
    stopActionByTag(kCCZoomActionTag);
    // Returns to the scale noted by selected(), which need not be 1.
    CCAction* zoomOut = CCScaleTo::actionWithDuration(0.1f, originalScale_);
    zoomOut->setTag(kCCZoomActionTag);
    runAction(zoomOut);
}

void CCMenuItemLabel::activate() {
    if (!isEnabled_) return;
    // A menu unselects an item just before activating it, so a zoom out has usually just begun.
    // Stopping it and setting the scale directly lets the callback see the item at its resting
    // size. Every action on the item ends here, including ones started elsewhere.
    stopAllActions();
    setScale(originalScale_);
    CCMenuItem::activate();
}

void CCMenuItemLabel::setIsEnabled(bool enabled) {
    // Colours are swapped only on a real change of state. Disabling a white item saves white and
    // shows (126, 126, 126); a second disable that got past this test would save the grey as the
    // colour to restore.
    if (enabled != isEnabled_) {
        if (CCRGBAProtocol* label = labelRGBA()) {
            if (enabled) {
                label->setColor(colorBackup_);
            } else {
                // Saved before the next line overwrites it.
                colorBackup_ = label->color();
                label->setColor(disabledColor_);
            }
        }
    }
    // Comes last because the test at the top compares against the old flag.
    CCMenuItem::setIsEnabled(enabled);
}

void CCMenuItemLabel::setOpacity(uint8_t opacity) {
    if (CCRGBAProtocol* label = labelRGBA()) label->setOpacity(opacity);
}

// The item keeps no opacity of its own, so without a label that has one it reports 0.
uint8_t CCMenuItemLabel::opacity() const {
    CCRGBAProtocol* label = labelRGBA();
    return label ? label->opacity() : 0;
}

void CCMenuItemLabel::setColor(ccColor3B color) {
    if (CCRGBAProtocol* label = labelRGBA()) label->setColor(color);
}

ccColor3B CCMenuItemLabel::color() const {
    CCRGBAProtocol* label = labelRGBA();
    return label ? label->color() : ccColor3B{};
}

// --------------------------------------------------------- CCMenuItemAtlasFont

CCMenuItemAtlasFont* CCMenuItemAtlasFont::itemFromString(const std::string& value, const std::string& charMapFile,
                                                         uint32_t itemWidth, uint32_t itemHeight,
                                                         uint8_t startCharMap) {
    return itemFromString(value, charMapFile, itemWidth, itemHeight, startCharMap, nullptr, {});
}

CCMenuItemAtlasFont* CCMenuItemAtlasFont::itemFromString(const std::string& value, const std::string& charMapFile,
                                                         uint32_t itemWidth, uint32_t itemHeight, uint8_t startCharMap,
                                                         pf::Object* target, pf::SEL_CallFuncO selector) {
    return pf::createWith<CCMenuItemAtlasFont>([&](CCMenuItemAtlasFont* i) {
        return i->initFromString(value, charMapFile, itemWidth, itemHeight, startCharMap, target, selector);
    });
}

CCMenuItemAtlasFont* CCMenuItemAtlasFont::itemFromString(const std::string& value, const std::string& charMapFile,
                                                         uint32_t itemWidth, uint32_t itemHeight, uint8_t startCharMap,
                                                         Block block) {
    return pf::createWith<CCMenuItemAtlasFont>([&](CCMenuItemAtlasFont* i) {
        return i->initFromString(value, charMapFile, itemWidth, itemHeight, startCharMap, std::move(block));
    });
}

bool CCMenuItemAtlasFont::initFromString(const std::string& value, const std::string& charMapFile, uint32_t itemWidth,
                                         uint32_t itemHeight, uint8_t startCharMap, pf::Object* target,
                                         pf::SEL_CallFuncO selector) {
    // The label is made first so that a failure leaves the item uninitialised and the factory
    // returns nullptr.
    CCLabelAtlas* label = CCLabelAtlas::labelWithString(value, charMapFile, itemWidth, itemHeight, startCharMap);
    if (!label) return false;
    return initWithLabel(label, target, selector);
}

bool CCMenuItemAtlasFont::initFromString(const std::string& value, const std::string& charMapFile, uint32_t itemWidth,
                                         uint32_t itemHeight, uint8_t startCharMap, Block block) {
    block_ = pf::make<CCBlock>(std::move(block));
    return initFromString(value, charMapFile, itemWidth, itemHeight, startCharMap, block_,
                          callfuncO_selector(CCBlock::ccCallbackBlockWithSender));
}

// -------------------------------------------------------------- CCMenuItemFont

void CCMenuItemFont::setDefaultFontSize(uint32_t size) { gDefaultFontSize = size; }

uint32_t CCMenuItemFont::defaultFontSize() { return gDefaultFontSize; }

void CCMenuItemFont::setDefaultFontName(const std::string& name) { defaultFontNameSlot() = name; }

// Refers to the stored default itself, so a later setDefaultFontName shows through a reference
// that was kept.
const std::string& CCMenuItemFont::defaultFontName() { return defaultFontNameSlot(); }

CCMenuItemFont* CCMenuItemFont::itemFromString(const std::string& value) { return itemFromString(value, nullptr, {}); }

CCMenuItemFont* CCMenuItemFont::itemFromString(const std::string& value, pf::Object* target,
                                               pf::SEL_CallFuncO selector) {
    return pf::createWith<CCMenuItemFont>(
        [&](CCMenuItemFont* i) { return i->initFromString(value, target, selector); });
}

CCMenuItemFont* CCMenuItemFont::itemFromString(const std::string& value, Block block) {
    return pf::createWith<CCMenuItemFont>(
        [&](CCMenuItemFont* i) { return i->initFromString(value, std::move(block)); });
}

bool CCMenuItemFont::initFromString(const std::string& value, pf::Object* target, pf::SEL_CallFuncO selector) {
    // Each item keeps its own copy of the defaults, which recreateLabel uses later; changing one
    // item's font therefore leaves the defaults alone.
    fontName_ = defaultFontName();
    fontSize_ = defaultFontSize();
    CCLabelTTF* label = CCLabelTTF::labelWithString(value, fontName_, static_cast<float>(fontSize_));
    if (!label) return false;
    return initWithLabel(label, target, selector);
}

bool CCMenuItemFont::initFromString(const std::string& value, Block block) {
    block_ = pf::make<CCBlock>(std::move(block));
    return initFromString(value, block_, callfuncO_selector(CCBlock::ccCallbackBlockWithSender));
}

// Builds a new label from fontName_ and fontSize_ and hands it to setLabel, which also updates the
// item's size. When no label can be made, the old one stays in place.
void CCMenuItemFont::recreateLabel() {
    auto* text = dynamic_cast<CCLabelProtocol*>(label_);
    // The text is copied out now because setLabel removes the label it comes from. Without a text
    // label the new one starts empty.
    const std::string value = text ? text->string() : std::string();
    if (CCLabelTTF* label = CCLabelTTF::labelWithString(value, fontName_, static_cast<float>(fontSize_)))
        setLabel(label);
}

void CCMenuItemFont::setFontSize(uint32_t size) {
    // Stored first, since recreateLabel reads the field.
    fontSize_ = size;
    recreateLabel();
}

void CCMenuItemFont::setFontName(const std::string& name) {
    fontName_ = name;
    recreateLabel();
}

// ------------------------------------------------------------ CCMenuItemSprite

CCMenuItemSprite* CCMenuItemSprite::itemFromNormalSprite(CCNode* normal, CCNode* selected) {
    return itemFromNormalSprite(normal, selected, nullptr, nullptr, {});
}

CCMenuItemSprite* CCMenuItemSprite::itemFromNormalSprite(CCNode* normal, CCNode* selected, pf::Object* target,
                                                         pf::SEL_CallFuncO selector) {
    return itemFromNormalSprite(normal, selected, nullptr, target, selector);
}

CCMenuItemSprite* CCMenuItemSprite::itemFromNormalSprite(CCNode* normal, CCNode* selected, CCNode* disabled,
                                                         pf::Object* target, pf::SEL_CallFuncO selector) {
    return pf::createWith<CCMenuItemSprite>(
        [&](CCMenuItemSprite* i) { return i->initFromNormalSprite(normal, selected, disabled, target, selector); });
}

CCMenuItemSprite* CCMenuItemSprite::itemFromNormalSprite(CCNode* normal, CCNode* selected, Block block) {
    // Two overloads take four arguments, and nullptr would fit the third place of both; the block
    // in the fourth place selects the one with a disabled image.
    return itemFromNormalSprite(normal, selected, nullptr, std::move(block));
}

CCMenuItemSprite* CCMenuItemSprite::itemFromNormalSprite(CCNode* normal, CCNode* selected, CCNode* disabled,
                                                         Block block) {
    return pf::createWith<CCMenuItemSprite>(
        [&](CCMenuItemSprite* i) { return i->initFromNormalSprite(normal, selected, disabled, std::move(block)); });
}

bool CCMenuItemSprite::initFromNormalSprite(CCNode* normal, CCNode* selected, CCNode* disabled, pf::Object* target,
                                            pf::SEL_CallFuncO selector) {
    if (!initWithTarget(target, selector)) return false;
    setNormalImage(normal);
    setSelectedImage(selected);
    setDisabledImage(disabled);
    // Measures the stored image and not the argument, so a normal image that was absent or refused
    // gives a size of zero.
    setContentSize(normalImage_ ? normalImage_->contentSize() : CGSizeZero);
    return true;
}

bool CCMenuItemSprite::initFromNormalSprite(CCNode* normal, CCNode* selected, CCNode* disabled, Block block) {
    block_ = pf::make<CCBlock>(std::move(block));
    return initFromNormalSprite(normal, selected, disabled, block_,
                                callfuncO_selector(CCBlock::ccCallbackBlockWithSender));
}

// Shared by the three image setters. The slot is passed by reference so that the matching member
// is updated, and it ends up as nullptr or a child of this item.
void CCMenuItemSprite::replaceImage(CCNode*& slot, CCNode* image, bool visible) {
    // Returns before touching visibility, so setting the current image again does not disturb the
    // look being shown.
    if (image == slot) return;
    if (image) {
        image->setAnchorPoint(CGPointZero);
        image->setVisible(visible);
    }
    if (slot) removeChild(slot, true);
    // The removed image may be gone by now, so the slot must not keep its address if the new image
    // is absent or refused.
    slot = nullptr;
    if (!image) return;
    addChild(image);
    // An image that already had another parent was refused.
    if (image->parent() == this) slot = image;
}

void CCMenuItemSprite::setNormalImage(CCNode* image) { replaceImage(normalImage_, image, true); }

void CCMenuItemSprite::setSelectedImage(CCNode* image) { replaceImage(selectedImage_, image, false); }

void CCMenuItemSprite::setDisabledImage(CCNode* image) { replaceImage(disabledImage_, image, false); }

void CCMenuItemSprite::selected() {
    CCMenuItem::selected();
    if (disabledImage_) disabledImage_->setVisible(false);
    // The normal image is hidden only when there is a selected image to take its place, so an item
    // without one does not vanish while pressed.
    if (selectedImage_) {
        if (normalImage_) normalImage_->setVisible(false);
        selectedImage_->setVisible(true);
    } else if (normalImage_) {
        normalImage_->setVisible(true);
    }
}

void CCMenuItemSprite::unselected() {
    CCMenuItem::unselected();
    if (normalImage_) normalImage_->setVisible(true);
    if (selectedImage_) selectedImage_->setVisible(false);
    if (disabledImage_) disabledImage_->setVisible(false);
}

// Enabling shows the normal image. Disabling shows the disabled image, or the normal one when
// there is none. The selected image is hidden in each case.
void CCMenuItemSprite::setIsEnabled(bool enabled) {
    CCMenuItem::setIsEnabled(enabled);
    if (selectedImage_) selectedImage_->setVisible(false);
    if (enabled) {
        if (normalImage_) normalImage_->setVisible(true);
        if (disabledImage_) disabledImage_->setVisible(false);
    } else if (disabledImage_) {
        if (normalImage_) normalImage_->setVisible(false);
        disabledImage_->setVisible(true);
    } else if (normalImage_) {
        normalImage_->setVisible(true);
    }
}

void CCMenuItemSprite::setOpacity(uint8_t opacity) {
    // Hidden images are set too, so the colour and opacity do not jump when the item's state
    // changes. Slots may be nullptr, and only a usable result gets the call.
    for (CCNode* image : {normalImage_, selectedImage_, disabledImage_})
        if (CCRGBAProtocol* c = ccRGBAOf(image)) c->setOpacity(opacity);
}

uint8_t CCMenuItemSprite::opacity() const {
    // The normal image speaks for all three, as setOpacity gives them the same value.
    CCRGBAProtocol* c = ccRGBAOf(normalImage_);
    return c ? c->opacity() : 0;
}

void CCMenuItemSprite::setColor(ccColor3B color) {
    for (CCNode* image : {normalImage_, selectedImage_, disabledImage_})
        if (CCRGBAProtocol* c = ccRGBAOf(image)) c->setColor(color);
}

ccColor3B CCMenuItemSprite::color() const {
    CCRGBAProtocol* c = ccRGBAOf(normalImage_);
    return c ? c->color() : ccColor3B{};
}

// ------------------------------------------------------------- CCMenuItemImage

CCMenuItemImage* CCMenuItemImage::itemFromNormalImage(const std::string& normal, const std::string& selected) {
    return itemFromNormalImage(normal, selected, std::string(), nullptr, {});
}

CCMenuItemImage* CCMenuItemImage::itemFromNormalImage(const std::string& normal, const std::string& selected,
                                                      pf::Object* target, pf::SEL_CallFuncO selector) {
    return itemFromNormalImage(normal, selected, std::string(), target, selector);
}

CCMenuItemImage* CCMenuItemImage::itemFromNormalImage(const std::string& normal, const std::string& selected,
                                                      const std::string& disabled) {
    return itemFromNormalImage(normal, selected, disabled, nullptr, {});
}

CCMenuItemImage* CCMenuItemImage::itemFromNormalImage(const std::string& normal, const std::string& selected,
                                                      const std::string& disabled, pf::Object* target,
                                                      pf::SEL_CallFuncO selector) {
    return pf::createWith<CCMenuItemImage>(
        [&](CCMenuItemImage* i) { return i->initFromNormalImage(normal, selected, disabled, target, selector); });
}

CCMenuItemImage* CCMenuItemImage::itemFromNormalImage(const std::string& normal, const std::string& selected,
                                                      Block block) {
    return itemFromNormalImage(normal, selected, std::string(), std::move(block));
}

CCMenuItemImage* CCMenuItemImage::itemFromNormalImage(const std::string& normal, const std::string& selected,
                                                      const std::string& disabled, Block block) {
    return pf::createWith<CCMenuItemImage>(
        [&](CCMenuItemImage* i) { return i->initFromNormalImage(normal, selected, disabled, std::move(block)); });
}

namespace {

// An empty name and a failed load both give nullptr, but only the failure is logged, since an
// empty name is the normal way to leave an image out.
CCSprite* imageSprite(const std::string& file) {
    if (file.empty()) return nullptr;
    CCSprite* sprite = CCSprite::spriteWithFile(file);
    if (!sprite) ccLog("CCMenuItemImage: cannot load the image %s", file.c_str());
    return sprite;
}

}  // namespace

bool CCMenuItemImage::initFromNormalImage(const std::string& normal, const std::string& selected,
                                          const std::string& disabled, pf::Object* target, pf::SEL_CallFuncO selector) {
    // A failed load does not fail the item. Without a selected image it goes on showing the normal
    // one when pressed, and without a normal image its size is zero.
    return initFromNormalSprite(imageSprite(normal), imageSprite(selected), imageSprite(disabled), target, selector);
}

bool CCMenuItemImage::initFromNormalImage(const std::string& normal, const std::string& selected,
                                          const std::string& disabled, Block block) {
    block_ = pf::make<CCBlock>(std::move(block));
    return initFromNormalImage(normal, selected, disabled, block_,
                               callfuncO_selector(CCBlock::ccCallbackBlockWithSender));
}

// ------------------------------------------------------------ CCMenuItemToggle

CCMenuItemToggle* CCMenuItemToggle::itemWithTarget(pf::Object* target, pf::SEL_CallFuncO selector,
                                                   std::initializer_list<CCMenuItem*> items) {
    return pf::createWith<CCMenuItemToggle>(
        [&](CCMenuItemToggle* i) { return i->initWithTarget(target, selector, items); });
}

CCMenuItemToggle* CCMenuItemToggle::itemWithBlock(Block block, std::initializer_list<CCMenuItem*> items) {
    return pf::createWith<CCMenuItemToggle>(
        [&](CCMenuItemToggle* i) { return i->initWithBlock(std::move(block), items); });
}

bool CCMenuItemToggle::initWithTarget(pf::Object* target, pf::SEL_CallFuncO selector,
                                      std::initializer_list<CCMenuItem*> items) {
    // The class name is needed here: this class declares its own initWithTarget with three
    // parameters, which hides the base one from an unqualified call.
    if (!CCMenuItem::initWithTarget(target, selector)) return false;
    setItems(items);
    return true;
}

bool CCMenuItemToggle::initWithBlock(Block block, std::initializer_list<CCMenuItem*> items) {
    block_ = pf::make<CCBlock>(std::move(block));
    return initWithTarget(block_, callfuncO_selector(CCBlock::ccCallbackBlockWithSender), items);
}

void CCMenuItemToggle::setItems(std::initializer_list<CCMenuItem*> items) {
    // Sub-items not being shown have no place in the node tree, so this array is how the toggle
    // reaches them for their next turn.
    subItems_ = pf::make<CCArray>(2u);
    for (CCMenuItem* item : items) {
        if (!item) break;
        subItems_->addObject(item);
    }
    // Marks that nothing is selected. If the index were already 0, setSelectedIndex would take the
    // call below for a repeat and return without showing the first item.
    selectedIndex_ = UINT32_MAX;
    setSelectedIndex(0);
}

CCMenuItem* CCMenuItemToggle::selectedItem() const {
    // The bounds test also covers UINT32_MAX, the value for no selection, and an array from
    // setSubItems that is shorter than the last one.
    if (!subItems_ || selectedIndex_ >= subItems_->count()) return nullptr;
    // The cast is unchecked, so an array given to setSubItems must hold nothing but CCMenuItem
    // objects.
    return static_cast<CCMenuItem*>(subItems_->objectAtIndex(selectedIndex_));
}

void CCMenuItemToggle::setSelectedIndex(uint32_t index) {
    if (index == selectedIndex_) return;
    // A refused index leaves the shown sub-item as it was. A toggle made from an empty list ends
    // up here with index 0 and keeps UINT32_MAX.
    if (!subItems_ || index >= subItems_->count()) {
        ccLog("CCMenuItemToggle: no sub-item at index %u", index);
        return;
    }
    // Set before selectedItem() is called below, so that it returns the new sub-item. The old one
    // is found by its tag and does not need the old index.
    selectedIndex_ = index;
    // No cleanup, because the sub-item is only set aside and may be shown again on a later turn.
    removeChildByTag(kCCCurrentItemTag, false);
    CCMenuItem* item = selectedItem();
    addChild(item, 0, kCCCurrentItemTag);
    const CGSize size = item->contentSize();
    setContentSize(size);
    // Menu items are anchored at their centre by default, so a 60 x 20 sub-item placed at (30, 10)
    // exactly covers the toggle's own box.
    item->setPosition(CGPointMake(size.width / 2, size.height / 2));
}

void CCMenuItemToggle::selected() {
    CCMenuItem::selected();
    if (CCMenuItem* item = selectedItem()) item->selected();
}

void CCMenuItemToggle::unselected() {
    CCMenuItem::unselected();
    if (CCMenuItem* item = selectedItem()) item->unselected();
}

void CCMenuItemToggle::activate() {
    // Moves on before the callback runs. With three sub-items, index 2 gives (2 + 1) % 3 = 0, and
    // UINT32_MAX wraps round to 0, which shows the first one. The count test keeps the remainder
    // from dividing by zero.
    if (isEnabled_ && subItems_ && subItems_->count() > 0) setSelectedIndex((selectedIndex_ + 1) % subItems_->count());
    // Only the toggle's own callback is called; the sub-items' activate is not, so any targets
    // they have stay silent.
    CCMenuItem::activate();
}

void CCMenuItemToggle::setIsEnabled(bool enabled) {
    CCMenuItem::setIsEnabled(enabled);
    if (!subItems_) return;
    // Hidden sub-items are included, so whichever comes up next already has the right state.
    for (pf::Object* item : *subItems_) static_cast<CCMenuItem*>(item)->setIsEnabled(enabled);
}

void CCMenuItemToggle::setOpacity(uint8_t opacity) {
    opacity_ = opacity;
    if (!subItems_) return;
    for (pf::Object* item : *subItems_)
        if (auto* c = dynamic_cast<CCRGBAProtocol*>(item)) c->setOpacity(opacity);
}

void CCMenuItemToggle::setColor(ccColor3B color) {
    // Kept apart from the sub-items because color() answers from this field and does not ask them.
    color_ = color;
    if (!subItems_) return;
    for (pf::Object* item : *subItems_)
        if (auto* c = dynamic_cast<CCRGBAProtocol*>(item)) c->setColor(color);
}
