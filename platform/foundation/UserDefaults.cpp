/*
 * Keeps a dictionary of property-list values in memory behind one mutex and mirrors it to a file.
 * setObject() copies and checks a value before taking the lock, then swaps it in and marks the
 * store dirty; object getters look up under the lock and hand back autoreleased copies. Changes
 * reach the disk only when synchronize() serializes the whole dictionary. load() and lookup()
 * expect the lock to be held already, and since the mutex is not recursive, code holding it must
 * not call a method that locks.
 */
#include "platform/foundation/UserDefaults.h"

#include <algorithm>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace pf {

namespace {

const char* kFileName = "preferences.plist";

std::string standardPath() { return path::appendingPathComponent(dataDirectory(), kFileName); }

// A deep copy of a property-list value (immutable leaves are shared), or
// nullptr when it holds anything else.
Ref<Object> plistCopy(Object* o, int depth) {
    // The depth limit also ends the recursion for a container that holds itself, which is then
    // refused like any other unsuitable value.
    if (!o || depth > kPropertyListMaxDepth) return nullptr;
    if (dynamic_cast<String*>(o) || dynamic_cast<Number*>(o) || dynamic_cast<Date*>(o)) return o;
    // Data is mutable, so it cannot be shared like the leaves above; adopt() takes over the
    // reference that copy() returns.
    if (auto* d = dynamic_cast<Data*>(o)) return Ref<Object>::adopt(d->copy());
    if (auto* a = dynamic_cast<Array*>(o)) {
        auto out = make<Array>();
        for (Object* item : *a) {
            Ref<Object> c = plistCopy(item, depth + 1);
            // One unsuitable element rejects the whole container, so a caller never gets a partial
            // copy.
            if (!c) return nullptr;
            out->addObject(c);
        }
        return out;
    }
    if (auto* d = dynamic_cast<Dictionary*>(o)) {
        auto out = make<Dictionary>();
        for (auto e : *d) {
            // A key that is not a String fails the copy just as a bad value does.
            Ref<Object> c = dynamic_cast<String*>(e.key) ? plistCopy(e.value, depth + 1) : nullptr;
            if (!c) return nullptr;
            out->setObject(c, e.key);
        }
        return out;
    }
    return nullptr;
}

Object* autoreleasedCopy(Object* o) {
    Ref<Object> c = plistCopy(o, 0);
    if (!c) return nullptr;
    // The Ref drops its own reference on return; this extra one belongs to the pool and keeps the
    // result alive, even if the store replaces the value meanwhile.
    c->retain();
    c->autorelease();
    return c.get();
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults* defaults = new UserDefaults(standardPath());  // lives for the whole process
    return *defaults;
}

void UserDefaults::resetStandardUserDefaults() {
    UserDefaults& d = standard();
    // Comes before the lock because synchronize() takes the same mutex, and before the path
    // changes so that pending values go to the old file.
    d.synchronize();
    std::lock_guard<std::mutex> lock(d.mutex_);
    d.path_ = standardPath();
    d.load();
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
    std::lock_guard<std::mutex> lock(mutex_);
    load();
}

std::string UserDefaults::path() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return path_;
}

// Starts by installing an empty, clean dictionary, so every early return leaves values_ non-null,
// which lookup() relies on.
void UserDefaults::load() {
    AutoreleasePool pool;
    values_ = make<Dictionary>();
    dirty_ = false;
    // With no remembered bytes, the first synchronize() that has changes to save cannot take the
    // "already written" shortcut.
    saved_.clear();
    removeStaleTemporaryFiles(path_);
    if (!fileExists(path_)) return;
    std::string problem;
    // Checked before parsing, with the same bound as synchronize(): 8388608 bytes still load,
    // 8388609 do not.
    if (fileSize(path_) > static_cast<long long>(kMaxFileSize)) {
        problem = "larger than " + std::to_string(kMaxFileSize) + " bytes";
    } else {
        Error* error = nullptr;
        Object* tree = propertyListFromFile(path_, &error);
        if (auto* dict = dynamic_cast<Dictionary*>(tree)) {
            // The Ref retains the dictionary, so it outlives the local pool.
            values_ = dict;
            return;
        }
        // A file that could not be read may still hold good content, so it stays in place; only
        // unusable content is moved aside below.
        if (!tree && error->code() == PropertyListFileError) {
            logf("UserDefaults: cannot read %s: %s", path_.c_str(), error->localizedDescription().c_str());
            return;
        }
        problem = tree ? "not a dictionary" : error->localizedDescription();
    }
    // Kept aside for inspection rather than overwritten by the next save; an
    // earlier copy stays, the new one takes the next free number.
    std::string aside = path_ + ".corrupt";
    // With ".corrupt" and ".corrupt.2" present this settles on ".corrupt.3". If all names are
    // taken, i reaches 101 and aside remains ".corrupt.100".
    for (int i = 2; fileExists(aside) && i <= kMaxCorruptCopies; ++i) aside = path_ + ".corrupt." + std::to_string(i);
    logf("UserDefaults: %s is unusable (%s); moved to %s, starting empty", path_.c_str(), problem.c_str(),
         aside.c_str());
    Error* moveError = nullptr;
    if (!moveFile(path_, aside, &moveError)) {
        logf("UserDefaults: %s", moveError->localizedDescription().c_str());
    }
}

// The result is borrowed from values_ and may be used only while the lock is held.
Object* UserDefaults::lookup(std::string_view key) const { return values_->objectForKey(key); }

Object* UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy is finished before the lock is released; otherwise another thread could replace and
    // free the stored value halfway through.
    return autoreleasedCopy(lookup(key));
}

