// The files the session keeps in the Library folder: stored sessions, the
// current session, the sent marker, the first-use date and the queue of
// ad-state callbacks.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Thread.h"
#include "services/analytics/TallyHTTP.h"
#include "services/analytics/TallySession.h"
#include "services/analytics/TallyUtil.h"

using pf::Ref;

namespace {
// Functions whose names end in Locked expect the caller to hold this lock. It is not recursive, so
// code that already holds it must use those helpers and not savedSessions or setSavedSessions,
// which would lock it a second time.
std::mutex gStoreLock;  // read-modify-write of the stored-sessions file
// Atomic because the limit is set and read without gStoreLock.
std::atomic<int> gMaxSessions{50};

// Recursive because sendSavedAdStateCallbacks still holds it when it calls
// setSavedAdStateCallbacks, which takes it again.
std::recursive_mutex gCallbacksLock;  // the callback queue
// Never released: an ad-state thread may still queue to it while the process exits.
pf::Array* gCallbacks = nullptr;
// Tells a queue not yet read from its file apart from one that was read and is empty.
// sendAdStateCompleted also uses it to decide whether a failure is written out at once.
bool gCallbacksLoaded = false;

// A hash of the key that stays the same from run to run (it names files).
int32_t keyHash(const std::string& key) {
    // This is 32-bit FNV-1a: xor the byte in, then multiply, with unsigned wraparound. Changing a
    // constant or the order would change each file name and leave the existing files unfound.
    uint32_t h = 2166136261u;
    for (unsigned char c : key) h = (h ^ c) * 16777619u;
    // The signed result can put a minus sign into the file name: the key "a" hashes to 3826002220,
    // which becomes -468965076.
    return static_cast<int32_t>(h);
}

// With the key "a", the stem tallyStored, hidden and versioned, the file is
// ".tallyStored-468965076_68.archive" in the Library folder. Each application key thus has its own
// set of files.
std::string name(const char* stem, bool hidden, bool versioned) {
    std::string n = pf::libraryDirectory() + "/" + (hidden ? "." : "") + stem +
                    std::to_string(keyHash(TallySession::applicationKey()));
    if (versioned) n += "_" + TallySession::getAgentVersion();
    return n + ".archive";
}

// An existing file under the plain name keeps being used; otherwise the dotted name is answered,
// whether or not that file exists. The choice is made afresh on each call, so once a plain file
// has been moved aside the next write goes to the dotted one.
std::string choose(const char* stem, bool versioned) {
    std::string old = name(stem, false, versioned);
    return pf::fileExists(old) ? old : name(stem, true, versioned);
}

// Moves an unreadable file aside so that it is neither lost nor read again.
void keepAside(const std::string& path) {
    std::string aside = path + ".corrupt";
    // Tries ".corrupt", then ".corrupt1", ".corrupt2" and so on until a name is free, so an
    // earlier kept file is not overwritten.
    for (int i = 1; pf::fileExists(aside); ++i) aside = path + ".corrupt" + std::to_string(i);
    pf::moveFile(path, aside);
    pf::logf("TallyAnalytics: unreadable file %s kept as %s", path.c_str(), aside.c_str());
}

// The caller holds gStoreLock, because this read can also move or rewrite the file. The result is
// a new array, so changes to it reach the disk only through writeSavedSessionsLocked.
pf::Array* readSavedSessionsLocked() {
    std::string path = TallySession::sessionsFilePath();
    pf::Array* list = pf::Array::create();
    if (!pf::fileExists(path)) return list;
    auto* stored = dynamic_cast<pf::Array*>(pf::KeyedUnarchiver::unarchiveObjectWithFile(path));
    // The cast gives null both for no object and for a root object that is not an array, so either
    // case counts as unreadable.
    if (!stored) {
        keepAside(path);
        return list;
    }
    bool dropped = false;
    for (pf::Object* o : *stored) {
        auto* record = dynamic_cast<pf::Data*>(o);
        if (record && TallySession::isWellFormedRecord(record->bytes(), record->length())) {
            list->addObject(record);
        } else {
            dropped = true;
        }
    }
    // The copy is taken before the rewrite below, which removes the bad entries from the file
    // itself.
    if (dropped) {
        // The bad entries stay in a copy of the file; the list goes on without them.
        if (pf::Data* raw = pf::readFile(path)) {
            std::string aside = path + ".corrupt";
            for (int i = 1; pf::fileExists(aside); ++i) aside = path + ".corrupt" + std::to_string(i);
            pf::writeFileAtomically(aside, raw, nullptr, pf::FileAccess::OwnerOnly);
        }
        // Writing the reduced list back at once means the next read finds only good entries and
        // does not make another copy.
        pf::KeyedArchiver::archiveRootObject(list, path, pf::FileAccess::OwnerOnly);
    }
    return list;
}

// The caller holds gStoreLock. A null list is written as an empty one, which clears the stored
// sessions.
void writeSavedSessionsLocked(pf::Array* records) {
    pf::KeyedArchiver::archiveRootObject(records ? records : pf::Array::create(), TallySession::sessionsFilePath(),
                                         pf::FileAccess::OwnerOnly);
}
}  // namespace

