/*
 * Keeps named pasteboards in memory, each backed by a property list file that other processes may
 * change. Lookups go through a shared registry that holds one object per name and reads the file
 * when that object is made. The setters all end in replace, which swaps the whole contents, writes
 * the file and then posts a notification with the added and removed types. A file timestamp
 * remembered at each load and write lets checkForChanges tell an outside change from this object's
 * own writes.
 */
#include "platform/ui/Pasteboard.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

namespace pf {

namespace {
std::string& storageDir() {
    static std::string dir;
    return dir;
}

// Allocated once and not deleted, so static destruction at exit does not tear the boards down.
std::map<std::string, Ref<Pasteboard>>& boards() {
    static auto* m = new std::map<std::string, Ref<Pasteboard>>;
    return *m;
}

// Modification time in nanoseconds, or -1 when stat fails, which callers read as no file. For
// example, 2 s and 5 ns give 2000000005.
long long modificationStamp(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// The cast is unchecked, so contents_ must only ever be given a Dictionary.
Dictionary* dict(const Ref<Object>& o) { return static_cast<Dictionary*>(o.get()); }

// Sorted, so the type lists come out in the same order whatever order the dictionary yields; a
// null dictionary gives an empty list.
std::vector<std::string> keysOf(const Dictionary* d) {
    std::vector<std::string> out;
    if (!d) return out;
    Array* keys = d->allKeys();
    for (size_t i = 0; i < keys->count(); ++i)
        if (auto* s = cast<String>(keys->objectAtIndex(i))) out.push_back(s->str());
    std::sort(out.begin(), out.end());
    return out;
}

Array* arrayOf(const std::vector<std::string>& v) {
    Array* a = Array::create();
    for (const std::string& s : v) a->addObject(make<String>(s));
    return a;
}

// A file name from a pasteboard name: letters, digits, '.', '-' and '_' kept.
std::string fileName(const std::string& name) {
    std::string out;
    // The cast matters because isalnum is undefined for negative char values. "my board/1" becomes
    // "my_board_1".
    for (char c : name) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
    return out.empty() ? "_" : out;
}
}  // namespace

Pasteboard::Pasteboard(std::string name) : name_(std::move(name)) {
    // Set before load, which returns early when there is no file and would leave contents_ null.
    contents_ = make<Dictionary>();
    load();
}

Pasteboard::~Pasteboard() = default;

Pasteboard* Pasteboard::generalPasteboard() { return pasteboardWithName(PasteboardNameGeneral, true); }

// A board already registered is returned even when create is false. The registry's reference keeps
// the returned pointer alive.
Pasteboard* Pasteboard::pasteboardWithName(const std::string& name, bool create) {
    auto it = boards().find(name);
    if (it != boards().end()) return it->second;
    Ref<Pasteboard> board = make<Pasteboard>(name);
    // The board is built first because path() needs one; returning here drops it unregistered.
    if (!create && modificationStamp(board->path()) < 0) return nullptr;
    boards()[name] = board;
    return board;
}

void Pasteboard::setStorageDirectory(const std::string& dir) {
    storageDir() = dir;
    // Later lookups then read from the new directory. Pointers handed out earlier are no longer
    // kept alive by the registry.
    boards().clear();
}

std::string Pasteboard::path() const {
    const std::string dir = storageDir().empty() ? dataDirectory() + "/pasteboard" : storageDir();
    return dir + "/" + fileName(name_) + ".plist";
}

void Pasteboard::load() {
    const std::string p = path();
    // Taken before reading, so a write that lands during the read leaves a differing stamp and is
    // picked up by the next check.
    stamp_ = modificationStamp(p);
    if (stamp_ < 0) return;
    Error* error = nullptr;
    Object* plist = propertyListFromFile(p, &error);
    if (auto* d = cast<Dictionary>(plist)) {
        contents_ = Dictionary::dictionaryWithDictionary(d);
    } else {
        // A damaged file is an empty pasteboard; the next change writes it anew.
        logf("pf: pasteboard %s: cannot read %s", name_.c_str(), p.c_str());
        contents_ = make<Dictionary>();
    }
}

std::string Pasteboard::string() const {
    Object* v = valueForPasteboardType(PasteboardTypeText);
    if (auto* s = cast<String>(v)) return s->str();
    if (auto* d = cast<Data>(v)) return std::string(reinterpret_cast<const char*>(d->bytes()), d->length());
    return {};
}

void Pasteboard::setString(const std::string& text) { replace(make<String>(text), PasteboardTypeText, true); }

Object* Pasteboard::valueForPasteboardType(const std::string& type) const {
    return dict(contents_)->objectForKey(type);
}

void Pasteboard::setValue(Object* value, const std::string& type) {
    // Null passes this test and empties the pasteboard through replace.
    if (value && !cast<String>(value) && !cast<Data>(value)) {
        logf("pf: pasteboard %s: only text and data can be stored", name_.c_str());
        return;
    }
    replace(value, type, true);
}

Data* Pasteboard::dataForPasteboardType(const std::string& type) const {
    Object* v = valueForPasteboardType(type);
    if (auto* d = cast<Data>(v)) return d;
    if (auto* s = cast<String>(v)) return autoreleaseNew(new Data(s->str().data(), s->str().size()));
    return nullptr;
}

void Pasteboard::setData(Data* data, const std::string& type) { replace(data, type, true); }

std::vector<std::string> Pasteboard::pasteboardTypes() const { return keysOf(dict(contents_)); }

void Pasteboard::replace(Object* value, const std::string& type, bool write) {
    const std::vector<std::string> before = pasteboardTypes();
    Ref<Dictionary> next = make<Dictionary>();
    if (value) next->setObject(value, type);
    // The new dictionary takes the value before the old one is released, so the value may come
    // from this same pasteboard.
    contents_ = next;
    if (write) {
        const std::string p = path();
        std::error_code ec;
        std::filesystem::create_directories(path::deletingLastPathComponent(p), ec);
        Error* error = nullptr;
        if (!writePropertyListToFile(next, p, PropertyListFormat::Binary, &error))
            logf("pf: pasteboard %s: cannot write %s", name_.c_str(), p.c_str());
        // Stamped after the write, otherwise the next check would take this write for an outside
        // change.
        stamp_ = modificationStamp(p);
    }
    announce(before);
}

void Pasteboard::announce(const std::vector<std::string>& before) {
    // An observer may drop the registry's reference, for instance through setStorageDirectory,
    // while the notification is being posted.
    Ref<Pasteboard> keep(this);
    ++changeCount_;
    // Every type now held counts as added: its value is new.
    const std::vector<std::string> after = pasteboardTypes();
    std::vector<std::string> removed;
    // Going from type A to type B reports B added and A removed; replacing A with a new A reports
    // only A added.
    for (const std::string& t : before)
        if (std::find(after.begin(), after.end(), t) == after.end()) removed.push_back(t);
    Ref<Dictionary> info = make<Dictionary>();
    if (!after.empty()) info->setObject(arrayOf(after), PasteboardChangedTypesAddedKey);
    if (!removed.empty()) info->setObject(arrayOf(removed), PasteboardChangedTypesRemovedKey);
    NotificationCenter::defaultCenter().postNotification(PasteboardChangedNotification, this, info);
}

void Pasteboard::checkGeneralForChanges() {
    auto it = boards().find(PasteboardNameGeneral);
    // A general pasteboard not yet opened is skipped, since it reads the file when first asked
    // for.
    if (it != boards().end()) it->second->checkForChanges();
}

void Pasteboard::checkForChanges() {
    if (modificationStamp(path()) == stamp_) return;
    Ref<Object> before = contents_;
    const std::vector<std::string> types = pasteboardTypes();
    load();
    // A file rewritten with equal contents updates the stamp but announces nothing.
    if (!before->isEqual(contents_)) announce(types);
}

}  // namespace pf
