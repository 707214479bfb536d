/*
 * Implements the containers Array, Dictionary and Set and the text their descriptions print. Array
 * keeps its references in a vector. Dictionary and Set both sit on detail::OrderedTable, a hash
 * table whose slots follow insertion order; Set leaves the value null. Small tables are searched
 * slot by slot, larger ones through a separate index of slot numbers. Removing a key empties its
 * slot, and compaction later closes the gaps. Replaced or removed objects are held in local
 * references until the container is consistent again, because a release can run a destructor.
 */
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"

#include <algorithm>

namespace pf {

// ----- old-style property-list text used by descriptions -----------------------

namespace {

// Four spaces a level, so level 2 gives eight.
void pad(std::string& out, int level) { out.append(static_cast<size_t>(level) * 4, ' '); }

// Writes s bare when it is non-empty and consists of the characters listed, otherwise quoted and
// escaped. file-1.png stays as it is, while a text with a space gets quotes and an empty one
// becomes a bare pair of quotes, which keeps it visible.
void appendQuoted(std::string& out, const std::string& s) {
    bool plain = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
               c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
    });
    if (plain) {
        out += s;
        return;
    }
    out += '"';
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            // Other bytes, such as UTF-8 sequences and the remaining control characters, go out
            // unchanged.
            default: out += c;
        }
    }
    out += '"';
}

// Declared early because it and the container helpers below call each other for nested containers.
void describe(std::string& out, const Object* o, int level);

// The members one a line between the brackets, commas between them.
template <class List>
void describeMembers(std::string& out, const List& list, int level, const char* open, const char* close) {
    // An empty list still takes two lines, one for each bracket. At level 1 the members are
    // indented by 8 spaces and the closing bracket by 4.
    out += open;
    out += '\n';
    size_t n = list.count(), i = 0;
    for (Object* o : list) {
        pad(out, level + 1);
        describe(out, o, level + 1);
        // i counts the members already written: with n = 3 the first two end in a comma and the
        // third does not.
        out += ++i < n ? ",\n" : "\n";
    }
    pad(out, level);
    out += close;
}

void describeArray(std::string& out, const Array* a, int level) { describeMembers(out, *a, level, "(", ")"); }

// Sorts a copy of the entries, so the table's own order is left alone. A single key that is not a
// String turns sorting off, since the comparison casts both keys without a check.
void describeDictionary(std::string& out, const Dictionary* d, int level) {
    std::vector<Dictionary::Entry> entries;
    bool allStrings = true;
    for (auto e : *d) {
        entries.push_back(e);
        allStrings = allStrings && dynamic_cast<const String*>(e.key);
    }
    // Keys are listed sorted when they are all strings, as the phone does.
    if (allStrings) {
        std::stable_sort(entries.begin(), entries.end(), [](const Dictionary::Entry& a, const Dictionary::Entry& b) {
            return static_cast<const String*>(a.key)->compare(static_cast<const String*>(b.key)) < 0;
        });
    }
    out += "{\n";
    for (const auto& e : entries) {
        pad(out, level + 1);
        describe(out, e.key, level + 1);
        out += " = ";
        describe(out, e.value, level + 1);
        out += ";\n";
    }
    pad(out, level);
    out += '}';
}

void describeSet(std::string& out, const Set* s, int level) { describeMembers(out, *s, level, "{(", ")}"); }

// Picks the form by runtime type. Nested containers go to the helpers above and not to their own
// description(), which would start again at level 0 and lose the indentation.
void describe(std::string& out, const Object* o, int level) {
    if (!o) {
        out += "(null)";
    } else if (auto* s = dynamic_cast<const String*>(o)) {
        appendQuoted(out, s->str());
    } else if (auto* a = dynamic_cast<const Array*>(o)) {
        describeArray(out, a, level);
    } else if (auto* d = dynamic_cast<const Dictionary*>(o)) {
        describeDictionary(out, d, level);
    } else if (auto* st = dynamic_cast<const Set*>(o)) {
        describeSet(out, st, level);
    } else {
        out += o->description();
    }
}

}  // namespace

