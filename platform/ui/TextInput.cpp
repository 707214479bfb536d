/*
 * Runs keyboard editing for a one-line field and a scrolling text view. The keyboard functions act
 * on the single input held in gFirst, which becomeFirstResponder and resignFirstResponder change
 * after asking the input's should-hooks. Typing and deleting end up in replace, which asks the
 * delegate, edits the text and then reports the change. Typed edits happen at the end of the text,
 * so there is no cursor position to keep. Each paintOverlay lays the text out anew and adds a
 * caret while its input is first responder.
 */
#include "platform/ui/TextInput.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Utf8.h"
#include "platform/ui/Overlay.h"

namespace pf {

namespace {
// The input being edited, or nullptr. Not retained, so the destructors of both input classes clear
// it through dropFirstResponder.
TextInput* gFirst = nullptr;

// Counts a code point above U+FFFF as two units, as a surrogate pair: "a" followed by an emoji
// such as U+1F600 is 3. The ranges shown to delegates are in these units, while the string itself
// is indexed in bytes.
size_t utf16Length(const std::string& s) {
    size_t n = 0;
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    for (size_t i = 0; i < s.size();) n += utf8::decodeUtf8(b, s.size(), i) > 0xFFFF ? 2 : 1;
    return n;
}

// The byte where the last code point starts (0 for empty text).
size_t lastCharacterStart(const std::string& s) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte. For "é", bytes C3 A9,
    // it passes A9 and stops at C3. A combining mark is a code point of its own, so it is found
    // without its base letter.
    size_t i = s.size();
    while (i > 0) {
        --i;
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) break;
    }
    return i;
}

// Only fills the rectangle; no timing is involved.
void blinkCaret(Raster& raster, CGRect r) { raster.fillRoundRect(r, 0, 0x2f6fd8ff); }

// The range typing replaces: an insertion at the end, or the last character.
TextRange editRange(const std::string& text, bool deleting) {
    // Deleting from "a" plus U+1F600 gives n = 3 and last = 2, hence the range {1, 2}.
    const size_t n = utf16Length(text);
    if (!deleting) return {n, 0};
    const size_t last = utf16Length(text.substr(lastCharacterStart(text)));
    return {n - last, last};
}

// Appends `with`, or, when it is empty, takes the last character away.
void applyEdit(std::string& text, const std::string& with) {
    // An empty `with` means delete, so callers must not pass one for typing that turned out empty.
    // On empty text the erase starts at 0 and does nothing.
    if (with.empty())
        text.erase(lastCharacterStart(text));
    else
        text += with;
}
}  // namespace

// ---------------------------------------------------------------- TextInput

TextInput* TextInput::firstResponder() { return gFirst; }

bool TextInput::becomeFirstResponder() {
    if (gFirst == this) return true;
    // Its own permission comes first: if this input may not begin, the current one goes on editing
    // undisturbed. If the current one then refuses to resign, nothing changes either.
    if (!shouldBeginEditing()) return false;
    if (gFirst && !gFirst->resignFirstResponder()) return false;
    // Set before didBeginEditing, so that the callbacks already see this input as first responder.
    gFirst = this;
    didBeginEditing();
    overlay::setNeedsDisplay();
    return true;
}

bool TextInput::resignFirstResponder() {
    if (gFirst != this) return true;
    if (!shouldEndEditing()) return false;
    gFirst = nullptr;
    didEndEditing();
    overlay::setNeedsDisplay();
    return true;
}

// For destruction: clears the pointer without asking or telling the delegate, so later keyboard
// calls don't reach a dead object.
void TextInput::dropFirstResponder() {
    if (gFirst == this) gFirst = nullptr;
}

void TextInput::setText(const std::string& text) {
    // Assigned directly instead of through replace, so no should-change question is asked here.
    text_ = text;
    textLayoutChanged();
}

void TextInput::setFont(const std::string& fontName, float pointSize) {
    style_.fontName = fontName;
    style_.pointSize = pointSize;
    textLayoutChanged();
}

// layoutText does not read the alignment, so a repaint is enough; a font change alters the
// measurements and has to go through textLayoutChanged.
void TextInput::setTextAlignment(TextAlignment a) {
    style_.alignment = a;
    inputView()->setNeedsDisplay();
}

void TextInput::setTextColor(uint32_t rgba8) {
    color_ = rgba8;
    inputView()->setNeedsDisplay();
}

void TextInput::deleteBackward() {
    // On empty text the delegate is not asked, as there is nothing to delete.
    if (!text_.empty()) replace(editRange(text_, true), {});
}

namespace keyboard {
void insertText(const std::string& text) {
    // Empty text is stopped here because replace would take it as a deletion.
    if (gFirst && !text.empty()) gFirst->insertText(text);
}
void deleteBackward() {
    if (gFirst) gFirst->deleteBackward();
}
void returnKey() {
    if (gFirst) gFirst->returnKey();
}
}  // namespace keyboard

// ---------------------------------------------------------------- TextField

