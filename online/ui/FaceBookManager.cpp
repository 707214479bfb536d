/*
 * Holds the game's Facebook session and serves as delegate for it and for the requests and dialogs
 * started here. initFB has to come first: it makes the session, restores stored credentials and
 * registers the instance for sharedManager; until then the feed and photo calls prepare their data
 * but send nothing. Both calls note their id in currentAPICall_, by which the request callbacks
 * recognise a photo post. Login, token extension and logout update the user defaults, from which
 * the next initFB starts.
 */
#include "online/ui/FaceBookManager.h"

#include "framework/state/globalData.h"
#include "online/ui/SocialStateListener.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AlertView.h"

namespace {
// Not an owning pointer: initFB sets it, and the destructor of the instance it names clears it.
FaceBookManager* gApplicationManager = nullptr;
// The slot is a static inside a function, so it is built on first use and does not depend on the
// order in which the program's globals are set up.
pf::Ref<FaceBookManager>& sharedSlot() {
    static pf::Ref<FaceBookManager> slot;
    return slot;
}
const char* const kStoreLink = "https://kl.example/kesklunge";
}  // namespace

FaceBookManager::~FaceBookManager() {
    // The comparison matters when a later manager has run initFB: the death of the older one must
    // not clear the newer one's registration.
    if (gApplicationManager == this) gApplicationManager = nullptr;
    // The session is reference counted and can outlive the manager, so it must not keep a pointer
    // to it. A delegate set by someone else is left alone.
    if (facebook_ && facebook_->sessionDelegate() == this) facebook_->setSessionDelegate(nullptr);
}

FaceBookManager* FaceBookManager::sharedClass() {
    if (!sharedSlot()) sharedSlot() = pf::make<FaceBookManager>();
    return sharedSlot().get();
}

void FaceBookManager::purgeSharedClass() { sharedSlot() = nullptr; }

FaceBookManager* FaceBookManager::sharedManager() { return gApplicationManager; }

bool FaceBookManager::hasURLScheme(const pf::Dictionary* info) {
    const std::string formed = pf::format("fb%s://authorize", kAppId);
    pf::Array* types = info ? info->arrayForKey("CFBundleURLTypes") : nullptr;
    auto* first = types && types->count() ? pf::cast<pf::Dictionary>(types->objectAtIndex(0)) : nullptr;
    pf::Array* schemes = first ? first->arrayForKey("CFBundleURLSchemes") : nullptr;
    auto* scheme = schemes && schemes->count() ? pf::cast<pf::String>(schemes->objectAtIndex(0)) : nullptr;
    if (!scheme || scheme->empty() || formed.rfind(scheme->str(), 0) != 0) return false;
    // The system opens the formed URL only with an application that declares its whole scheme.
    return formed.compare(scheme->str().size(), 3, "://") == 0;
}

void FaceBookManager::initFB() {
    facebook_ = pf::make<Facebook>();
    facebook_->initWithAppId(kAppId, this);
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    pf::String* token = defaults.stringForKey(kAccessTokenKey);
    auto* expiry = pf::cast<pf::Date>(defaults.objectForKey(kExpirationDateKey));
    // Both values are needed. storeAuthData removes the expiry when it is given none, and a token
    // stored that way is not restored.
    if (token && expiry) {
        facebook_->setAccessToken(token->str());
        facebook_->setExpirationDate(expiry);
    }
    userPermissions_ = pf::Dictionary::create();
    gApplicationManager = this;

    const std::string infoPath = pf::Bundle::main().pathForResource("Info", "plist");
    pf::Dictionary* info = infoPath.empty() ? nullptr : pf::Dictionary::dictionaryWithContentsOfFile(infoPath);
    // An absent or unreadable plist ends up here as well. The failure only shows an alert; the
    // session and the registration made above stay in place.
    if (!hasURLScheme(info))
        showAlertFacebook("Setup Error",
                          "Invalid or missing URL scheme. You cannot run the app until you set up a valid URL "
                          "scheme in your .plist.");
}

void FaceBookManager::showAlertFacebook(const std::string& title, const std::string& message) {
    pf::AlertView::show(title, message, "OK", {}, nullptr);
}

void FaceBookManager::storeAuthData(const std::string& accessToken, pf::Date* expiresAt) {
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    defaults.setObject(pf::String::create(accessToken), kAccessTokenKey);
    // An old date left in the defaults would be paired with the new token at the next start, so a
    // missing expiry removes it.
    if (expiresAt)
        defaults.setObject(expiresAt, kExpirationDateKey);
    else
        defaults.removeObjectForKey(kExpirationDateKey);
    defaults.synchronize();
}

FBFeedObject* FaceBookManager::getFeedObject() {
    globalData* gd = globalData::sharedClass();
    pf::Ref<FBFeedObject> feed = pf::make<FBFeedObject>();
    // Stage numbers start at 1 and feed entries at 0: stage 1 takes entry 0, stage 5 takes entry
    // 4. In infinity mode the entry is 5 whatever stage is selected.
    feed->setFeedDataWithFeedIndex(gd->isInfinity() ? 5 : gd->selectStage() - 1);
    feed->setFeedNameText(pf::format("I just scored %d in Kesklunge.", gd->getGameScore()));
    // The member keeps the object alive after the local reference goes, so the returned pointer
    // holds until the next call replaces it.
    feedObject_ = feed;
    return feed.get();
}

