// The banner that announces a reward: icon, title and message over a
// background, the whole banner a button that opens the reward's full-screen
// page. Its look comes from the layout the service sent, cached as
// "notification_layout.json" with "notification_bg.png"; without both, the
// built-in look. The banner owns the page and passes its events on.
#pragma once

#include "rewards/views/KPWebView.h"

class KPRewardNotification;

class KPRewardNotificationDelegate : public KPNotificationDelegate {
public:
    virtual void willShowWebView(KPRewardNotification* notification) {}
    virtual void didShowWebView(KPRewardNotification* notification) {}
    virtual void webViewCancelled(KPRewardNotification* notification) {}
    virtual void willCloseWebView(KPRewardNotification* notification) {}
    virtual void didCloseWebView(KPRewardNotification* notification) {}
    virtual void didStartFlock(const std::string& value) {}
    virtual void didReceiveContent(const std::string& content, long quantity, pf::Dictionary* receipt) {}
};

// A label's look from the layout: size, colour, style (0 plain, 1 bold, 2
// italic) and shadow.
struct KPFont {
    int size = 0;
    uint32_t color = 0x000000ff;
    int style = 0;
    CGSize shadowOffset = CGSizeZero;
    uint32_t shadowColor = 0;
};

class KPRewardNotification : public KPNotification, public KPWebViewDelegate {
public:
    PF_CLASS(KPRewardNotification)
    static constexpr float kWidth = 304, kHeight = 59;
    static constexpr const char* kLayoutFile = "notification_layout.json";
    static constexpr const char* kBackgroundFile = "notification_bg.png";

    KPRewardNotification(pf::Dictionary* reward, int position);  // initWithReward
    static KPRewardNotification* notificationWithReward(pf::Dictionary* reward, int position);
    ~KPRewardNotification() override;

    // Rebuilds the views from the cached layout, or the built-in look.
    void createSubviews();
    // Takes the reward's "title", "message" and "image" (an Image).
    void setReward(pf::Dictionary* reward);
    pf::Dictionary* reward() const { return reward_.get(); }
    // Stays the reward's "notification_time" seconds when it has one.
    void showOnView(pf::View* view, double duration) override;
    using KPNotification::showOnView;
    void reorient() override;
    // The banner shows, or its page is up.
    bool isPresent() const override;
    bool presentWebView() override;
    void dismiss() override;
    void onTouchDown() { setAlpha(0.8f); }
    void onTouchUp() { setAlpha(1.0f); }
    // The button: opens the page; dismisses the banner when the page must still load.
    void showWebView();

    // Layout records: colours take components from 0 to 1.
    static uint32_t colorFromJSON(const pf::Dictionary* record);
    static KPFont fontFromJSON(const pf::Dictionary* text, const pf::Dictionary* shadow);
    static CGRect frameFromJSON(const pf::Dictionary* record);
    static void applyFont(const KPFont& font, pf::Label* label);

    const std::string& layoutId() const { return layoutId_; }
    bool clicked() const { return clicked_; }
    bool webViewDisplayed() const { return webViewDisplayed_; }
    KPWebView* webView() const { return webView_.get(); }
    pf::Label* titleLabel() const { return titleLabel_.get(); }
    pf::Label* messageLabel() const { return messageLabel_.get(); }
    pf::ImageView* backgroundImageView() const { return backgroundImageView_.get(); }
    pf::ImageView* notificationImageView() const { return notificationImageView_.get(); }
    pf::Button* button() const { return button_.get(); }
    KPRewardNotificationDelegate* rewardDelegate() const { return rewardDelegate_; }
    // Also the banner's KPNotificationDelegate. Not retained.
    void setRewardDelegate(KPRewardNotificationDelegate* delegate);

    // KPWebViewDelegate
    void willShowWebView(KPWebView* webView) override;
    void didShowWebView(KPWebView* webView) override;
    void webViewCancelled(KPWebView* webView) override;
    void willCloseWebView(KPWebView* webView) override;
    void didCloseWebView(KPWebView* webView) override;
    void didStartFlock(const std::string& value) override;
    void didReceiveContent(const std::string& content, long quantity, pf::Dictionary* receipt) override;

protected:
    void didLeave() override { removeFromSuperview(); }

private:
    pf::Ref<pf::Dictionary> reward_;
    std::string layoutId_;
    bool clicked_ = false;
    pf::Ref<pf::Label> titleLabel_, messageLabel_;
    pf::Ref<pf::ImageView> backgroundImageView_;
    pf::Ref<pf::Button> button_;
    pf::Ref<pf::ImageView> notificationImageView_;
    pf::Ref<KPWebView> webView_;
    bool webViewDisplayed_ = false;
    KPRewardNotificationDelegate* rewardDelegate_ = nullptr;
};
