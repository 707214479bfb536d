// The value objects that travel through containers, property lists, keyed
// archives and JSON: String, Number, Array, Dictionary, Set, Data, Null, Date
// and Error. All are pf::Object subclasses with value equality (isEqual/hash),
// a description and copy(). Convenience constructors return autoreleased objects.
//
// Strings hold UTF-8 but count and index in UTF-16 units, as the phone does.
// Collections are mutable, retain what they hold, and iterate in insertion order.
#pragma once

#include "platform/foundation/Object.h"
#include "platform/foundation/ValueArena.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

class Array;
class Data;
class Dictionary;

// The hash of a String's text (String::hash, and string-keyed lookups).
size_t hashText(std::string_view text);

// Element storage of the value containers, from a reader's arena while one is open.
template <class T>
using ValueVector = std::vector<T, ValueAllocator<T>>;

// "Not found" index answered by indexOfObject and friends.
inline constexpr size_t NotFound = static_cast<size_t>(std::numeric_limits<long>::max());

// User-info keys of Error.
inline constexpr const char* NSLocalizedDescriptionKey = "NSLocalizedDescriptionKey";
inline constexpr const char* NSUnderlyingErrorKey = "NSUnderlyingErrorKey";

// ---------------------------------------------------------------------------
// String: immutable UTF-8 text. Invalid UTF-8 given to the constructors is
// replaced by U+FFFD, so the text is always valid.
class String : public Object {
public:
    PF_CLASS(String)
    PF_VALUE_ALLOCATION
    String() : Object(ValueKind::String) {}
    explicit String(std::string_view utf8);
    explicit String(std::string&& utf8);
    explicit String(const char* utf8) : String(std::string_view(utf8 ? utf8 : "")) {}
    // For readers that have already checked the text: it must be valid UTF-8.
    struct CheckedUtf8 {};
    String(std::string_view utf8, CheckedUtf8) : Object(ValueKind::String), text_(utf8), measure_(kUnmeasured) {}
    String(std::string&& utf8, CheckedUtf8)
        : Object(ValueKind::String), text_(std::move(utf8)), measure_(kUnmeasured) {}
    // As above, with hashText(utf8) already worked out.
    String(std::string_view utf8, CheckedUtf8, size_t hash)
        : Object(ValueKind::String), text_(utf8), measure_(kUnmeasured), hash_(hash) {}
    String(const String& other)
        : Object(ValueKind::String),
          text_(other.text_),
          measure_(other.measure_.load(std::memory_order_relaxed)),
          hash_(other.hash_.load(std::memory_order_relaxed)) {}
    String& operator=(const String& other) {
        text_ = other.text_;
        measure_.store(other.measure_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        hash_.store(other.hash_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }

    static String* create(std::string_view utf8 = {});
    // printf-style with %@ for objects (see Format.h).
    static String* stringWithFormat(const char* fmt, ...);
    // Lone surrogates become U+FFFD.
    static String* stringWithUTF16(const char16_t* units, size_t count);
    // nullptr when the bytes are not valid UTF-8.
    static String* stringWithUTF8Bytes(const void* bytes, size_t length);

    const std::string& str() const { return text_; }
    const char* utf8() const { return text_.c_str(); }
    bool empty() const { return text_.empty(); }

    // Length and indices in UTF-16 code units.
    size_t length() const { return static_cast<size_t>(measured() >> 1); }
    // 0 (and a log line) when the index is out of range.
    char16_t characterAtIndex(size_t index) const;
    std::u16string utf16() const;
    // nullptr (and a log line) when the range is out of bounds. A range that
    // cuts a surrogate pair leaves U+FFFD for the cut half.
    String* substringFromIndex(size_t from) const;
    String* substringToIndex(size_t to) const;
    String* substringWithRange(size_t location, size_t length) const;
    String* stringByAppendingString(std::string_view tail) const;

    bool isEqualToString(const String* other) const { return other && other->text_ == text_; }
    bool isEqualToString(std::string_view other) const { return text_ == other; }
    // -1, 0 or 1 in code point order; nullptr sorts first.
    int compare(const String* other) const;
    // As compare, with ASCII letters folded to lower case.
    int caseInsensitiveCompare(const String* other) const;
    bool hasPrefix(std::string_view prefix) const;
    bool hasSuffix(std::string_view suffix) const;

    // Leading white space is skipped; the longest numeric prefix is read; 0
    // when there is none. intValue and longLongValue saturate.
    int intValue() const;
    long long longLongValue() const;
    float floatValue() const;
    double doubleValue() const;
    // True for a leading Y, y, T or t, or a number with a nonzero digit 1-9
    // first after the sign and leading zeros.
    bool boolValue() const;

    // Path helpers (see pf::path in Files.h).
    String* lastPathComponent() const;
    String* pathExtension() const;
    String* stringByDeletingPathExtension() const;
    String* stringByDeletingLastPathComponent() const;
    String* stringByAppendingPathComponent(std::string_view component) const;
    String* stringByAppendingPathExtension(std::string_view extension) const;
    bool isAbsolutePath() const;

    bool isEqual(const Object* other) const override;
    size_t hash() const override;
    std::string description() const override { return text_; }
    Object* copy() const override;

private:
    // Validates text_ (replacing bad sequences) and measures it.
    void checkAndMeasure();
    // The UTF-16 length shifted left by one, with bit 0 set for ASCII text;
    // counted on first use for checked text (racing threads store the same value).
    uint64_t measured() const {
        uint64_t m = measure_.load(std::memory_order_relaxed);
        return m != kUnmeasured ? m : measureNow();
    }
    uint64_t measureNow() const;
    bool ascii() const { return measured() & 1; }
    static constexpr uint64_t kUnmeasured = ~uint64_t{0};

    std::string text_;
    mutable std::atomic<uint64_t> measure_{1};  // empty ASCII text
    mutable std::atomic<size_t> hash_{0};       // 0 until computed
};

// ---------------------------------------------------------------------------
// Number: a boolean, a 64-bit integer (signed or unsigned), a float, a double,
// or a decimal number that keeps the exact text it was made from (JSON numbers).
class Number : public Object {
public:
    PF_CLASS(Number)
    enum class Kind : uint8_t { Bool, Int, UInt, Float, Double, Decimal };

    explicit Number(bool v) : Object(ValueKind::Number), kind_(Kind::Bool) { v_.i = v ? 1 : 0; }
    explicit Number(int v) : Object(ValueKind::Number), kind_(Kind::Int) { v_.i = v; }
    explicit Number(long v) : Object(ValueKind::Number), kind_(Kind::Int) { v_.i = v; }
    explicit Number(long long v) : Object(ValueKind::Number), kind_(Kind::Int) { v_.i = v; }
    explicit Number(unsigned v) : Object(ValueKind::Number), kind_(Kind::UInt) { v_.u = v; }
    explicit Number(unsigned long v) : Object(ValueKind::Number), kind_(Kind::UInt) { v_.u = v; }
    explicit Number(unsigned long long v) : Object(ValueKind::Number), kind_(Kind::UInt) { v_.u = v; }
    explicit Number(float v) : Object(ValueKind::Number), kind_(Kind::Float) { v_.f = v; }
    explicit Number(double v) : Object(ValueKind::Number), kind_(Kind::Double) { v_.d = v; }

    static Number* numberWithBool(bool v);
    static Number* numberWithInt(int v);
    static Number* numberWithInteger(long v);
    static Number* numberWithLongLong(long long v);
    static Number* numberWithUnsignedLongLong(unsigned long long v);
    static Number* numberWithFloat(float v);
    static Number* numberWithDouble(double v);
    // A decimal number from text such as "12", "-0.5" or "2e3" (surrounding
    // white space allowed); nullptr when the text is not a number or is out of
    // the decimal range (about 1e-128 to 1e165, 38 significant digits kept).
    static Number* decimalNumberWithString(std::string_view text);
    // As decimalNumberWithString, but a new object (retain count 1) that the
    // caller owns.
    static Number* newDecimalNumber(std::string_view text);

    Kind kind() const { return kind_; }
    bool isBool() const { return kind_ == Kind::Bool; }
    bool isDecimal() const { return kind_ == Kind::Decimal; }
    // True for Bool, Int, UInt, and a decimal without a fractional part.
    bool isIntegral() const;

    bool boolValue() const;
    // Integers convert as C casts do; fractions truncate toward zero and
    // saturate at the limits of the type (NaN gives 0).
    int intValue() const;
    unsigned unsignedIntValue() const;
    long integerValue() const { return static_cast<long>(longLongValue()); }
    long long longLongValue() const;
    unsigned long long unsignedLongLongValue() const;
    float floatValue() const;
    double doubleValue() const;
    // "1"/"0" for booleans, the integer, "%.7g" for floats, "%.16g" for
    // doubles, and the normalized plain form for decimals ("1.50" -> "1.5",
    // "2e3" -> "2000").
    std::string stringText() const;
    // Appends stringText() to out without a temporary string.
    void appendStringText(std::string& out) const;
    String* stringValue() const;
    // The exact text a decimal was made from (empty for other kinds).
    std::string_view decimalText() const { return {reinterpret_cast<const char*>(this + 1), textLength_}; }

    // -1, 0 or 1 by value across kinds; nullptr sorts first.
    int compare(const Number* other) const;

    bool isEqual(const Object* other) const override;
    size_t hash() const override;
    std::string description() const override { return stringText(); }
    Object* copy() const override;

    Number(const Number&) = delete;  // a decimal's text lives past the object
    Number& operator=(const Number&) = delete;
    PF_VALUE_ALLOCATION

private:
    Number() : Object(ValueKind::Number) {}
    // A decimal and its text in one allocation: the text follows the object.
    struct TextRoom {
        size_t bytes;
    };
    static void* operator new(size_t size, TextRoom room) { return allocateValue(size + room.bytes); }
    static void operator delete(void* p, TextRoom) { freeValue(p); }
    // The integer part of a decimal, saturated to 64 bits.
    int64_t truncated() const;
    // The nearest double to a decimal, worked out on first use.
    double decimalDouble() const;
    // A decimal's v_ until its double is known: a NaN no conversion gives.
    static constexpr uint64_t kDoubleUnknown = 0x7FF4DEC1A1000000ull;
    Kind kind_ = Kind::Int;
    // Decimal only: the sign, and the value as coefficient() x 10^exp_ in
    // canonical form (no trailing zeros, at most 38 digits; 0 for zero).
    bool negative_ = false;
    bool plainText_ = false;  // the text is already what stringText() gives
    int exp_ = 0;
    // Decimal only: the nearest double, or kDoubleUnknown.
    mutable union {
        int64_t i;
        uint64_t u;
        float f;
        double d;
    } v_{};
    // Decimal only: the length of the exact text.
    uint32_t textLength_ = 0;
    // Decimal only: the coefficient's two halves (two words keep the object
    // 8-byte aligned, as the value arena places it).
    uint64_t coefficientLow_ = 0, coefficientHigh_ = 0;
    unsigned __int128 coefficient() const {
        return static_cast<unsigned __int128>(coefficientHigh_) << 64 | coefficientLow_;
    }
};

// ---------------------------------------------------------------------------
// Array: a mutable, retaining list. Bad indices log and do nothing (or give nullptr).
class Array : public Object {
public:
    PF_CLASS(Array)
    PF_VALUE_ALLOCATION
    Array() : Object(ValueKind::Array) {}
    Array(std::initializer_list<Object*> objects);
    ~Array() override;

    static Array* create();
    static Array* arrayWithObjects(std::initializer_list<Object*> objects);
    static Array* arrayWithArray(const Array* other);
    // A property-list file whose top level is an array (nullptr otherwise).
    static Array* arrayWithContentsOfFile(const std::string& path);

    size_t count() const { return objects_.size(); }
    bool empty() const { return objects_.empty(); }
    Object* objectAtIndex(size_t index) const;
    Object* firstObject() const { return objects_.empty() ? nullptr : objects_.front().get(); }
    Object* lastObject() const { return objects_.empty() ? nullptr : objects_.back().get(); }
    // First index whose object isEqual to the given one, else NotFound.
    size_t indexOfObject(const Object* object) const;
    // First index holding this very object, else NotFound.
    size_t indexOfObjectIdenticalTo(const Object* object) const;
    bool containsObject(const Object* object) const { return indexOfObject(object) != NotFound; }

    // nullptr objects are refused with a log line.
    void addObject(Object* object);
    // For readers building an array: appends, taking over the caller's
    // reference (object not nullptr).
    void adoptObject(Object* object) { objects_.push_back(Ref<Object>::adopt(object)); }
    // Room for this many objects.
    void reserve(size_t n) { objects_.reserve(n); }
    void addObjectsFromArray(const Array* other);
    // index may equal count (append).
    void insertObject(Object* object, size_t index);
    void replaceObjectAtIndex(size_t index, Object* object);
    void removeObjectAtIndex(size_t index);
    // Removes every object isEqual to the given one.
    void removeObject(const Object* object);
    void removeLastObject();
    void removeAllObjects();
    void exchangeObjectAtIndex(size_t a, size_t b);

    // Writes an XML property list, through a temporary file and a rename.
    bool writeToFile(const std::string& path) const;

    bool isEqual(const Object* other) const override;
    size_t hash() const override { return objects_.size(); }
    std::string description() const override;
    // A new array holding the same objects.
    Object* copy() const override;

    // Range-for over Object*. Iteration reads by index, so changing the
    // array meanwhile is safe (elements may be skipped or seen twice).
    class Iterator {
    public:
        Iterator(const Array* a, size_t i) : a_(a), i_(i) {}
        Object* operator*() const { return i_ < a_->objects_.size() ? a_->objects_[i_].get() : nullptr; }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator!=(const Iterator&) const { return i_ < a_->objects_.size(); }
        bool operator==(const Iterator& o) const { return !(*this != o); }

    private:
        const Array* a_;
        size_t i_;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, objects_.size()); }

    const ValueVector<Ref<Object>>& objects() const { return objects_; }

private:
    ValueVector<Ref<Object>> objects_;
};

// ---------------------------------------------------------------------------
// Insertion-ordered hash table shared by Dictionary and Set.
namespace detail {
class OrderedTable {
public:
    struct Slot {
        Ref<Object> key;  // null when the slot was removed
        Ref<Object> value;
        size_t hash = 0;
    };
    size_t count() const { return live_; }
    // Slot index or NotFound.
    size_t find(const Object* key) const;
    size_t find(std::string_view stringKey) const;
    // Stores key (already copied by the caller) and value; replaces the value
    // of an equal key in place, keeping its position.
    void put(Object* key, Object* value);
    // As put, taking over one reference to each instead of retaining.
    void adopt(Object* key, Object* value);
    // As adopt for each pair of keysAndValues (keys and values alternate).
    void adoptPairs(Object* const* keysAndValues, size_t pairs);
    void removeAt(size_t slot);
    void clear();
    void reserve(size_t n) { slots_.reserve(n); }
    const ValueVector<Slot>& slots() const { return slots_; }
    Object* valueAt(size_t slot) const { return slot < slots_.size() ? slots_[slot].value.get() : nullptr; }

private:
    // Up to this many slots a search reads them in order; past it an index is kept.
    static constexpr size_t kLinearSlots = 16;
    template <class Same>
    size_t lookup(size_t hash, Same same) const;
    size_t home(size_t hash) const { return (hash * 0x9E3779B97F4A7C15ull) >> indexShift_; }
    // Records the last slot in the index, growing or building it as needed.
    void indexLast();
    void rebuildIndex();
    void compact();
    ValueVector<Slot> slots_;
    // Open addressing over slot positions + 1 (0 marks a free entry); empty
    // while the table is small, else a power of two at least twice the slots.
    ValueVector<uint32_t> index_;
    unsigned indexShift_ = 0;
    size_t live_ = 0;
};

// A place among a table's slots that steps over removed ones; the end is any
// place past the last slot, so changes while iterating stay safe.
class TableCursor {
public:
    TableCursor(const OrderedTable* t, size_t i) : t_(t), i_(i) { skip(); }
    bool operator!=(const TableCursor&) const { return i_ < t_->slots().size(); }
    bool operator==(const TableCursor& o) const { return !(*this != o); }

protected:
    const OrderedTable::Slot& slot() const { return t_->slots()[i_]; }
    void advance() {
        ++i_;
        skip();
    }

private:
    void skip() {
        while (i_ < t_->slots().size() && !t_->slots()[i_].key) ++i_;
    }
    const OrderedTable* t_;
    size_t i_;
};
}  // namespace detail

// ---------------------------------------------------------------------------
// Dictionary: mutable, keys copied (or retained when not copyable), values
// retained, compared with isEqual/hash; iteration follows insertion order.
class Dictionary : public Object {
public:
    PF_CLASS(Dictionary)
    PF_VALUE_ALLOCATION
    Dictionary() : Object(ValueKind::Dictionary) {}
    ~Dictionary() override;