void FaceBookManager::apiDialogFeedUser() {
    currentAPICall_ = kAPIDialogFeedUser;
    FBFeedObject* feed = getFeedObject();
    pf::Dictionary* params = feed ? feed->params() : nullptr;
    // A general post stands in when the feed object has no parameters. The actions and the key
    // below are added in either case.
    if (!params) {
        params = pf::Dictionary::create();
        params->setObject(pf::String::create("What's on your mind"), "user_message_prompt");
        params->setObject(pf::String::create("{\"name\":\"Harrowlake games\",\"href\":\"https://kl.example/\","
                                             "\"media\":[{\"type\":\"image\",\"src\":\"https://kl.example/logo.png\","
                                             "\"href\":\"https://kl.example/\"}]}"),
                          "attachment");
    }
    params->setObject(pf::String::create(pf::format("[{\"name\":\"Get Kesklunge\",\"link\":\"%s\"}]", kStoreLink)),
                      "actions");
    params->setObject(pf::String::create(kAppId), "api_key");
    pf::logf("%s", params->description().c_str());
    if (facebook_) facebook_->dialog("feed", params, this);
}

std::string FaceBookManager::photoMessage(const std::string& title, const std::string& description) {
    std::string text;
    for (size_t i = 0; i < description.size(); ++i) {
        // The description carries its line breaks as two characters, a backslash and an n: the
        // four characters a, \, n, b become three, with a real break in the middle. A backslash
        // before another character, or at the very end, is copied as it is; the length test keeps
        // the look ahead inside the string.
        if (description[i] == '\\' && i + 1 < description.size() && description[i + 1] == 'n') {
            text += '\n';
            ++i;
        } else {
            text += description[i];
        }
    }
    return title + "\n\n" + text + "\nJOIN THE FIGHT!\n" + "Kesklunge, the greatest escape game on the iOS!\n" +
           kStoreLink;
}

void FaceBookManager::apiGraphUserPhotosPost(pf::Image* image, const std::string& title,
                                             const std::string& description) {
    currentAPICall_ = kAPIGraphUserPhotosPost;
    pf::Dictionary* params = pf::Dictionary::create();
    params->setObject(pf::String::create(photoMessage(title, description)), "message");
    // Without an image the request still goes out, with the message alone.
    if (image) params->setObject(image, "picture");
    if (facebook_) facebook_->requestWithGraphPath("me/photos", params, "POST", this);
}

// ---------------------------------------------------------------- session

void FaceBookManager::fbDidLogin() {
    if (!facebook_) return;
    storeAuthData(facebook_->accessToken(), facebook_->expirationDate());
    // The names run opposite to the events: a login calls setLogout_FaceBook, and fbDidLogout
    // calls setLogin_FaceBook. With no settings screen open there is nothing to update.
    if (SocialStateListener* settings = SocialStateListener::openSettings()) settings->setLogout_FaceBook();
    pf::logf("facebook session check %d", facebook_->isSessionValid() ? 1 : 0);
}

void FaceBookManager::fbDidNotLogin(bool) {}

void FaceBookManager::fbDidExtendToken(const std::string& accessToken, pf::Date* expiresAt) {
    pf::logf("token extended");
    storeAuthData(accessToken, expiresAt);
}

void FaceBookManager::fbDidLogout() {
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    defaults.removeObjectForKey(kAccessTokenKey);
    defaults.removeObjectForKey(kExpirationDateKey);
    defaults.synchronize();
    if (SocialStateListener* settings = SocialStateListener::openSettings()) settings->setLogin_FaceBook();
}

void FaceBookManager::fbSessionInvalidated() {
    showAlertFacebook("Auth Exception", "Your session has expired.");
    // An expired session takes the same way out as a logout; otherwise the next initFB would
    // restore the dead token.
    fbDidLogout();
}

// ---------------------------------------------------------------- requests

void FaceBookManager::requestDidLoad(FBRequest*, pf::Object* result) {
    // A list is reduced to its first element, and the checks below see only that.
    if (auto* list = pf::cast<pf::Array>(result)) result = list->firstObject();
    if (currentAPICall_ == kAPIGraphUserPhotosPost) {
        if (delegate_) delegate_->apiWillSuccess(kAPIGraphUserPhotosPost);
        pf::logf("Photo uploaded successfully.");
    }
    auto* dict = pf::cast<pf::Dictionary>(result);
    // A result with a "name" leaves userPermissions_ alone. Any other replaces it with the first
    // entry of its "data" list, or with nullptr when there is no such entry, as after a photo
    // reply that has neither key.
    if (!dict || !dict->objectForKey("name")) {
        pf::Array* data = dict ? dict->arrayForKey("data") : nullptr;
        userPermissions_ = data && data->count() ? pf::cast<pf::Dictionary>(data->objectAtIndex(0)) : nullptr;
    }
}

void FaceBookManager::requestDidFailWithError(FBRequest*, pf::Error* error) {
    // The error, its user info and the message may each be missing; the log then shows "(null)"
    // and code 0.
    pf::String* message = error && error->userInfo() ? error->userInfo()->stringForKey("error_msg") : nullptr;
    pf::logf("Err message: %s", message ? message->utf8() : "(null)");
    pf::logf("Err code: %ld", error ? error->code() : 0L);
    if (currentAPICall_ == kAPIGraphUserPhotosPost) {
        // The delegate hears of photo posts only; other failures end in the log.
        if (delegate_) delegate_->apiWillFail(kAPIGraphUserPhotosPost);
        pf::logf("Photo upload fail.");
    }
}

// ---------------------------------------------------------------- feed dialog

void FaceBookManager::dialogDidComplete(FBDialog*) {
    pf::logf("dialogDidComplete");
    showAlertFacebook("Facebook Feed successful", "Tell you friends about Kesklunge!");
}

void FaceBookManager::dialogCompleteWithUrl(const std::string&) { pf::logf("dialogDidCompleteWithUrl"); }

void FaceBookManager::dialogDidFailWithError(FBDialog*, pf::Error*) {
    showAlertFacebook("Feed unsuccessful", "Please try again!");
}
