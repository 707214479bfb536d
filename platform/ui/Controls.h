// The platform's simple views: controls with target-action pairs, buttons,
// image views, labels and the activity indicator. Colours are 0xRRGGBBAA.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Text.h"
#include "platform/ui/View.h"

namespace pf {

class Font;

enum ControlEvent : unsigned {
    ControlEventTouchDown = 1u << 0,
    ControlEventTouchDragInside = 1u << 2,
    ControlEventTouchDragOutside = 1u << 3,
    ControlEventTouchUpInside = 1u << 6,
    ControlEventTouchUpOutside = 1u << 7,
    ControlEventTouchCancel = 1u << 8,
    ControlEventValueChanged = 1u << 12,
    ControlEventEditingDidBegin = 1u << 16,
    ControlEventEditingChanged = 1u << 17,
    ControlEventEditingDidEnd = 1u << 18,
    ControlEventEditingDidEndOnExit = 1u << 19,
    ControlEventAllEvents = 0xFFFFFFFFu,
};

enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1u << 0,
    ControlStateDisabled = 1u << 1,
    ControlStateSelected = 1u << 2,
};

// A target-action pair: the action is called with the sender; the target (not
// retained) names the pair for removal.
using Action = std::function<void(Object* sender)>;

// A view that turns touches into control events: down highlights it, a finger
// lifted inside sends TouchUpInside, outside TouchUpOutside. A disabled control
// sends nothing.
class Control : public View {
public:
    PF_CLASS(Control)
    explicit Control(const CGRect& frame = CGRectZero) : View(frame) {}

    void addTarget(Object* target, Action action, unsigned events);
    // The target's pairs for those events (every target's when nullptr).
    void removeTarget(Object* target, unsigned events = ControlEventAllEvents);
    void sendActionsForControlEvents(unsigned events);
    size_t targetCount() const { return targets_.size(); }

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);
    bool isSelected() const { return selected_; }
    void setSelected(bool s);
    unsigned state() const;

    void touchesBegan(const TouchList& touches, Event* event) override;
    void touchesMoved(const TouchList& touches, Event* event) override;
    void touchesEnded(const TouchList& touches, Event* event) override;
    void touchesCancelled(const TouchList& touches, Event* event) override;

private:
    struct Target {
        Object* target;
        Action action;
        unsigned events;
    };
    bool inside(const TouchList& touches) const;
    std::vector<Target> targets_;
    bool enabled_ = true, highlighted_ = false, selected_ = false, tracking_ = false;
};

// A button: a title and an image per control state (the normal one stands in
// for a state without its own), over a background image or, for the rounded
// rectangle type, a white rounded panel.
class Button : public Control {
public:
    PF_CLASS(Button)
    enum ButtonType { ButtonTypeCustom = 0, ButtonTypeRoundedRect = 1 };
    explicit Button(ButtonType type = ButtonTypeCustom, const CGRect& frame = CGRectZero);
    static Button* buttonWithType(ButtonType type);

    ButtonType buttonType() const { return type_; }
    void setTitle(const std::string& title, unsigned state = ControlStateNormal);
    std::string titleForState(unsigned state) const;
    std::string currentTitle() const { return titleForState(this->state()); }
    void setTitleColor(uint32_t rgba8, unsigned state = ControlStateNormal);
    uint32_t titleColorForState(unsigned state) const;
    void setImage(Image* image, unsigned state = ControlStateNormal);
    Image* imageForState(unsigned state) const;
    Image* currentImage() const { return imageForState(state()); }
    void setBackgroundImage(Image* image, unsigned state = ControlStateNormal);
    Image* backgroundImageForState(unsigned state) const;
    TextStyle& titleStyle() { return style_; }
    void setFont(const std::string& fontName, float pointSize);

    CGSize sizeThatFits(CGSize size) const override;
    bool drawsOverlay() const override { return true; }
    void paintOverlay(Raster& raster) const override;

private:
    ButtonType type_;
    TextStyle style_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, uint32_t> colors_;
    std::map<unsigned, Ref<Image>> images_, backgrounds_;
};

