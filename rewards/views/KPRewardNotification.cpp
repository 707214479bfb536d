/*
 * Builds a tappable banner for a reward and relays the events of the page it opens. createSubviews
 * picks either the cached layout or fixed values, then creates the views from whichever set it
 * chose and fills them from the stored reward; setReward later changes their contents without
 * rebuilding them. A tap runs showWebView, which marks the reward and presents the page, and the
 * page reports back through the delegate methods at the end. Two flags follow this: clicked_
 * covers the current showing, and webViewDisplayed_ keeps the banner counted as present until the
 * page has closed. Methods that may remove the banner hold a reference to it while they run.
 */
#include "rewards/views/KPRewardNotification.h"

#include "platform/foundation/Log.h"
#include "platform/graphics/GraphicsFont.h"
#include "rewards/base/KPCacher.h"
#include "rewards/json/KP_CJSONDeserializer.h"

#include <algorithm>
#include <cmath>

using namespace pf;

namespace {

// Accepts a number or a numeric string, as layout values may come as either. A null record, a
// missing key or another type gives 0.
int integer(const Dictionary* record, std::string_view key) {
    const Object* value = record ? record->objectForKey(key) : nullptr;
    if (auto* number = dynamic_cast<const Number*>(value)) return number->intValue();
    if (auto* text = dynamic_cast<const String*>(value)) return text->intValue();
    return 0;
}

// Reads like integer() but clamps to 0 to 1, so 1.5 counts as 1 and a missing component as 0.
float component(const Dictionary* record, std::string_view key) {
    const Object* value = record ? record->objectForKey(key) : nullptr;
    double v = 0;
    if (auto* number = dynamic_cast<const Number*>(value)) v = number->doubleValue();
    if (auto* text = dynamic_cast<const String*>(value)) v = text->doubleValue();
    return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

// Packs red into the highest byte and alpha into the lowest, rounding each to the nearest step:
// (1, 0.5, 0, 1) gives 0xFF8000FF, as 127.5 rounds to 128.
uint32_t rgba(float r, float g, float b, float a) {
    auto byte = [](float c) { return static_cast<uint32_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255)); };
    return byte(r) << 24 | byte(g) << 16 | byte(b) << 8 | byte(a);
}

// Blue is fixed at 0 and the style at bold. A green of 0.13333334 becomes 34 (0x22), so the
// title's colour is 0xFF2200FF.
KPFont builtInFont(int size, float red, float green) {
    KPFont font;
    font.size = size;
    font.color = rgba(red, green, 0, 1);
    font.style = 1;
    font.shadowOffset = CGSizeMake(0, 1);
    font.shadowColor = rgba(1, 1, 1, 0.6f);
    return font;
}

}  // namespace

KPRewardNotification::KPRewardNotification(Dictionary* reward, int position)
    : KPNotification(CGRectMake(0, 0, kWidth, kHeight), position) {
    // Runs before any view exists, so it mainly stores the reward, which createSubviews then reads
    // to fill the labels and the image.
    setReward(reward);
    createSubviews();
    webView_ = make<KPWebView>(CGRectZero);
    webView_->setDelegate(this);
}

KPRewardNotification* KPRewardNotification::notificationWithReward(Dictionary* reward, int position) {
    return autoreleaseNew(new KPRewardNotification(reward, position));
}

KPRewardNotification::~KPRewardNotification() {
    // The page is reference counted and can outlive the banner, for instance while a superview
    // holds it; it must not call back into a destroyed object.
    if (webView_) webView_->setDelegate(nullptr);
}

// One object receives both the banner's own events and the page's, so the base class is given the
// same pointer.
void KPRewardNotification::setRewardDelegate(KPRewardNotificationDelegate* delegate) {
    rewardDelegate_ = delegate;
    setDelegate(delegate);
}

// A null record gives 0, which is fully transparent, because a missing "a" also reads as 0.
uint32_t KPRewardNotification::colorFromJSON(const Dictionary* record) {
    return rgba(component(record, "r"), component(record, "g"), component(record, "b"), component(record, "a"));
}

// Either record may be null. Without a shadow record the offset is zero and the shadow colour
// transparent, so no shadow is seen; an unknown style counts as plain.
KPFont KPRewardNotification::fontFromJSON(const Dictionary* text, const Dictionary* shadow) {
    KPFont font;
    font.size = integer(text, "size");
    font.color = colorFromJSON(text ? text->dictionaryForKey("color") : nullptr);
    const String* style = text ? text->stringForKey("style") : nullptr;
    font.style = !style ? 0 : style->str() == "bold" ? 1 : style->str() == "italic" ? 2 : 0;
    font.shadowOffset = CGSizeMake(integer(shadow, "dx"), integer(shadow, "dy"));
    font.shadowColor = colorFromJSON(shadow ? shadow->dictionaryForKey("color") : nullptr);
    return font;
}

CGRect KPRewardNotification::frameFromJSON(const Dictionary* record) {
    return CGRectMake(integer(record, "x"), integer(record, "y"), integer(record, "width"), integer(record, "height"));
}

