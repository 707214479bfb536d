// Alerts: a title, a message and a row of buttons in a panel over everything
// else in the key window. One alert shows at a time; alerts shown meanwhile
// wait in a queue and appear in order as each is dismissed. A tap on a button
// dismisses the alert and tells its delegate the button's index (the cancel
// button, when given, is index 0). While an alert shows, touches elsewhere go
// nowhere.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace pf {

class AlertView;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView* alert, int buttonIndex) = 0;
};

class AlertView : public View {
public:
    PF_CLASS(AlertView)
    AlertView(std::string title, std::string message, AlertViewDelegate* delegate, std::string cancelButton,
              std::vector<std::string> otherButtons);

    // Makes an alert and shows it (or queues it behind the one showing).
    static AlertView* show(const std::string& title, const std::string& message, const std::string& cancelButton,
                           const std::vector<std::string>& otherButtons, AlertViewDelegate* delegate);
    void show();
    // Dismisses as a tap on that button would, delegate call included.
    void dismissWithClickedButtonIndex(int index);

    // The alert on screen, or nullptr; and how many wait behind it.
    static AlertView* visibleAlert();
    static size_t queuedCount();
    // Drops every alert without delegate calls (tests, shutdown).
    static void dismissAll();

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    const std::vector<std::string>& buttonTitles() const { return buttons_; }
    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    bool isVisible() const { return superview() != nullptr; }
    AlertViewDelegate* delegate() const { return delegate_; }

    // The panel and the buttons, in the alert's own coordinates (it covers the window).
    CGRect panelFrame() const;
    CGRect buttonFrame(int index) const;
    // The button under the point, or -1.
    int buttonAt(CGPoint p) const;

    bool drawsOverlay() const override { return true; }
    void paintOverlay(Raster& raster) const override;
    uint64_t overlayVersion() const override { return static_cast<uint64_t>(pressed_ + 2); }

    void touchesBegan(const TouchList& touches, Event* event) override;
    void touchesEnded(const TouchList& touches, Event* event) override;

private:
    std::string title_, message_;
    std::vector<std::string> buttons_;
    AlertViewDelegate* delegate_;  // not retained
    int pressed_ = -1;
};

}  // namespace pf