// The stored, current and sent files carry the agent version in their names, so a new agent
// version starts with fresh ones. The first-use date and the callback queue have no version and
// carry over.
std::string TallySession::sessionsFilePath() { return choose("tallyStored", true); }
std::string TallySession::currentSessionFilePath() { return choose("tallyCurrent", true); }
std::string TallySession::sessionSentFilePath() { return choose("tallySent", true); }
std::string TallySession::initialTimestampFilePath() { return choose("initialTimestamp", false); }
std::string TallySession::adStateCallbacksFilePath() { return choose("tallyAdStateCallbacks", false); }
// The old paths are the plain, undotted names, answered whether or not such a file exists.
std::string TallySession::oldSessionsFilePath() { return name("tallyStored", false, true); }
std::string TallySession::oldCurrentSessionFilePath() { return name("tallyCurrent", false, true); }
std::string TallySession::oldSessionSentFilePath() { return name("tallySent", false, true); }
std::string TallySession::oldInitialTimestampFilePath() { return name("initialTimestamp", false, false); }
std::string TallySession::oldAdStateCallbacksFilePath() { return name("tallyAdStateCallbacks", false, false); }

pf::Array* TallySession::savedSessions() {
    registerClasses();
    std::lock_guard<std::mutex> lock(gStoreLock);
    return readSavedSessionsLocked();
}

void TallySession::setSavedSessions(pf::Array* records) {
    std::lock_guard<std::mutex> lock(gStoreLock);
    writeSavedSessionsLocked(records);
}

void TallySession::addToSavedSessions(TallySession* session) {
    if (!session) return;
    TallyUtil::debugLog("TallyAnalytics: Add session with startTime[%s] to saved sessions",
                        session->startTime() ? session->startTime()->description().c_str() : "(null)");
    // The record is built before the lock is taken, so the lock covers only the file work. A
    // session that yields no record is not stored.
    pf::Data* record = session->data();
    if (!record) return;
    std::lock_guard<std::mutex> lock(gStoreLock);
    pf::Array* list = readSavedSessionsLocked();
    list->addObject(record);
    // The new record was appended last, so trimming from the front drops the oldest ones first.
    removeOldSessionsIfNecessary(list);
    writeSavedSessionsLocked(list);
}

// Trims the given array in place and answers the same array; it neither locks nor writes. With 53
// records and a limit of 50, k is 3 and the first three go. A limit of 0 empties the list.
pf::Array* TallySession::removeOldSessionsIfNecessary(pf::Array* records) {
    size_t maximum = static_cast<size_t>(gMaxSessions.load());
    if (records && records->count() > maximum) {
        TallyUtil::debugLog("TallyAnalytics: Max sessions allowed[%d] exceeded", static_cast<int>(maximum));
        size_t k = records->count() - maximum;
        TallyUtil::debugLog("TallyAnalytics: Removing [%d] sessions from saved sessions", static_cast<int>(k));
        for (size_t i = 0; i < k; ++i) records->removeObjectAtIndex(0);
    }
    return records;
}

void TallySession::removeSentSessions(pf::Array* sent) {
    if (!sent || sent->empty()) return;
    std::lock_guard<std::mutex> lock(gStoreLock);
    pf::Array* list = readSavedSessionsLocked();
    for (pf::Object* record : *sent) {
        // The list was just read from the file, so its records are new objects and must be matched
        // by equality, not identity. One match leaves per record sent: if two equal records are
        // stored and one was sent, the other stays.
        size_t at = list->indexOfObject(record);
        if (at != pf::NotFound) list->removeObjectAtIndex(at);
    }
    writeSavedSessionsLocked(list);
}

// The lower bound matters to removeOldSessionsIfNecessary, where a negative limit cast to size_t
// would become huge and switch trimming off. A lower limit shortens the stored list only when the
// next session is added.
void TallySession::setMaxSessions(int maximum) { gMaxSessions.store(std::clamp(maximum, 0, 65535)); }
int TallySession::maxSessions() { return gMaxSessions.load(); }

