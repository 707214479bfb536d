// The models made from the session start reply.
#pragma once

#include <string>

#include "platform/foundation/Value.h"

// An achievement or a leaderboard of the session: "id", "completed" and
// "redeemed" (the reward was already given). Missing flags read as false.
class KPRewardItem : public pf::Object {
public:
    bool initWithDictionary(const pf::Dictionary* dictionary);
    const std::string& identifier() const { return identifier_; }
    bool isCompleted() const { return completed_; }
    bool isRedeemed() const { return redeemed_; }
    void setRedeemed(bool redeemed) { redeemed_ = redeemed; }
    // "<Class>: identifier=%@ completed=%@ redeemed=%@" with YES or NO.
    std::string description() const override;

private:
    std::string identifier_;
    bool completed_ = false, redeemed_ = false;
};

class KPAchievement : public KPRewardItem {
public:
    PF_CLASS(KPAchievement)
};

class KPLeaderboard : public KPRewardItem {
public:
    PF_CLASS(KPLeaderboard)
};