void KPRewardNotification::applyFont(const KPFont& font, Label* label) {
    const float size = static_cast<float>(font.size);
    Font* face = font.style == 2   ? Font::italicSystemFontOfSize(size)
                 : font.style == 1 ? Font::boldSystemFontOfSize(size)
                                   : Font::systemFontOfSize(size);
    // If no face comes back the label keeps the font it has, and the colours and shadow still
    // apply.
    if (face) label->setFont(face);
    label->setTextColor(font.color);
    label->setShadowOffset(font.shadowOffset);
    label->setShadowColor(font.shadowColor);
}

// Can be called again to rebuild: the old subviews are removed and the references below replaced.
// All geometry and fonts are gathered into locals first, so both looks share the code that creates
// the views.
void KPRewardNotification::createSubviews() {
    Dictionary* layout = nullptr;
    if (Data* bytes = KPCacher::getFileContents(kLayoutFile)) {
        Error* error = nullptr;
        layout = KP_CJSONDeserializer::deserializer()->deserializeAsDictionary(bytes, &error);
        if (!layout)
            logf("KPRewardNotification: the cached layout is unreadable: %s",
                 error ? error->localizedDescription().c_str() : "");
    }
    Image* background = nullptr;
    // Loaded only for a readable layout. If the image is missing, the whole layout is passed over,
    // since its positions belong to that background.
    if (layout) background = Image::imageWithContentsOfFile(KPCacher::cacheDirectory(kBackgroundFile));

    while (!subviews().empty()) subviews().back()->removeFromSuperview();

    CGRect icon, title, message;
    KPFont titleFont, messageFont;
    if (layout && background) {
        const Object* id = layout->objectForKey("id");
        // The id need not be a string, so its description is stored; a JSON null or a missing id
        // gives "".
        layoutId_ = id && !dynamic_cast<const Null*>(id) ? id->description() : std::string();
        width_ = integer(layout, "width");
        height_ = integer(layout, "height");
        icon = frameFromJSON(layout->dictionaryForKey("icon"));
        const Dictionary* t = layout->dictionaryForKey("title");
        const Dictionary* m = layout->dictionaryForKey("message");
        title = frameFromJSON(t);
        message = frameFromJSON(m);
        titleFont =
            fontFromJSON(t ? t->dictionaryForKey("text") : nullptr, t ? t->dictionaryForKey("shadow") : nullptr);
        messageFont =
            fontFromJSON(m ? m->dictionaryForKey("text") : nullptr, m ? m->dictionaryForKey("shadow") : nullptr);
        x_ = static_cast<float>(integer(layout, "x_offset"));
        y_ = static_cast<float>(integer(layout, "y_offset"));
        const String* gravity = layout->stringForKey("gravity");
        // Only "left" and "right" are told apart; a missing or different word gives 1, the value
        // the built-in look uses.
        gravity_ = !gravity ? 1 : gravity->str() == "left" ? 3 : gravity->str() == "right" ? 5 : 1;
    } else {
        // An earlier build may have left a cached layout's values in these fields, so each one is
        // set again here.
        layoutId_.clear();
        width_ = static_cast<int>(kWidth);
        height_ = static_cast<int>(kHeight);
        icon = CGRectMake(15, 5, 55, 42);
        title = CGRectMake(75, 5, 186, 20);
        message = CGRectMake(75, 27, 230, 20);
        titleFont = builtInFont(13, 1.0f, 0.13333334f);
        messageFont = builtInFont(11, 0.13333334f, 0.13333334f);
        gravity_ = 1;
        x_ = 0;
        y_ = 8;
        background = KPImageNamed("notification-portrait.png");
    }

    backgroundImageView_ = make<ImageView>(background);
    addSubview(backgroundImageView_.get());
    notificationImageView_ = make<ImageView>();
    addSubview(notificationImageView_.get());
    // Creates, fills and adds a label in one step. The returned Ref goes into a member so that
    // setReward can change the text later.
    auto makeLabel = [&](const char* key, const KPFont& font) {
        Ref<Label> label = make<Label>();
        label->setAdjustsFontSizeToFitWidth(true);
        label->setBackgroundColor(0);
        label->setTextAlignment(TextAlignmentLeft);
        const String* text = reward_ ? reward_->stringForKey(key) : nullptr;
        if (text) label->setText(text->str());
        applyFont(font, label.get());
        addSubview(label.get());
        return label;
    };
    titleLabel_ = makeLabel("title", titleFont);
    messageLabel_ = makeLabel("message", messageFont);
    if (reward_) {
        // Another type under "image" fails the cast and leaves the icon view empty.
        if (auto* image = dynamic_cast<Image*>(reward_->objectForKey("image"))) notificationImageView_->setImage(image);
    }

    button_ = make<Button>(Button::ButtonTypeCustom);
    button_->setBackgroundColor(0);
    // Pressing, or dragging back inside, dims the banner, and dragging outside restores it. A
    // release inside opens the page, and dismiss() then restores the alpha.
    button_->addTarget(
        this, [this](Object*) { onTouchDown(); }, ControlEventTouchDown | ControlEventTouchDragInside);
    button_->addTarget(
        this, [this](Object*) { onTouchUp(); }, ControlEventTouchDragOutside);
    button_->addTarget(
        this, [this](Object*) { showWebView(); }, ControlEventTouchUpInside);
    addSubview(button_.get());

    const CGRect whole = CGRectMake(0, 0, width_, height_);
    // The constructor gave the base class the built-in size; a cached layout may have another, so
    // the frame is set again.
    setFrame(whole);
    notificationImageView_->setFrame(icon);
    titleLabel_->setFrame(title);
    messageLabel_->setFrame(message);
    bringSubviewToFront(titleLabel_.get());
    bringSubviewToFront(messageLabel_.get());
    // The button covers the whole banner and must be in front, or the views above it could take
    // the touches.
    bringSubviewToFront(button_.get());
    button_->setFrame(whole);
    backgroundImageView_->setFrame(whole);
}

