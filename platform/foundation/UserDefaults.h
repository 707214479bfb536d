// User defaults: a persistent dictionary of property-list values, kept as the
// binary property list "preferences.plist" in the data folder.
//
// Values are copied in and out, so later changes to a stored or returned
// container do not leak into the store. synchronize() writes through a
// temporary file and a rename, so a crash leaves the previous file whole; the
// temporaries of a save that never finished are removed at load. A file that
// cannot be parsed, or is larger than kMaxFileSize, is logged, moved aside to
// "preferences.plist.corrupt" (".corrupt.2", ".corrupt.3", ... when that is
// taken) and the defaults start empty. Safe to use from any thread; getters return
// autoreleased objects, so the calling thread needs an autorelease pool.
#pragma once

#include "platform/foundation/Value.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

class UserDefaults {
public:
    // Larger files are not read, and values that would make one are not saved.
    static constexpr size_t kMaxFileSize = 8u << 20;
    // Copies kept aside; past this many the last one is replaced.
    static constexpr int kMaxCorruptCopies = 100;

    static UserDefaults& standard();
    // Synchronizes the standard defaults, then finds their file again (the
    // data folder may have moved, e.g. between tests) and reloads it.
    static void resetStandardUserDefaults();

    // Defaults kept in the given file, loaded now.
    explicit UserDefaults(std::string path);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    std::string path() const;

    Object* objectForKey(std::string_view key) const;
    // Stores a copy; nullptr removes the key. A value that is not a property
    // list (or holds one that is not), or that the file cannot hold (a date
    // out of its range), is refused with a log line.
    void setObject(Object* value, std::string_view key);
    void removeObjectForKey(std::string_view key);

    // nullptr when absent or of another type; stringForKey also gives a
    // number's text.
    String* stringForKey(std::string_view key) const;
    Array* arrayForKey(std::string_view key) const;
    Dictionary* dictionaryForKey(std::string_view key) const;
    Data* dataForKey(std::string_view key) const;
    // 0 / false when absent; numbers convert, strings are read as numbers.
    long integerForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    float floatForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    void setInteger(long value, std::string_view key);
    void setBool(bool value, std::string_view key);
    void setFloat(float value, std::string_view key);
    void setDouble(double value, std::string_view key);

    // Writes pending changes (a file only its owner may read). False when the
    // file cannot be written, with a log line unless the last save failed alike.
    bool synchronize();

private:
    void load();
    Object* lookup(std::string_view key) const;  // caller holds the lock

    mutable std::mutex mutex_;
    std::string path_;
    Ref<Dictionary> values_;
    bool dirty_ = false;
    std::vector<uint8_t> saved_;  // the bytes this object last wrote to path_
    std::string lastSaveError_;   // why the last save failed, empty after a success
};

}  // namespace pf
