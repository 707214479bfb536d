/*
 * Loads JSON tables from text files, caches them by name and reads cells out of them. A table is
 * an array of row dictionaries, stored in its file under a member named like the file.
 * getParsDict() answers from the cache or reads, parses and stores the table. The JSONParser
 * functions then take that array and address rows and columns by numbers from 1, going through
 * row() and keyAt() for the range checks.
 */
#include "framework/state/ParsMgr.h"

#include <algorithm>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Shared.h"
#include "support/json/TextJSON.h"

ParsMgr* ParsMgr::sharedInstance() {
    static pf::SharedInstance<ParsMgr> instance;  // kept for the process
    return instance.get([] { return new ParsMgr(); });
}

ParsMgr::ParsMgr() : parsDictionary_(pf::make<pf::Dictionary>()) {}

pf::Array* ParsMgr::getParsDict(std::string_view nameIn) {
    std::string name(nameIn);
    // "CollectionRate.txt" and "CollectionRate" thus share one cache entry.
    if (pf::path::pathExtension(name) == "txt") name = pf::path::deletingPathExtension(name);

    if (auto* cached = pf::cast<pf::Array>(parsDictionary_->objectForKey(name))) return cached;

    const std::string path = pf::Bundle::main().fullPath(name + ".txt");
    pf::Error* error = nullptr;
    pf::Data* data = pf::readFile(path, &error);
    if (!data) {
        // Failures are logged but not cached, so the next call tries the file again.
        pf::logf("ParsMgr: cannot read table file %s", path.c_str());
        return nullptr;
    }
    pf::Ref<TextJSON> json = pf::make<TextJSON>();
    pf::Object* parsed = json->objectWithString(data->view(), &error);
    if (!parsed) {
        pf::logf("ParsMgr: %s is not JSON: %s", path.c_str(),
                 error ? error->localizedDescription().c_str() : "unknown error");
        return nullptr;
    }

    // The member and the cache key use the bare name: "/docs/CollectionRate" becomes
    // "CollectionRate". The cache was searched with the full path above, so an absolute name reads
    // its file again and replaces the entry.
    if (pf::path::isAbsolute(name)) name = pf::path::lastPathComponent(name);

    auto* root = pf::cast<pf::Dictionary>(parsed);
    auto* table = root ? pf::cast<pf::Array>(root->objectForKey(name)) : nullptr;
    if (!table) {
        pf::logf("ParsMgr: %s has no array member \"%s\"", path.c_str(), name.c_str());
        return nullptr;
    }
    parsDictionary_->setObject(table, name);
    return table;
}

pf::Array* ParsMgr::getParsDictPreferringDownload(std::string_view name) {
    const std::string downloaded =
        pf::path::appendingPathComponent(pf::documentsDirectory(), std::string(name) + ".txt");
    // A downloaded table ends up in the cache under its bare name, so later plain getParsDict()
    // calls get it too, until it is removed.
    if (pf::fileExists(downloaded)) return getParsDict(pf::path::deletingPathExtension(downloaded));
    return getParsDict(name);
}

void ParsMgr::removeAllParsDict() { parsDictionary_->removeAllObjects(); }

void ParsMgr::removeParsDictWithKey(std::string_view name) { parsDictionary_->removeObjectForKey(name); }

// Counts from 1 in the order of allKeys(), the same list getKeyArray() returns. With two tables
// cached, 2 removes the second and 3 does nothing.
void ParsMgr::removeParsDictWithIndexValue(int n) {
    if (n < 1) n = convertZeroToOne(n);
    pf::Array* keys = parsDictionary_->allKeys();
    if (n < 1 || static_cast<size_t>(n) > keys->count()) return;
    parsDictionary_->removeObjectForKey(keys->objectAtIndex(static_cast<size_t>(n - 1)));
}

pf::Array* ParsMgr::getKeyArray() const { return parsDictionary_->allKeys(); }

