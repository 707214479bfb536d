// The game log, the offer-wall connect call and the Facebook manager as the
// application shell sees them. Until the online clients are built these stand-ins
// record and log each call; the real clients replace them.
#pragma once

#include <string>
#include <vector>

#include "Facebook.h"
#include "Object.h"

class V15Analytics : public pf::Object {
public:
    PF_CLASS(V15Analytics)
    static V15Analytics* sharedClass();

    // 1 launch, 2 resign active, 3 foreground, 4 terminate.
    void sendLogBasic(int event);
    // 0 launched from a notice, 1 notice opened from the background, 2 received while running.
    void sendLogRunPushNotification(int runType);
    // Posts the device token stored under the user-defaults key "Push".
    void requestToken();

    // What was sent, as "basic 1", "push 2", "token <hex>" (tests).
    const std::vector<std::string>& sentRecords() const { return sent_; }
    void clearSentRecords() { sent_.clear(); }

private:
    std::vector<std::string> sent_;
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
