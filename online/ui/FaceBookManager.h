// The game's front to the Facebook client: owns the one session, keeps its
// token and expiry in the user defaults ("FBAccessTokenKey",
// "FBExpirationDateKey") so a sign-in survives restarts, opens the "feed"
// dialog for the stage just played, posts a collection picture to the user's
// photos, keeps the settings screen's buttons in step with the session and
// tells the screen that asked for a photo post how it went.
#pragma once

#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "social/FBFeedObject.h"
#include "social/Facebook.h"

namespace pf {
class Image;
}

// The photo post's outcome (call id 20).
class ksfacebookProtocol {
public:
    virtual ~ksfacebookProtocol() = default;
    virtual void apiWillSuccess(int apiCall) = 0;
    virtual void apiWillFail(int apiCall) = 0;
};

class FaceBookManager : public pf::Object, public FBRequestDelegate, public FBSessionDelegate, public FBDialogDelegate {
public:
    PF_CLASS(FaceBookManager)
    static constexpr const char* kAppId = "100000000000001";
    static constexpr const char* kAccessTokenKey = "FBAccessTokenKey";
    static constexpr const char* kExpirationDateKey = "FBExpirationDateKey";
    enum APICall { kAPIDialogFeedUser = 9, kAPIGraphUserPhotosPost = 20 };

    ~FaceBookManager() override;
    // A process-wide instance with no session (unused by the game).
    static FaceBookManager* sharedClass();
    static void purgeSharedClass();
    // The manager that ran initFB last and still lives (the application's), or nullptr.
    static FaceBookManager* sharedManager();

    // Makes the session (restoring a stored token) and checks the URL scheme.
    void initFB();
    // The "fb<app id>" scheme is the first URL scheme of the bundle's
    // "Info.plist"; false when `info` (nullptr: none) does not declare it.
    static bool hasURLScheme(const pf::Dictionary* info);

    void apiDialogFeedUser();
    void apiGraphUserPhotosPost(pf::Image* image, const std::string& title, const std::string& description);
    FBFeedObject* getFeedObject();
    void storeAuthData(const std::string& accessToken, pf::Date* expiresAt);
    static void showAlertFacebook(const std::string& title, const std::string& message);
    // "I just scored ..." and the promotional lines of a photo post.
    static std::string photoMessage(const std::string& title, const std::string& description);

    void fbDidLogin() override;
    void fbDidNotLogin(bool cancelled) override;
    void fbDidExtendToken(const std::string& accessToken, pf::Date* expiresAt) override;
    void fbDidLogout() override;
    void fbSessionInvalidated() override;

    void requestDidLoad(FBRequest* request, pf::Object* result) override;
    void requestDidFailWithError(FBRequest* request, pf::Error* error) override;

    void dialogDidComplete(FBDialog* dialog) override;
    void dialogCompleteWithUrl(const std::string& url) override;
    void dialogDidFailWithError(FBDialog* dialog, pf::Error* error) override;

    Facebook* facebook() const { return facebook_.get(); }
    pf::Dictionary* userPermissions() const { return userPermissions_.get(); }
    FBFeedObject* feedObject() const { return feedObject_.get(); }
    int currentAPICall() const { return currentAPICall_; }
    ksfacebookProtocol* delegate() const { return delegate_; }
    void setDelegate(ksfacebookProtocol* d) { delegate_ = d; }  // the popup clears it when it goes

private:
    pf::Ref<Facebook> facebook_;
    pf::Ref<pf::Dictionary> userPermissions_;
    pf::Ref<FBFeedObject> feedObject_;
    int currentAPICall_ = 0;
    ksfacebookProtocol* delegate_ = nullptr;
};