    static Dictionary* create();
    static Dictionary* dictionaryWithDictionary(const Dictionary* other);
    // A property-list file whose top level is a dictionary (nullptr otherwise).
    static Dictionary* dictionaryWithContentsOfFile(const std::string& path);

    size_t count() const { return table_.count(); }
    bool empty() const { return table_.count() == 0; }
    Object* objectForKey(const Object* key) const;
    Object* objectForKey(std::string_view key) const;
    // A nullptr value or key is refused with a log line.
    void setObject(Object* value, const Object* key);
    void setObject(Object* value, std::string_view key);
    void removeObjectForKey(const Object* key);
    void removeObjectForKey(std::string_view key);
    void removeAllObjects() { table_.clear(); }
    void addEntriesFromDictionary(const Dictionary* other);
    // Room for this many entries.
    void reserve(size_t n) { table_.reserve(n); }
    // For readers building a dictionary: as setObject, but takes over the
    // caller's reference to value and key (neither nullptr) and stores the key
    // itself, which must be immutable (a String or a Number).
    void adoptObject(Object* value, Object* key) { table_.adopt(key, value); }
    // As adoptObject for each pair of keysAndValues, where keys and values
    // alternate (key first).
    void adoptPairs(Object* const* keysAndValues, size_t pairs) { table_.adoptPairs(keysAndValues, pairs); }
    Array* allKeys() const;
    Array* allValues() const;

