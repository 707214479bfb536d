// The level pattern archives: jelly patterns (24 slots), platform patterns
// (six tiles and the jelly patterns that fit them), modules and stages. Each
// table is one keyed archive in the bundle ("<name>.dat", root key
// "patternMgr"); records are read-only during play. The editing operations
// exist so that the archives can be written.
//
// A missing or unreadable archive is logged and replaced by a fallback: the
// platform table gets kFallbackPlatforms plain-floor records ("000000") with
// no jelly patterns, the other tables stay empty.
#pragma once

#include <mutex>
#include <string>

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// Registers the record and table classes with the unarchiver (idempotent).
void registerPatternClasses();

class KeskPatternProtocol {
public:
    virtual ~KeskPatternProtocol() = default;
    virtual pf::String* getPatternString() const = 0;
    virtual void initWithPattern(pf::String* pattern, pf::String* info) = 0;
};

// Record base: a note and references to records of the next table down.
class KeskObject : public pf::Object, public pf::Coding {
public:
    PF_CLASS(KeskObject)
    KeskObject();
    explicit KeskObject(pf::String* info);  // initWithInfo:

    void addReference(int reference);
    void delReference(size_t index);
    // Reads the entry and returns nothing (as the original tool did).
    void getReferenceAtIndex(size_t index) const;
    size_t referenceCount() const { return referenceArray_->count(); }
    // The reference at index, or -1 beyond the end.
    int referenceAt(size_t index) const;

    pf::String* info() const { return info_.get(); }
    void setInfo(pf::String* info) { info_ = info; }
    pf::Array* referenceArray() const { return referenceArray_.get(); }
    void setReferenceArray(pf::Array* references) { referenceArray_ = references; }

    // A record decoded from malformed values (references that are not
    // integers, a note or pattern that is not a string, a tile string that is
    // not six characters); tables refuse archives holding one.
    bool isDamaged() const { return damaged_; }

    void encodeWithCoder(pf::KeyedArchiver& coder) override;
    bool initWithCoder(pf::KeyedUnarchiver& coder) override;

protected:
    bool damaged_ = false;
    pf::Ref<pf::String> info_;
    pf::Ref<pf::Array> referenceArray_;
};

class JellyPatternObject : public KeskObject, public KeskPatternProtocol {
public:
    PF_CLASS(JellyPatternObject)
    static constexpr const char* kDefaultItemType = "000000000000000000000000";
    JellyPatternObject();
    JellyPatternObject(pf::String* pattern, pf::String* type, pf::String* info);  // initWithPattern:type:info:

    pf::String* getPatternString() const override { return patternString_.get(); }
    void initWithPattern(pf::String* pattern, pf::String* info) override;
    pf::String* getItemTypeString() const { return itemType_.get(); }
    pf::String* itemType() const { return itemType_.get(); }
    pf::Array* specialJelly() const { return specialJelly_.get(); }
    void setSpecialItemProb(float prob) { prob_ = prob; }
    float getSpecialJellyProb() const { return prob_; }

    void encodeWithCoder(pf::KeyedArchiver& coder) override;
    bool initWithCoder(pf::KeyedUnarchiver& coder) override;

private:
    pf::Ref<pf::String> patternString_;
    pf::Ref<pf::String> itemType_;
    pf::Ref<pf::Array> specialJelly_;
    float prob_ = 0;
};

class PlatformPatternObject : public KeskObject, public KeskPatternProtocol {
public:
    PF_CLASS(PlatformPatternObject)
    static constexpr size_t kTiles = 6;
    PlatformPatternObject();
    PlatformPatternObject(pf::String* pattern, pf::String* info);

    pf::String* getPatternString() const override { return patternString_.get(); }
    void initWithPattern(pf::String* pattern, pf::String* info) override;
    size_t jellyPatternCount() const { return referenceCount(); }
    int getJellyPatternNumber(size_t index) const { return referenceAt(index); }

    void encodeWithCoder(pf::KeyedArchiver& coder) override;
    bool initWithCoder(pf::KeyedUnarchiver& coder) override;

private:
    pf::Ref<pf::String> patternString_;
};

class ModuleDataObject : public KeskObject {
public:
    PF_CLASS(ModuleDataObject)
    ModuleDataObject();
    ModuleDataObject(float gameSpeed, float bgSpeed, int themeNumber, pf::String* info);

    size_t platformPatternCount() const { return referenceCount(); }
    int getPlatformPatternNumber(size_t index) const { return referenceAt(index); }
    // The weight at index, 0 beyond the end.
    int getPlatformPatternProb(size_t index) const;
    void addProb(int prob);
    void replaceProb(int prob, size_t oldIndex);