// ----- Array --------------------------------------------------------------------

Array::Array(std::initializer_list<Object*> objects) : Object(ValueKind::Array) {
    // Goes through addObject, so a null in the list is logged and left out, and the array can end
    // up shorter than the list.
    objects_.reserve(objects.size());
    for (Object* o : objects) addObject(o);
}

Array::~Array() {
    ValueFreeBatch batch;  // a large tree goes from here
    // Emptied here through a temporary, because members are destroyed after the destructor's body,
    // when the batch has already ended.
    ValueVector<Ref<Object>>().swap(objects_);
}

Array* Array::create() { return autoreleased<Array>(); }

Array* Array::arrayWithObjects(std::initializer_list<Object*> objects) { return autoreleased<Array>(objects); }

// Shallow: the new array shares its objects with other. A null other gives an empty array.
Array* Array::arrayWithArray(const Array* other) {
    auto* a = autoreleased<Array>();
    a->addObjectsFromArray(other);
    return a;
}

// An index past the end is logged and gives null. The pointer is borrowed, so a caller that needs
// the object after it leaves the array must retain it.
Object* Array::objectAtIndex(size_t index) const {
    if (index >= objects_.size()) {
        logf("Array: objectAtIndex %zu beyond count %zu", index, objects_.size());
        return nullptr;
    }
    return objects_[index].get();
}

// Returns the first match. Identity is tested first, which spares the comparison when it is the
// very same object.
size_t Array::indexOfObject(const Object* object) const {
    if (!object) return NotFound;
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (objects_[i].get() == object || objects_[i]->isEqual(object)) return i;
    }
    return NotFound;
}

// A null finds nothing, since the adding methods refuse to store one.
size_t Array::indexOfObjectIdenticalTo(const Object* object) const {
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (objects_[i].get() == object) return i;
    }
    return NotFound;
}

void Array::addObject(Object* object) {
    if (!object) {
        logLine("Array: attempt to add a nullptr object");
        return;
    }
    objects_.emplace_back(object);
}

void Array::addObjectsFromArray(const Array* other) {
    if (!other) return;
    ValueVector<Ref<Object>> add = other->objects_;  // the other array may be this one
    // Adding [a, b] to itself gives [a, b, a, b]. A vector may not insert a range of its own, as
    // growing can move the elements being read.
    objects_.insert(objects_.end(), add.begin(), add.end());
}

void Array::insertObject(Object* object, size_t index) {
    if (!object) {
        logLine("Array: attempt to insert a nullptr object");
        return;
    }
    // An index equal to the count is allowed and appends.
    if (index > objects_.size()) {
        logf("Array: insertObject at %zu beyond count %zu", index, objects_.size());
        return;
    }
    objects_.emplace(objects_.begin() + static_cast<std::ptrdiff_t>(index), object);
}

void Array::replaceObjectAtIndex(size_t index, Object* object) {
    if (!object) {
        logLine("Array: attempt to store a nullptr object");
        return;
    }
    if (index >= objects_.size()) {
        logf("Array: replaceObjectAtIndex %zu beyond count %zu", index, objects_.size());
        return;
    }
    // Held until return, so that storing the same object again does not free it and the old
    // object's destructor runs after the slot is filled.
    Ref<Object> old = std::move(objects_[index]);
    objects_[index] = object;
}