TextField::TextField(const CGRect& frame) : Control(frame) {
    style_.fontName = "Helvetica";
    style_.pointSize = 17;
    // Clipping keeps layoutText from putting an ellipsis on text that is still being typed.
    style_.lineBreakMode = LineBreakModeClip;
}

TextField::~TextField() { dropFirstResponder(); }

void TextField::setPlaceholder(const std::string& p) {
    placeholder_ = p;
    setNeedsDisplay();
}

void TextField::setBorderStyle(BorderStyle b) {
    border_ = b;
    setNeedsDisplay();
}

void TextField::setSecureTextEntry(bool s) {
    secure_ = s;
    setNeedsDisplay();
}

std::string TextField::displayedText() const {
    if (!secure_) return text_;
    std::string dots;
    // One bullet per UTF-16 unit, so a code point above U+FFFF shows as two.
    for (size_t i = 0, n = utf16Length(text_); i < n; ++i) dots += "\u2022";
    return dots;
}

bool TextField::shouldBeginEditing() {
    return isEnabled() && (!delegate_ || delegate_->textFieldShouldBeginEditing(this));
}

void TextField::didBeginEditing() {
    // Cleared first, so the delegate and the actions find the field already empty.
    if (clearsOnBegin_) setText({});
    if (delegate_) delegate_->textFieldDidBeginEditing(this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
}

bool TextField::shouldEndEditing() { return !delegate_ || delegate_->textFieldShouldEndEditing(this); }

void TextField::didEndEditing() {
    if (delegate_) delegate_->textFieldDidEndEditing(this);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
}

void TextField::replace(TextRange range, const std::string& with) {
    if (delegate_ && !delegate_->textFieldShouldChangeCharactersInRange(this, range, with)) return;
    // The actions and observers below may release the field; this reference keeps it alive until
    // the notification has been posted.
    Ref<TextField> keep(this);
    applyEdit(text_, with);
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEventEditingChanged);
    NotificationCenter::defaultCenter().postNotification(TextFieldTextDidChangeNotification, this);
}

void TextField::insertText(const std::string& text) {
    // A line break ends the line instead of entering it.
    const size_t nl = text.find_first_of("\r\n");
    // "ab\ncd" inserts "ab" and then acts as the return key; "cd" is not entered. A break at
    // position 0 inserts nothing, since an empty string would delete.
    if (nl != std::string::npos) {
        if (nl) insertText(text.substr(0, nl));
        returnKey();
        return;
    }
    replace(editRange(text_, false), text);
}

void TextField::returnKey() {
    Ref<TextField> keep(this);
    // A delegate that returns false also holds back the DidEndOnExit event. This method does not
    // resign by itself.
    if (delegate_ && !delegate_->textFieldShouldReturn(this)) return;
    sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
}

void TextField::touchesEnded(const TouchList& touches, Event* event) {
    // Read before the base class handles the touch, which can change the highlight.
    const bool wasTracking = isHighlighted();
    Control::touchesEnded(touches, event);
    if (wasTracking && isEnabled() && !touches.empty() &&
        CGRectContainsPoint(bounds(), touches[0]->locationInView(this)))
        becomeFirstResponder();
}

void TextField::paintOverlay(Raster& raster) const {
    View::paintOverlay(raster);
    const CGRect b{CGPointZero, presentationFrame().size};
    switch (border_) {
        case BorderStyleNone: break;
        case BorderStyleLine:
            raster.fillRoundRect(b, 0, 0x000000ff);
            raster.fillRoundRect(CGRectInset(b, 1, 1), 0, 0xffffffff);
            break;
        case BorderStyleBezel:
            raster.fillRoundRect(b, 0, 0x7a7a7aff);
            // Leaves an edge 2 points thick at the top and 1 on the other sides: the white area
            // runs from y = 2 to height - 1.
            raster.fillRoundRect(CGRectMake(1, 2, b.size.width - 2, b.size.height - 3), 0, 0xffffffff);
            break;
        case BorderStyleRoundedRect:
            raster.fillRoundRect(b, 7, 0x9aa3b0ff);
            raster.fillRoundRect(CGRectInset(b, 1, 1), 6, 0xffffffff);
            break;
    }
    const float pad = border_ == BorderStyleNone ? 0 : 7;
    const bool empty = text_.empty();
    const std::string shown = empty ? placeholder_ : displayedText();
    TextStyle style = style_;
    // Laid out without a width limit, so that l.size.width is the full width of the text and can
    // be compared with the field's.
    const TextLayout l = layoutText(shown, style, 0);
    const float lh = l.lineHeight;
    const float width = b.size.width - 2 * pad;
    // The end of the text stays in sight while it is wider than the field.
    CGRect r = CGRectMake(pad, (b.size.height - lh) / 2, width, lh);
    // Right alignment pushes the overflow out on the left, and the shift by 2 leaves room for the
    // caret. In a field 200 wide with pad 7, width is 186; text of 250 then ends at 191 and the
    // caret starts at 192.
    if (!empty && l.size.width > width) {
        style.alignment = TextAlignmentRight;
        r.origin.x = pad - 2;
    }
    const CGRect savedClip = raster.clip;
    // The clip includes the raster's origin, unlike the rectangles drawn here. Intersecting keeps
    // any tighter clip already set, and the saved one is restored before the caret is drawn.
    raster.clip =
        CGRectIntersection(raster.clip, CGRectMake(raster.origin.x + pad, raster.origin.y, width, b.size.height));
    raster.drawLayout(l, style, r, empty ? 0xa0a0a8ff : color_);
    raster.clip = savedClip;
    if (isFirstResponder()) {
        float x = pad + std::min(empty ? 0.0f : l.size.width, width - 2);
        // Centred text ends half its width past the middle: with width 186 and text of 100, at pad
        // + 143. Overflowing text was switched to right alignment above and does not come here.
        if (style.alignment == TextAlignmentCenter && !empty) x = pad + (width + l.size.width) / 2;
        blinkCaret(raster, CGRectMake(x + 1, r.origin.y + 2, 2, lh - 4));
    }
}

