/*
 * Holds four tables of course data, for jelly patterns, platform patterns, modules and stages,
 * each a list of records read from a keyed archive. Records name others by number through their
 * reference arrays, and a module's probabilities match its references by position, so order
 * matters throughout. PatternReader owns one manager per table. A manager decodes the whole list,
 * checks each record and swaps the list in only if all are sound; otherwise loadNamed calls
 * useFallback. Decoding a record notes bad fields in damaged_, which the base class sets first and
 * derived classes may only raise.
 */
#include "game/KeskPattern.h"

#include <cstdlib>
#include <random>

#include "framework/V15Util.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Shared.h"

namespace {

// Gives a string even for null, so record fields set through it are not null, and later changes to
// the caller's string do not reach the record.
pf::String* copyOf(const pf::String* s) { return pf::String::create(s ? s->str() : std::string()); }

// A separate array, empty for null. A replacement record can then gain or lose entries without
// changing the list of the record it replaces.
pf::Array* copyOf(const pf::Array* a) { return a ? pf::Array::arrayWithArray(a) : pf::Array::create(); }

// An empty array passes. The caller must have ruled out null.
bool isIntArray(const pf::Array* a) {
    for (size_t i = 0; i < a->count(); ++i) {
        auto* n = pf::cast<pf::Number>(a->objectAtIndex(i));
        if (!n || !n->isIntegral()) return false;
    }
    return true;
}

// Null arrays, indexes past the end and entries that are not numbers all read 0, so a value list
// that is too short fills the remaining fields with 0.
int intAt(const pf::Array* a, size_t i) {
    auto* n = a && i < a->count() ? pf::cast<pf::Number>(a->objectAtIndex(i)) : nullptr;
    return n ? n->intValue() : 0;
}

float floatAt(const pf::Array* a, size_t i) {
    auto* n = a && i < a->count() ? pf::cast<pf::Number>(a->objectAtIndex(i)) : nullptr;
    return n ? n->floatValue() : 0;
}

// Only writes a log line. The caller goes on and picks its own return value.
void logIndex(const char* owner, size_t index, size_t count) {
    pf::logf(
        "%s :: too high index number [exeption name : NSRangeException] , [reason : index %zu beyond bounds "
        "for %zu records]",
        owner, index, count);
}

// An optional array of integers under key: true when absent or well formed.
bool decodeIntArray(pf::KeyedUnarchiver& c, const char* key, pf::Ref<pf::Array>& into) {
    // An absent key counts as success and leaves into untouched, so the record keeps what its
    // constructor put there.
    if (!c.containsValueForKey(key)) return true;
    auto* a = c.decodeObjectOfClass<pf::Array>(key);
    // One entry that is not an integer refuses the whole array, again without touching into.
    if (!a || !isIntArray(a)) return false;
    into = pf::Array::arrayWithArray(a);
    return true;
}

// Same contract as decodeIntArray: absent is fine and keeps the default, while a value of another
// class is a failure.
bool decodeString(pf::KeyedUnarchiver& c, const char* key, pf::Ref<pf::String>& into) {
    if (!c.containsValueForKey(key)) return true;
    auto* s = c.decodeObjectOfClass<pf::String>(key);
    if (!s) return false;
    into = copyOf(s);
    return true;
}

}  // namespace

// Called by the manager base constructor, so the names are known before a manager can load. The
// strings are the class names looked up in archives; they have to match the saved data even if a
// C++ class is renamed. call_once lets each manager call this while the registration runs one
// time.
void registerPatternClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        pf::KeyedUnarchiver::registerClass<JellyPatternObject>("JellyPatternObject");
        pf::KeyedUnarchiver::registerClass<PlatformPatternObject>("PlatformPatternObject");
        pf::KeyedUnarchiver::registerClass<ModuleDataObject>("ModuleDataObject");
        pf::KeyedUnarchiver::registerClass<StageDataObject>("StageDataObject");
        pf::KeyedUnarchiver::registerClass<JellyPatternManager>("JellyPatternManager");
        pf::KeyedUnarchiver::registerClass<PlatformPatternManager>("PlatformPatternManager");
        pf::KeyedUnarchiver::registerClass<ModuleDataManager>("ModuleDataManager");
        pf::KeyedUnarchiver::registerClass<StageDataManager>("StageDataManager");
    });
}

