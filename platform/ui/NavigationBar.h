// The navigation bar: a stack of navigation items, the top one shown with its
// title (and prompt) between its left and right bar buttons. Without a left
// button, an item over another shows a back button that pops it. A tap on an
// enabled bar button calls its action with the item as sender.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Controls.h"

namespace pf {

class BarButtonItem : public Object {
public:
    PF_CLASS(BarButtonItem)
    enum Style { StylePlain = 0, StyleBordered = 1, StyleDone = 2 };
    enum SystemItem {
        SystemItemDone = 0,
        SystemItemCancel = 1,
        SystemItemEdit = 2,
        SystemItemSave = 3,
        SystemItemAdd = 4
    };
    BarButtonItem(std::string title, Style style, Object* target, Action action);
    BarButtonItem(SystemItem item, Object* target, Action action);

    const std::string& title() const { return title_; }
    void setTitle(const std::string& t);
    Style style() const { return style_; }
    void setStyle(Style s);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    Object* target() const { return target_; }
    // Calls the action (when enabled).
    void perform();

private:
    std::string title_;
    Style style_;
    Object* target_;  // not retained
    Action action_;
    bool enabled_ = true;
    int tag_ = 0;
};

class NavigationItem : public Object {
public:
    PF_CLASS(NavigationItem)
    explicit NavigationItem(std::string title = {}) : title_(std::move(title)) {}
    const std::string& title() const { return title_; }
    void setTitle(const std::string& t);
    const std::string& prompt() const { return prompt_; }
    // A line of text above the title; the bar grows to hold it (sizeToFit).
    void setPrompt(const std::string& p);
    BarButtonItem* leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(BarButtonItem* b);
    BarButtonItem* rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(BarButtonItem* b);
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool h);

private:
    std::string title_, prompt_;
    Ref<BarButtonItem> left_, right_;
    bool hidesBack_ = false;
};

class NavigationBar;

// Told of the bar's pushes and pops (setItems tells nothing). Every method is
// optional; an item is pushed or popped unless its "should" answers false.
class NavigationBarDelegate {
public:
    virtual ~NavigationBarDelegate() = default;
    virtual bool navigationBarShouldPushItem(NavigationBar* bar, NavigationItem* item) { return true; }
    virtual void navigationBarDidPushItem(NavigationBar* bar, NavigationItem* item) {}
    virtual bool navigationBarShouldPopItem(NavigationBar* bar, NavigationItem* item) { return true; }
    virtual void navigationBarDidPopItem(NavigationBar* bar, NavigationItem* item) {}
};

class NavigationBar : public View {
public:
    PF_CLASS(NavigationBar)
    static constexpr float kBarHeight = 44;
    static constexpr float kPromptHeight = 30;
    enum BarStyle { BarStyleDefault = 0, BarStyleBlack = 1 };

    explicit NavigationBar(const CGRect& frame = CGRectZero);

    const std::vector<Ref<NavigationItem>>& items() const { return items_; }
    void setItems(const std::vector<NavigationItem*>& items);
    NavigationItem* topItem() const { return items_.empty() ? nullptr : items_.back().get(); }
    NavigationItem* backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2].get(); }
    void pushNavigationItem(NavigationItem* item, bool animated = false);
    // The item popped, or nullptr when there is none or the delegate kept it.
    NavigationItem* popNavigationItemAnimated(bool animated = false);
    NavigationBarDelegate* delegate() const { return delegate_; }
    void setDelegate(NavigationBarDelegate* d) { delegate_ = d; }  // not retained
    BarStyle barStyle() const { return style_; }
    void setBarStyle(BarStyle s);
    uint32_t tintColor() const { return tint_; }
    void setTintColor(uint32_t rgba8);

    // Where the top item's buttons sit (bar coordinates); zero when absent.
    CGRect leftButtonFrame() const;
    CGRect rightButtonFrame() const;
    // The text the left button shows: its item's title or the back item's.
    std::string leftButtonTitle() const;

    // The superview's width (or the frame's), the bar's height with its prompt.
    CGSize sizeThatFits(CGSize size) const override;
    bool drawsOverlay() const override { return true; }
    void paintOverlay(Raster& raster) const override;
    void touchesBegan(const TouchList& touches, Event* event) override;
    void touchesMoved(const TouchList& touches, Event* event) override {}
    void touchesEnded(const TouchList& touches, Event* event) override;
    void touchesCancelled(const TouchList& touches, Event* event) override;

private:
    float barTop() const;
    CGRect buttonFrame(const std::string& title, bool left) const;
    bool showsBackButton() const;
    std::vector<Ref<NavigationItem>> items_;
    BarStyle style_ = BarStyleDefault;
    uint32_t tint_ = 0;
    int pressed_ = 0;  // 1 left, 2 right
    NavigationBarDelegate* delegate_ = nullptr;
};

}  // namespace pf
