// Editable text: the single-line text field and the scrolling text view. One
// of them at a time is the first responder and receives the keyboard: typed
// text, backspace and return, from the window's key events or, headless, from
// the keyboard:: calls. The caret stays at the end of the text. Typing (not a
// programmatic setText) posts the change notification with the view as object.
#pragma once

#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/ScrollView.h"

namespace pf {

inline constexpr const char* TextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* TextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";

// A range of UTF-16 units.
struct TextRange {
    size_t location = 0, length = 0;
};

// Views that take the keyboard, and the text they edit.
class TextInput {
public:
    virtual ~TextInput() = default;
    // The view now taking the keyboard, or nullptr.
    static TextInput* firstResponder();
    virtual View* inputView() = 0;
    // False when the view (or its delegate) declines.
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const { return firstResponder() == this; }

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    void setFont(const std::string& fontName, float pointSize);
    const TextStyle& style() const { return style_; }
    void setTextAlignment(TextAlignment a);
    void setTextColor(uint32_t rgba8);

    // Keyboard input for the first responder.
    virtual void insertText(const std::string& text) = 0;
    void deleteBackward();
    virtual void returnKey() = 0;

protected:
    virtual bool shouldBeginEditing() { return true; }
    virtual void didBeginEditing() {}
    virtual bool shouldEndEditing() { return true; }
    virtual void didEndEditing() {}
    // Call before the view goes away.
    void dropFirstResponder();
    // A typed edit of `range` (the delegate may decline it).
    virtual void replace(TextRange range, const std::string& with) = 0;
    // The text or its font changed, and with them perhaps its size.
    virtual void textLayoutChanged() { inputView()->setNeedsDisplay(); }

    std::string text_;
    TextStyle style_;
    uint32_t color_ = 0x000000ff;
};

namespace keyboard {
// Hand keys to the first responder (nothing without one).
void insertText(const std::string& text);
void deleteBackward();
void returnKey();
}  // namespace keyboard

class TextField;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField*) { return true; }
    virtual void textFieldDidBeginEditing(TextField*) {}
    virtual bool textFieldShouldEndEditing(TextField*) { return true; }
    virtual void textFieldDidEndEditing(TextField*) {}
    virtual bool textFieldShouldChangeCharactersInRange(TextField*, TextRange, const std::string&) { return true; }
    virtual bool textFieldShouldReturn(TextField*) { return true; }
};

class TextField : public Control, public TextInput {
public:
    PF_CLASS(TextField)
    enum BorderStyle { BorderStyleNone = 0, BorderStyleLine = 1, BorderStyleBezel = 2, BorderStyleRoundedRect = 3 };
    explicit TextField(const CGRect& frame = CGRectZero);
    ~TextField() override;

    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& p);
    BorderStyle borderStyle() const { return border_; }
    void setBorderStyle(BorderStyle b);
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool s);
    bool clearsOnBeginEditing() const { return clearsOnBegin_; }
    void setClearsOnBeginEditing(bool c) { clearsOnBegin_ = c; }
    bool isEditing() const { return isFirstResponder(); }
    // Kept for the callers that set them; the desktop keyboard has one layout.
    int keyboardType = 0, returnKeyType = 0, autocapitalizationType = 0, autocorrectionType = 0;

    TextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(TextFieldDelegate* d) { delegate_ = d; }  // not retained

    // What is drawn: the text, or bullets for secure entry.
    std::string displayedText() const;

    View* inputView() override { return this; }
    void insertText(const std::string& text) override;
    void returnKey() override;

    void touchesEnded(const TouchList& touches, Event* event) override;
    bool drawsOverlay() const override { return true; }
    void paintOverlay(Raster& raster) const override;

protected:
    bool shouldBeginEditing() override;
    void didBeginEditing() override;
    bool shouldEndEditing() override;
    void didEndEditing() override;

private:
    void replace(TextRange range, const std::string& with) override;
    std::string placeholder_;
    BorderStyle border_ = BorderStyleNone;
    bool secure_ = false, clearsOnBegin_ = false;
    TextFieldDelegate* delegate_ = nullptr;
};

class TextView;

class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(TextView*) { return true; }
    virtual void textViewDidBeginEditing(TextView*) {}
    virtual bool textViewShouldEndEditing(TextView*) { return true; }
    virtual void textViewDidEndEditing(TextView*) {}
    virtual bool textViewShouldChangeTextInRange(TextView*, TextRange, const std::string&) { return true; }
    virtual void textViewDidChange(TextView*) {}
};

// Many lines, wrapped at words, scrolling when they do not fit; return starts
// a new line. Tapping an editable text view makes it the first responder.
class TextView : public ScrollView, public TextInput {
public:
    PF_CLASS(TextView)
    static constexpr float kInset = 8;
    explicit TextView(const CGRect& frame = CGRectZero);
    ~TextView() override;

    bool isEditable() const { return editable_; }
    void setEditable(bool e);
    // Scrolls so that the end of the text shows.
    void scrollToEnd();

    TextViewDelegate* textDelegate() const { return delegate_; }
    // Also the scroll delegate. Not retained.
    void setDelegate(TextViewDelegate* d);

    View* inputView() override { return this; }
    void insertText(const std::string& text) override;
    void returnKey() override;

    void setFrame(const CGRect& frame) override;
    bool drawsOverlay() const override { return true; }
    void paintOverlay(Raster& raster) const override;

protected:
    void passTouchesEnded(const TouchList& touches, Event* event) override;
    bool shouldBeginEditing() override;
    void didBeginEditing() override;
    bool shouldEndEditing() override;
    void didEndEditing() override;

private:
    void replace(TextRange range, const std::string& with) override;
    void textLayoutChanged() override { updateContentSize(); }
    void updateContentSize();
    bool editable_ = true;
    TextViewDelegate* delegate_ = nullptr;
};

}  // namespace pf