void TallySession::saveToDisk() {
    registerClasses();
    // Archives the whole session object, unlike the stored list, which holds finished binary
    // records.
    pf::KeyedArchiver::archiveRootObject(this, currentSessionFilePath(), pf::FileAccess::OwnerOnly);
}

bool TallySession::sentSession() {
    // The file's existence is the whole marker; its content is not read.
    bool sent = pf::fileExists(sessionSentFilePath());
    TallyUtil::debugLog("TallyAnalytics: application sent session[%d]", sent);
    return sent;
}

void TallySession::setSentSession() {
    if (!sentSession()) pf::writeFileAtomically(sessionSentFilePath(), "", 0);
}

// The first date found is saved and answered by later calls, so it stays fixed while the file can
// be read.
pf::Date* TallySession::initialTimestamp() {
    std::string path = initialTimestampFilePath();
    if (pf::fileExists(path)) {
        pf::Date* saved = nullptr;
        // A file that throws while being read is treated like one without a date: the code below
        // picks a new date and writes it to the same path.
        try {
            saved = dynamic_cast<pf::Date*>(pf::KeyedUnarchiver::unarchiveObjectWithFile(path));
        } catch (...) {
        }
        if (saved) {
            TallyUtil::debugLog("TallyAnalytics: Initial timestamp[%s] from saved source",
                                saved->description().c_str());
            return saved;
        }
    }
    Ref<TallySession> current = currentSession();
    pf::Date* date = current && current->startTime() ? current->startTime() : pf::Date::now();
    pf::KeyedArchiver::archiveRootObject(date, path);
    TallyUtil::debugLog("TallyAnalytics: Initial timestamp[%s] created and saved", date->description().c_str());
    return date;
}

// ---------------------------------------------------------------- ad-state callbacks

namespace {
// The caller holds gCallbacksLock. The file is read on the first call only; later calls answer the
// queue in memory.
pf::Array* callbacksLocked() {
    if (!gCallbacksLoaded) {
        gCallbacksLoaded = true;
        auto* stored = dynamic_cast<pf::Array*>(
            pf::KeyedUnarchiver::unarchiveObjectWithFile(TallySession::adStateCallbacksFilePath()));
        // detach gives the reference up to the global pointer, so the queue outlives this call.
        gCallbacks = pf::make<pf::Array>().detach();
        if (stored) {
            for (pf::Object* o : *stored) {
                auto* entry = dynamic_cast<pf::Dictionary*>(o);
                // Entries without a url are left out, as there would be nowhere to send them.
                if (entry && entry->stringForKey("url"))
                    gCallbacks->addObject(pf::Ref<pf::Object>::adopt(entry->copy()));
            }
        }
    }
    return gCallbacks;
}
}  // namespace

// Answers the live queue, not a copy, so changes made to the result change the queue.
pf::Array* TallySession::savedAdStateCallbacks() {
    std::lock_guard<std::recursive_mutex> lock(gCallbacksLock);
    return callbacksLocked();
}

// Writes the given list to the file but does not replace the queue in memory.
void TallySession::setSavedAdStateCallbacks(pf::Array* callbacks) {
    std::lock_guard<std::recursive_mutex> lock(gCallbacksLock);
    pf::KeyedArchiver::archiveRootObject(callbacks ? callbacks : pf::Array::create(), adStateCallbacksFilePath());
}

// Changes only the queue in memory; writing it out is left to the caller.
void TallySession::addToSavedAdStateCallbacks(pf::Dictionary* entry) {
    TallyUtil::debugLog("Tally: Add ad state callback [%s] to saved callbacks",
                        entry ? entry->description().c_str() : "");
    if (!entry) return;
    std::lock_guard<std::recursive_mutex> lock(gCallbacksLock);
    pf::Array* queue = callbacksLocked();
    queue->addObject(entry);
    removeOldAdStateCallbacksIfNecessary(queue);
}

pf::Array* TallySession::removeOldAdStateCallbacksIfNecessary(pf::Array* callbacks) {
    if (callbacks && callbacks->count() > static_cast<size_t>(kMaxAdStateCallbacks)) {
        TallyUtil::debugLog("Tally: Max ad states allowed[%d] exceeded", kMaxAdStateCallbacks);
        size_t k = callbacks->count() - kMaxAdStateCallbacks;
        TallyUtil::debugLog("Tally: Removing [%d] callbacks from saved callbacks", static_cast<int>(k));
        for (size_t i = 0; i < k; ++i) callbacks->removeObjectAtIndex(0);
    }
    return callbacks;
}

void TallySession::removeAdStateCallbackIfExists(pf::Dictionary* entry) {
    std::lock_guard<std::recursive_mutex> lock(gCallbacksLock);
    callbacksLocked()->removeObject(entry);
}