    // The value when it has the type, else nullptr.
    String* stringForKey(std::string_view key) const;
    Number* numberForKey(std::string_view key) const;
    Array* arrayForKey(std::string_view key) const;
    Dictionary* dictionaryForKey(std::string_view key) const;
    Data* dataForKey(std::string_view key) const;

    // Writes an XML property list, through a temporary file and a rename.
    bool writeToFile(const std::string& path) const;

    bool isEqual(const Object* other) const override;
    size_t hash() const override { return table_.count(); }
    std::string description() const override;
    Object* copy() const override;

    struct Entry {
        Object* key;
        Object* value;
    };
    class Iterator : public detail::TableCursor {
    public:
        using TableCursor::TableCursor;
        Entry operator*() const { return {slot().key.get(), slot().value.get()}; }
        Iterator& operator++() {
            advance();
            return *this;
        }
    };
    // Range-for over {key, value}; safe against changes as Array's is.
    Iterator begin() const { return Iterator(&table_, 0); }
    Iterator end() const { return Iterator(&table_, table_.slots().size()); }

private:
    detail::OrderedTable table_;
};

// ---------------------------------------------------------------------------
// Set: distinct objects by isEqual/hash, iterated in insertion order.
class Set : public Object {
public:
    PF_CLASS(Set)
    Set() = default;
    static Set* create();
    static Set* setWithArray(const Array* array);

