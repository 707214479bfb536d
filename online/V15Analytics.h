// The game log, the offer-wall connect call and the Facebook manager as the
// application shell sees them. Until the online clients are built these stand-ins
// record and log each call; the real clients replace them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/state/GameResultLog.h"
#include "platform/foundation/Object.h"
#include "social/Facebook.h"

// A form request as the game log fills it: body values in the order first set.
// The stand-in keeps the body; the real request class posts it.
class ZezHttpRequest : public pf::Object {
public:
    PF_CLASS(ZezHttpRequest)
    // Sets one body value; nullptr removes the key.
    void addBodyValue(pf::Object* value, const std::string& key);
    pf::Object* bodyValue(const std::string& key) const;
    // "KEY=value&KEY2=value2" in body order.
    std::string bodyString() const;

private:
    std::vector<std::pair<std::string, pf::Ref<pf::Object>>> body_;
};

class V15Analytics : public pf::Object, public GameResultLog {
public:
    PF_CLASS(V15Analytics)
    // Made on first use; it is the game state's game log from then on.
    static V15Analytics* sharedClass();

    // 1 launch, 2 resign active, 3 foreground, 4 terminate.
    void sendLogBasic(int event);
    // 0 launched from a notice, 1 notice opened from the background, 2 received while running.
    void sendLogRunPushNotification(int runType);
    // Posts the device token stored under the user-defaults key "Push".
    void requestToken();
    // A share on a social network (1 Twitter, 2 Facebook) of a stage theme.
    void sendLogSNS(int network, int theme);
    // The collection room opened from a stage's bar, with its owned count.
    void sendLogCollection(int stage, int count);
    // A delivered purchase: product, screen the shop was opened from, sale type, stage.
    void sendLogBuyItem(const std::string& productId, int from, int sale, int stage);
    // A tap on a banner of another product: position, banner type, stage.
    void sendLogInnerFreeHarrowlakeBannerClick(int position, int type, int stage);

    // Death log of one run: reset at its start, modules passed, deaths per
    // module passed (0-23), and the module it ended in.
    void initDeadLog();
    void passModule();
    void deadAtModule();
    void setDeadPosModule(int moduleId) override;
    int cntPassModule() const { return cntPassModule_; }
    int posDeadModule() const { return posDeadModule_; }
    int cntDeadAtModule(int index) const { return index >= 0 && index < 24 ? cntDeadAtModule_[index] : 0; }

    // Pieces of a record built elsewhere.
    void innerSendLogGameHead(ZezHttpRequest* request, int pid);
    void innerSendGameTail(ZezHttpRequest* request);
    void innerSendLogTail(ZezHttpRequest* request, int pid);
    void sendGameRecord(int pid, const std::vector<std::pair<std::string, long>>& fields) override;

    // What was sent, as "basic 1", "push 2", "token <hex>", "record 90 <body>" (tests).
    const std::vector<std::string>& sentRecords() const { return sent_; }
    // The request of the last record sent through innerSendLogTail.
    ZezHttpRequest* lastRequest() const { return lastRequest_; }
    void clearSentRecords() {
        sent_.clear();
        lastRequest_ = nullptr;
    }

private:
    std::vector<std::string> sent_;
    pf::Ref<ZezHttpRequest> lastRequest_;
    int cntPassModule_ = 0;
    int posDeadModule_ = 0;
    int cntDeadAtModule_[24] = {};
};

class OfferWallConnect {
public:
    static void requestOfferWallConnect(const std::string& applicationId, const std::string& secretKey);
};

class FaceBookManager : public pf::Object {
public:
    PF_CLASS(FaceBookManager)
    void initFB();
    Facebook* facebook() const { return facebook_; }

private:
    pf::Ref<Facebook> facebook_;
};
