// The rewards client's files under the application's Documents folder, the
// models made from the session start reply, and selectors boxed as names.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/foundation/Selector.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

class KPCacher : public pf::Object {
public:
    PF_CLASS(KPCacher)
    static KPCacher* sharedCacher();

    // "<Documents>/<name>" and "<bundle resources>/<name>".
    static std::string cacheDirectory(std::string_view name);
    static std::string resourceDirectory(std::string_view name);

    // nullptr when the file cannot be read.
    static pf::Data* getFileContents(std::string_view name);
    // Written through a temporary file and a rename; false on failure.
    static bool setFile(std::string_view name, const pf::Data* contents);
    // A missing file is no error.
    static bool removeFile(std::string_view name);
    // Keyed archives. Reading answers nullptr, with a log line, for a missing
    // file, a corrupt one or one that holds another kind of object.
    static bool setFileDictionary(std::string_view name, pf::Dictionary* dictionary);
    static bool setFileArray(std::string_view name, pf::Array* array);
    static pf::Dictionary* getFileDictionary(std::string_view name);
    static pf::Array* getFileArray(std::string_view name);
    // PNG files under "images/"; a corrupt one reads as nullptr.
    static bool setFileImage(std::string_view name, const pf::Image* image);
    static pf::Image* getFileImage(std::string_view name);

    // "<Documents>/resources".
    std::string resourcePath() const;
    const pf::String* currentResourceVersion() const { return currentResourceVersion_.get(); }
    void setCurrentResourceVersion(pf::String* version) { currentResourceVersion_ = version; }
    // Whether the resources of `version` are due: none are current, or the
    // current version compares lower (numerically). Nothing is downloaded here.
    bool updateResource(std::string_view source, std::string_view version);

private:
    pf::Ref<pf::String> currentResourceVersion_;
};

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

// Selectors carried as their names: a selector boxed once can be found again
// by its name.
class KPUtil : public pf::Object {
public:
    PF_CLASS(KPUtil)
    template <class Fn>
    static pf::String* valueForSelector(pf::Selector<Fn> selector) {
        if (!selector) return nullptr;
        registry<Fn>()[selector.name] = selector;
        return pf::String::create(selector.name);
    }
    // The empty selector for a name never boxed.
    template <class Fn>
    static pf::Selector<Fn> getSelectorFromValue(const pf::String* name) {
        if (!name) return {};
        auto& known = registry<Fn>();
        auto found = known.find(name->str());
        return found == known.end() ? pf::Selector<Fn>{} : found->second;
    }

private:
    template <class Fn>
    static std::map<std::string, pf::Selector<Fn>>& registry() {
        static std::map<std::string, pf::Selector<Fn>> known;
        return known;
    }
};
