/*
 * Turns an object graph into a flat table of entries that refer to one another by index, and
 * rebuilds the graph from that table. When writing, encodeObject asks reference() for an object's
 * index, reference() encodes the contents on first meeting and recurses, and finishEncoding
 * serializes the table. When reading, open() checks the outer structure, then objectForUID and
 * decodeClassed build objects on demand and remember them by index. In both directions current_
 * names the dictionary that keyed calls use, and it is switched while a custom object encodes or
 * reads its fields. Custom classes are found by name in a mutex-guarded registry shared by the
 * whole process.
 */
#include "platform/foundation/KeyedArchive.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <climits>
#include <mutex>

namespace pf {

namespace {

// Subtracted when a date is written and added back when it is read, so both sides must use the
// same constant.
constexpr double kDateOffset = kPropertyListReferenceDate;  // 1970 -> 2001
// Bounds the recursion in both directions, so a deeply nested graph or archive ends in a failure
// instead of exhausting the stack.
constexpr int kMaxDepth = 256;
constexpr const char* kArchiverName = "NSKeyedArchiver";
// Written to the archive, while open() asks just for some number under "$version" and does not
// compare it.
constexpr int kArchiveVersion = 100000;

// A function-local static is built on first use, so a class may be registered from another file's
// static initializer whatever the initialization order.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
// Never destroyed: a thread may still read an archive while the process exits.
std::unordered_map<std::string, KeyedUnarchiver::Factory>& registry() {
    // Use the map only with registryMutex() held, as setClass and classForName do.
    static auto* r = new std::unordered_map<std::string, KeyedUnarchiver::Factory>();
    return *r;
}

std::string keyText(std::string_view key) { return std::string(key); }

}  // namespace

// ----- KeyedArchiver ---------------------------------------------------------------

KeyedArchiver::KeyedArchiver() : objects_(make<Array>()), top_(make<Dictionary>()), current_(top_.get()) {
    // Occupies index 0, which makes UID 0 mean nil: reference() returns 0 for a null pointer and
    // objectForUID turns 0 back into nullptr.
    objects_->addObject(make<String>("$null"));
}

KeyedArchiver::~KeyedArchiver() = default;

// The flag is never cleared. From then on reference() returns 0, and finishEncoding produces no
// data.
void KeyedArchiver::fail(const std::string& why) {
    failed_ = true;
    logf("KeyedArchiver: %s", why.c_str());
}

// Stores into current_, which is the top level or the entry of the custom object now encoding
// itself. After finishEncoding the value is not looked at, so callers may pass nullptr just to get
// the log line.
void KeyedArchiver::put(Object* value, std::string_view key) {
    if (finished_) {
        logf("KeyedArchiver: encoding \"%s\" after finishEncoding is ignored", keyText(key).c_str());
        return;
    }
    current_->setObject(value, key);
}

// Gives the UID of the class entry for name, appending one on first use and sharing it afterwards.
// The supers matter on that first call alone, since later calls return the cached UID.
uint64_t KeyedArchiver::classReference(const char* name, std::initializer_list<const char*> supers) {
    auto it = classes_.find(name);
    if (it != classes_.end()) return it->second;
    auto entry = make<Dictionary>();
    auto chain = make<Array>();
    chain->addObject(make<String>(name));
    for (const char* s : supers) chain->addObject(make<String>(s));
    entry->setObject(chain, "$classes");
    entry->setObject(make<String>(name), "$classname");
    uint64_t uid = objects_->count();
    objects_->addObject(entry);
    classes_[name] = uid;
    return uid;
}

// Returns the object's index in objects_, encoding it on first meeting. Identity is the address,
// so two equal but separate strings take two slots. For a new archive whose root is the array
// ["a", "b"], the table becomes 0 "$null", 1 the array, 2 its class entry, 3 "a", 4 "b".
uint64_t KeyedArchiver::reference(Object* object) {
    if (!object || failed_) return 0;
    auto found = uids_.find(object);
    if (found != uids_.end()) return found->second;
    // The outermost object is checked at depth 0, so 256 nested containers pass and a new object
    // inside the 256th fails, even a string. Objects already in uids_ have returned above and are
    // not limited.
    if (depth_ >= kMaxDepth) {
        fail("objects nested too deeply");
        return 0;
    }
    // uids_ is keyed by address. Were a temporary made inside encodeWithCoder freed, a later
    // object could reuse its address and wrongly receive its UID.
    kept_.emplace_back(object);
    // The UID is the index the next append will get, so the object's own entry must be appended
    // before any nested call adds to objects_.
    uint64_t uid = objects_->count();
    // Recorded before the contents are encoded, so a reference back to this object finds its UID
    // instead of recursing without end.
    uids_[object] = uid;

    // Strings and numbers are stored as they are.
    if (dynamic_cast<String*>(object) || dynamic_cast<Number*>(object)) {
        objects_->addObject(object);
        return uid;
    }

    auto entry = make<Dictionary>();
    objects_->addObject(entry);  // the slot is taken before the contents are encoded
    auto setClass = [&](uint64_t cls) { entry->setObject(make<ArchiveUID>(cls), "$class"); };
    // Encodes the elements as it goes, so building the list may append many entries to objects_.
    auto uidsOf = [&](auto&& range) {
        auto list = make<Array>();
        for (Object* o : range) list->addObject(make<ArchiveUID>(reference(o)));
        return list;
    };
    ++depth_;
    // The built-in types are tested before Coding, so an object that is both is stored in the
    // built-in form and its encodeWithCoder is not called.
    if (auto* a = dynamic_cast<Array*>(object)) {
        setClass(classReference("NSMutableArray", {"NSArray", "NSObject"}));
        entry->setObject(uidsOf(*a), "NS.objects");
    } else if (auto* d = dynamic_cast<Dictionary*>(object)) {
        setClass(classReference("NSMutableDictionary", {"NSDictionary", "NSObject"}));
        auto keys = make<Array>();
        auto values = make<Array>();
        // The two lists run in parallel: key i belongs to value i, and the reader pairs them by
        // index.
        for (auto e : *d) {
            keys->addObject(make<ArchiveUID>(reference(e.key)));
            values->addObject(make<ArchiveUID>(reference(e.value)));
        }
        entry->setObject(keys, "NS.keys");
        entry->setObject(values, "NS.objects");
    } else if (auto* s = dynamic_cast<Set*>(object)) {
        setClass(classReference("NSMutableSet", {"NSSet", "NSObject"}));
        entry->setObject(uidsOf(*s), "NS.objects");
    } else if (auto* data = dynamic_cast<Data*>(object)) {
        setClass(classReference("NSMutableData", {"NSData", "NSObject"}));
        // The bytes sit directly in the entry, not behind a UID as array elements do.
        entry->setObject(data, "NS.data");
    } else if (auto* date = dynamic_cast<Date*>(object)) {
        setClass(classReference("NSDate", {"NSObject"}));
        // A moment exactly kDateOffset seconds after 1970 is stored as 0, and earlier ones are
        // negative.
        entry->setObject(make<Number>(date->timeIntervalSince1970() - kDateOffset), "NS.time");
    } else if (dynamic_cast<Null*>(object)) {
        setClass(classReference("NSNull", {"NSObject"}));
    } else if (auto* coding = dynamic_cast<Coding*>(object)) {
        // className() must equal the name the factory is registered under, or the reader fails
        // with an unknown class.
        setClass(classReference(object->className(), {"NSObject"}));
        // Redirects the encode calls into this object's entry. The previous target is kept on the
        // stack because encodeWithCoder may encode further custom objects, each switching current_
        // in turn. Keys share the entry with "$class", so a custom class must not use that key.
        Dictionary* saved = current_;
        current_ = entry.get();
        coding->encodeWithCoder(*this);
        current_ = saved;
    } else {
        fail(std::string("cannot archive an object of class ") + object->className());
    }
    --depth_;
    return failed_ ? 0 : uid;
}

// Returns early once finished, so that reference() does not add entries to a completed table. A
// null object is still written, as UID 0, so containsValueForKey later reports true while
// decodeObjectForKey gives nullptr.
void KeyedArchiver::encodeObject(Object* object, std::string_view key) {
    if (finished_) {
        put(nullptr, key);
        return;
    }
    uint64_t uid = reference(object);
    put(make<ArchiveUID>(uid), key);
}

// Scalars, bytes and geometry go straight into current_ and take no slot in objects_, so they must
// be read back with the matching typed call and not decodeObjectForKey.
void KeyedArchiver::encodeInt(int value, std::string_view key) { put(make<Number>(value), key); }
void KeyedArchiver::encodeInt32(int32_t value, std::string_view key) { put(make<Number>(value), key); }
void KeyedArchiver::encodeInt64(int64_t value, std::string_view key) {
    // int64_t is long on some platforms and long long on others; the cast settles on one type for
    // both.
    put(make<Number>(static_cast<long long>(value)), key);
}
void KeyedArchiver::encodeFloat(float value, std::string_view key) { put(make<Number>(value), key); }
void KeyedArchiver::encodeDouble(double value, std::string_view key) { put(make<Number>(value), key); }
void KeyedArchiver::encodeBool(bool value, std::string_view key) { put(make<Number>(value), key); }
void KeyedArchiver::encodeBytes(const void* bytes, size_t length, std::string_view key) {
    put(make<Data>(bytes, length), key);
}
void KeyedArchiver::encodeCGPoint(CGPoint value, std::string_view key) {
    put(make<String>(StringFromCGPoint(value)), key);
}
void KeyedArchiver::encodeCGSize(CGSize value, std::string_view key) {
    put(make<String>(StringFromCGSize(value)), key);
}
void KeyedArchiver::encodeCGRect(const CGRect& value, std::string_view key) {
    put(make<String>(StringFromCGRect(value)), key);
}

void KeyedArchiver::finishEncoding() {
    if (finished_) return;
    // Set before the failure check, so later encode calls are refused whether or not the archive
    // succeeded.
    finished_ = true;
    if (failed_) return;
    auto root = make<Dictionary>();
    root->setObject(make<Number>(kArchiveVersion), "$version");
    root->setObject(make<String>(kArchiverName), "$archiver");
    root->setObject(top_, "$top");
    root->setObject(objects_, "$objects");
    Error* error = nullptr;
    data_ = dataFromPropertyList(root, PropertyListFormat::Binary, &error);
    if (!data_) fail(error->localizedDescription());
}

// A null root is not a failure: it yields a valid archive whose "root" is UID 0.
Data* KeyedArchiver::archivedDataWithRootObject(Object* root) {
    KeyedArchiver archiver;
    archiver.encodeObject(root, "root");
    archiver.finishEncoding();
    Data* data = archiver.encodedData();
    if (data) {
        // The local archiver drops its reference on return; this pair keeps the data alive until
        // the caller's autorelease pool drains.
        data->retain();
        data->autorelease();
    }
    return data;
}

bool KeyedArchiver::archiveRootObject(Object* root, const std::string& path, FileAccess access) {
    Data* data = archivedDataWithRootObject(root);
    if (!data) return false;
    Error* error = nullptr;
    if (!writeFileAtomically(path, data, &error, access)) {
        logf("KeyedArchiver: %s", error->localizedDescription().c_str());
        return false;
    }
    return true;
}

// ----- KeyedUnarchiver -----------------------------------------------------------

KeyedUnarchiver::KeyedUnarchiver(const Data* data) { open(data ? data->bytes() : nullptr, data ? data->length() : 0); }

KeyedUnarchiver::KeyedUnarchiver(const void* bytes, size_t length) { open(bytes, length); }

KeyedUnarchiver::~KeyedUnarchiver() = default;

// Looks up all the parts first, each lookup tolerating a missing parent, then reports the first
// thing wrong. objects_ is assigned only when every check passes, and that is what isValid()
// tests.
void KeyedUnarchiver::open(const void* bytes, size_t length) {
    Error* error = nullptr;
    Object* tree = propertyListFromData(bytes, length, &error);
    auto* root = dynamic_cast<Dictionary*>(tree);
    String* archiver = root ? root->stringForKey("$archiver") : nullptr;
    Array* objects = root ? root->arrayForKey("$objects") : nullptr;
    Dictionary* top = root ? root->dictionaryForKey("$top") : nullptr;
    if (!tree) {
        reason_ = error->localizedDescription();
    } else if (!root) {
        reason_ = "the top level is not a dictionary";
    } else if (!archiver || !archiver->isEqualToString(kArchiverName)) {
        reason_ = "\"$archiver\" is missing or unknown";
    } else if (!root->numberForKey("$version")) {
        reason_ = "\"$version\" is missing";
    } else if (!objects || objects->count() == 0 || !top) {
        reason_ = "\"$objects\" or \"$top\" is missing";
    }
    if (!reason_.empty()) {
        logf("KeyedUnarchiver: not a keyed archive: %s", reason_.c_str());
        return;
    }
    // objects_ and top_ hold references, while current_ is a plain pointer that stays valid
    // because top_ owns the dictionary.
    objects_ = objects;
    top_ = top;
    current_ = top;
    // Both tables get one slot per entry, so a UID checked against decoded_.size() is also in
    // range for state_ and objects_.
    decoded_.resize(objects->count());
    state_.assign(objects->count(), State::Unread);
}

// Keeps the first reason; later failures are usually consequences of it and are neither stored nor
// logged.
void KeyedUnarchiver::fail(const std::string& why) {
    if (failed_) return;
    failed_ = true;
    reason_ = why;
    logf("KeyedUnarchiver: %s", why.c_str());
}

void KeyedUnarchiver::logWrongClass(std::string_view key, Object* o) {
    logf("KeyedUnarchiver: object for key \"%s\" is of unexpected class %s", keyText(key).c_str(), o->className());
}

Object* KeyedUnarchiver::valueForKey(std::string_view key) const {
    // current_ is null when open() rejected the data, so decoding from an invalid archive finds no
    // values and gives the defaults.
    return current_ ? current_->objectForKey(key) : nullptr;
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const { return valueForKey(key) != nullptr; }

// A missing key is silent. A value stored inline, such as one from encodeInt, is logged and gives
// nullptr, but does not mark the archive as failed.
Object* KeyedUnarchiver::decodeObjectForKey(std::string_view key) {
    if (failed_) return nullptr;
    Object* v = valueForKey(key);
    if (!v) return nullptr;
    auto* uid = dynamic_cast<ArchiveUID*>(v);
    if (!uid) {
        logf("KeyedUnarchiver: value for key \"%s\" is not an object reference", keyText(key).c_str());
        return nullptr;
    }
    return objectForUID(uid->value());
}

// Builds the object for a UID at most once and returns the same pointer for later references,
// which is how sharing is restored. An entry goes from Unread to Done directly for plain leaves,
// otherwise through Decoding to Done or Refused.
Object* KeyedUnarchiver::objectForUID(uint64_t uid) {
    if (failed_ || uid == 0) return nullptr;
    if (uid >= decoded_.size()) {
        fail("UID " + std::to_string(uid) + " is out of range");
        return nullptr;
    }
    switch (state_[uid]) {
        case State::Done: return decoded_[uid].get();
        // A refusal is remembered, so initWithCoder is not run again for further references.
        case State::Refused: return nullptr;
        case State::Decoding:
            // A custom object under construction may be referenced (a cycle
            // through its fields); plain values may not contain themselves.
            if (decoded_[uid]) return decoded_[uid].get();
            // An empty slot here means a plain container is still being filled. If the array at
            // UID 1 lists UID 1 among its elements, the inner call finds state Decoding with
            // nothing in decoded_[1] and stops here.
            fail("UID " + std::to_string(uid) + " refers to itself");
            return nullptr;
        case State::Unread: break;
    }
    Object* entry = objects_->objectAtIndex(uid);
    if (dynamic_cast<String*>(entry) || dynamic_cast<Number*>(entry) || dynamic_cast<Data*>(entry) ||
        dynamic_cast<Date*>(entry)) {
        state_[uid] = State::Done;
        decoded_[uid] = entry;
        return entry;
    }
    auto* dict = dynamic_cast<Dictionary*>(entry);
    if (!dict) {
        fail("UID " + std::to_string(uid) + " holds " + entry->className() + ", not an object");
        return nullptr;
    }
    // Leaves returned above are not counted; an entry that needs decodeClassed fails once 256 are
    // already open around it.
    if (depth_ >= kMaxDepth) {
        fail("objects nested too deeply");
        return nullptr;
    }
    ++depth_;
    // Must precede decodeClassed, which may come back to this same UID.
    state_[uid] = State::Decoding;
    Object* result = decodeClassed(uid, dict);
    --depth_;
    if (failed_) return nullptr;
    if (result) {
        decoded_[uid] = result;
        state_[uid] = State::Done;
    } else {
        // decodeClassed leaves a refused custom object in its slot; clearing it drops the table's
        // reference.
        decoded_[uid] = nullptr;
        state_[uid] = State::Refused;
    }
    return result;
}

Array* KeyedUnarchiver::uidList(Dictionary* entry, const char* key) {
    Array* list = entry->arrayForKey(key);
    if (!list) {
        fail(std::string("\"") + key + "\" is missing");
        return nullptr;
    }
    // Checks every element up front, which lets decodeClassed use static_cast on them.
    for (Object* o : *list) {
        if (!dynamic_cast<ArchiveUID*>(o)) {
            fail(std::string("\"") + key + "\" holds a value that is not an object reference");
            return nullptr;
        }
    }
    return list;
}

// Builds the object an entry describes, choosing by "$classname" alone; "$classes" is not
// consulted. A nullptr without failed_ set means a custom class refused its data.
Object* KeyedUnarchiver::decodeClassed(uint64_t uid, Dictionary* entry) {
    auto* classRef = dynamic_cast<ArchiveUID*>(entry->objectForKey("$class"));
    if (!classRef) {
        fail("object at UID " + std::to_string(uid) + " has no \"$class\"");
        return nullptr;
    }
    uint64_t cu = classRef->value();
    // Read straight from objects_, because a class entry has no "$class" of its own and
    // objectForUID would fail on it. A class UID of 0 lands on the "$null" string, which is no
    // dictionary, and is rejected below.
    auto* classEntry = cu < decoded_.size() ? dynamic_cast<Dictionary*>(objects_->objectAtIndex(cu)) : nullptr;
    String* nameObj = classEntry ? classEntry->stringForKey("$classname") : nullptr;
    if (!nameObj) {
        fail("\"$class\" of UID " + std::to_string(uid) + " is not a class entry");
        return nullptr;
    }
    const std::string& name = nameObj->str();
    // Keeps the result alive while its contents are decoded.
    Ref<Object> result;

    if (name == "NSArray" || name == "NSMutableArray" || name == "NSSet" || name == "NSMutableSet") {
        Array* list = uidList(entry, "NS.objects");
        if (!list) return nullptr;
        bool isSet = name == "NSSet" || name == "NSMutableSet";
        Ref<Array> array = isSet ? nullptr : make<Array>();
        Ref<Set> set = isSet ? make<Set>() : nullptr;
        for (Object* u : *list) {
            Object* child = objectForUID(static_cast<ArchiveUID*>(u)->value());
            if (failed_) return nullptr;
            // Nil comes from UID 0 or a refused object. Later elements move up: three UIDs with
            // the middle one refused give an array of two.
            if (!child) {
                logf("KeyedUnarchiver: a nil element of the %s at UID %llu is skipped", name.c_str(),
                     static_cast<unsigned long long>(uid));
                continue;
            }
            if (isSet) {
                set->addObject(child);
            } else {
                array->addObject(child);
            }
        }
        result = isSet ? Ref<Object>(set) : Ref<Object>(array);
    } else if (name == "NSDictionary" || name == "NSMutableDictionary") {
        Array* keys = uidList(entry, "NS.keys");
        Array* values = keys ? uidList(entry, "NS.objects") : nullptr;
        if (!values) return nullptr;
        if (keys->count() != values->count()) {
            fail("dictionary at UID " + std::to_string(uid) + " has unequal key and value counts");
            return nullptr;
        }
        auto dict = make<Dictionary>();
        for (size_t i = 0; i < keys->count(); ++i) {
            Object* k = objectForUID(static_cast<ArchiveUID*>(keys->objectAtIndex(i))->value());
            Object* v = failed_ ? nullptr : objectForUID(static_cast<ArchiveUID*>(values->objectAtIndex(i))->value());
            if (failed_) return nullptr;
            // A nil on either side drops the whole pair, so the result may have fewer entries than
            // the lists.
            if (!k || !v) {
                logf("KeyedUnarchiver: a nil entry of the dictionary at UID %llu is skipped",
                     static_cast<unsigned long long>(uid));
                continue;
            }
            dict->setObject(v, k);
        }
        result = dict.get();
    } else if (name == "NSString" || name == "NSMutableString") {
        // The archiver here stores strings bare in "$objects"; this branch accepts the wrapped
        // form.
        result = entry->stringForKey("NS.string");
        if (!result) fail("string at UID " + std::to_string(uid) + " has no \"NS.string\"");
    } else if (name == "NSData" || name == "NSMutableData") {
        Data* d = entry->dataForKey("NS.data");
        if (d) result = Ref<Object>::adopt(d->copy());
        if (!result) fail("data at UID " + std::to_string(uid) + " has no \"NS.data\"");
    } else if (name == "NSDate") {
        Number* t = entry->numberForKey("NS.time");
        if (t) result = make<Date>(t->doubleValue() + kDateOffset).get();
        if (!result) fail("date at UID " + std::to_string(uid) + " has no \"NS.time\"");
    } else if (name == "NSNull") {
        result = Null::null();
    } else if (Factory factory = classForName(name)) {
        // Reached only after the built-in names, so a factory registered as "NSArray" is not used
        // here. adopt takes over the reference the factory's new object starts with.
        Ref<Object> object = Ref<Object>::adopt(factory());
        auto* coding = dynamic_cast<Coding*>(object.get());
        if (!coding) {
            fail("class " + name + " cannot be decoded");
            return nullptr;
        }
        // A cycle can hand out this object before its initWithCoder has finished, so classes that
        // decode one another should store the pointer and not rely on its fields yet.
        decoded_[uid] = object;  // visible to cycles while it is being read
        Dictionary* saved = current_;
        current_ = entry;
        bool ok = coding->initWithCoder(*this);
        // Restored before the checks below, so after a refusal the enclosing object goes on
        // reading from its own entry.
        current_ = saved;
        // A failure met inside initWithCoder outweighs its return value, even true.
        if (failed_) return nullptr;
        if (!ok) {
            logf("KeyedUnarchiver: %s at UID %llu refused its archive", name.c_str(),
                 static_cast<unsigned long long>(uid));
            return nullptr;
        }
        result = object;
    } else {
        fail("unknown class name \"" + name + "\"");
        return nullptr;
    }
    if (!result) return nullptr;
    // The table must hold a reference before the local one goes away, or the returned pointer
    // would dangle.
    decoded_[uid] = result;
    return result.get();
}

// A missing key gives nullptr silently, a value of another type gives nullptr with a log line. The
// type text serves the message alone.
Number* KeyedUnarchiver::numberForKey(std::string_view key, const char* type) {
    Object* v = valueForKey(key);
    if (!v) return nullptr;
    auto* n = dynamic_cast<Number*>(v);
    if (!n) logf("KeyedUnarchiver: value for key \"%s\" is not %s", keyText(key).c_str(), type);
    return n;
}

int KeyedUnarchiver::decodeIntForKey(std::string_view key) { return decodeInt32ForKey(key); }

int32_t KeyedUnarchiver::decodeInt32ForKey(std::string_view key) {
    Number* n = numberForKey(key, "an integer");
    if (!n) return 0;
    long long v = n->longLongValue();
    // Clamps instead of wrapping: a stored 3000000000 gives 2147483647, and -3000000000 gives
    // INT32_MIN.
    if (v < INT32_MIN || v > INT32_MAX) {
        logf("KeyedUnarchiver: value for key \"%s\" does not fit 32 bits", keyText(key).c_str());
        return v < 0 ? INT32_MIN : INT32_MAX;
    }
    return static_cast<int32_t>(v);
}

int64_t KeyedUnarchiver::decodeInt64ForKey(std::string_view key) {
    Number* n = numberForKey(key, "an integer");
    return n ? n->longLongValue() : 0;
}

float KeyedUnarchiver::decodeFloatForKey(std::string_view key) {
    Number* n = numberForKey(key, "a number");
    return n ? n->floatValue() : 0.0f;
}

double KeyedUnarchiver::decodeDoubleForKey(std::string_view key) {
    Number* n = numberForKey(key, "a number");
    return n ? n->doubleValue() : 0.0;
}

bool KeyedUnarchiver::decodeBoolForKey(std::string_view key) {
    Number* n = numberForKey(key, "a boolean");
    return n && n->boolValue();
}

const uint8_t* KeyedUnarchiver::decodeBytesForKey(std::string_view key, size_t* length) {
    // Zeroed first so that the early returns leave a length of 0.
    if (length) *length = 0;
    Object* v = valueForKey(key);
    if (!v) return nullptr;
    auto* d = dynamic_cast<Data*>(v);
    if (!d) {
        logf("KeyedUnarchiver: value for key \"%s\" is not bytes", keyText(key).c_str());
        return nullptr;
    }
    if (length) *length = d->length();
    return d->bytes();
}

// A missing key gives zeros silently and a non-string gives zeros with a log line. Text that does
// not parse also gives zeros, but nothing is logged here. The size and rectangle versions work
// alike.
CGPoint KeyedUnarchiver::decodeCGPointForKey(std::string_view key) {
    Object* v = valueForKey(key);
    auto* s = dynamic_cast<String*>(v);
    if (v && !s) logf("KeyedUnarchiver: value for key \"%s\" is not a point", keyText(key).c_str());
    return s ? CGPointFromString(s->str()) : CGPointZero;
}

CGSize KeyedUnarchiver::decodeCGSizeForKey(std::string_view key) {
    Object* v = valueForKey(key);
    auto* s = dynamic_cast<String*>(v);
    if (v && !s) logf("KeyedUnarchiver: value for key \"%s\" is not a size", keyText(key).c_str());
    return s ? CGSizeFromString(s->str()) : CGSizeZero;
}

CGRect KeyedUnarchiver::decodeCGRectForKey(std::string_view key) {
    Object* v = valueForKey(key);
    auto* s = dynamic_cast<String*>(v);
    if (v && !s) logf("KeyedUnarchiver: value for key \"%s\" is not a rectangle", keyText(key).c_str());
    return s ? CGRectFromString(s->str()) : CGRectZero;
}

Object* KeyedUnarchiver::unarchiveObjectWithData(const Data* data, Error** error) {
    KeyedUnarchiver unarchiver(data);
    Object* root = unarchiver.isValid() ? unarchiver.decodeObjectForKey("root") : nullptr;
    // failed() is tested after decoding because damage inside the graph shows up only then. A
    // "root" encoded as nil also gives nullptr but leaves *error as it was.
    if (!unarchiver.isValid() || unarchiver.failed()) {
        setError(error, Error::errorWithDescription(KeyedArchiveErrorDomain, 1, unarchiver.failureReason()));
        return nullptr;
    }
    if (root) {
        // The local unarchiver releases its objects on return, so the root needs a reference that
        // outlasts it.
        root->retain();
        root->autorelease();
    }
    return root;
}

Object* KeyedUnarchiver::unarchiveObjectWithFile(const std::string& path, Error** error) {
    Error* readError = nullptr;
    Data* data = readFile(path, &readError);
    if (!data) {
        logf("KeyedUnarchiver: %s", readError->localizedDescription().c_str());
        setError(error, readError);
        return nullptr;
    }
    return unarchiveObjectWithData(data, error);
}

// Registering a name again replaces its factory, and a null factory removes the name.
void KeyedUnarchiver::setClass(const std::string& className, Factory factory) {
    std::lock_guard<std::mutex> lock(registryMutex());
    if (factory) {
        registry()[className] = factory;
    } else {
        registry().erase(className);
    }
}

// Copies the pointer out under the lock. decodeClassed runs the factory after the lock is
// released, so a factory may itself call setClass without deadlocking on this non-recursive mutex.
KeyedUnarchiver::Factory KeyedUnarchiver::classForName(const std::string& className) {
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(className);
    return it == registry().end() ? nullptr : it->second;
}

}  // namespace pf