// --- KeskObject ---

KeskObject::KeskObject() : info_(pf::String::create()), referenceArray_(pf::Array::create()) {}

// The delegated constructor creates both members first, so the reference array exists here too.
KeskObject::KeskObject(pf::String* info) : KeskObject() { info_ = copyOf(info); }

void KeskObject::addReference(int reference) { referenceArray_->addObject(pf::Number::numberWithInt(reference)); }

// An index past the end is ignored. Later references move down by one.
void KeskObject::delReference(size_t index) {
    if (index < referenceArray_->count()) referenceArray_->removeObjectAtIndex(index);
}

void KeskObject::getReferenceAtIndex(size_t index) const { (void)referenceAt(index); }

// -1 marks an index past the end, which cannot be confused with reference 0.
int KeskObject::referenceAt(size_t index) const {
    return index < referenceArray_->count() ? intAt(referenceArray_.get(), index) : -1;
}

// The keys are part of the file format and must stay the same as in initWithCoder. Derived classes
// call this first and then add their own fields.
void KeskObject::encodeWithCoder(pf::KeyedArchiver& c) {
    c.encodeObject(referenceArray_.get(), "reference");
    c.encodeObject(info_.get(), "info");
}

bool KeskObject::initWithCoder(pf::KeyedUnarchiver& c) {
    // Assigns damaged_ instead of adding to it, so derived classes must call this before their own
    // checks or their result would be lost. If the references are bad, the info string is not read
    // and stays as it was. The return value is true either way; the failure is carried by the
    // flag.
    damaged_ = !decodeIntArray(c, "reference", referenceArray_) || !decodeString(c, "info", info_);
    return true;
}

// --- JellyPatternObject ---

JellyPatternObject::JellyPatternObject()
    : patternString_(pf::String::create()),
      itemType_(pf::String::create(kDefaultItemType)),
      specialJelly_(pf::Array::create()) {}

JellyPatternObject::JellyPatternObject(pf::String* pattern, pf::String* type, pf::String* info) : JellyPatternObject() {
    // The delegated constructor has already set the default item type and the empty special list;
    // this fills in only pattern and info.
    initWithPattern(pattern, info);
    itemType_ = copyOf(type);
}

// Item type, special jellies and references keep their values.
void JellyPatternObject::initWithPattern(pf::String* pattern, pf::String* info) {
    patternString_ = copyOf(pattern);
    info_ = copyOf(info);
}

void JellyPatternObject::encodeWithCoder(pf::KeyedArchiver& c) {
    KeskObject::encodeWithCoder(c);
    c.encodeObject(patternString_.get(), "patternString");
    c.encodeObject(itemType_.get(), "itemType");
    c.encodeObject(specialJelly_.get(), "specialJelly");
}

bool JellyPatternObject::initWithCoder(pf::KeyedUnarchiver& c) {
    KeskObject::initWithCoder(c);
    // A record without an item type keeps kDefaultItemType, because a missing key is no damage. A
    // bad pattern string ends the test early, and the item type then stays at its default.
    if (!decodeString(c, "patternString", patternString_) || !decodeString(c, "itemType", itemType_)) damaged_ = true;
    if (c.containsValueForKey("specialJelly")) {
        auto* a = c.decodeObjectOfClass<pf::Array>("specialJelly");
        if (a)
            specialJelly_ = pf::Array::arrayWithArray(a);
        else
            damaged_ = true;
    }
    return true;
}

// --- PlatformPatternObject ---

PlatformPatternObject::PlatformPatternObject() : patternString_(pf::String::create()) {}

PlatformPatternObject::PlatformPatternObject(pf::String* pattern, pf::String* info) { initWithPattern(pattern, info); }