// ---------------------------------------------------------------- TextView

TextView::TextView(const CGRect& frame) : ScrollView(frame) {
    style_.fontName = "Helvetica";
    style_.pointSize = 17;
    style_.lineBreakMode = LineBreakModeWordWrap;
    style_.numberOfLines = 0;
    setBackgroundColor(0xffffffff);
    setClipsToBounds(true);
    updateContentSize();
}

TextView::~TextView() { dropFirstResponder(); }

void TextView::setDelegate(TextViewDelegate* d) {
    delegate_ = d;
    // The scroll view keeps its own pointer for scroll callbacks, so both must be set together.
    ScrollView::setDelegate(d);
}

void TextView::updateContentSize() {
    // Must use the same wrap width as paintOverlay, or the scrollable height would not match the
    // painted lines. At 0 or less, layoutText applies no limit.
    const CGSize text = sizeOfText(text_, style_, frame().size.width - 2 * kInset);
    setContentSize(CGSizeMake(frame().size.width, text.height + 2 * kInset));
    setNeedsDisplay();
}

void TextView::setFrame(const CGRect& frame) {
    ScrollView::setFrame(frame);
    // A new width wraps the text differently, which changes its height.
    updateContentSize();
}

void TextView::setEditable(bool e) {
    editable_ = e;
    if (!e) resignFirstResponder();
}

void TextView::scrollToEnd() { setContentOffset(CGPointMake(0, maxOffset().y)); }

bool TextView::shouldBeginEditing() { return editable_ && (!delegate_ || delegate_->textViewShouldBeginEditing(this)); }

void TextView::didBeginEditing() {
    if (delegate_) delegate_->textViewDidBeginEditing(this);
}

bool TextView::shouldEndEditing() { return !delegate_ || delegate_->textViewShouldEndEditing(this); }

void TextView::didEndEditing() {
    if (delegate_) delegate_->textViewDidEndEditing(this);
}

void TextView::replace(TextRange range, const std::string& with) {
    if (delegate_ && !delegate_->textViewShouldChangeTextInRange(this, range, with)) return;
    Ref<TextView> keep(this);
    applyEdit(text_, with);
    // The content size has to be updated before scrollToEnd, whose target depends on it. The
    // delegate and observers come last and see the finished state.
    updateContentSize();
    scrollToEnd();
    if (delegate_) delegate_->textViewDidChange(this);
    NotificationCenter::defaultCenter().postNotification(TextViewTextDidChangeNotification, this);
}

void TextView::insertText(const std::string& text) {
    std::string clean;
    for (char c : text)
        if (c != '\r') clean += c;
    // Text made up only of '\r' leaves nothing, and passing that on would delete the last
    // character.
    if (!clean.empty()) replace(editRange(text_, false), clean);
}

// Goes through insertText so that the delegate can refuse a line break like any other typing.
void TextView::returnKey() { insertText("\n"); }

void TextView::passTouchesEnded(const TouchList&, Event*) {
    if (editable_) becomeFirstResponder();
}

void TextView::paintOverlay(Raster& raster) const {
    View::paintOverlay(raster);
    const CGSize size = presentationFrame().size;
    const CGPoint off = contentOffset();
    const float width = size.width - 2 * kInset;
    const TextLayout l = layoutText(text_, style_, width);
    // Subtracting the offset turns content coordinates into the view's own, so the text moves up
    // as the offset grows.
    const CGRect r = CGRectMake(kInset - off.x, kInset - off.y, width, l.size.height);
    raster.drawLayout(l, style_, r, color_);
    if (isFirstResponder()) {
        // After the last line's end (a line break leaves an empty last line).
        const float lineW = l.lines.empty() ? 0 : l.lines.back().width;
        const float lh = l.lineHeight;
        // With three lines of height 20 the caret's line starts 40 below the first; with no lines
        // it sits where the first would be.
        const float y = r.origin.y + (l.lines.empty() ? 0 : lh * float(l.lines.size() - 1));
        blinkCaret(raster, CGRectMake(r.origin.x + lineW + 1, y + 2, 2, lh - 4));
    }
}

}  // namespace pf
