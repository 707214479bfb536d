/*
 * Touches enter a control through four handlers, which update its tracking and highlight flags and
 * then call the registered actions whose event mask matches. Setters store a value and ask for a
 * redraw, and drawing happens later in paintOverlay, which reads that stored state afresh. Buttons
 * turn their flags into one state mask and use it to look up title, colour and artwork. Labels
 * measure and draw from a shared text style, and the spinner is driven by a run loop timer that it
 * has to stop itself.
 */
#include "platform/ui/Controls.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/GraphicsFont.h"
#include "platform/ui/Overlay.h"

namespace pf {

// ---------------------------------------------------------------- Control

void Control::addTarget(Object* target, Action action, unsigned events) {
    // An empty action or a zero mask is dropped, so sending never calls an empty function. Pairs
    // aren't merged: adding the same target twice for an event runs both actions, in the order
    // added.
    if (action && events) targets_.push_back({target, std::move(action), events});
}

void Control::removeTarget(Object* target, unsigned events) {
    // Only the given event bits are cleared, and a pair goes when none are left. A pair for
    // TouchDown and TouchUpInside (0x41) that loses TouchDown keeps 0x40 and stays. erase()
    // returns the next element, so the loop must not advance again after it.
    for (auto it = targets_.begin(); it != targets_.end();) {
        if (target && it->target != target) {
            ++it;
            continue;
        }
        it->events &= ~events;
        it = it->events ? it + 1 : targets_.erase(it);
    }
}

void Control::sendActionsForControlEvents(unsigned events) {
    // Holds the control until the loop ends, since an action may drop the last other reference to
    // it.
    Ref<Control> keep(this);
    // Copy: an action may change the list.
    std::vector<Target> targets = targets_;
    // A pair runs once per send, even when several of its bits match. Pairs removed by an earlier
    // action in this round still run, and added ones wait for the next send.
    for (const Target& t : targets)
        if (t.events & events) t.action(this);
}

void Control::setEnabled(bool e) {
    if (e == enabled_) return;
    enabled_ = e;
    // Clearing tracking_ also ends a touch in progress: its later move, end or cancel returns
    // early and sends nothing, even if the control is enabled again before the finger lifts.
    if (!e) highlighted_ = tracking_ = false;
    setNeedsDisplay();
}

void Control::setHighlighted(bool h) {
    if (h == highlighted_) return;
    highlighted_ = h;
    setNeedsDisplay();
}

void Control::setSelected(bool s) {
    if (s == selected_) return;
    selected_ = s;
    setNeedsDisplay();
}

// The flags combine into one mask, so a control both highlighted and selected gives 1 | 4 = 5.
// Button uses the result as a map key.
unsigned Control::state() const {
    unsigned s = ControlStateNormal;
    if (highlighted_) s |= ControlStateHighlighted;
    if (!enabled_) s |= ControlStateDisabled;
    if (selected_) s |= ControlStateSelected;
    return s;
}

bool Control::inside(const TouchList& touches) const {
    // With no touch there is no position, so a drag or lift without touches counts as outside. The
    // negative inset below adds 20 points on each side: with bounds of 100 by 40 at the origin, a
    // finger at (-15, 50) is still inside.
    if (touches.empty()) return false;
    // A finger may wander a little outside and still count, as on the phone.
    return CGRectContainsPoint(CGRectInset(bounds(), -20, -20), touches[0]->locationInView(this));
}

void Control::touchesBegan(const TouchList& touches, Event*) {
    if (!enabled_ || touches.empty()) return;
    // Set before the action runs, so that an action which disables the control can clear it and
    // end the gesture.
    tracking_ = true;
    setHighlighted(true);
    sendActionsForControlEvents(ControlEventTouchDown);
}

void Control::touchesMoved(const TouchList& touches, Event*) {
    if (!tracking_) return;
    const bool in = inside(touches);
    // Tracking continues outside the control, so sliding back in highlights it again and a lift
    // there counts as TouchUpInside.
    setHighlighted(in);
    sendActionsForControlEvents(in ? ControlEventTouchDragInside : ControlEventTouchDragOutside);
}

void Control::touchesEnded(const TouchList& touches, Event*) {
    if (!tracking_) return;
    // Tracking and highlight are reset before the actions run, so they see the control at rest.
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(inside(touches) ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
}

void Control::touchesCancelled(const TouchList&, Event*) {
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEventTouchCancel);
}

// ---------------------------------------------------------------- Button

namespace {
// Finds the value for a state mask, trying the exact mask first, then disabled, highlighted,
// selected and normal. With entries for 0 and 4 only, state 5 misses at 5 and at 1, then finds 4.
// The result points into the map, and is null when even the normal state has no entry.
template <typename V>
const V* forState(const std::map<unsigned, V>& m, unsigned state) {
    auto it = m.find(state);
    // Highlighted-and-selected and the like fall back to the simpler states.
    if (it == m.end() && (state & ControlStateDisabled)) it = m.find(ControlStateDisabled);
    if (it == m.end() && (state & ControlStateHighlighted)) it = m.find(ControlStateHighlighted);
    if (it == m.end() && (state & ControlStateSelected)) it = m.find(ControlStateSelected);
    if (it == m.end()) it = m.find(ControlStateNormal);
    return it == m.end() ? nullptr : &it->second;
}
}  // namespace

Button::Button(ButtonType type, const CGRect& frame) : Control(frame), type_(type) {
    style_.fontName = "Helvetica-Bold";
    style_.pointSize = 15;
    style_.alignment = TextAlignmentCenter;
    colors_[ControlStateNormal] = type == ButtonTypeRoundedRect ? 0x324f85ff : 0xffffffff;
    // The rounded panel turns blue while pressed, so the title turns white to stay readable. A
    // custom button has no such entry and keeps its normal colour.
    if (type == ButtonTypeRoundedRect) colors_[ControlStateHighlighted] = 0xffffffff;
    colors_[ControlStateDisabled] = 0x8a8a8aff;
}

Button* Button::buttonWithType(ButtonType type) { return autoreleaseNew(new Button(type)); }

void Button::setTitle(const std::string& title, unsigned state) {
    // An empty title is stored like any other and stops the fallback, so that state shows no title
    // instead of the normal one.
    titles_[state] = title;
    setNeedsDisplay();
}

std::string Button::titleForState(unsigned state) const {
    const std::string* t = forState(titles_, state);
    return t ? *t : std::string();
}

void Button::setTitleColor(uint32_t rgba8, unsigned state) {
    colors_[state] = rgba8;
    setNeedsDisplay();
}

uint32_t Button::titleColorForState(unsigned state) const {
    const uint32_t* c = forState(colors_, state);
    return c ? *c : 0xffffffff;
}

void Button::setImage(Image* image, unsigned state) {
    // A null image still makes an entry. It hides the normal image in that state rather than
    // letting it show through.
    images_[state] = image;
    setNeedsDisplay();
}

Image* Button::imageForState(unsigned state) const {
    const Ref<Image>* i = forState(images_, state);
    return i ? i->get() : nullptr;
}

void Button::setBackgroundImage(Image* image, unsigned state) {
    backgrounds_[state] = image;
    setNeedsDisplay();
}

Image* Button::backgroundImageForState(unsigned state) const {
    const Ref<Image>* i = forState(backgrounds_, state);
    return i ? i->get() : nullptr;
}

void Button::setFont(const std::string& fontName, float pointSize) {
    style_.fontName = fontName;
    style_.pointSize = pointSize;
    setNeedsDisplay();
}

CGSize Button::sizeThatFits(CGSize) const {
    // The proposed size is ignored. Title and image are drawn over each other, so the larger of
    // the two counts, not their sum: a 60 by 15 title gives 84 by 30, and a 100 by 44 image raises
    // that to 100 by 44.
    CGSize text = sizeOfText(currentTitle(), style_, 0);
    CGSize size{text.width + 24, std::max(text.height + 12, 30.0f)};
    if (Image* img = currentImage()) {
        size.width = std::max(size.width, float(img->width()));
        size.height = std::max(size.height, float(img->height()));
    }
    return size;
}

void Button::paintOverlay(Raster& raster) const {
    View::paintOverlay(raster);
    const CGRect b{CGPointZero, presentationFrame().size};
    // Read once, so background, image, title and colour are all looked up for the same state.
    const unsigned s = state();
    if (Image* bg = backgroundImageForState(s)) {
        raster.drawImage(bg, b);
    } else if (type_ == ButtonTypeRoundedRect) {
        // The panel is two fills: the second, one point smaller on each side, leaves the first
        // visible as a thin border. A background image replaces both.
        raster.fillRoundRect(b, 9, 0x8090a8ff);
        raster.fillRoundRect(CGRectInset(b, 1, 1), 8, isHighlighted() ? 0x3b72d9ff : 0xffffffff);
    }
    if (Image* img = imageForState(s)) {
        // The image is never enlarged, and each side is limited on its own: a 60 by 20 image in a
        // 40 by 40 button is drawn 40 by 20, centred.
        const float w = std::min(float(img->width()), b.size.width), h = std::min(float(img->height()), b.size.height);
        raster.drawImage(img, CGRectMake((b.size.width - w) / 2, (b.size.height - h) / 2, w, h));
    }
    const std::string title = titleForState(s);
    if (!title.empty()) {
        const TextLayout layout = layoutText(title, style_, b.size.width - 8);
        raster.drawLayout(layout, style_,
                          CGRectMake(4, (b.size.height - layout.size.height) / 2, b.size.width - 8, layout.size.height),
                          titleColorForState(s));
    }
    // A custom button without art darkens while pressed.
    if (type_ == ButtonTypeCustom && isHighlighted()) raster.fillRoundRect(b, 0, 0x00000040);
}

// ---------------------------------------------------------------- ImageView

ImageView::ImageView(Image* image) : image_(image) {
    // Without an image the frame stays as the base class made it. A later setImage() doesn't
    // resize the view either; sizeThatFits() reports the new image's size.
    if (image) setFrame(CGRectMake(0, 0, float(image->width()), float(image->height())));
    setUserInteractionEnabled(false);
}

void ImageView::setImage(Image* image) {
    image_ = image;
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(Image* image) {
    highlighted_image_ = image;
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool h) {
    highlighted_ = h;
    setNeedsDisplay();
}

CGSize ImageView::sizeThatFits(CGSize size) const {
    return image_ ? CGSizeMake(float(image_->width()), float(image_->height())) : size;
}

void ImageView::paintOverlay(Raster& raster) const {
    View::paintOverlay(raster);
    // Highlighting a view that has no highlighted image keeps showing the normal one.
    Image* shown = highlighted_ && highlighted_image_ ? highlighted_image_.get() : image_.get();
    raster.drawImage(shown, {CGPointZero, presentationFrame().size});
}

// ---------------------------------------------------------------- Label

Label::Label(const CGRect& frame) : View(frame) {
    style_.fontName = "Helvetica";
    style_.pointSize = 17;
    setUserInteractionEnabled(false);
}

void Label::setText(const std::string& text) {
    // Setting the same text again costs no redraw, so callers may do it freely.
    if (text == text_) return;
    text_ = text;
    setNeedsDisplay();
}

void Label::setFont(const Font* font) {
    if (font) setFont(font->fontName(), font->pointSize());
}

void Label::setFont(const std::string& fontName, float pointSize) {
    style_.fontName = fontName;
    style_.pointSize = pointSize;
    setNeedsDisplay();
}

void Label::setTextColor(uint32_t rgba8) {
    color_ = rgba8;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment a) {
    style_.alignment = a;
    setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreakMode m) {
    style_.lineBreakMode = m;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int n) {
    // Negative counts become 0. Any count other than 1 is measured as wrapped text in
    // sizeThatFits().
    style_.numberOfLines = std::max(0, n);
    setNeedsDisplay();
}

CGSize Label::sizeThatFits(CGSize size) const {
    // One line is as wide as it needs; more wrap in the given width.
    TextStyle s = style_;
    // Changes only the local copy, for measuring; the label keeps its own line break mode.
    if (s.numberOfLines != 1) s.lineBreakMode = LineBreakModeWordWrap;
    const CGSize text = sizeOfText(text_, s, s.numberOfLines == 1 ? 0 : size.width);
    // Rounded up so that a frame of this size isn't a fraction too narrow for its text: 83.2
    // becomes 84.
    return {std::ceil(text.width), std::ceil(text.height)};
}

void Label::setShadowColor(uint32_t rgba8) {
    shadowColor_ = rgba8;
    setNeedsDisplay();
}

void Label::setShadowOffset(CGSize offset) {
    shadowOffset_ = offset;
    setNeedsDisplay();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
    adjustsFontSize_ = adjusts;
    setNeedsDisplay();
}

void Label::setMinimumFontSize(float size) {
    minimumFontSize_ = size;
    setNeedsDisplay();
}

TextStyle Label::drawnStyle() const {
    TextStyle style = style_;
    const float width = frame().size.width;
    // Only a single line with text and a positive width is fitted. The width check also keeps the
    // division below away from zero, as natural must exceed width to reach it.
    if (!adjustsFontSize_ || style.numberOfLines != 1 || width <= 0 || text_.empty()) return style;
    const float natural = sizeOfText(text_, style, 0).width;
    // Scales the size by the overflow: 17 points measuring 200 in a width of 150 becomes 17 * 150
    // / 200 = 12.75. With a minimum of 14 the result is 14, and the text may still be too wide.
    if (natural > width) style.pointSize = std::max(minimumFontSize_, style.pointSize * width / natural);
    return style;
}

void Label::paintOverlay(Raster& raster) const {
    View::paintOverlay(raster);
    const CGSize size = presentationFrame().size;
    const TextStyle style = drawnStyle();
    const TextLayout l = layoutText(text_, style, size.width);
    // Capped at the frame's height so the centring offset can't go negative; text that is too tall
    // starts at the top edge.
    const float h = std::min(l.size.height, size.height);
    const CGRect box = CGRectMake(0, (size.height - h) / 2, size.width, h);
    // The low byte is alpha, so a clear colour skips the shadow. It is drawn first, to lie under
    // the text.
    if (shadowColor_ & 0xFF)
        raster.drawLayout(l, style, CGRectOffset(box, shadowOffset_.width, shadowOffset_.height), shadowColor_);
    raster.drawLayout(l, style, box, color_);
}

// ---------------------------------------------------------------- ActivityIndicatorView

namespace {
float indicatorSize(ActivityIndicatorView::Style s) { return s == ActivityIndicatorView::StyleWhiteLarge ? 37 : 20; }
}  // namespace

ActivityIndicatorView::ActivityIndicatorView(Style style)
    : View(CGRectMake(0, 0, indicatorSize(style), indicatorSize(style))), style_(style) {
    setUserInteractionEnabled(false);
    // Matches the initial state: not animating, with hidesWhenStopped_ true.
    setHidden(true);
}

ActivityIndicatorView::~ActivityIndicatorView() {
    // The timer's callback holds a plain pointer to this view, so it must not fire after the view
    // is gone.
    if (timer_) timer_->invalidate();
}

void ActivityIndicatorView::setActivityIndicatorViewStyle(Style s) {
    style_ = s;
    // The centre is saved first because setFrame() moves the view to the origin; restoring it
    // makes the spinner grow or shrink in place.
    const CGPoint c = center();
    setFrame(CGRectMake(0, 0, indicatorSize(s), indicatorSize(s)));
    setCenter(c);
}

void ActivityIndicatorView::startAnimating() {
    // A repeated start keeps the running timer. The phase isn't reset, so a restart goes on from
    // the dot where it stopped.
    if (timer_ && timer_->isValid()) return;
    setHidden(false);
    timer_ = RunLoop::main().scheduleTimer(1 / kStepsPerSecond, true, [this](Timer*) {
        // Wraps from 11 to 0; at twelve steps a second this is one turn per second.
        phase_ = (phase_ + 1) % 12;
        setNeedsDisplay();
    });
}

void ActivityIndicatorView::stopAnimating() {
    if (timer_) timer_->invalidate();
    // isAnimating() tests only this pointer, so invalidating the timer isn't enough.
    timer_ = nullptr;
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    // Takes effect at once: a stopped spinner hides or appears now, while a running one stays
    // visible either way.
    setHidden(h && !isAnimating());
}

void ActivityIndicatorView::paintOverlay(Raster& raster) const {
    View::paintOverlay(raster);
    const CGSize size = presentationFrame().size;
    const float r = std::min(size.width, size.height) / 2;
    // Dot centres lie at r - dot, which keeps the dots within the view: at size 20, r is 10, a dot
    // is 3.2 wide and the centres are 6.8 from the middle.
    const float dot = r * 0.32f;
    const uint32_t base = style_ == StyleGray ? 0x808080 : 0xffffff;
    for (int i = 0; i < 12; ++i) {
        // Dot 0 is at the top, and higher numbers go clockwise.
        const double angle = i * M_PI / 6 - M_PI / 2;
        const float x = size.width / 2 + float(std::cos(angle)) * (r - dot),
                    y = size.height / 2 + float(std::sin(angle)) * (r - dot);
        // The brightest dot leads; those behind it fade.
        const int behind = (phase_ - i + 12) % 12;
        // Adding 12 above keeps the remainder from going negative. At phase 2, dot 2 gets alpha
        // 255, dot 1 gets 238, and dot 3, eleven steps behind, gets 68.
        const uint32_t a = uint32_t(255 - behind * 17);
        raster.fillRoundRect(CGRectMake(x - dot / 2, y - dot / 2, dot, dot), dot / 2, base << 8 | a);
    }
}

}  // namespace pf