void PlatformPatternObject::initWithPattern(pf::String* pattern, pf::String* info) {
    patternString_ = copyOf(pattern);
    info_ = copyOf(info);
}

void PlatformPatternObject::encodeWithCoder(pf::KeyedArchiver& c) {
    KeskObject::encodeWithCoder(c);
    c.encodeObject(patternString_.get(), "patternString");
}

bool PlatformPatternObject::initWithCoder(pf::KeyedUnarchiver& c) {
    KeskObject::initWithCoder(c);
    // The length test also runs when the key is absent. The string is then still empty and does
    // not have kTiles characters, so a platform record cannot go without its pattern the way a
    // jelly record can.
    if (!decodeString(c, "patternString", patternString_) || patternString_->str().size() != kTiles) damaged_ = true;
    return true;
}

// --- ModuleDataObject ---

ModuleDataObject::ModuleDataObject() : platformAppeareProb_(pf::Array::create()) {}

ModuleDataObject::ModuleDataObject(float gameSpeed, float bgSpeed, int themeNumber, pf::String* info)
    : KeskObject(info),
      platformAppeareProb_(pf::Array::create()),
      gameSpeed_(gameSpeed),
      BGSpeed_(bgSpeed),
      themeNumber_(themeNumber) {}

// A position without an entry has probability 0.
int ModuleDataObject::getPlatformPatternProb(size_t index) const {
    return index < platformAppeareProb_->count() ? intAt(platformAppeareProb_.get(), index) : 0;
}

// Probability i belongs to reference i, so entries have to be added in the order of the
// references.
void ModuleDataObject::addProb(int prob) { platformAppeareProb_->addObject(pf::Number::numberWithInt(prob)); }

// Changes existing entries only; an index past the end adds nothing.
void ModuleDataObject::replaceProb(int prob, size_t oldIndex) {
    if (oldIndex < platformAppeareProb_->count())
        platformAppeareProb_->replaceObjectAtIndex(oldIndex, pf::Number::numberWithInt(prob));
}

// These keys start with an underscore, unlike those of the base class. They are stored in the
// archive and must match initWithCoder exactly.
void ModuleDataObject::encodeWithCoder(pf::KeyedArchiver& c) {
    KeskObject::encodeWithCoder(c);
    c.encodeFloat(gameSpeed_, "_gameSpeed");
    c.encodeFloat(BGSpeed_, "_BGSpeed");
    c.encodeInt32(themeNumber_, "_themeNumber");
    c.encodeObject(platformAppeareProb_.get(), "_platformAppeareProb");
}

bool ModuleDataObject::initWithCoder(pf::KeyedUnarchiver& c) {
    KeskObject::initWithCoder(c);
    gameSpeed_ = c.decodeFloatForKey("_gameSpeed");
    BGSpeed_ = c.decodeFloatForKey("_BGSpeed");
    themeNumber_ = c.decodeInt32ForKey("_themeNumber");
    // Only raises the flag, so damage found by the base class is kept.
    if (!decodeIntArray(c, "_platformAppeareProb", platformAppeareProb_)) damaged_ = true;
    return true;
}

// --- StageDataObject ---

StageDataObject::StageDataObject(int stageNum, int startLife, int maxLife, int playTime, int heroType, pf::String* info)
    : KeskObject(info),
      stageNum_(stageNum),
      startLife_(startLife),
      maxLife_(maxLife),
      playTime_(playTime),
      heroType_(heroType) {}

void StageDataObject::encodeWithCoder(pf::KeyedArchiver& c) {
    KeskObject::encodeWithCoder(c);
    c.encodeInt32(stageNum_, "_stageNum");
    c.encodeInt32(startLife_, "_startLife");
    c.encodeInt32(maxLife_, "_maxLife");
    c.encodeInt32(playTime_, "_playTime");
    c.encodeInt32(heroType_, "_heroType");
}

bool StageDataObject::initWithCoder(pf::KeyedUnarchiver& c) {
    KeskObject::initWithCoder(c);
    stageNum_ = c.decodeInt32ForKey("_stageNum");
    startLife_ = c.decodeInt32ForKey("_startLife");
    maxLife_ = c.decodeInt32ForKey("_maxLife");
    playTime_ = c.decodeInt32ForKey("_playTime");
    heroType_ = c.decodeInt32ForKey("_heroType");
    return true;
}