    size_t count() const { return table_.count(); }
    bool containsObject(const Object* object) const { return object && table_.find(object) != NotFound; }
    // The member equal to the object, or nullptr.
    Object* member(const Object* object) const;
    void addObject(Object* object);
    void removeObject(const Object* object);
    void removeAllObjects() { table_.clear(); }
    Array* allObjects() const;

    bool isEqual(const Object* other) const override;
    size_t hash() const override { return table_.count(); }
    std::string description() const override;
    Object* copy() const override;

    class Iterator : public detail::TableCursor {
    public:
        using TableCursor::TableCursor;
        Object* operator*() const { return slot().key.get(); }
        Iterator& operator++() {
            advance();
            return *this;
        }
    };
    Iterator begin() const { return Iterator(&table_, 0); }
    Iterator end() const { return Iterator(&table_, table_.slots().size()); }

private:
    detail::OrderedTable table_;
};

// ---------------------------------------------------------------------------
// Data: a mutable block of bytes.
class Data : public Object {
public:
    PF_CLASS(Data)
    Data() : Object(ValueKind::Data) {}
    Data(const void* bytes, size_t length);
    explicit Data(std::vector<uint8_t> bytes) : Object(ValueKind::Data), bytes_(std::move(bytes)) {}

    static Data* create();
    static Data* dataWithBytes(const void* bytes, size_t length);
    // nullptr when the file cannot be read.
    static Data* dataWithContentsOfFile(const std::string& path);

