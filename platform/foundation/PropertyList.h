// Property lists in XML or binary form, read into and written from value trees:
// dict <-> Dictionary (string keys), array <-> Array, string <-> String,
// integer/real/bool <-> Number, data <-> Data, date <-> Date, UID <-> ArchiveUID.
// Reading detects the form from the bytes; malformed input gives nullptr and an
// Error, never a crash.
#pragma once

#include "platform/foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pf {

inline constexpr const char* PropertyListErrorDomain = "PropertyListErrorDomain";
enum PropertyListErrorCode : long {
    PropertyListReadCorruptError = 1,   // not a property list, or a malformed one
    PropertyListWriteInvalidError = 2,  // a value with no property-list form
    PropertyListFileError = 3,          // the file could not be read or written
};

enum class PropertyListFormat { XML, Binary };

// A reference to an entry of a keyed archive's object table.
class ArchiveUID : public Object {
public:
    PF_CLASS(ArchiveUID)
    explicit ArchiveUID(uint64_t value) : value_(value) {}
    uint64_t value() const { return value_; }

    bool isEqual(const Object* other) const override;
    size_t hash() const override { return std::hash<uint64_t>()(value_); }
    std::string description() const override;
    Object* copy() const override { return const_cast<ArchiveUID*>(this)->retain(); }

private:
    uint64_t value_;
};

// Nesting deeper than this is refused, in both directions.
inline constexpr int kPropertyListMaxDepth = 512;
// Reading refuses a list of more values than this (keys and each reference to
// a shared object of the binary form count).
inline constexpr uint64_t kPropertyListMaxObjects = 1u << 16;

// An autoreleased value tree (containers are mutable). *format tells which form was read.
Object* propertyListFromData(const void* bytes, size_t length, Error** error = nullptr,
                             PropertyListFormat* format = nullptr);
Object* propertyListFromData(const Data* data, Error** error = nullptr, PropertyListFormat* format = nullptr);
Object* propertyListFromFile(const std::string& path, Error** error = nullptr, PropertyListFormat* format = nullptr);

// Dates are kept as whole seconds from this date (2001-01-01, in seconds since
// 1970) that fit 32 bits: the latest is 2069-01-19T03:14:07Z.
inline constexpr double kPropertyListReferenceDate = 978307200.0;
inline constexpr double kPropertyListLatestDate = kPropertyListReferenceDate + 2147483647.0;

// Whether dataFromPropertyList would write the tree; *error says why not.
bool isWritablePropertyList(const Object* plist, Error** error = nullptr);
// An autoreleased Data holding the serialized tree; nullptr and an error when
// the tree holds something a property list cannot (Null, Set, a non-string
// dictionary key, an unsigned integer above 2^63-1, a date more than 2^31
// seconds away from 2001-01-01, or nesting beyond kPropertyListMaxDepth).
Data* dataFromPropertyList(const Object* plist, PropertyListFormat format, Error** error = nullptr);
// Serializes, then writes through a temporary file and a rename.
bool writePropertyListToFile(const Object* plist, const std::string& path, PropertyListFormat format,
                             Error** error = nullptr);

}  // namespace pf