// --- KeskObjectManager ---

KeskObjectManager::KeskObjectManager() : patternMgr_(pf::Array::create()) { registerPatternClasses(); }

// The common bounds check. owner is just the name that appears in the log line. Callers must
// expect null, for an index past the end as well as for an entry that is no KeskObject.
KeskObject* KeskObjectManager::recordAt(size_t index, const char* owner) const {
    if (index >= patternMgr_->count()) {
        logIndex(owner, index, patternMgr_->count());
        return nullptr;
    }
    return pf::cast<KeskObject>(patternMgr_->objectAtIndex(index));
}

KeskObject* KeskObjectManager::getPatternObject(size_t index) const { return recordAt(index, "KeskObjectManager"); }

pf::Array* KeskObjectManager::getReferenceArray(size_t index) const {
    KeskObject* o = recordAt(index, "KeskObjectManager");
    return o ? o->referenceArray() : nullptr;
}

pf::String* KeskObjectManager::getPatternString(size_t index) const {
    // dynamic_cast lets null through, so the one test below covers a bad index and a record type
    // that has no pattern string.
    auto* p = dynamic_cast<KeskPatternProtocol*>(recordAt(index, "KeskObjectManager"));
    return p ? p->getPatternString() : nullptr;
}

pf::String* KeskObjectManager::getInfoString(size_t index) const {
    KeskObject* o = recordAt(index, "KeskObjectManager");
    return o ? o->info() : nullptr;
}

// Later records move down by one: after removing record 3, the old record 4 answers to index 3.
// Numbers stored in other records are not adjusted here.
void KeskObjectManager::removePattern(size_t index) {
    if (index < patternMgr_->count()) patternMgr_->removeObjectAtIndex(index);
}

void KeskObjectManager::addObjectReference(size_t index, int reference) {
    if (KeskObject* o = recordAt(index, "KeskObjectManager")) o->addReference(reference);
}

bool KeskObjectManager::saveData(const std::string& path) {
    pf::KeyedArchiver archiver;
    archiver.encodeObject(patternMgr_.get(), "patternMgr");
    // The archive has to be finished before its data is taken.
    archiver.finishEncoding();
    pf::Data* data = archiver.encodedData();
    if (!data) {
        pf::logf("KeskObjectManager :: %s could not be archived", path.c_str());
        return false;
    }
    // Written atomically, so that a write that breaks off does not leave half a table under this
    // path.
    return pf::writeFileAtomically(path, data);
}

// Works in three steps, reading the file, decoding the list and checking each record, and each
// failure logs its own reason. patternMgr_ is assigned only after the last check, so a failed load
// leaves the current table as it was.
bool KeskObjectManager::loadData(const std::string& path) {
    pf::Data* data = pf::Data::dataWithContentsOfFile(path);
    if (!data) {
        pf::logf("%s :: %s cannot be read", className(), path.c_str());
        return false;
    }
    pf::KeyedUnarchiver unarchiver(data);
    pf::Array* records = unarchiver.isValid() ? unarchiver.decodeObjectOfClass<pf::Array>("patternMgr") : nullptr;
    // failed() is asked after the decode, since an error may only show up while the records are
    // being read.
    if (!records || unarchiver.failed()) {
        // The unarchiver gives no reason when the archive itself is fine but has no list under the
        // key, so a text is supplied for that case.
        const std::string why =
            unarchiver.failureReason().empty() ? "no record list under \"patternMgr\"" : unarchiver.failureReason();
        pf::logf("%s :: %s is not a pattern archive: %s", className(), path.c_str(), why.c_str());
        return false;
    }
    for (size_t i = 0; i < records->count(); ++i) {
        // One bad record refuses the file. Leaving it out instead would shift the index of each
        // record behind it, and other tables refer to records by index.
        if (!isSound(records->objectAtIndex(i))) {
            pf::logf("%s :: %s: record %zu is malformed or of the wrong class", className(), path.c_str(), i);
            return false;
        }
    }
    patternMgr_ = pf::Array::arrayWithArray(records);
    return true;
}

