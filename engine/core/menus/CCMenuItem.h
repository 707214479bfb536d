// Menu items: the buttons a CCMenu tracks. An item knows its touch rectangle,
// can be disabled, shows a selected look while a finger is on it and, when
// activated, calls its target's selector with itself as the sender, or its
// block. The target is not retained; a block is kept by the item.
//
//   CCMenuItemImage::itemFromNormalImage("play.png", "play_on.png", this,
//                                        callfuncO_selector(TitleLayer::play));
//   CCMenuItemFont::itemFromString("Back", [](pf::Object* sender) { ... });
//
// Factories return autoreleased items, nullptr when the initialiser fails.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "engine/core/base/CCArray.h"
#include "engine/core/base/CCBlocksAdditions.h"
#include "engine/core/base/CCProtocols.h"
#include "engine/core/base/ccTypes.h"
#include "engine/core/nodes/CCNode.h"
#include "platform/foundation/Selector.h"

// Tag of the zoom action of a label item.
inline constexpr int32_t kCCZoomActionTag = 0x5EC75002;
// Tag of the shown sub-item of a toggle.
inline constexpr int32_t kCCCurrentItemTag = 0x5EC75001;

class CCMenuItem : public CCNode {
public:
    PF_CLASS(CCMenuItem)

    using Block = CCBlock::SenderCallback;

    CCMenuItem() = default;

    static CCMenuItem* itemWithTarget(pf::Object* target, pf::SEL_CallFuncO selector);
    static CCMenuItem* itemWithBlock(Block block);

    // Anchor point (0.5, 0.5), enabled, not selected. Without a target or a
    // selector the item activates without effect.
    bool initWithTarget(pf::Object* target, pf::SEL_CallFuncO selector);
    // Activation calls the block with the item.
    bool initWithBlock(Block block);

    virtual void selected() { isSelected_ = true; }
    virtual void unselected() { isSelected_ = false; }
    // When enabled, calls the target's selector (or the block).
    virtual void activate();
    virtual void setIsEnabled(bool enabled) { isEnabled_ = enabled; }
    bool isEnabled() const { return isEnabled_; }
    bool isSelected() const { return isSelected_; }

    // The touch rectangle in the parent's space, points.
    CGRect rect() const;

protected:
    pf::Object* target_ = nullptr;  // not retained
    pf::SEL_CallFuncO selector_;
    pf::Ref<CCBlock> block_;
    bool isEnabled_ = false;
    bool isSelected_ = false;
};

// An item showing a label (any node with a text, a colour and an opacity) that
// zooms to 1.2 times its scale while pressed and greys out while disabled.
class CCMenuItemLabel : public CCMenuItem, public CCRGBAProtocol {
public:
    PF_CLASS(CCMenuItemLabel)

    CCMenuItemLabel() = default;

    static CCMenuItemLabel* itemWithLabel(CCNode* label);
    static CCMenuItemLabel* itemWithLabel(CCNode* label, pf::Object* target, pf::SEL_CallFuncO selector);
    static CCMenuItemLabel* itemWithLabel(CCNode* label, Block block);

    bool initWithLabel(CCNode* label, pf::Object* target, pf::SEL_CallFuncO selector);
    bool initWithLabel(CCNode* label, Block block);

    // The label becomes the item's child at anchor (0, 0); the item takes its size.
    void setLabel(CCNode* label);
    CCNode* label() const { return label_; }
    // The label's setString; the item takes its new size.
    void setString(const std::string& string);

    // The four below do nothing while the item is disabled.
    void selected() override;
    void unselected() override;
    void activate() override;
    // Disabling keeps the label's colour and shows the disabled colour instead;
    // enabling restores it.
    void setIsEnabled(bool enabled) override;

    // Colour and opacity are the label's.
    void setOpacity(uint8_t opacity) override;
    uint8_t opacity() const override;
    void setColor(ccColor3B color) override;
    ccColor3B color() const override;
    ccColor3B disabledColor() const { return disabledColor_; }
    void setDisabledColor(ccColor3B color) { disabledColor_ = color; }

protected:
    CCRGBAProtocol* labelRGBA() const;

    CCNode* label_ = nullptr;  // the item's child
    ccColor3B colorBackup_ = ccWHITE;
    ccColor3B disabledColor_{126, 126, 126};
    float originalScale_ = 1.0f;
};