void TallySession::asyncNotifyAdStateCompleted(const std::string& url) {
    Ref<pf::Dictionary> entry = pf::make<pf::Dictionary>();
    entry->setObject(pf::String::create(url), "url");
    entry->setObject(pf::Number::numberWithInt(0), "attempts");
    // The lambda holds its own reference, which keeps the entry alive after this function has
    // returned.
    pf::Thread::detachNewWriterThread([entry] { tallyGuard([&] { sendAdStateCompleted(entry); }); }, "tally-adstate");
}

void TallySession::sendAdStateCompleted(pf::Dictionary* entry) {
    bool loaded;
    {
        std::lock_guard<std::recursive_mutex> lock(gCallbacksLock);
        // Read before sending, because a failed send loads the queue itself and would turn the
        // flag true. If the queue was not loaded yet, a failure is saved at once; otherwise it
        // waits in memory for the next save.
        loaded = gCallbacksLoaded;
    }
    sendAdStateCompleted(entry, !loaded);
}

void TallySession::sendAdStateCompleted(pf::Dictionary* entry, bool saveData) {
    if (!entry) return;
    pf::AutoreleasePool pool;
    // The attempt count is changed on a copy, so an entry still in the queue keeps its contents
    // and its identity, which sendSavedAdStateCallbacks relies on to remove it.
    auto d = Ref<pf::Dictionary>::adopt(static_cast<pf::Dictionary*>(entry->copy()));
    pf::String* url = d->stringForKey("url");
    TallyHTTPResponse* response = TallyHTTPEater::get(url ? url->str() : std::string());
    TallyUtil::debugLog("Tally: HTTP Response for ad state notification [%s]",
                        response ? response->description().c_str() : "(null)");
    if (response && response->isSuccess()) {
        TallyUtil::debugLog("Tally: sent ad state completed to server at url[%s]", url ? url->utf8() : "");
        return;
    }
    TallyUtil::debugLog("Tally: could not send ad state completed to server for url [%s]", url ? url->utf8() : "");
    pf::Number* attempts = d->numberForKey("attempts");
    // A new entry starts at 0. Its first failure gives 1 and queues it again; its fifth turns 4
    // into 5, which is not below the limit, so it is dropped after five sends.
    int n = (attempts ? attempts->intValue() : 0) + 1;
    if (n < kAdStateCallbackAttempts) {
        d->setObject(pf::Number::numberWithInt(n), "attempts");
        addToSavedAdStateCallbacks(d);
        if (saveData) setSavedAdStateCallbacks(savedAdStateCallbacks());
    } else {
        TallyUtil::debugLog("Exceeded number of attempts for callback[%s]", d->description().c_str());
    }
}

void TallySession::sendSavedAdStateCallbacks() {
    tallyGuard([] {
        Ref<pf::Array> batch = pf::make<pf::Array>();
        {
            // The lock covers only picking up to five entries from the front. The requests run
            // without it, so other threads can queue callbacks meanwhile.
            std::lock_guard<std::recursive_mutex> lock(gCallbacksLock);
            pf::Array* queue = callbacksLocked();
            for (size_t i = 0; i < queue->count() && i < static_cast<size_t>(kAdStateCallbacksPerBatch); ++i)
                batch->addObject(queue->objectAtIndex(i));
        }
        for (pf::Object* o : *batch) {
            TallyUtil::debugLog("Attempting to send saved callback[%s]", o->description().c_str());
            // No save per entry, because the queue is written once after the whole batch.
            sendAdStateCompleted(dynamic_cast<pf::Dictionary*>(o), false);
        }
        std::lock_guard<std::recursive_mutex> lock(gCallbacksLock);
        TallyUtil::debugLog("Discarded Items count[%d]", static_cast<int>(batch->count()));
        if (!batch->empty()) {
            pf::Array* queue = callbacksLocked();
            // The batch's own entries leave (each once); failures came back as new entries at the end.
            for (pf::Object* o : *batch) {
                size_t at = queue->indexOfObjectIdenticalTo(o);
                // An entry may already be gone: with 100 queued, the first failure appends a 101st
                // and the trimming removes the front entry, which belongs to this batch.
                if (at != pf::NotFound) queue->removeObjectAtIndex(at);
            }
            setSavedAdStateCallbacks(queue);
        }
    });
}

// The next use reads the queue from its file again, so entries queued since the last save are not
// in it. The session limit also returns to 50.
void TallySession::purgeSharedCallbacks() {
    std::lock_guard<std::recursive_mutex> lock(gCallbacksLock);
    gCallbacks = nullptr;
    gCallbacksLoaded = false;
    gMaxSessions.store(50);
}