// Returns true in both cases, because the fallback table takes the place of a file that fails. The
// log is the only sign of which one is in use.
bool KeskObjectManager::loadNamed(const std::string& name) {
    if (!loadData(V15Util::getFullPath(name + ".dat"))) {
        pf::logf("%s :: using the fallback table for \"%s\"", className(), name.c_str());
        useFallback();
    }
    return true;
}

// This key begins with a capital P, while saveData and loadData use "patternMgr". Each spelling
// belongs to its own pair of methods, so change neither on its own.
void KeskObjectManager::encodeWithCoder(pf::KeyedArchiver& c) { c.encodeObject(patternMgr_.get(), "PatternMgr"); }

// Unlike a record, a manager reports failure through its return value, and it keeps its present
// list when it does.
bool KeskObjectManager::initWithCoder(pf::KeyedUnarchiver& c) {
    auto* records = c.decodeObjectOfClass<pf::Array>("PatternMgr");
    if (!records) return false;
    for (size_t i = 0; i < records->count(); ++i)
        if (!isSound(records->objectAtIndex(i))) return false;
    patternMgr_ = pf::Array::arrayWithArray(records);
    return true;
}

// --- JellyPatternManager ---

JellyPatternObject* JellyPatternManager::getJellyPatternObject(size_t index) const {
    return pf::cast<JellyPatternObject>(getPatternObject(index));
}

pf::String* JellyPatternManager::getJellyTypePattern(size_t index) const {
    JellyPatternObject* o = getJellyPatternObject(index);
    return o ? o->getItemTypeString() : nullptr;
}

pf::String* JellyPatternManager::getItemType(size_t index) const {
    auto* o = pf::cast<JellyPatternObject>(recordAt(index, "JellyPatternManager"));
    return o ? o->itemType() : nullptr;
}

void JellyPatternManager::addPattern(pf::String* pattern, pf::String* itemType, pf::String* info) {
    patternMgr_->addObject(pf::make<JellyPatternObject>(pattern, itemType, info).get());
}

void JellyPatternManager::replaceObject(pf::String* pattern, pf::String* itemType, pf::String* info, size_t index) {
    KeskObject* old = getPatternObject(index);
    if (!old) return;
    auto record = pf::make<JellyPatternObject>(pattern, itemType, info);
    // The arguments carry no references, so the old record's are copied over. This has to happen
    // before the replacement below, which may release the old record.
    record->setReferenceArray(copyOf(old->referenceArray()));
    patternMgr_->replaceObjectAtIndex(index, record.get());
}

// --- PlatformPatternManager ---

PlatformPatternObject* PlatformPatternManager::getPlatformPatternObject(size_t index) const {
    return pf::cast<PlatformPatternObject>(getPatternObject(index));
}

pf::String* PlatformPatternManager::getPlatformPatternString(size_t index) const {
    PlatformPatternObject* o = getPlatformPatternObject(index);
    return o ? o->getPatternString() : nullptr;
}

// Picks one of the platform's jelly numbers at random and returns that jelly's pattern. A number
// listed twice is twice as likely: with 4, 9, 4 the pick is 0, 1 or 2, and jelly 4 comes up in two
// of three cases. Null means no jelly for this platform.
pf::String* PlatformPatternManager::getPlatformsJellyString(size_t index) const {
    PlatformPatternObject* o = getPlatformPatternObject(index);
    // Also keeps the remainder below from dividing by zero.
    if (!o || o->jellyPatternCount() == 0) return nullptr;
    static std::random_device device;  // stands in for arc4random
    const uint32_t pick = device() % static_cast<uint32_t>(o->jellyPatternCount());
    const int jelly = o->getJellyPatternNumber(pick);
    JellyPatternManager* jellies = PatternReader::sharedPatternReader()->jellyPatternManager();
    // The sign is tested while the number is still an int, as -1 would become a huge value once
    // cast to size_t. In the log line a negative number does appear in that huge form.
    if (jelly < 0 || static_cast<size_t>(jelly) >= jellies->count()) {
        logIndex("PlatformPatterManager", static_cast<size_t>(jelly), jellies->count());
        return nullptr;
    }
    return jellies->getJellyPatternObject(static_cast<size_t>(jelly))->getPatternString();
}