// A label item whose label is a character-map label (CCLabelAtlas).
class CCMenuItemAtlasFont : public CCMenuItemLabel {
public:
    PF_CLASS(CCMenuItemAtlasFont)

    CCMenuItemAtlasFont() = default;

    static CCMenuItemAtlasFont* itemFromString(const std::string& value, const std::string& charMapFile,
                                               uint32_t itemWidth, uint32_t itemHeight, uint8_t startCharMap);
    static CCMenuItemAtlasFont* itemFromString(const std::string& value, const std::string& charMapFile,
                                               uint32_t itemWidth, uint32_t itemHeight, uint8_t startCharMap,
                                               pf::Object* target, pf::SEL_CallFuncO selector);
    static CCMenuItemAtlasFont* itemFromString(const std::string& value, const std::string& charMapFile,
                                               uint32_t itemWidth, uint32_t itemHeight, uint8_t startCharMap,
                                               Block block);

    // False when the character map cannot be made.
    bool initFromString(const std::string& value, const std::string& charMapFile, uint32_t itemWidth,
                        uint32_t itemHeight, uint8_t startCharMap, pf::Object* target, pf::SEL_CallFuncO selector);
    bool initFromString(const std::string& value, const std::string& charMapFile, uint32_t itemWidth,
                        uint32_t itemHeight, uint8_t startCharMap, Block block);
};

// A label item whose label is a text label (CCLabelTTF) in the item's font.
// Items take the class-wide default font name and size when they are made.
class CCMenuItemFont : public CCMenuItemLabel {
public:
    PF_CLASS(CCMenuItemFont)

    CCMenuItemFont() = default;

    // The defaults for items made later: initially 32 points and "Marker Felt".
    static void setDefaultFontSize(uint32_t size);
    static uint32_t defaultFontSize();
    static void setDefaultFontName(const std::string& name);
    static const std::string& defaultFontName();

    static CCMenuItemFont* itemFromString(const std::string& value);
    static CCMenuItemFont* itemFromString(const std::string& value, pf::Object* target, pf::SEL_CallFuncO selector);
    static CCMenuItemFont* itemFromString(const std::string& value, Block block);

    bool initFromString(const std::string& value, pf::Object* target, pf::SEL_CallFuncO selector);
    bool initFromString(const std::string& value, Block block);

    // Store the value and rebuild the label with the current text.
    void setFontSize(uint32_t size);
    uint32_t fontSize() const { return fontSize_; }
    void setFontName(const std::string& name);
    const std::string& fontName() const { return fontName_; }

protected:
    void recreateLabel();

    uint32_t fontSize_ = 0;
    std::string fontName_;
};

// An item of up to three nodes (normal, selected, disabled), each with a colour
// and an opacity; the one matching the item's state is shown.
class CCMenuItemSprite : public CCMenuItem, public CCRGBAProtocol {
public:
    PF_CLASS(CCMenuItemSprite)

    CCMenuItemSprite() = default;

    static CCMenuItemSprite* itemFromNormalSprite(CCNode* normal, CCNode* selected);
    static CCMenuItemSprite* itemFromNormalSprite(CCNode* normal, CCNode* selected, pf::Object* target,
                                                  pf::SEL_CallFuncO selector);
    static CCMenuItemSprite* itemFromNormalSprite(CCNode* normal, CCNode* selected, CCNode* disabled,
                                                  pf::Object* target, pf::SEL_CallFuncO selector);
    static CCMenuItemSprite* itemFromNormalSprite(CCNode* normal, CCNode* selected, Block block);
    static CCMenuItemSprite* itemFromNormalSprite(CCNode* normal, CCNode* selected, CCNode* disabled, Block block);

    // Absent images are nullptr. The item takes the normal image's size.
    bool initFromNormalSprite(CCNode* normal, CCNode* selected, CCNode* disabled, pf::Object* target,
                              pf::SEL_CallFuncO selector);
    bool initFromNormalSprite(CCNode* normal, CCNode* selected, CCNode* disabled, Block block);

