/*
 * Drives the rewards flow from session to banner. Client replies arrive in the client... methods,
 * which pass any granted reward to the shared KPRewardManager with a dictionary naming the host
 * selector to call. When the image load reports back, that name decides whether the host takes the
 * resource or presentReward shows it. There is one banner object, so rewards arriving while it is
 * present wait in rewardQueue_ and are played as banners and pages close. The authenticated_ flag
 * gates the host operations, while the client's token and initializing flag keep sessions from
 * overlapping.
 */
#include "rewards/manager/KPManager.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gles/Device.h"
#include "rewards/base/KPCacher.h"
#include "rewards/base/KPDevice.h"
#include "rewards/base/KPRewardItem.h"
#include "rewards/json/KP_CJSONDeserializer.h"
#include "rewards/json/KP_CJSONSerializer.h"

namespace {
// Never destroyed: at exit the shared instance stays, so its teardown never
// runs after the other shared objects it would reach are gone.
pf::Ref<KPManager>& sharedSlot() {
    static auto* shared = new pf::Ref<KPManager>;
    return *shared;
}

// These names do two jobs: the delegate is asked about them, and they travel as the "selector"
// entry of a load's user info until sendResourceSelector matches them again. Both ends must use
// the same text.
constexpr const char* kDidStartSession = "manager:didStartSession:";
constexpr const char* kDidUnlockAchievement = "manager:didUnlockAchievement:";
constexpr const char* kDidUpdateLeaderboard = "manager:didUpdateLeaderboard:";

// Callers test the result for nullptr, so a reply that is not a dictionary is handled like one
// without entries.
pf::Dictionary* replyDictionary(pf::Object* reply) { return pf::cast<pf::Dictionary>(reply); }

// An entry that is neither missing nor the null object.
pf::Object* present(pf::Object* value) { return value && !pf::cast<pf::Null>(value) ? value : nullptr; }

// Builds the user info handed to saveReward. It comes back in loadImageDidFinish, where "selector"
// tells which kind of reply granted the reward.
pf::Dictionary* selectorInfo(const char* selector) {
    pf::Dictionary* info = pf::Dictionary::create();
    info->setObject(pf::String::create(selector), "selector");
    return info;
}
}  // namespace

// The default answer is yes for every name but the three that hand over rewards. A host that
// overrides nothing therefore still gets errors and session ends, while its rewards are presented
// by the manager.
bool KPManagerDelegate::respondsToSelector(std::string_view name) const {
    return name != kDidStartSession && name != kDidUnlockAchievement && name != kDidUpdateLeaderboard;
}

// Receives the layout's background image for the facade.
// An object of its own, kept by a load in flight; it forgets the facade when
// the facade goes.
class KPManager::LayoutImageReceiver : public pf::Object, public KPImageLoaderDelegate {
public:
    // The pointer is not retained, so the manager's destructor has to call forget() before the
    // manager goes away.
    explicit LayoutImageReceiver(KPManager* manager) : manager_(manager) {}
    void forget() { manager_ = nullptr; }
    void loadImageDidFinish(pf::Image* image, pf::Dictionary* userInfo) override {
        // Only a load tagged "notification_bg" by clientDidGetNotificationLayout is passed on. The
        // layout travels in the same user info, so image and layout arrive together.
        pf::String* type = userInfo ? userInfo->stringForKey("type") : nullptr;
        if (!manager_ || !type || type->str() != "notification_bg") return;
        manager_->layoutImageDidLoad(image, userInfo->dictionaryForKey("layout"));
    }

private:
    KPManager* manager_;
};