void PlatformPatternManager::addPattern(pf::Object* pattern, pf::String* info) {
    // A pattern that is not a string casts to null, and the record then gets an empty string.
    patternMgr_->addObject(pf::make<PlatformPatternObject>(pf::cast<pf::String>(pattern), info).get());
}

void PlatformPatternManager::replaceObject(pf::Object* pattern, pf::String* info, size_t index) {
    KeskObject* old = getPatternObject(index);
    if (!old) return;
    auto record = pf::make<PlatformPatternObject>(pf::cast<pf::String>(pattern), info);
    record->setReferenceArray(copyOf(old->referenceArray()));
    patternMgr_->replaceObjectAtIndex(index, record.get());
}

void PlatformPatternManager::useFallback() {
    // Starts from a new list, so records of an earlier load do not mix with the fallback.
    patternMgr_ = pf::Array::create();
    pf::Ref<pf::String> floor = pf::String::create("000000");
    pf::Ref<pf::String> note = pf::String::create("fallback floor");
    // The same two strings serve all rounds, since each record makes its own copies.
    for (int i = 0; i < kFallbackPlatforms; ++i) addPattern(floor.get(), note.get());
}

// --- ModuleDataManager ---

ModuleDataObject* ModuleDataManager::getModuleObject(size_t index) const {
    // Checks the bounds itself instead of using recordAt, so a bad index and a record of another
    // class end in the same log line and null.
    auto* o = index < patternMgr_->count() ? pf::cast<ModuleDataObject>(patternMgr_->objectAtIndex(index)) : nullptr;
    if (!o) pf::logf("PATTERN READER ERROR : ....... cant found Module object");
    return o;
}

// The pattern is a list of game speed, background speed and theme number, in that order. {1.5,
// 0.8} gives theme 0, and something that is not an array gives 0 for all three. The new module
// starts without references and probabilities.
void ModuleDataManager::addPattern(pf::Object* pattern, pf::String* info) {
    auto* v = pf::cast<pf::Array>(pattern);
    patternMgr_->addObject(pf::make<ModuleDataObject>(floatAt(v, 0), floatAt(v, 1), intAt(v, 2), info).get());
}

void ModuleDataManager::replaceObject(pf::Object* pattern, pf::String* info, size_t index) {
    auto* old = pf::cast<ModuleDataObject>(getPatternObject(index));
    if (!old) return;
    auto* v = pf::cast<pf::Array>(pattern);
    auto record = pf::make<ModuleDataObject>(floatAt(v, 0), floatAt(v, 1), intAt(v, 2), info);
    record->setReferenceArray(copyOf(old->referenceArray()));
    // Copied together with the references, because the two lists match by position and a module
    // with only one of them would lose its weights.
    record->setPlatformAppeareProb(copyOf(old->platformAppeareProb()));
    patternMgr_->replaceObjectAtIndex(index, record.get());
}

pf::Array* ModuleDataManager::getPlatformAppearProb(size_t index) const {
    ModuleDataObject* o = getModuleObject(index);
    return o ? o->platformAppeareProb() : nullptr;
}

// Adds up to 0 for a module that does not exist or has no probabilities.
int ModuleDataManager::getPercentTotal(size_t index) const {
    pf::Array* probs = getPlatformAppearProb(index);
    int total = 0;
    for (size_t i = 0; probs && i < probs->count(); ++i) total += intAt(probs, i);
    return total;
}

void ModuleDataManager::addProb(size_t index, int prob) {
    ModuleDataObject* o = getModuleObject(index);
    if (!o) return;
    pf::logf("test : %s", o->referenceArray()->description().c_str());
    o->addProb(prob);
}