void UserDefaults::setObject(Object* value, std::string_view key) {
    if (!value) {
        removeObjectForKey(key);
        return;
    }
    Ref<Object> stored = plistCopy(value, 0);
    if (!stored) {
        logf("UserDefaults: refusing a non-property-list value (%s) for key \"%.*s\"", value->className(),
             static_cast<int>(key.size()), key.data());
        return;
    }
    // One value the file cannot hold (a date out of its range...) would stop
    // every later save: it is left out instead.
    Ref<Dictionary> entry = make<Dictionary>();
    // Wrapping the value in a one-entry dictionary lets the check see it with its key and at the
    // nesting level it will have in the file.
    entry->setObject(stored, key);
    Error* error = nullptr;
    if (!isWritablePropertyList(entry, &error)) {
        logf("UserDefaults: not keeping the value for key \"%.*s\": %s", static_cast<int>(key.size()), key.data(),
             error->localizedDescription().c_str());
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    values_->setObject(stored, key);
    dirty_ = true;
}

void UserDefaults::removeObjectForKey(std::string_view key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Removing an absent key leaves dirty_ alone, so it causes no write.
    if (!lookup(key)) return;
    values_->removeObjectForKey(key);
    dirty_ = true;
}

String* UserDefaults::stringForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    Object* v = lookup(key);
    if (auto* s = dynamic_cast<String*>(v)) return static_cast<String*>(autoreleasedCopy(s));
    // A stored boolean true therefore reads as "1", and the integer 5 as "5".
    if (auto* n = dynamic_cast<Number*>(v)) return n->stringValue();
    return nullptr;
}

Array* UserDefaults::arrayForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The type is tested before copying, which makes the downcast valid, because plistCopy() keeps
    // the type of what it copies.
    auto* a = dynamic_cast<Array*>(lookup(key));
    return a ? static_cast<Array*>(autoreleasedCopy(a)) : nullptr;
}

Dictionary* UserDefaults::dictionaryForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto* d = dynamic_cast<Dictionary*>(lookup(key));
    return d ? static_cast<Dictionary*>(autoreleasedCopy(d)) : nullptr;
}

Data* UserDefaults::dataForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto* d = dynamic_cast<Data*>(lookup(key));
    return d ? static_cast<Data*>(autoreleasedCopy(d)) : nullptr;
}

long UserDefaults::integerForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    Object* v = lookup(key);
    // Fractions are cut toward zero, so 2.9 gives 2. Values that are neither numbers nor strings
    // fall through to 0.
    if (auto* n = dynamic_cast<Number*>(v)) return n->integerValue();
    if (auto* s = dynamic_cast<String*>(v)) return static_cast<long>(s->longLongValue());
    return 0;
}

bool UserDefaults::boolForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    Object* v = lookup(key);
    if (auto* n = dynamic_cast<Number*>(v)) return n->boolValue();
    if (auto* s = dynamic_cast<String*>(v)) return s->boolValue();
    return false;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    Object* v = lookup(key);
    if (auto* n = dynamic_cast<Number*>(v)) return n->doubleValue();
    if (auto* s = dynamic_cast<String*>(v)) return s->doubleValue();
    return 0;
}

// Takes no lock of its own, as doubleForKey() does; locking here too would deadlock.
float UserDefaults::floatForKey(std::string_view key) const { return static_cast<float>(doubleForKey(key)); }

// The argument's type selects the Number constructor, so each of these setters keeps its own kind
// of number.
void UserDefaults::setInteger(long value, std::string_view key) { setObject(make<Number>(value), key); }

void UserDefaults::setBool(bool value, std::string_view key) { setObject(make<Number>(value), key); }

void UserDefaults::setFloat(float value, std::string_view key) { setObject(make<Number>(value), key); }

void UserDefaults::setDouble(double value, std::string_view key) { setObject(make<Number>(value), key); }

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!dirty_) return true;
    AutoreleasePool pool;
    Error* error = nullptr;
    Data* data = dataFromPropertyList(values_, PropertyListFormat::Binary, &error);
    // dirty_ stays set, so a later call tries again once the values have shrunk.
    if (data && data->length() > kMaxFileSize) {
        // The next load would refuse it: the last file that fits stays.
        logf("UserDefaults: not saving %s: %zu bytes is over the limit of %zu", path_.c_str(), data->length(),
             kMaxFileSize);
        return false;
    }
    if (data) {
        // Values set again to what they were: the file already says so.
        const auto* bytes = static_cast<const uint8_t*>(data->bytes());
        // The size check on disk catches a file deleted or replaced by one of another length since
        // the last save; without it, such a file would not be rewritten.
        if (!saved_.empty() && std::equal(saved_.begin(), saved_.end(), bytes, bytes + data->length()) &&
            fileSize(path_) == static_cast<long long>(saved_.size())) {
            dirty_ = false;
            return true;
        }
        createDirectories(path::deletingLastPathComponent(path_));
        if (writeFileAtomically(path_, data, &error, FileAccess::OwnerOnly)) {
            // Remembered only after a successful write, so a failed one can never count as already
            // saved.
            saved_.assign(bytes, bytes + data->length());
            dirty_ = false;
            // Forgetting the old reason lets the same failure be logged again if it returns after
            // a success.
            lastSaveError_.clear();
            return true;
        }
    }
    // A folder that cannot be written fails every save alike: said once.
    const std::string why = error->localizedDescription();
    // Reached when serializing or writing failed, with the reason in error; dirty_ stays set for
    // the next attempt.
    if (why != lastSaveError_) logf("UserDefaults: cannot save %s: %s", path_.c_str(), why.c_str());
    lastSaveError_ = why;
    return false;
}

}  // namespace pf