void Array::removeObjectAtIndex(size_t index) {
    if (index >= objects_.size()) {
        logf("Array: removeObjectAtIndex %zu beyond count %zu", index, objects_.size());
        return;
    }
    Ref<Object> old = std::move(objects_[index]);  // released after the array is consistent
    objects_.erase(objects_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Removes every element identical or equal to object and keeps the rest in order: [a, b, a]
// without a leaves [b].
void Array::removeObject(const Object* object) {
    if (!object) return;
    // The array may hold the last reference to object, which the later comparisons still need.
    Ref<Object> keep(const_cast<Object*>(object));
    // Keeps the removed objects alive until objects_ has its new content, so no destructor runs in
    // the middle of the loop.
    std::vector<Ref<Object>> removed;
    ValueVector<Ref<Object>> kept;
    kept.reserve(objects_.size());
    for (auto& o : objects_) {
        if (o.get() == object || o->isEqual(object)) {
            removed.push_back(std::move(o));
        } else {
            kept.push_back(std::move(o));
        }
    }
    objects_.swap(kept);
}

void Array::removeLastObject() {
    if (objects_.empty()) {
        logLine("Array: removeLastObject on an empty array");
        return;
    }
    Ref<Object> old = std::move(objects_.back());
    objects_.pop_back();
}

void Array::removeAllObjects() {
    // The objects go together with old on return, so a destructor that looks at this array finds
    // it empty.
    ValueVector<Ref<Object>> old;
    old.swap(objects_);
}

void Array::exchangeObjectAtIndex(size_t a, size_t b) {
    if (a >= objects_.size() || b >= objects_.size()) {
        logf("Array: exchangeObjectAtIndex %zu, %zu beyond count %zu", a, b, objects_.size());
        return;
    }
    std::swap(objects_[a], objects_[b]);
}

// Equal means the same count and equal elements in the same order. A null or another type fails
// the cast and is unequal.
bool Array::isEqual(const Object* other) const {
    if (other == this) return true;
    auto* a = dynamic_cast<const Array*>(other);
    if (!a || a->count() != count()) return false;
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (!objects_[i]->isEqual(a->objects_[i].get())) return false;
    }
    return true;
}

std::string Array::description() const {
    std::string out;
    describeArray(out, this, 0);
    return out;
}

// Shallow copy whose reference belongs to the caller, unlike the autoreleased result of
// arrayWithArray.
Object* Array::copy() const {
    auto* a = new Array();
    a->objects_ = objects_;
    return a;
}

// ----- OrderedTable -----------------------------------------------------------

namespace detail {

// Returns the slot whose key has this hash and passes same, or NotFound. The stored hash is
// compared first, so same runs just for likely matches. Emptied slots have a null key and are
// passed over.
template <class Same>
size_t OrderedTable::lookup(size_t hash, Same same) const {
    if (index_.empty()) {
        for (size_t i = 0; i < slots_.size(); ++i) {
            const Slot& s = slots_[i];
            if (s.hash == hash && s.key && same(s.key.get())) return i;
        }
        return NotFound;
    }
    size_t mask = index_.size() - 1;
    // Linear probing that wraps around: with 64 entries the mask is 63, and position 63 is
    // followed by 0. It ends at a free entry, which exists because indexLast keeps the index at
    // most half full.
    for (size_t p = home(hash);; p = (p + 1) & mask) {
        // Entries hold the slot number plus one, which leaves 0 to mean free.
        uint32_t e = index_[p];
        if (e == 0) return NotFound;
        const Slot& s = slots_[e - 1];
        if (s.hash == hash && s.key && same(s.key.get())) return e - 1;
    }
}

size_t OrderedTable::find(const Object* key) const {
    if (!key) return NotFound;
    return lookup(key->hash(), [key](const Object* k) { return k == key || k->isEqual(key); });
}

// Finds a String key without building one. This needs hashText to give the same value as hash() of
// a String with that text; if they differed, stored keys would be missed.
size_t OrderedTable::find(std::string_view stringKey) const {
    return lookup(hashText(stringKey), [stringKey](const Object* k) {
        auto* s = dynamic_cast<const String*>(k);
        return s && s->str() == stringKey;
    });
}

// Takes its own references to key and value, where adopt takes over the caller's. If an equal key
// is present, that key object and its place in the order stay and just the value changes.
void OrderedTable::put(Object* key, Object* value) {
    size_t h = key->hash();
    size_t i = lookup(h, [key](const Object* k) { return k == key || k->isEqual(key); });
    if (i != NotFound) {
        Ref<Object> old = std::move(slots_[i].value);
        slots_[i].value = value;
        return;
    }
    // The hash is kept in the slot, so rebuilding the index does not call hash() again. A key's
    // hash must therefore not change while it is in the table.
    slots_.push_back(Slot{Ref<Object>(key), Ref<Object>(value), h});
    ++live_;
    indexLast();
}

// Consumes the caller's references to both objects on either path. For a key already present, the
// stored key stays and keyRef gives up the new one.
void OrderedTable::adopt(Object* key, Object* value) {
    Ref<Object> keyRef = Ref<Object>::adopt(key);
    Ref<Object> valueRef = Ref<Object>::adopt(value);
    size_t h = key->hash();
    size_t i = lookup(h, [key](const Object* k) { return k == key || k->isEqual(key); });
    if (i != NotFound) {
        std::swap(slots_[i].value, valueRef);  // the old value goes with valueRef
        return;
    }
    slots_.push_back(Slot{std::move(keyRef), std::move(valueRef), h});
    ++live_;
    indexLast();
}

// Consumes the references of pairs laid out as key, value, key, value. A later duplicate replaces
// the earlier value, as in adopt.
void OrderedTable::adoptPairs(Object* const* keysAndValues, size_t pairs) {
    if (!slots_.empty() || pairs > kLinearSlots) {
        for (size_t i = 0; i < pairs; ++i) adopt(keysAndValues[2 * i], keysAndValues[2 * i + 1]);
        return;
    }
    // A small table needs no index; a key whose hash shares no low bits with
    // the keys before it is new without a search.
    slots_.reserve(pairs);
    uint64_t seen = 0;
    for (size_t i = 0; i < pairs; ++i) {
        Object* key = keysAndValues[2 * i];
        Object* value = keysAndValues[2 * i + 1];
        size_t h = key->hash();
        uint64_t bit = uint64_t{1} << (h & 63);
        // Hashes 5 and 69 share bit 5, so the second one is looked up; the full hashes differ and
        // it is added. A hash of 6 would skip the lookup.
        if (seen & bit) {
            size_t at = lookup(h, [key](const Object* k) { return k == key || k->isEqual(key); });
            if (at != NotFound) {
                Ref<Object> old = std::move(slots_[at].value);
                slots_[at].value = Ref<Object>::adopt(value);
                // The first key stays in the slot, so the duplicate's reference has to be given up
                // by hand.
                key->release();
                continue;
            }
        }
        seen |= bit;
        slots_.push_back(Slot{Ref<Object>::adopt(key), Ref<Object>::adopt(value), h});
    }
    live_ = slots_.size();
}

// Enters the slot just appended. There is no index until the table outgrows kLinearSlots. An index
// of 64 entries is rebuilt larger at slot 33, since 66 > 64, which keeps probe runs short.
void OrderedTable::indexLast() {
    size_t n = slots_.size();
    if (index_.empty()) {
        if (n > kLinearSlots) rebuildIndex();
        return;
    }
    if (n * 2 > index_.size()) {
        rebuildIndex();
        return;
    }
    size_t mask = index_.size() - 1;
    size_t p = home(slots_[n - 1].hash);
    while (index_[p] != 0) p = (p + 1) & mask;
    index_[p] = static_cast<uint32_t>(n);
}

void OrderedTable::rebuildIndex() {
    // Emptied slots count towards the size here, although the loop below gives them no entry.
    size_t n = slots_.size();
    if (n <= kLinearSlots) {
        ValueVector<uint32_t>().swap(index_);
        return;
    }
    size_t size = 64;
    unsigned bits = 6;
    while (size < n * 2) {
        size *= 2;
        ++bits;
    }
    index_.assign(size, 0);
    // Has to match the size, since a 64-bit value shifted right by it leaves exactly that many
    // bits. For n = 100 the size is 256, bits is 8 and the shift 56.
    indexShift_ = 64 - bits;
    size_t mask = size - 1;
    for (size_t i = 0; i < n; ++i) {
        if (!slots_[i].key) continue;
        size_t p = home(slots_[i].hash);
        while (index_[p] != 0) p = (p + 1) & mask;
        index_[p] = static_cast<uint32_t>(i + 1);
    }
}

// A slot out of range or already emptied is ignored, so callers pass the result of find straight
// in.
void OrderedTable::removeAt(size_t slot) {
    if (slot >= slots_.size() || !slots_[slot].key) return;
    // The index entry stays: it leads past the emptied slot until the next rebuild.
    // Released once the table is consistent again.
    Ref<Object> oldKey = std::move(slots_[slot].key);
    Ref<Object> oldValue = std::move(slots_[slot].value);
    --live_;
    // Compacts once fewer than half the slots are live: of 20 slots, 10 live ones stay put and 9
    // trigger it. Tables of up to 16 slots keep their gaps.
    if (slots_.size() > 16 && live_ * 2 < slots_.size()) compact();
}

// Keeps the order but renumbers the slots, so the index must be rebuilt and slot numbers found
// earlier no longer hold.
void OrderedTable::compact() {
    ValueVector<Slot> live;
    live.reserve(live_);
    for (auto& s : slots_) {
        if (s.key) live.push_back(std::move(s));
    }
    slots_.swap(live);
    rebuildIndex();
}

void OrderedTable::clear() {
    // Released on return, when the table is already empty.
    ValueVector<Slot> old;
    old.swap(slots_);
    ValueVector<uint32_t>().swap(index_);
    live_ = 0;
}

}  // namespace detail

// ----- Dictionary ---------------------------------------------------------------

Dictionary::~Dictionary() {
    // The table is cleared by hand so that its objects go while the batch is open; the member
    // itself is destroyed after this body.
    ValueFreeBatch batch;
    table_.clear();
}

Dictionary* Dictionary::create() { return autoreleased<Dictionary>(); }

Dictionary* Dictionary::dictionaryWithDictionary(const Dictionary* other) {
    auto* d = autoreleased<Dictionary>();
    d->addEntriesFromDictionary(other);
    return d;
}

Object* Dictionary::objectForKey(const Object* key) const { return table_.valueAt(table_.find(key)); }

Object* Dictionary::objectForKey(std::string_view key) const { return table_.valueAt(table_.find(key)); }

// Stores a copy of the key, so later changes to the caller's object cannot upset lookups. keyRef
// owns that copy while put takes its own reference; if an equal key is present, the copy goes on
// return.
void Dictionary::setObject(Object* value, const Object* key) {
    if (!value || !key) {
        logf("Dictionary: attempt to set a nullptr %s", value ? "key" : "value");
        return;
    }
    Object* k = key->copy();
    if (!k) k = const_cast<Object*>(key)->retain();  // not copyable: kept as is
    Ref<Object> keyRef = Ref<Object>::adopt(k);
    table_.put(k, value);
}

void Dictionary::setObject(Object* value, std::string_view key) {
    if (!value) {
        // The length is passed along because a string_view need not end in a null character.
        logf("Dictionary: attempt to set a nullptr value for key \"%.*s\"", static_cast<int>(key.size()), key.data());
        return;
    }
    size_t i = table_.find(key);
    if (i != NotFound) {
        // Going through the stored key saves creating a String for an entry that exists.
        table_.put(table_.slots()[i].key.get(), value);
        return;
    }
    Ref<String> k = make<String>(key);
    table_.put(k.get(), value);
}

void Dictionary::removeObjectForKey(const Object* key) { table_.removeAt(table_.find(key)); }

void Dictionary::removeObjectForKey(std::string_view key) { table_.removeAt(table_.find(key)); }

// Values from other win over those already here. Keys are shared, not copied as in setObject.
void Dictionary::addEntriesFromDictionary(const Dictionary* other) {
    if (!other || other == this) return;
    for (auto e : *other) table_.put(e.key, e.value);
}

Array* Dictionary::allKeys() const {
    auto* a = Array::create();
    for (auto e : *this) a->addObject(e.key);
    return a;
}

Array* Dictionary::allValues() const {
    auto* a = Array::create();
    for (auto e : *this) a->addObject(e.value);
    return a;
}

// The typed getters convert nothing: a value of another type gives null, so a Number under the key
// is not readable as a String.
String* Dictionary::stringForKey(std::string_view key) const { return dynamic_cast<String*>(objectForKey(key)); }
Number* Dictionary::numberForKey(std::string_view key) const { return dynamic_cast<Number*>(objectForKey(key)); }
Array* Dictionary::arrayForKey(std::string_view key) const { return dynamic_cast<Array*>(objectForKey(key)); }
Dictionary* Dictionary::dictionaryForKey(std::string_view key) const {
    return dynamic_cast<Dictionary*>(objectForKey(key));
}
Data* Dictionary::dataForKey(std::string_view key) const { return dynamic_cast<Data*>(objectForKey(key)); }

// Order does not matter. As keys are unique and the counts agree, finding each entry of this one
// in the other is enough.
bool Dictionary::isEqual(const Object* other) const {
    if (other == this) return true;
    auto* d = dynamic_cast<const Dictionary*>(other);
    if (!d || d->count() != count()) return false;
    for (auto e : *this) {
        Object* v = d->objectForKey(e.key);
        if (!v || !e.value->isEqual(v)) return false;
    }
    return true;
}

std::string Dictionary::description() const {
    std::string out;
    describeDictionary(out, this, 0);
    return out;
}

// Shallow copy owned by the caller; keys and values are shared with the original.
Object* Dictionary::copy() const {
    auto* d = new Dictionary();
    d->table_.reserve(count());
    for (auto e : *this) d->table_.put(e.key, e.value);
    return d;
}

// ----- Set ------------------------------------------------------------------------

Set* Set::create() { return autoreleased<Set>(); }

// Of several equal objects in the array, the first is kept. A null array gives an empty set.
Set* Set::setWithArray(const Array* array) {
    auto* s = autoreleased<Set>();
    if (array) {
        for (Object* o : *array) s->addObject(o);
    }
    return s;
}

// Returns the stored object, which may be a different one that is equal to the argument.
Object* Set::member(const Object* object) const {
    size_t i = table_.find(object);
    return i == NotFound ? nullptr : table_.slots()[i].key.get();
}

void Set::addObject(Object* object) {
    if (!object) {
        logLine("Set: attempt to add a nullptr object");
        return;
    }
    // An equal member already present stays and the new object is not stored.
    if (table_.find(object) == NotFound) table_.put(object, nullptr);
}

void Set::removeObject(const Object* object) { table_.removeAt(table_.find(object)); }

Array* Set::allObjects() const {
    auto* a = Array::create();
    for (Object* o : *this) a->addObject(o);
    return a;
}

// Members are distinct, so with equal counts a check in one direction is enough.
bool Set::isEqual(const Object* other) const {
    if (other == this) return true;
    auto* s = dynamic_cast<const Set*>(other);
    if (!s || s->count() != count()) return false;
    for (Object* o : *this) {
        if (!s->containsObject(o)) return false;
    }
    return true;
}

std::string Set::description() const {
    std::string out;
    describeSet(out, this, 0);
    return out;
}

Object* Set::copy() const {
    auto* s = new Set();
    for (Object* o : *this) s->table_.put(o, nullptr);
    return s;
}

}  // namespace pf
