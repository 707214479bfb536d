// The Facebook session: application id, access token and expiry; sign-in
// through the Facebook app, the web browser or the in-app dialog; the sign-in
// callback URL handed back to the application; the token extension call;
// sign-out; and the entry point of Graph and REST requests and web dialogs.
//
// The service's endpoints come from the service directory (FacebookService.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "social/FBDialog.h"
#include "social/FBRequest.h"

class FBSessionDelegate {
public:
    virtual ~FBSessionDelegate() = default;
    virtual void fbDidLogin() {}
    virtual void fbDidNotLogin(bool cancelled) {}
    virtual void fbDidExtendToken(const std::string& accessToken, pf::Date* expiresAt) {}
    virtual void fbDidLogout() {}
    virtual void fbSessionInvalidated() {}
};

class Facebook : public pf::Object, public FBLoginDialogDelegate, public FBRequestDelegate, FBRequestStateObserver {
public:
    PF_CLASS(Facebook)
    // Expiry of a token that does not expire.
    static pf::Date* distantFuture();
    // Asks the system to open a URL; answers whether an application took it.
    using URLOpener = std::function<bool(const std::string& url)>;

    Facebook();
    ~Facebook() override;
    void initWithAppId(const std::string& appId, FBSessionDelegate* delegate);
    void initWithAppId(const std::string& appId, const std::string& urlSchemeSuffix, FBSessionDelegate* delegate);

    // Stores the permissions and signs in, trying the Facebook app, then the browser.
    void authorize(const std::vector<std::string>& permissions);
    void authorizeWithFBAppAuth(bool tryFBAppAuth, bool trySafariAuth);
    // The sign-in callback; false when the URL is not for this client.
    bool handleOpenURL(const std::string& url);
    void logout();
    // Also tells `delegate` (when it is not the session delegate).
    void logout(FBSessionDelegate* delegate);
    // A token and an expiry after now.
    bool isSessionValid() const;

    void extendAccessTokenIfNeeded();
    bool shouldExtendAccessToken() const;
    void extendAccessToken();

    // REST call; `params` must hold "method" (nullptr otherwise).
    FBRequest* requestWithParams(pf::Dictionary* params, FBRequestDelegate* delegate);
    FBRequest* requestWithMethodName(const std::string& methodName, pf::Dictionary* params,
                                     const std::string& httpMethod, FBRequestDelegate* delegate);
    FBRequest* requestWithGraphPath(const std::string& graphPath, FBRequestDelegate* delegate);
    FBRequest* requestWithGraphPath(const std::string& graphPath, pf::Dictionary* params, FBRequestDelegate* delegate);
    FBRequest* requestWithGraphPath(const std::string& graphPath, pf::Dictionary* params, const std::string& httpMethod,
                                    FBRequestDelegate* delegate);

    void dialog(const std::string& action, FBDialogDelegate* delegate);
    void dialog(const std::string& action, pf::Dictionary* params, FBDialogDelegate* delegate);

    // Sign-in results of the in-app dialog.
    void fbDialogLogin(const std::string& token, pf::Date* expirationDate) override;
    void fbDialogNotLogin(bool cancelled) override;
    // The extension call's reply.
    void requestDidLoad(FBRequest* request, pf::Object* result) override;
    void requestDidFailWithError(FBRequest* request, pf::Error* error) override;
    void requestDidComplete(FBRequest* request) override;

    const std::string& accessToken() const { return accessToken_; }
    void setAccessToken(const std::string& token) { accessToken_ = token; }
    pf::Date* expirationDate() const { return expirationDate_.get(); }
    void setExpirationDate(pf::Date* date) { expirationDate_ = date; }
    FBSessionDelegate* sessionDelegate() const { return sessionDelegate_; }
    void setSessionDelegate(FBSessionDelegate* d) { sessionDelegate_ = d; }  // not retained
    const std::string& appId() const { return appId_; }
    const std::string& urlSchemeSuffix() const { return urlSchemeSuffix_; }
    const std::vector<std::string>& permissions() const { return permissions_; }
    pf::Date* lastAccessTokenUpdate() const { return lastAccessTokenUpdate_.get(); }
    void setLastAccessTokenUpdate(pf::Date* date) { lastAccessTokenUpdate_ = date; }
    bool isExtendingAccessToken() const { return isExtendingAccessToken_; }
    // The dialogs opened last; requests still in flight.
    FBDialog* loginDialog() const { return loginDialog_.get(); }
    FBDialog* fbDialog() const { return fbDialog_.get(); }
    size_t requestCount() const { return requests_.size(); }

    // "fb" + application id + suffix + "://authorize".
    std::string ownCallbackBaseURL() const;
    // Replaces how URLs are handed to the system (default: the application's
    // opener, for the URLs it says it can open).
    void setURLOpener(URLOpener opener) { opener_ = std::move(opener); }
    // "key=value" pairs split at "&", values percent-decoded; a pair without
    // "=" gives an empty value.
    static pf::Dictionary* parseURLParams(std::string_view query);

private:
    FBRequest* openUrl(const std::string& url, pf::Dictionary* params, const std::string& httpMethod,
                       FBRequestDelegate* delegate);
    void invalidateSession();
    bool openURLInSystem(const std::string& url);

    std::string accessToken_;
    pf::Ref<pf::Date> expirationDate_;
    FBSessionDelegate* sessionDelegate_ = nullptr;
    std::vector<pf::Ref<FBRequest>> requests_;
    pf::Ref<FBDialog> loginDialog_;
    pf::Ref<FBDialog> fbDialog_;
    std::string appId_;
    std::string urlSchemeSuffix_;
    std::vector<std::string> permissions_;
    bool isExtendingAccessToken_ = false;
    pf::Ref<pf::Date> lastAccessTokenUpdate_;
    URLOpener opener_;
};