// The order matters: the banner and the reward manager's delegate are set up before the session
// starts, because clientDidStartSession uses rewardNotification_ without a null check and expects
// load results to come back here.
KPManager::KPManager(std::string key, std::string secret, int testFrequency)
    : testFrequency_(testFrequency), layoutReceiver_(pf::make<LayoutImageReceiver>(this)) {
    // A shared client that already exists is kept with its own delegate, and the key and secret
    // given here then go unused.
    if (!KPAPIClient::sharedClient())
        KPAPIClient::setSharedClient(KPAPIClient::clientWithDelegate(this, std::move(key), std::move(secret)));
    // One banner object serves all rewards. It starts with an empty reward at position 0, and
    // presentReward fills it in each time.
    rewardNotification_ = pf::autoreleaseNew(new KPRewardNotification(pf::Dictionary::create(), 0));
    rewardNotification_->setRewardDelegate(this);
    rewardNotification_->webView()->warmUp();
    KPRewardManager::sharedManager()->setDelegate(this);
    startSessionNow();
    auto& center = pf::NotificationCenter::defaultCenter();
    // Leaving the foreground ends the session and returning starts a new one. The observers are
    // removed in the destructor.
    center.addObserver(this, callfuncO_selector(KPManager::didRotate), "UIDeviceOrientationDidChangeNotification");
    center.addObserver(this, callfuncO_selector(KPManager::shouldStartSession),
                       "UIApplicationWillEnterForegroundNotification");
    center.addObserver(this, callfuncO_selector(KPManager::shouldEndSession),
                       "UIApplicationDidEnterBackgroundNotification");
}

KPManager::~KPManager() {
    // A background image may still be loading and keeps the receiver alive, so the receiver has to
    // drop its pointer to this object first.
    layoutReceiver_->forget();
    pf::NotificationCenter::defaultCenter().removeObserver(this);
    // The shared objects outlive this manager. Their delegate is cleared only while it is still
    // this one, so a newer manager that took over stays connected.
    if (KPRewardManager::sharedManager()->delegate() == this) KPRewardManager::sharedManager()->setDelegate(nullptr);
    if (KPAPIClient* client = KPAPIClient::sharedClient(); client && client->delegate() == this)
        client->setDelegate(nullptr);
    if (rewardNotification_) rewardNotification_->setRewardDelegate(nullptr);
}

// Constructing a manager does not make it the shared one; only setSharedManager fills the slot.
KPManager* KPManager::sharedManager() { return sharedSlot().get(); }
void KPManager::setSharedManager(KPManager* manager) { sharedSlot() = manager; }

// ---------------------------------------------------------------------------
// Sessions

void KPManager::startSessionNow() {
    KPAPIClient* client = KPAPIClient::sharedClient();
    // A token means a session is open, and the initializing flag means one is being opened. Either
    // makes this call do nothing, so a foreground notification during start-up does not send a
    // second request.
    if (!client || !client->sessionToken().empty() || client->initializing()) return;
    // Set before the request goes out. clientDidStartSession and clientSessionFailedWithError
    // clear it, and without that no later start would get past the check above.
    client->setInitializing(true);
    // Any frequency other than 0 selects a test session.
    if (testFrequency_ != 0)
        client->startTestSessionWithFrequency(testFrequency_);
    else
        client->startSession();
}

void KPManager::endSessionNow() {
    // Does nothing until a session reply has been handled, since only that sets authenticated_.
    if (!authenticated_) return;
    KPAPIClient* client = KPAPIClient::sharedClient();
    client->endSession();
    // Emptying the token lets startSessionNow pass its check on the next return to the foreground.
    // It happens after endSession has been called on the client.
    client->setSessionToken({});
    authenticated_ = false;
}

void KPManager::startSession() { pf::logf("WARNING: [KPManager startSession] is deprecated"); }
void KPManager::endSession() { pf::logf("WARNING: [KPManager endSession] is deprecated"); }
void KPManager::shouldStartSession(pf::Object*) { startSessionNow(); }
void KPManager::shouldEndSession(pf::Object*) { endSessionNow(); }
void KPManager::didRotate(pf::Object*) {
    if (shouldAutoRotate_ && rewardNotification_) rewardNotification_->reorient();
}

