// Keyed archives in the phone's layout: a binary property list
//   { "$version": 100000, "$archiver": "NSKeyedArchiver",
//     "$top": { key: UID, ... }, "$objects": [ "$null", ... ] }
// Strings and numbers sit in "$objects" as they are; every other object is a
// dictionary whose "$class" UID names a class entry { "$classname", "$classes" }.
// An object reached twice is stored once and referenced by the same UID, so
// shared references (and cycles through custom classes) come back shared.
//
// Values use the phone's class names: NSMutableArray/NSArray ("NS.objects"),
// NSMutableDictionary/NSDictionary ("NS.keys", "NS.objects"), NSMutableSet/NSSet,
// NSMutableData/NSData ("NS.data"), NSDate ("NS.time", seconds since 2001),
// NSNull, NSString/NSMutableString ("NS.string"). Decimal numbers are stored as
// plain integers or reals.
//
// Custom classes derive from Coding and register a factory under their class
// name (the className() of PF_CLASS, which the archiver writes):
//
//   class Pattern : public pf::Object, public pf::Coding {
//       PF_CLASS(Pattern)
//       void encodeWithCoder(pf::KeyedArchiver& c) override { c.encodeObject(info_, "info"); }
//       bool initWithCoder(pf::KeyedUnarchiver& c) override {
//           info_ = c.decodeObjectOfClass<pf::String>("info");
//           return true;
//       }
//   };
//   pf::KeyedUnarchiver::registerClass<Pattern>("Pattern");
//
// Malformed archives (bad or out-of-range UIDs, unknown class names, wrong value
// types, cycles among plain values) give nullptr and a log line, never a crash.
#pragma once

#include "platform/foundation/Files.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pf {

class KeyedArchiver;
class KeyedUnarchiver;

// Custom classes that can be archived. Classes deriving from both Object and
// Coding list Object first.
class Coding {
public:
    virtual ~Coding() = default;
    virtual void encodeWithCoder(KeyedArchiver& coder) = 0;
    // False refuses the object: the decoder yields nullptr for it.
    virtual bool initWithCoder(KeyedUnarchiver& coder) = 0;
};

// Errors of the unarchiver.
inline constexpr const char* KeyedArchiveErrorDomain = "KeyedArchiveErrorDomain";

class KeyedArchiver {
public:
    KeyedArchiver();
    ~KeyedArchiver();
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

    // Encodes into the object being archived (or the top level).
    void encodeObject(Object* object, std::string_view key);
    void encodeInt(int value, std::string_view key);
    void encodeInt32(int32_t value, std::string_view key);
    void encodeInt64(int64_t value, std::string_view key);
    void encodeFloat(float value, std::string_view key);
    void encodeDouble(double value, std::string_view key);
    void encodeBool(bool value, std::string_view key);
    void encodeBytes(const void* bytes, size_t length, std::string_view key);
    // As the strings "{x, y}", "{w, h}" and "{{x, y}, {w, h}}".
    void encodeCGPoint(CGPoint value, std::string_view key);
    void encodeCGSize(CGSize value, std::string_view key);
    void encodeCGRect(const CGRect& value, std::string_view key);

    // Builds the archive; encoding afterwards is refused.
    void finishEncoding();
    // The archive (binary property list) after finishEncoding; nullptr when
    // an object could not be archived.
    Data* encodedData() const { return data_.get(); }
    bool failed() const { return failed_; }

    // The root object under the key "root". nullptr / false on failure.
    static Data* archivedDataWithRootObject(Object* root);
    static bool archiveRootObject(Object* root, const std::string& path, FileAccess access = FileAccess::Shared);

private:
    uint64_t reference(Object* object);
    uint64_t classReference(const char* name, std::initializer_list<const char*> supers);
    void put(Object* value, std::string_view key);
    void fail(const std::string& why);

    Ref<Array> objects_;
    Ref<Dictionary> top_;
    Dictionary* current_;
    std::unordered_map<const Object*, uint64_t> uids_;
    std::unordered_map<std::string, uint64_t> classes_;
    std::vector<Ref<Object>> kept_;  // keeps archived objects (and their addresses) alive
    Ref<Data> data_;
    int depth_ = 0;
    bool finished_ = false;
    bool failed_ = false;
};

class KeyedUnarchiver {
public:
    using Factory = Object* (*)();

    // Reads the archive's outer structure; see isValid().
    explicit KeyedUnarchiver(const Data* data);
    KeyedUnarchiver(const void* bytes, size_t length);
    ~KeyedUnarchiver();
    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

    // False when the data is not a keyed archive.
    bool isValid() const { return objects_ != nullptr; }
    // True once the archive was found malformed; decoding then yields nothing.
    bool failed() const { return failed_; }
    // Why the archive is invalid or failed (empty otherwise).
    const std::string& failureReason() const { return reason_; }

    bool containsValueForKey(std::string_view key) const;
    // The object, kept alive by the unarchiver; retain it to keep it longer.
    Object* decodeObjectForKey(std::string_view key);
    // nullptr (and a log line) when the object is of another class.
    template <class T>
    T* decodeObjectOfClass(std::string_view key) {
        Object* o = decodeObjectForKey(key);
        T* t = dynamic_cast<T*>(o);
        if (o && !t) logWrongClass(key, o);
        return t;
    }
    // Missing keys give 0 / false; a value of the wrong type also logs.
    int decodeIntForKey(std::string_view key);
    int32_t decodeInt32ForKey(std::string_view key);
    int64_t decodeInt64ForKey(std::string_view key);
    float decodeFloatForKey(std::string_view key);
    double decodeDoubleForKey(std::string_view key);
    bool decodeBoolForKey(std::string_view key);
    // The bytes (valid while the unarchiver lives) or nullptr; *length is set.
    const uint8_t* decodeBytesForKey(std::string_view key, size_t* length);
    CGPoint decodeCGPointForKey(std::string_view key);
    CGSize decodeCGSizeForKey(std::string_view key);
    CGRect decodeCGRectForKey(std::string_view key);
    void finishDecoding() {}

    // The object under "root", autoreleased; nullptr (log, *error) on failure.
    static Object* unarchiveObjectWithData(const Data* data, Error** error = nullptr);
    static Object* unarchiveObjectWithFile(const std::string& path, Error** error = nullptr);

    // Class registry (thread-safe). The factory returns a new object (retain
    // count 1) deriving from Coding.
    static void setClass(const std::string& className, Factory factory);
    template <class T>
    static void registerClass(const std::string& className) {
        setClass(className, []() -> Object* { return new T(); });
    }
    static Factory classForName(const std::string& className);

private:
    void open(const void* bytes, size_t length);
    Object* objectForUID(uint64_t uid);
    Object* decodeClassed(uint64_t uid, Dictionary* entry);
    Object* valueForKey(std::string_view key) const;
    Number* numberForKey(std::string_view key, const char* type);
    Array* uidList(Dictionary* entry, const char* key);
    void fail(const std::string& why);
    void logWrongClass(std::string_view key, Object* o);

    enum class State : uint8_t { Unread, Decoding, Done, Refused };
    Ref<Array> objects_;
    Ref<Dictionary> top_;
    Dictionary* current_ = nullptr;
    std::vector<Ref<Object>> decoded_;
    std::vector<State> state_;
    int depth_ = 0;
    bool failed_ = false;
    std::string reason_;
};

}  // namespace pf