// Shows an image scaled to its frame; the highlighted image, when set, while
// highlighted. Takes no touches unless told to.
class ImageView : public View {
public:
    PF_CLASS(ImageView)
    // Framed at the image's size.
    explicit ImageView(Image* image = nullptr);
    static ImageView* imageViewWithImage(Image* image) { return autoreleaseNew(new ImageView(image)); }
    Image* image() const { return image_; }
    void setImage(Image* image);
    Image* highlightedImage() const { return highlighted_image_; }
    void setHighlightedImage(Image* image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);

    CGSize sizeThatFits(CGSize size) const override;
    bool drawsOverlay() const override { return true; }
    void paintOverlay(Raster& raster) const override;

private:
    Ref<Image> image_, highlighted_image_;
    bool highlighted_ = false;
};

// One or more lines of text in a platform font, centred vertically in the
// frame. Takes no touches.
class Label : public View {
public:
    PF_CLASS(Label)
    explicit Label(const CGRect& frame = CGRectZero);

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    // The font's name and size (from a platform font object, or given).
    void setFont(const Font* font);
    void setFont(const std::string& fontName, float pointSize);
    const std::string& fontName() const { return style_.fontName; }
    float fontSize() const { return style_.pointSize; }
    uint32_t textColor() const { return color_; }
    void setTextColor(uint32_t rgba8);
    TextAlignment textAlignment() const { return style_.alignment; }
    void setTextAlignment(TextAlignment a);
    LineBreakMode lineBreakMode() const { return style_.lineBreakMode; }
    void setLineBreakMode(LineBreakMode m);
    int numberOfLines() const { return style_.numberOfLines; }
    void setNumberOfLines(int n);
    const TextStyle& style() const { return style_; }
    // A copy of the text drawn under it, moved by the offset (points), in
    // this colour; none while the colour is clear.
    uint32_t shadowColor() const { return shadowColor_; }
    void setShadowColor(uint32_t rgba8);
    CGSize shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(CGSize offset);
    // A one-line text wider than the frame is drawn in a smaller size that
    // fits, down to minimumFontSize.
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    float minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(float size);
    // The style the text is drawn in: the font size fitted when asked.
    TextStyle drawnStyle() const;
    // The text's lines as they are drawn in the frame's width.
    TextLayout layout() const { return layoutText(text_, drawnStyle(), frame().size.width); }

    CGSize sizeThatFits(CGSize size) const override;
    bool drawsOverlay() const override { return true; }
    void paintOverlay(Raster& raster) const override;

private:
    std::string text_;
    TextStyle style_;
    uint32_t color_ = 0x000000ff;
    uint32_t shadowColor_ = 0;
    CGSize shadowOffset_ = CGSizeMake(0, -1);
    bool adjustsFontSize_ = false;
    float minimumFontSize_ = 0;
};

// A spinner of twelve dots, turning while animating; hidden when stopped
// unless told otherwise.
class ActivityIndicatorView : public View {
public:
    PF_CLASS(ActivityIndicatorView)
    enum Style { StyleWhiteLarge = 0, StyleWhite = 1, StyleGray = 2 };
    // Steps of the turn per second.
    static constexpr double kStepsPerSecond = 12;
    explicit ActivityIndicatorView(Style style = StyleWhite);
    ~ActivityIndicatorView() override;

    Style activityIndicatorViewStyle() const { return style_; }
    void setActivityIndicatorViewStyle(Style s);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return timer_ != nullptr; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);
    // The dot drawn brightest (0 to 11).
    int phase() const { return phase_; }

    bool drawsOverlay() const override { return true; }
    void paintOverlay(Raster& raster) const override;

private:
    Style style_;
    bool hidesWhenStopped_ = true;
    int phase_ = 0;
    Ref<Timer> timer_;
};

}  // namespace pf