    // Each becomes the item's child at anchor (0, 0); the normal image starts
    // shown, the others hidden.
    void setNormalImage(CCNode* image);
    void setSelectedImage(CCNode* image);
    void setDisabledImage(CCNode* image);
    CCNode* normalImage() const { return normalImage_; }
    CCNode* selectedImage() const { return selectedImage_; }
    CCNode* disabledImage() const { return disabledImage_; }

    // These switch images whether or not the item is enabled.
    void selected() override;
    void unselected() override;
    void setIsEnabled(bool enabled) override;

    // Set on all three images; read from the normal one.
    void setOpacity(uint8_t opacity) override;
    uint8_t opacity() const override;
    void setColor(ccColor3B color) override;
    ccColor3B color() const override;

protected:
    void replaceImage(CCNode*& slot, CCNode* image, bool visible);

    CCNode* normalImage_ = nullptr;    // the item's child
    CCNode* selectedImage_ = nullptr;  // the item's child
    CCNode* disabledImage_ = nullptr;  // the item's child
};

// A sprite item whose images are sprites made from image files. An empty
// selected or disabled name means no such image.
class CCMenuItemImage : public CCMenuItemSprite {
public:
    PF_CLASS(CCMenuItemImage)

    CCMenuItemImage() = default;

    static CCMenuItemImage* itemFromNormalImage(const std::string& normal, const std::string& selected);
    static CCMenuItemImage* itemFromNormalImage(const std::string& normal, const std::string& selected,
                                                pf::Object* target, pf::SEL_CallFuncO selector);
    static CCMenuItemImage* itemFromNormalImage(const std::string& normal, const std::string& selected,
                                                const std::string& disabled);
    static CCMenuItemImage* itemFromNormalImage(const std::string& normal, const std::string& selected,
                                                const std::string& disabled, pf::Object* target,
                                                pf::SEL_CallFuncO selector);
    static CCMenuItemImage* itemFromNormalImage(const std::string& normal, const std::string& selected, Block block);
    static CCMenuItemImage* itemFromNormalImage(const std::string& normal, const std::string& selected,
                                                const std::string& disabled, Block block);

    // An image that cannot be loaded is logged and left out.
    bool initFromNormalImage(const std::string& normal, const std::string& selected, const std::string& disabled,
                             pf::Object* target, pf::SEL_CallFuncO selector);
    bool initFromNormalImage(const std::string& normal, const std::string& selected, const std::string& disabled,
                             Block block);
};

// Cycles through its sub-items on each activation, showing the current one.
class CCMenuItemToggle : public CCMenuItem, public CCRGBAProtocol {
public:
    PF_CLASS(CCMenuItemToggle)

    CCMenuItemToggle() = default;

    // The list ends at its first nullptr, if any.
    static CCMenuItemToggle* itemWithTarget(pf::Object* target, pf::SEL_CallFuncO selector,
                                            std::initializer_list<CCMenuItem*> items);
    static CCMenuItemToggle* itemWithBlock(Block block, std::initializer_list<CCMenuItem*> items);

    bool initWithTarget(pf::Object* target, pf::SEL_CallFuncO selector, std::initializer_list<CCMenuItem*> items);
    bool initWithBlock(Block block, std::initializer_list<CCMenuItem*> items);

    // Shows sub-item `index` at the toggle's centre and takes its size. An
    // index with no sub-item is refused with a log line.
    void setSelectedIndex(uint32_t index);
    uint32_t selectedIndex() const { return selectedIndex_; }
    // The shown sub-item (nullptr when there is none).
    CCMenuItem* selectedItem() const;

    // Passed on to the shown sub-item.
    void selected() override;
    void unselected() override;
    // When enabled: the next sub-item (cycling), then the callback, which sees
    // the new index.
    void activate() override;
    // Passed on to every sub-item.
    void setIsEnabled(bool enabled) override;

    // Stored and passed on to every sub-item.
    void setOpacity(uint8_t opacity) override;
    uint8_t opacity() const override { return opacity_; }
    void setColor(ccColor3B color) override;
    ccColor3B color() const override { return color_; }

    CCArray* subItems() const { return subItems_; }
    void setSubItems(CCArray* items) { subItems_ = items; }

protected:
    void setItems(std::initializer_list<CCMenuItem*> items);

    uint32_t selectedIndex_ = UINT32_MAX;
    pf::Ref<CCArray> subItems_;
    uint8_t opacity_ = 0;
    ccColor3B color_{};
};