    const uint8_t* bytes() const { return bytes_.data(); }
    uint8_t* mutableBytes() { return bytes_.data(); }
    size_t length() const { return bytes_.size(); }
    void appendBytes(const void* bytes, size_t length);
    void appendData(const Data* other);
    // Room for `capacity` bytes in all, so that appending up to it copies nothing twice.
    void reserve(size_t capacity) { bytes_.reserve(capacity); }
    // Grows with zeros or truncates.
    void setLength(size_t length) { bytes_.resize(length); }
    const std::vector<uint8_t>& vector() const { return bytes_; }
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }

    bool isEqual(const Object* other) const override;
    size_t hash() const override;
    // "<0a0b0c0d 0e>"
    std::string description() const override;
    Object* copy() const override;

private:
    std::vector<uint8_t> bytes_;
};

// ---------------------------------------------------------------------------
// Null: the one object that stands for "nothing" inside collections.
class Null : public Object {
public:
    PF_CLASS(Null)
    static Null* null();

    bool isEqual(const Object* other) const override { return dynamic_cast<const Null*>(other) != nullptr; }
    size_t hash() const override { return 0x6e756c6c; }
    std::string description() const override { return "<null>"; }
    Object* copy() const override { return const_cast<Null*>(this)->retain(); }

private:
    Null() : Object(ValueKind::Null) {}
};