namespace {
// Turns a reply's list into a dictionary keyed by identifier, for lookup by achievement() and
// leaderboard(). Anything but an array gives an empty dictionary, not nullptr.
template <class Item>
pf::Dictionary* itemsFrom(pf::Object* list) {
    pf::Dictionary* items = pf::Dictionary::create();
    auto* array = pf::cast<pf::Array>(list);
    if (!array) return items;
    for (pf::Object* element : *array) {
        auto* record = pf::cast<pf::Dictionary>(element);
        if (!record) continue;
        auto item = pf::make<Item>();
        // Records that fail to initialize or have an empty identifier are left out, so an id
        // naming one is later reported as invalid. When two records share an identifier, the later
        // one stays.
        if (item->initWithDictionary(record) && !item->identifier().empty())
            items->setObject(item.get(), item->identifier());
    }
    return items;
}
}  // namespace

// Session state and both lists are updated before the host hears anything, so the host can unlock
// achievements or send scores from inside its callback.
void KPManager::clientDidStartSession(KPAPIClient* client, pf::Object* reply) {
    // Host callbacks below may release the last outside reference to the manager; this one keeps
    // it alive until the method returns.
    pf::Ref<KPManager> keep(this);
    pf::Dictionary* dictionary = replyDictionary(reply);
    KPAPIClient* api = client ? client : KPAPIClient::sharedClient();
    pf::String* token = dictionary ? dictionary->stringForKey("session_token") : nullptr;
    api->setSessionToken(token ? token->str() : std::string());
    api->setInitializing(false);
    authenticated_ = true;
    achievements_ = itemsFrom<KPAchievement>(dictionary ? dictionary->objectForKey("achievements") : nullptr);
    leaderboards_ = itemsFrom<KPLeaderboard>(dictionary ? dictionary->objectForKey("leaderboards") : nullptr);

    // The reply's notification_id decides what happens to the cached layout. If the cached file's
    // "id" equals it, nothing is fetched; if it differs, or the file is absent or unreadable, the
    // layout is requested again.
    pf::Object* notificationId = present(dictionary ? dictionary->objectForKey("notification_id") : nullptr);
    if (notificationId) {
        pf::Error* error = nullptr;
        auto* cached = pf::cast<pf::Dictionary>(KP_NSDictionary_JSONExtensions::dictionaryWithJSONData(
            KPCacher::getFileContents(KPRewardNotification::kLayoutFile), &error));
        pf::Object* cachedId = cached ? cached->objectForKey("id") : nullptr;
        if (error || !cached || !cachedId || !cachedId->isEqual(notificationId)) loadNotificationLayout();
    } else {
        // Without an id the service has no custom layout. The files go first, then a banner still
        // built from a layout is rebuilt.
        KPCacher::removeFile(KPRewardNotification::kLayoutFile);
        KPCacher::removeFile(KPRewardNotification::kBackgroundFile);
        if (!rewardNotification_->layoutId().empty()) rewardNotification_->createSubviews();
    }

    pf::Object* webCache = dictionary ? dictionary->objectForKey("web_cache_url") : nullptr;
    // With a banner on screen the host is told with a nullptr resource and the web cache page
    // loads at once. The reply's reward is not saved on this path.
    if (rewardNotification_->isPresent()) {
        if (delegate_ && delegate_->respondsToSelector(kDidStartSession))
            delegate_->managerDidStartSession(this, nullptr);
        loadWebCache(webCache);
        return;
    }
    // Here the host is told later, from loadImageDidFinish. The web cache URL rides along in the
    // user info, so loadWebPageDidFinish starts that page only after the reward's own page has
    // ended. A missing reward still reports two empty loads, so both steps run.
    pf::Dictionary* info = selectorInfo(kDidStartSession);
    if (present(webCache)) info->setObject(webCache, "web_cache_url");
    KPRewardManager::sharedManager()->saveReward(dictionary ? dictionary->objectForKey("reward") : nullptr, info);
}

void KPManager::clientDidEndSession(KPAPIClient*, pf::Object*) {
    if (delegate_ && delegate_->respondsToSelector("managerDidEndSession:")) delegate_->managerDidEndSession(this);
}

void KPManager::clientDidUpdateLocation(KPAPIClient*, pf::Object*) {
    if (delegate_ && delegate_->respondsToSelector("managerDidUpdateLocation:"))
        delegate_->managerDidUpdateLocation(this);
}

