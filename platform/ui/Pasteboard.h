// Pasteboards: named stores of one value per type, kept in a property-list
// file (<data directory>/pasteboard/<name>.plist) so that they outlast the
// program and other programs see them. Setting a value replaces the contents
// and posts the change notification with the types added and removed.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Object.h"

namespace pf {

class Data;

inline constexpr const char* PasteboardChangedNotification = "UIPasteboardChangedNotification";
inline constexpr const char* PasteboardChangedTypesAddedKey = "UIPasteboardChangedTypesAddedKey";
inline constexpr const char* PasteboardChangedTypesRemovedKey = "UIPasteboardChangedTypesRemovedKey";
inline constexpr const char* PasteboardTypeText = "text";
inline constexpr const char* PasteboardNameGeneral = "general";

class Pasteboard : public Object {
public:
    PF_CLASS(Pasteboard)
    static Pasteboard* generalPasteboard();
    // nullptr when it does not exist and `create` is false.
    static Pasteboard* pasteboardWithName(const std::string& name, bool create);
    // Where the files go ("" for the default); forgets the pasteboards loaded.
    static void setStorageDirectory(const std::string& dir);

    const std::string& name() const { return name_; }
    // Grows with every change.
    long changeCount() const { return changeCount_; }

    // The text (the text type's value); "" when there is none.
    std::string string() const;
    void setString(const std::string& text);
    // A String or Data, as it was set; nullptr when absent.
    Object* valueForPasteboardType(const std::string& type) const;
    void setValue(Object* value, const std::string& type);
    // The value's bytes (a string's UTF-8); nullptr when absent.
    Data* dataForPasteboardType(const std::string& type) const;
    void setData(Data* data, const std::string& type);
    std::vector<std::string> pasteboardTypes() const;

    // Reads the file again when something else wrote it since, and posts the
    // change notification when the contents differ.
    void checkForChanges();
    // The same for the general pasteboard, when it has been used in this run.
    static void checkGeneralForChanges();

    explicit Pasteboard(std::string name);
    ~Pasteboard() override;

private:
    std::string path() const;
    void load();
    void replace(Object* value, const std::string& type, bool write);
    // Counts a change and posts the notification; `before`: the types held until now.
    void announce(const std::vector<std::string>& before);
    std::string name_;
    long changeCount_ = 0;
    Ref<Object> contents_;  // a Dictionary
    long long stamp_ = -1;  // the file's modification time when last read or written
};

}  // namespace pf