namespace JSONParser {
namespace {

// Numbers from 1 up pass unchanged. Callers still test for less than 1 afterwards and do not rely
// on the conversion.
int raise(int n) { return n < 1 ? convertZeroToOne(n) : n; }

// Row y sits at index y - 1, so y = 2 reads index 1. A null table, a row past the end or an
// element that is not a dictionary gives null, which the readers below depend on.
pf::Dictionary* row(const pf::Array* table, int y) {
    y = raise(y);
    if (!table || y < 1 || static_cast<size_t>(y) > table->count()) return nullptr;
    return pf::cast<pf::Dictionary>(table->objectAtIndex(static_cast<size_t>(y - 1)));
}

// The key at position x (from 1) of a row's own key list.
pf::Object* keyAt(const pf::Dictionary* r, int x) {
    // The position follows the dictionary's own iteration order, so a column number means
    // something only together with that order.
    x = raise(x);
    if (!r || x < 1) return nullptr;
    int i = 1;
    for (auto entry : *r) {
        if (i++ == x) return entry.key;
    }
    return nullptr;
}

}  // namespace

pf::Object* getValueWithKey(const pf::Array* table, std::string_view key, int y) {
    pf::Dictionary* r = row(table, y);
    return r ? r->objectForKey(key) : nullptr;
}

// The key comes from row y itself, whereas the range and condition readers take it from row 1 and
// apply it to all rows. No row means no key, so r is valid wherever it is used.
pf::Object* getValueWithPoint(const pf::Array* table, int x, int y) {
    pf::Dictionary* r = row(table, y);
    pf::Object* key = keyAt(r, x);
    return key ? r->objectForKey(key) : nullptr;
}

// An empty cell and a value of another type both answer None.
ValueClass getClassType(const pf::Array* table, int x, int y) {
    pf::Object* v = getValueWithPoint(table, x, y);
    if (pf::cast<pf::Number>(v)) return ValueClass::Number;
    if (pf::cast<pf::String>(v)) return ValueClass::String;
    return ValueClass::None;
}

pf::Array* getKeyArray(const pf::Array* table) {
    pf::Dictionary* r = row(table, 1);
    // Callers get an empty array, not null, when there is no first row.
    return r ? r->allKeys() : pf::Array::create();
}

pf::String* getKeyString(const pf::Array* table, int x) { return pf::cast<pf::String>(keyAt(row(table, 1), x)); }

int getHeight(const pf::Array* table) { return table ? static_cast<int>(table->count()) : 0; }

int getWidth(const pf::Array* table) {
    pf::Dictionary* r = row(table, 1);
    return r ? static_cast<int>(r->count()) : 0;
}

// Both ends are included and the end is cut to the table: rows 2 to 9 of a four-row table give
// rows 2, 3 and 4. Rows without the key are left out, so positions in the result need not match
// row numbers.
pf::Array* getArrayWithRange(const pf::Array* table, int x, int fromY, int toY) {
    pf::Array* out = pf::Array::create();
    pf::Object* key = keyAt(row(table, 1), x);
    if (!key) return out;
    fromY = raise(fromY);
    toY = raise(toY);
    for (int y = std::max(fromY, 1); y <= toY && y <= getHeight(table); ++y) {
        pf::Dictionary* r = row(table, y);
        pf::Object* v = r ? r->objectForKey(key) : nullptr;
        if (v) out->addObject(v);
    }
    return out;
}

// Both limits are included: with 10 and 20, a cell of 20 is kept and 21 is not. Cells are compared
// as integers, but the original value objects are returned.
pf::Array* getArrayWithCondition(const pf::Array* table, int x, int minimum, int maximum) {
    pf::Array* out = pf::Array::create();
    pf::Object* key = keyAt(row(table, 1), x);
    if (!key) return out;
    for (int y = 1; y <= getHeight(table); ++y) {
        pf::Dictionary* r = row(table, y);
        pf::Object* v = r ? r->objectForKey(key) : nullptr;
        if (!v) continue;
        const int n = intValue(v);
        if (minimum <= n && n <= maximum) out->addObject(v);
    }
    return out;
}

// Takes the result of a lookup directly: a dynamic_cast of null is null, so a missing cell falls
// through to 0 and cannot be told from a stored 0. Numbers held as text are converted.
int intValue(const pf::Object* value) {
    if (auto* n = dynamic_cast<const pf::Number*>(value)) return n->intValue();
    if (auto* s = dynamic_cast<const pf::String*>(value)) return s->intValue();
    return 0;
}

// Follows the same fallbacks as intValue(), with 0 for null or any other type.
float floatValue(const pf::Object* value) {
    if (auto* n = dynamic_cast<const pf::Number*>(value)) return n->floatValue();
    if (auto* s = dynamic_cast<const pf::String*>(value)) return s->floatValue();
    return 0;
}

}  // namespace JSONParser