// A reply without "promos" still reaches the host, with nullptr.
void KPManager::clientDidGetActivePromos(KPAPIClient*, pf::Object* reply) {
    pf::Dictionary* dictionary = replyDictionary(reply);
    if (delegate_ && delegate_->respondsToSelector("manager:didGetActivePromos:"))
        delegate_->managerDidGetActivePromos(this, dictionary ? dictionary->objectForKey("promos") : nullptr);
}

// Also called by unlockAchievement with two nullptrs for an achievement already redeemed. The
// missing reward becomes an empty load, so a host that answers the selector still gets its
// callback.
void KPManager::clientDidUnlockAchievement(KPAPIClient*, pf::Object* reply) {
    pf::Dictionary* dictionary = replyDictionary(reply);
    KPRewardManager::sharedManager()->saveReward(dictionary ? dictionary->objectForKey("reward") : nullptr,
                                                 selectorInfo(kDidUnlockAchievement));
}

// Works like clientDidUnlockAchievement, and updateScore likewise calls it with nullptrs for a
// redeemed leaderboard.
void KPManager::clientDidUpdateScore(KPAPIClient*, pf::Object* reply) {
    pf::Dictionary* dictionary = replyDictionary(reply);
    KPRewardManager::sharedManager()->saveReward(dictionary ? dictionary->objectForKey("reward") : nullptr,
                                                 selectorInfo(kDidUpdateLeaderboard));
}

void KPManager::clientSessionFailedWithError(KPAPIClient* client, pf::Error* error) {
    // Cleared before the host hears of the error, so a new session can be started from then on. No
    // retry is made here.
    if (KPAPIClient* api = KPAPIClient::sharedClient()) api->setInitializing(false);
    handleError(error);
}
void KPManager::clientAchievementFailedWithError(KPAPIClient*, pf::Error* error) { handleError(error); }
void KPManager::clientLeaderboardFailedWithError(KPAPIClient*, pf::Error* error) { handleError(error); }
void KPManager::clientPromoActiveFailedWithError(KPAPIClient*, pf::Error* error) { handleError(error); }

// The common end of all reported failures, from the client and from local checks alike. The host
// is told first, then the shared client.
void KPManager::handleError(pf::Error* error) {
    if (delegate_ && delegate_->respondsToSelector("manager:didReceiveError:"))
        delegate_->managerDidReceiveError(this, error);
    if (KPAPIClient* api = KPAPIClient::sharedClient()) api->error(error);
}

// ---------------------------------------------------------------------------
// Host operations

KPAchievement* KPManager::achievement(const std::string& id) const {
    // The lists do not exist until the first session reply, so a lookup before that gives nullptr,
    // as an unknown id does.
    return achievements_ ? pf::cast<KPAchievement>(achievements_->objectForKey(id)) : nullptr;
}
KPLeaderboard* KPManager::leaderboard(const std::string& id) const {
    return leaderboards_ ? pf::cast<KPLeaderboard>(leaderboards_->objectForKey(id)) : nullptr;
}

namespace {
// The domain is the name of the client callback that would have reported the failure. For id
// "first_clear" the message reads "Invalid achievement_id: first_clear".
pf::Error* invalidIdError(const char* domain, const char* what, const std::string& id) {
    pf::Dictionary* info = pf::Dictionary::create();
    info->setObject(pf::Number::numberWithInt(1), "error");
    info->setObject(pf::String::create(std::string("Invalid ") + what + ": " + id), "message");
    return pf::Error::errorWithDomain(domain, 0, info);
}
}  // namespace

// Calls outside a session are dropped without an error. Within one, an unknown id is reported
// locally, a redeemed item is answered locally as a success without a reward, and only the rest go
// to the service.
void KPManager::unlockAchievement(const std::string& achievementId, const std::vector<std::string>* tags) {
    if (!authenticated_) return;
    KPAchievement* item = achievement(achievementId);
    if (!item) {
        handleError(invalidIdError("client:achievementFailedWithError:", "achievement_id", achievementId));
    } else if (item->isRedeemed()) {
        clientDidUnlockAchievement(nullptr, nullptr);
    } else {
        KPAPIClient::sharedClient()->unlockAchievement(&achievementId, tags);
    }
}

