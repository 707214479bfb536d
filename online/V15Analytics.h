// The game log: every record a short form post to the log server ("<base><pid>.hl"),
// sent without waiting for or reading the reply; the push token goes to the
// push server's "2.hl". With no log server configured the records are only kept
// in sentRecords. Also the offer-wall connect call as the application shell
// sees it (a stand-in until its client is built).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/state/GameResultLog.h"
#include "online/ZezHttpRequest.h"
#include "platform/foundation/Object.h"

class V15Analytics : public pf::Object, public GameResultLog {
public:
    PF_CLASS(V15Analytics)
    // Made on first use; it is the game state's game log from then on.
    static V15Analytics* sharedClass();
    // Forgets the instance; the next sharedClass() makes a new one.
    static void purgeSharedClass();
    V15Analytics();

    const std::string& macAddress() const { return macAddress_; }
    const std::string& countryCode() const { return countryCode_; }

    // 1 launch, 2 resign active, 3 foreground, 4 terminate.
    void sendLogBasic(int event);
    void sendLogAppStore();
    void sendLogSendPresent();
    void sendLogClickAD(int adId, int pos, int countMenu);
    void sendLogClickAD_Title(int tm, int vt, int st);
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
    void innerSendLogHead(ZezHttpRequest* request, int pid);
    void innerSendLogGameHead(ZezHttpRequest* request, int pid);
    void innerSendLogHead_Push(ZezHttpRequest* request, int pid);
    void innerSendGameTail(ZezHttpRequest* request);
    // Adds "CC" and posts the record.
    void innerSendLogTail(ZezHttpRequest* request, int pid);
    void innerSendLogTailSync(ZezHttpRequest* request, int pid);
    // The reply of the token post (nullptr after a failure); only logged.
    void callbackRequest(pf::String* reply, ZezHttpRequest* request);
    void sendGameRecord(int pid, const std::vector<std::pair<std::string, long>>& fields) override;

    // What was sent, as "basic 1", "push 2", "token <hex>", "record 90 <body>" (tests).
    const std::vector<std::string>& sentRecords() const { return sent_; }
    // The request of the last record sent through innerSendLogTail.
    ZezHttpRequest* lastRequest() const { return lastRequest_; }
    void clearSentRecords() {
        sent_.clear();
        lastRequest_ = nullptr;
    }

    // Country code of a locale name such as "en_US.UTF-8" ("US"); empty when it has none.
    static std::string countryOfLocale(std::string_view locale);

private:
    void post(ZezHttpRequest* request, int pid);
    std::string macAddress_;
    std::string countryCode_;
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