void ModuleDataManager::replaceProb(size_t index, size_t probIndex, int prob) {
    if (ModuleDataObject* o = getModuleObject(index)) o->replaceProb(prob, probIndex);
}

// Gives each reference the same whole percentage. Four references get 25 each; three get 33 each,
// which makes 99, so a line is logged and saveData refuses the table until the values are
// adjusted.
void ModuleDataManager::setAllRand(size_t index) {
    ModuleDataObject* o = getModuleObject(index);
    if (!o) return;
    const int n = static_cast<int>(o->referenceCount());
    // Without references there is nothing to share out, and the division below needs n to be at
    // least 1.
    if (n < 1) return;
    const int each = 100 / n;
    if (n * each != 100) pf::logf("aaaa");
    pf::Array* probs = o->platformAppeareProb();
    for (int i = 0; i < n; ++i) {
        // Positions that have an entry are overwritten and the rest appended. As i counts upwards,
        // an appended value lands at index i.
        if (static_cast<size_t>(i) < probs->count())
            o->replaceProb(each, static_cast<size_t>(i));
        else
            o->addProb(each);
    }
}

bool ModuleDataManager::saveData(const std::string& path) {
    // Each module must add up to exactly 100, so one without probabilities blocks saving. The
    // check comes before anything is written and leaves the file on disk alone. An empty table
    // passes.
    for (size_t i = 0; i < count(); ++i)
        if (getPercentTotal(i) != 100) return false;
    return KeskObjectManager::saveData(path);
}

// --- StageDataManager ---

int StageDataManager::getStageNumber(size_t index) const {
    // 0 stands for an index without a stage record.
    auto* o = pf::cast<StageDataObject>(getPatternObject(index));
    return o ? o->stageNum() : 0;
}

// Searches by the stage number stored in the record, not by position. If two records carry the
// same number, the first one wins.
StageDataObject* StageDataManager::getStageObject(int stageNum) const {
    for (size_t i = 0; i < patternMgr_->count(); ++i) {
        auto* o = pf::cast<StageDataObject>(patternMgr_->objectAtIndex(i));
        if (o && o->stageNum() == stageNum) return o;
    }
    pf::logf("PATTERN READER ERROR : ....... cant found StageData object");
    return nullptr;
}

void StageDataManager::addPattern(pf::Object* pattern, pf::String* info) {
    auto* v = pf::cast<pf::Array>(pattern);
    patternMgr_->addObject(
        pf::make<StageDataObject>(intAt(v, 0), intAt(v, 1), intAt(v, 3), intAt(v, 2), intAt(v, 4), info).get());
}

void StageDataManager::replaceObject(pf::Object* pattern, pf::String* info, size_t index) {
    KeskObject* old = getPatternObject(index);
    if (!old) return;
    auto* v = pf::cast<pf::Array>(pattern);
    auto record = pf::make<StageDataObject>(intAt(v, 0), intAt(v, 1), intAt(v, 2), intAt(v, 3), intAt(v, 4), info);
    record->setReferenceArray(copyOf(old->referenceArray()));
    patternMgr_->replaceObjectAtIndex(index, record.get());
}

// --- PatternReader ---

PatternReader::PatternReader()
    : jellyPatternManager_(pf::make<JellyPatternManager>()),
      platformPatternManager_(pf::make<PlatformPatternManager>()),
      moduleDataManager_(pf::make<ModuleDataManager>()),
      stageDataManager_(pf::make<StageDataManager>()) {
    // The managers exist by now, and building them registered the record classes, so the first
    // load can already decode its archive.
    jellyPatternManager_->loadWithBundle();
    platformPatternManager_->loadWithBundle();
    moduleDataManager_->loadWithBundle();
    stageDataManager_->loadWithBundle();
}

PatternReader* PatternReader::sharedPatternReader() {
    static pf::SharedInstance<PatternReader> shared;  // kept for the process
    // The first call builds the reader and so loads all four tables; later calls get the same
    // object.
    return shared.get([] { return new PatternReader(); });
}