// Follows the same three ways as unlockAchievement; the score is sent only when the leaderboard is
// known and not yet redeemed.
void KPManager::updateScore(double score, const std::string& leaderboardId, const std::vector<std::string>* tags) {
    if (!authenticated_) return;
    KPLeaderboard* item = leaderboard(leaderboardId);
    if (!item) {
        handleError(invalidIdError("client:leaderboardFailedWithError:", "leaderboard_id", leaderboardId));
    } else if (item->isRedeemed()) {
        clientDidUpdateScore(nullptr, nullptr);
    } else {
        KPAPIClient::sharedClient()->updateScore(score, &leaderboardId, tags);
    }
}

void KPManager::updateLatitude(double latitude, double longitude) {
    if (authenticated_) KPAPIClient::sharedClient()->updateLatitude(latitude, longitude);
}
void KPManager::getActivePromos() {
    if (authenticated_) KPAPIClient::sharedClient()->promoActive();
}
void KPManager::updateUserInfo(const pf::Dictionary* info) {
    if (authenticated_) KPAPIClient::sharedClient()->updateUserInfo(info);
}
void KPManager::loadNotificationLayout() { KPAPIClient::sharedClient()->notificationLayout(); }

void KPManager::setGlobalOrientation(int orientation) {
    KPView::setGlobalOrientation(orientation);
    if (rewardNotification_) rewardNotification_->reorient();
}

std::string KPManager::deviceIdentifier() { return KPDevice::macAddress(); }

// ---------------------------------------------------------------------------
// Rewards

bool KPManager::sendResourceSelector(const pf::String* name, pf::Dictionary* resource) {
    // True means the host has taken the resource and the manager must not present it. Both a
    // refusal by the delegate and a name outside the three give false.
    if (!name || !delegate_ || !delegate_->respondsToSelector(name->str())) return false;
    if (name->str() == kDidStartSession)
        delegate_->managerDidStartSession(this, resource);
    else if (name->str() == kDidUnlockAchievement)
        delegate_->managerDidUnlockAchievement(this, resource);
    else if (name->str() == kDidUpdateLeaderboard)
        delegate_->managerDidUpdateLeaderboard(this, resource);
    else
        return false;
    return true;
}

// The image argument is not used: what is shown is the resource. An empty load has no resource, so
// it can reach the host but never presentReward.
void KPManager::loadImageDidFinish(pf::Image*, pf::Dictionary*, pf::Dictionary* resource, pf::Dictionary* userInfo) {
    pf::Ref<KPManager> keep(this);
    pf::String* selector = userInfo ? userInfo->stringForKey("selector") : nullptr;
    if (sendResourceSelector(selector, resource)) return;
    if (resource) presentReward(resource);
}

void KPManager::loadWebPageDidFinish(const std::string* path, pf::Dictionary* reward, pf::Dictionary*, unsigned,
                                     pf::Dictionary* userInfo) {
    // A reward without a path means its page failed to load, which is recorded as an event. An
    // empty load has no reward and records nothing.
    if (reward && !path) KPAPIClient::sharedClient()->saveEvent("fullscreen_timed_out", reward);
    // Only the user info built by clientDidStartSession carries this entry, so after other loads
    // the call does nothing.
    loadWebCache(userInfo ? userInfo->objectForKey("web_cache_url") : nullptr);
}

void KPManager::loadWebCache(pf::Object* url) {
    auto* text = pf::cast<pf::String>(present(url));
    // No delegate is passed because nobody waits for the page; the load serves only to fill the
    // download cache.
    if (text && !text->empty())
        KPWebPageLoader::sharedLoader()->loadWebPageWithURL(pf::URL::URLWithString(text->str()), nullptr, nullptr);
}

pf::String* KPManager::shownRewardId() const {
    return KPRewardManager::internalIdForReward(rewardNotification_->reward());
}

