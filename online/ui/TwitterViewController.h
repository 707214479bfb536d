// The game's own tweet sheet for systems before 5.0, and the owner of the
// Twitter sign-in and sign-out: it signs in through the sign-in controller
// unless a stored sign-in is found, shows an editable suggested tweet with a
// 140-character counter, posts it and shows the outcome in a progress overlay.
// The sign-in is kept in the user defaults ("authData", "TwitterState").
#pragma once

#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"
#include "social/SA_OAuthTwitterEngine.h"
#include "social/ui/ProgressHUD.h"
#include "social/ui/SA_OAuthTwitterController.h"

class TwitterViewController : public pf::ViewController,
                              public SA_OAuthTwitterEngineDelegate,
                              public SA_OAuthTwitterControllerDelegate,
                              public ProgressHUDDelegate,
                              public pf::TextViewDelegate {
public:
    PF_CLASS(TwitterViewController)
    static constexpr int kTweetLimit = 140;
    static constexpr const char* kConsumerKey = "Rk3vPq8WnZ2mXt6LcB9sYd";
    static constexpr const char* kConsumerSecret = "m7HqT2xWv9LpK4cZr8NbF3jYs6DgE1uVa5QoC0tXwi";
    static constexpr double kResultTime = 2.0;     // the overlay's outcome, and the close after a post
    static constexpr double kSignedInClose = 3.0;  // the close after a sign-in from the settings

    ~TwitterViewController() override;

    const std::string& tweetSuggested() const { return tweetSuggested_; }
    void setTweetSuggested(const std::string& text) { tweetSuggested_ = text; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }

    void buttonCancelTouchUp();
    void buttonSendTouchUp();
    void textChanged();
    void textViewDidChange(pf::TextView*) override { textChanged(); }
    void showUI();
    void hideUI();
    void enableSend();
    void disableSend();
    void initLabels();
    void delayedDismiss();
    void logout();

    // Engine delegate.
    void requestSucceeded(const std::string& connectionIdentifier) override;
    void requestFailed(const std::string& connectionIdentifier, pf::Error* error) override;
    void storeCachedTwitterOAuthDataForUsername(const std::string& data, const std::string& username) override;
    std::string cachedTwitterOAuthDataForUsername(const std::string& username) override;
    // Sign-in controller delegate.
    void OAuthTwitterControllerAuthenticatedWithUsername(SA_OAuthTwitterController* controller,
                                                         const std::string& username) override;
    void OAuthTwitterControllerFailed(SA_OAuthTwitterController* controller) override;
    void OAuthTwitterControllerCanceled(SA_OAuthTwitterController* controller) override;
    // Progress overlay delegate.
    void hudWasHidden() override;

    SA_OAuthTwitterEngine* engine() const { return engine_.get(); }
    ProgressHUD* progressHUD() const { return progressHUD_.get(); }
    pf::NavigationBar* navigationBar() const { return navigationBar_.get(); }
    pf::BarButtonItem* buttonCancel() const { return buttonCancel_.get(); }
    pf::BarButtonItem* buttonSend() const { return buttonSend_.get(); }
    pf::TextView* textView() const { return textView_.get(); }
    pf::Label* labelCharsCount() const { return labelCharsCount_.get(); }

private:
    void makeEngine();
    int remaining() const;
    void showOutcome(const char* image, const char* text);
    void dismissAfter(double seconds);

    pf::Ref<SA_OAuthTwitterEngine> engine_;
    pf::Ref<ProgressHUD> progressHUD_;
    pf::Ref<pf::NavigationBar> navigationBar_;
    pf::Ref<pf::BarButtonItem> buttonCancel_, buttonSend_;
    pf::Ref<pf::TextView> textView_;
    pf::Ref<pf::Label> labelCharsCount_;
    std::string tweetSuggested_;
};