// Also works on a banner already built. Missing texts become "" and a missing image becomes null,
// so nothing of the previous reward stays visible; the alpha is reset in case the banner was left
// dimmed.
void KPRewardNotification::setReward(Dictionary* reward) {
    reward_ = reward;
    auto text = [&](const char* key) {
        const String* s = reward ? reward->stringForKey(key) : nullptr;
        return s ? s->str() : std::string();
    };
    if (titleLabel_) titleLabel_->setText(text("title"));
    if (messageLabel_) messageLabel_->setText(text("message"));
    if (notificationImageView_)
        notificationImageView_->setImage(reward ? dynamic_cast<Image*>(reward->objectForKey("image")) : nullptr);
    setAlpha(1.0f);
}

void KPRewardNotification::showOnView(View* view, double duration) {
    // A banner can be shown more than once, and each showing starts as not clicked.
    clicked_ = false;
    if (reward_) {
        // A number or a string here replaces the caller's duration; any other type leaves it as
        // passed.
        const Object* time = reward_->objectForKey("notification_time");
        if (auto* number = dynamic_cast<const Number*>(time)) duration = number->doubleValue();
        if (auto* text = dynamic_cast<const String*>(time)) duration = text->doubleValue();
    }
    KPNotification::showOnView(view, duration);
}

void KPRewardNotification::reorient() {
    KPNotification::reorient();
    // A page without a superview is not on screen and needs no new orientation.
    if (webView_ && webView_->superview()) webView_->reorient();
}

// The banner itself usually leaves once its page is up, so the flag keeps the answer true until
// didCloseWebView clears it.
bool KPRewardNotification::isPresent() const { return KPNotification::isPresent() || webViewDisplayed_; }

bool KPRewardNotification::presentWebView() {
    // Set before show(), so that callbacks made during that call already find isPresent() true.
    webViewDisplayed_ = true;
    webView_->setReward(reward_.get());
    return webView_->show();
}

void KPRewardNotification::dismiss() {
    // A release inside the button does not restore the alpha itself, so it is done here before the
    // banner goes.
    onTouchUp();
    KPNotification::dismiss();
}

void KPRewardNotification::showWebView() {
    // dismiss() can lead to didLeave, which takes the banner out of its superview and may drop the
    // last other reference; this one keeps the object alive until the method ends.
    Ref<KPRewardNotification> self(this);
    clicked_ = true;
    // Written into the reward dictionary itself, so other holders of the same dictionary see the
    // click too.
    if (reward_) reward_->setObject(Number::numberWithBool(true), "clicked");
    if (!presentWebView()) dismiss();
}

// This and the other page callbacks pass the banner, not the page, so a delegate can tell which
// reward the event concerns.
void KPRewardNotification::willShowWebView(KPWebView*) {
    if (rewardDelegate_) rewardDelegate_->willShowWebView(this);
}

void KPRewardNotification::didShowWebView(KPWebView*) {
    // Needed because the delegate is called with this pointer after dismiss(), which may release
    // the banner.
    Ref<KPRewardNotification> self(this);
    dismiss();
    if (rewardDelegate_) rewardDelegate_->didShowWebView(this);
}

void KPRewardNotification::webViewCancelled(KPWebView*) {
    if (rewardDelegate_) rewardDelegate_->webViewCancelled(this);
}

void KPRewardNotification::willCloseWebView(KPWebView*) {
    if (rewardDelegate_) rewardDelegate_->willCloseWebView(this);
}

void KPRewardNotification::didCloseWebView(KPWebView* webView) {
    Ref<KPRewardNotification> self(this);
    // Cleared before the delegate hears of it, so a delegate that asks isPresent() no longer gets
    // true on the page's account.
    webViewDisplayed_ = false;
    webView->removeFromSuperview();
    if (rewardDelegate_) rewardDelegate_->didCloseWebView(this);
}

void KPRewardNotification::didStartFlock(const std::string& value) {
    if (rewardDelegate_) rewardDelegate_->didStartFlock(value);
}

// Passed straight through; with no delegate set the content is dropped, as the banner keeps no
// copy.
void KPRewardNotification::didReceiveContent(const std::string& content, long quantity, Dictionary* receipt) {
    if (rewardDelegate_) rewardDelegate_->didReceiveContent(content, quantity, receipt);
}