// Shows a reward now or queues it. The resource is only the host's view of a reward; its "id" must
// lead to the copy kept by KPRewardManager, otherwise an error is reported and nothing is shown.
void KPManager::presentReward(pf::Dictionary* resource, pf::View* view) {
    if (!resource) {
        handleError(pf::Error::errorWithDomain(KPErrorDomain, 0));
        return;
    }
    pf::Object* idValue = resource->objectForKey("id");
    auto* id = pf::cast<pf::String>(idValue);
    pf::Dictionary* reward = KPRewardManager::sharedManager()->rewardForId(id);
    if (!reward) {
        pf::Dictionary* info = pf::Dictionary::create();
        // The error carries the id as text: a string as it is, another object by its description,
        // and a missing id as an empty string.
        info->setObject(pf::String::create(idValue ? (id ? id->str() : idValue->description()) : ""), "rewardId");
        handleError(pf::Error::errorWithDomain(KPErrorDomain, 0, info));
        return;
    }
    // Changes the host made to these entries are copied onto the stored reward, which is what the
    // banner gets. Entries absent from the resource leave the stored values alone.
    for (const char* key : {"title", "message", "image"})
        if (pf::Object* value = resource->objectForKey(key)) reward->setObject(value, key);
    pf::Number* positionValue = resource->numberForKey("position");
    // A missing position counts as 0, the top. Position 3 means show nothing, yet the entries
    // above have already been copied.
    const int position = positionValue ? positionValue->intValue() : 0;
    if (position == 3) return;
    if (rewardNotification_->isPresent()) {
        // A reward is queued at most once, and not at all while it is the one showing. The
        // comparison is by internal id, so a second resource for the same reward is dropped.
        for (pf::Object* item : *rewardQueue_) {
            auto* queued = pf::cast<pf::Dictionary>(pf::cast<pf::Dictionary>(item)->objectForKey("resource"));
            if (queued && queued->objectForKey("id") && queued->objectForKey("id")->isEqual(id)) return;
        }
        if (pf::String* shown = shownRewardId(); shown && shown->isEqual(id)) return;
        pf::Dictionary* record = pf::Dictionary::create();
        record->setObject(resource, "resource");
        record->setObject(pf::Number::numberWithInt(position), "position");
        if (view) record->setObject(view, "view");
        // New records go in at the front and playNextReward takes from the back, so rewards play
        // in order of arrival. Queuing A, B and C gives [C, B, A], and A is shown first.
        rewardQueue_->insertObject(record, 0);
        return;
    }
    // The reward is set before showing because the callbacks find the id through shownRewardId,
    // which reads it from the banner.
    rewardNotification_->setReward(reward);
    rewardNotification_->setPosition(position);
    rewardNotification_->showOnView(view);
}

void KPManager::playNextReward() {
    if (rewardQueue_->empty()) return;
    // The reference keeps the record alive once the queue has let go of it. It leaves the queue
    // before presentReward runs; otherwise, with a banner present again, it would be found as its
    // own duplicate and dropped.
    pf::Ref<pf::Dictionary> record(pf::cast<pf::Dictionary>(rewardQueue_->lastObject()));
    rewardQueue_->removeLastObject();
    presentReward(record->dictionaryForKey("resource"), pf::cast<pf::View>(record->objectForKey("view")));
}

// Files the event under the banner's current reward, so it must be called before another reward
// replaces that one.
void KPManager::saveEvent(std::string_view event) {
    KPAPIClient::sharedClient()->saveEvent(event, rewardNotification_->reward());
}

// ---------------------------------------------------------------------------
// Banner and page events