    float gameSpeed() const { return gameSpeed_; }
    void setGameSpeed(float v) { gameSpeed_ = v; }
    float BGSpeed() const { return BGSpeed_; }
    void setBGSpeed(float v) { BGSpeed_ = v; }
    int themeNumber() const { return themeNumber_; }
    void setThemeNumber(int v) { themeNumber_ = v; }
    pf::Array* platformAppeareProb() const { return platformAppeareProb_.get(); }
    void setPlatformAppeareProb(pf::Array* probs) { platformAppeareProb_ = probs; }

    void encodeWithCoder(pf::KeyedArchiver& coder) override;
    bool initWithCoder(pf::KeyedUnarchiver& coder) override;

private:
    pf::Ref<pf::Array> platformAppeareProb_;
    float gameSpeed_ = 0;
    float BGSpeed_ = 0;
    int themeNumber_ = 0;
};

class StageDataObject : public KeskObject {
public:
    PF_CLASS(StageDataObject)
    StageDataObject() = default;
    StageDataObject(int stageNum, int startLife, int maxLife, int playTime, int heroType, pf::String* info);

    size_t moduleCount() const { return referenceCount(); }
    int getModuleNumber(size_t index) const { return referenceAt(index); }

    int stageNum() const { return stageNum_; }
    int startLife() const { return startLife_; }
    int maxLife() const { return maxLife_; }
    int playTime() const { return playTime_; }
    int heroType() const { return heroType_; }
    void setStageNum(int v) { stageNum_ = v; }
    void setStartLife(int v) { startLife_ = v; }
    void setMaxLife(int v) { maxLife_ = v; }
    void setPlayTime(int v) { playTime_ = v; }
    void setHeroType(int v) { heroType_ = v; }

    void encodeWithCoder(pf::KeyedArchiver& coder) override;
    bool initWithCoder(pf::KeyedUnarchiver& coder) override;

private:
    int stageNum_ = 0, startLife_ = 0, maxLife_ = 0, playTime_ = 0, heroType_ = 0;
};

// Table base: records indexed from 0.
class KeskObjectManager : public pf::Object, public pf::Coding {
public:
    PF_CLASS(KeskObjectManager)
    KeskObjectManager();

    pf::Array* PatternMgr() const { return patternMgr_.get(); }
    void setPatternMgr(pf::Array* records) { patternMgr_ = records; }

    // Beyond the end: the index message is logged, nullptr.
    KeskObject* getPatternObject(size_t index) const;
    pf::Array* getReferenceArray(size_t index) const;
    pf::String* getPatternString(size_t index) const;
    pf::String* getInfoString(size_t index) const;
    size_t count() const { return patternMgr_->count(); }
    void removePattern(size_t index);
    void addObjectReference(size_t index, int reference);

    virtual bool saveData(const std::string& path);
    // False (and a log line) when the file is not an archive of this table's records.
    bool loadData(const std::string& path);
    // Loads "<name>.dat" from the bundle, else the fallback. False in the base.
    virtual bool loadWithBundle() { return false; }

    // Editing operations; the base does nothing.
    virtual void addPattern(pf::Object* pattern, pf::String* info) { (void)pattern, (void)info; }
    virtual void replaceObject(pf::Object* pattern, pf::String* info, size_t index) {
        (void)pattern, (void)info, (void)index;
    }
    virtual void confirmInfo(pf::String* info, size_t index) { (void)info, (void)index; }
    virtual void exchangeOrder(size_t index1, size_t index2) { (void)index1, (void)index2; }

    void encodeWithCoder(pf::KeyedArchiver& coder) override;
    bool initWithCoder(pf::KeyedUnarchiver& coder) override;

protected:
    // The record class this table holds.
    virtual bool isRecord(pf::Object* object) const { return dynamic_cast<KeskObject*>(object) != nullptr; }
    bool isSound(pf::Object* object) const {
        return isRecord(object) && !static_cast<KeskObject*>(object)->isDamaged();
    }
    virtual void useFallback() { patternMgr_ = pf::Array::create(); }
    bool loadNamed(const std::string& name);
    // The record at index or nullptr, logging `owner` with the index message.
    KeskObject* recordAt(size_t index, const char* owner) const;

    pf::Ref<pf::Array> patternMgr_;
};