// ---------------------------------------------------------------------------
// Date: seconds since 1970-01-01 00:00:00 UTC.
class Date : public Object {
public:
    PF_CLASS(Date)
    explicit Date(double secondsSince1970 = 0) : t_(secondsSince1970) {}

    // pf::clock().wallTime().
    static Date* now();
    static Date* dateWithTimeIntervalSince1970(double seconds);
    static Date* dateWithTimeIntervalSinceNow(double seconds);

    double timeIntervalSince1970() const { return t_; }
    double timeIntervalSinceDate(const Date* other) const { return t_ - (other ? other->t_ : 0); }
    double timeIntervalSinceNow() const;
    int compare(const Date* other) const;

    bool isEqual(const Object* other) const override;
    size_t hash() const override;
    // "2012-03-04 05:06:07 +0000"
    std::string description() const override;
    Object* copy() const override { return const_cast<Date*>(this)->retain(); }

private:
    double t_;
};

// ---------------------------------------------------------------------------
// Error: a domain, a code and a user-info dictionary.
class Error : public Object {
public:
    PF_CLASS(Error)
    Error(std::string_view domain, long code, const Dictionary* userInfo = nullptr);

    static Error* errorWithDomain(std::string_view domain, long code, const Dictionary* userInfo = nullptr);
    // With { NSLocalizedDescriptionKey: description }.
    static Error* errorWithDescription(std::string_view domain, long code, std::string_view description);

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    // Never nullptr (empty when made without one).
    Dictionary* userInfo() const { return userInfo_.get(); }
    // The "NSLocalizedDescriptionKey" text, else a generic sentence naming
    // the domain and code.
    std::string localizedDescription() const;

    bool isEqual(const Object* other) const override;
    size_t hash() const override { return std::hash<std::string>()(domain_) ^ static_cast<size_t>(code_); }
    std::string description() const override;
    Object* copy() const override { return const_cast<Error*>(this)->retain(); }

private:
    std::string domain_;
    long code_;
    Ref<Dictionary> userInfo_;
};

// The value arena places objects 8-byte aligned.
static_assert(alignof(String) <= 8 && alignof(Number) <= 8 && alignof(Array) <= 8 && alignof(Dictionary) <= 8);

// Stores an autoreleased error into *out when out is given.
void setError(Error** out, Error* error);

}  // namespace pf