void KPManager::willPresentNotification(KPNotification*) {
    // The banner and page callbacks are sent without asking respondsToSelector; a host that does
    // not override them gets the empty defaults.
    if (delegate_) delegate_->willPresentNotification(shownRewardId());
}
void KPManager::didPresentNotification(KPNotification*) {
    if (delegate_) delegate_->didPresentNotification(shownRewardId());
    saveEvent("notification_did_show");
}
void KPManager::willCloseNotification(KPNotification*) {
    if (delegate_) delegate_->willCloseNotification(shownRewardId());
}
void KPManager::didCloseNotification(KPNotification*) {
    pf::Ref<KPManager> keep(this);
    // The reward and the clicked state are read first, because the host callback or playNextReward
    // may give the banner another reward.
    pf::Ref<pf::Dictionary> closed(rewardNotification_->reward());
    const bool clicked = rewardNotification_->clicked();
    if (delegate_) delegate_->didCloseNotification(shownRewardId());
    // The queue moves on only when the banner is really free. If it is present again, the waiting
    // rewards stay until a later close.
    if (!rewardNotification_->isPresent()) playNextReward();
    // The event names the banner that closed, not the one shown next.
    if (!clicked) KPAPIClient::sharedClient()->saveEvent("notification_ignored", closed.get());
}
void KPManager::willShowWebView(KPRewardNotification*) {
    if (delegate_) delegate_->willShowWebView(shownRewardId());
    saveEvent("fullscreen_will_show");
}
void KPManager::didShowWebView(KPRewardNotification*) {
    if (delegate_) delegate_->didShowWebView(shownRewardId());
    saveEvent("fullscreen_did_show");
}
// Recorded as an event only; the host delegate has no matching callback.
void KPManager::webViewCancelled(KPRewardNotification*) { saveEvent("fullscreen_cancelled"); }
void KPManager::willCloseWebView(KPRewardNotification*) {
    if (delegate_) delegate_->willCloseWebView(shownRewardId());
}
// The host is told while the reward is still in place, then the reward is forgotten, and only then
// does the next one start. Playing the next one first would make reward() name the wrong reward to
// remove.
void KPManager::didCloseWebView(KPRewardNotification*) {
    pf::Ref<KPManager> keep(this);
    if (delegate_) delegate_->didCloseWebView(shownRewardId());
    KPRewardManager::sharedManager()->removeReward(rewardNotification_->reward());
    playNextReward();
}
void KPManager::didStartFlock(const std::string& value) {
    if (delegate_) delegate_->didStartFlock(value);
}
void KPManager::didReceiveContent(const std::string& content, long quantity, pf::Dictionary* receipt) {
    if (delegate_) delegate_->didReceiveContent(content, quantity, receipt);
}

// ---------------------------------------------------------------------------
// Notification layout

void KPManager::clientDidGetNotificationLayout(KPAPIClient*, pf::Object* reply) {
    pf::Dictionary* dictionary = replyDictionary(reply);
    pf::Dictionary* layout = dictionary ? dictionary->dictionaryForKey("layout") : nullptr;
    if (!layout) return;
    const float scale = pf::device().contentScale;
    std::string key = "bg_image";
    // Picks the image entry for the screen's scale, rounded to a whole number. Scale 1 uses
    // "bg_image", scale 2 uses "bg_image@2x", and 1.5 plus 0.5 gives 2, so it uses "bg_image@2x"
    // as well.
    if (scale != 1) key += "@" + std::to_string(static_cast<int>(scale + 0.5f)) + "x";
    pf::Dictionary* info = pf::Dictionary::create();
    info->setObject(pf::String::create("notification_bg"), "type");
    // The layout waits in the user info and is not stored yet; layoutImageDidLoad writes it once
    // its image has arrived.
    info->setObject(layout, "layout");
    KPImageLoader::sharedLoader()->loadImageFromURL(layout->stringForKey(key), info, layoutReceiver_.get());
}

// Stores a layout together with its background. Without an image nothing changes, so the cached id
// stays the old one and the next session reply asks for the layout again.
void KPManager::layoutImageDidLoad(pf::Image* image, pf::Dictionary* layout) {
    if (!image || !layout) return;
    pf::Error* error = nullptr;
    pf::Data* json = KP_CJSONSerializer::serializer()->serializeDictionary(layout, &error);
    std::vector<uint8_t> bytes;
    // Both conversions must succeed before either file is written, so a failed one does not leave
    // a new layout beside an old background.
    if (!json || error || !image->pngRepresentation(bytes)) return;
    pf::Data* png = pf::autoreleaseNew(new pf::Data(std::move(bytes)));
    KPCacher::setFile(KPRewardNotification::kLayoutFile, json);
    KPCacher::setFile(KPRewardNotification::kBackgroundFile, png);
    // The banner is rebuilt only after both files have been handed to the cache.
    rewardNotification_->createSubviews();
}