class JellyPatternManager : public KeskObjectManager {
public:
    PF_CLASS(JellyPatternManager)
    using KeskObjectManager::addPattern;
    using KeskObjectManager::replaceObject;
    JellyPatternObject* getJellyPatternObject(size_t index) const;
    pf::String* getJellyTypePattern(size_t index) const;
    pf::String* getItemType(size_t index) const;
    void addPattern(pf::String* pattern, pf::String* itemType, pf::String* info);
    void replaceObject(pf::String* pattern, pf::String* itemType, pf::String* info, size_t index);
    int getConnectedPlatformCount(size_t) const { return 100; }
    int getSpecialProb(size_t) const { return 0; }
    bool loadWithBundle() override { return loadNamed("JellyPattern"); }

protected:
    bool isRecord(pf::Object* o) const override { return dynamic_cast<JellyPatternObject*>(o) != nullptr; }
};

class PlatformPatternManager : public KeskObjectManager {
public:
    PF_CLASS(PlatformPatternManager)
    static constexpr int kFallbackPlatforms = 50;
    PlatformPatternObject* getPlatformPatternObject(size_t index) const;
    pf::String* getPlatformPatternString(size_t index) const;
    // The height string of one of the record's jelly patterns, picked at random.
    pf::String* getPlatformsJellyString(size_t index) const;
    void addPattern(pf::Object* pattern, pf::String* info) override;
    void replaceObject(pf::Object* pattern, pf::String* info, size_t index) override;
    bool loadWithBundle() override { return loadNamed("PlatformPattern"); }

protected:
    bool isRecord(pf::Object* o) const override { return dynamic_cast<PlatformPatternObject*>(o) != nullptr; }
    void useFallback() override;
};

class ModuleDataManager : public KeskObjectManager {
public:
    PF_CLASS(ModuleDataManager)
    ModuleDataObject* getModuleObject(size_t index) const;
    // `pattern`: an array of game speed, background speed, theme number.
    void addPattern(pf::Object* pattern, pf::String* info) override;
    void replaceObject(pf::Object* pattern, pf::String* info, size_t index) override;
    pf::Array* getPlatformAppearProb(size_t index) const;
    int getPercentTotal(size_t index) const;
    void addProb(size_t index, int prob);
    void replaceProb(size_t index, size_t probIndex, int prob);
    void setAllRand(size_t index);
    // Writes only when every record's weights sum to 100.
    bool saveData(const std::string& path) override;
    bool loadWithBundle() override { return loadNamed("ModulePattern"); }

protected:
    bool isRecord(pf::Object* o) const override { return dynamic_cast<ModuleDataObject*>(o) != nullptr; }
};

class StageDataManager : public KeskObjectManager {
public:
    PF_CLASS(StageDataManager)
    int getStageNumber(size_t index) const;
    // The first record with that stage number, else a log line and nullptr.
    StageDataObject* getStageObject(int stageNum) const;
    // addPattern: stage, start lives, play time, max lives, hero type;
    // replaceObject: stage, start lives, max lives, play time, hero type.
    void addPattern(pf::Object* pattern, pf::String* info) override;
    void replaceObject(pf::Object* pattern, pf::String* info, size_t index) override;
    bool loadWithBundle() override { return loadNamed("StageData"); }

protected:
    bool isRecord(pf::Object* o) const override { return dynamic_cast<StageDataObject*>(o) != nullptr; }
};

// The shared holder of the four tables, loaded on first use and never freed.
class PatternReader : public pf::Object {
public:
    PF_CLASS(PatternReader)
    static PatternReader* sharedPatternReader();

    JellyPatternManager* jellyPatternManager() const { return jellyPatternManager_.get(); }
    PlatformPatternManager* platformPatternManager() const { return platformPatternManager_.get(); }
    ModuleDataManager* moduleDataManager() const { return moduleDataManager_.get(); }
    StageDataManager* stageDataManager() const { return stageDataManager_.get(); }
    void jellyPatternManager(JellyPatternManager* m) { jellyPatternManager_ = m; }
    void platformPatternManager(PlatformPatternManager* m) { platformPatternManager_ = m; }
    void moduleDataManager(ModuleDataManager* m) { moduleDataManager_ = m; }
    void stageDataManager(StageDataManager* m) { stageDataManager_ = m; }

private:
    PatternReader();
    pf::Ref<JellyPatternManager> jellyPatternManager_;
    pf::Ref<PlatformPatternManager> platformPatternManager_;
    pf::Ref<ModuleDataManager> moduleDataManager_;
    pf::Ref<StageDataManager> stageDataManager_;
};
