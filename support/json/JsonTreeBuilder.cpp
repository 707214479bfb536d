#include "support/json/JsonTreeBuilder.h"
#include "platform/foundation/Words.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

using namespace pf;

namespace {

// Slots: one per 256 bytes of input, a power of two between these bounds. The
// table stays small enough to stay in the cache, and a slot is taken over by
// the latest text that lands on it: what it shares is what was made lately,
// still in the cache too. Sharing an object made megabytes ago costs two
// cache misses, more than making a new one.
constexpr size_t kMinSlots = 64;
constexpr size_t kMaxSlots = 1024;
constexpr size_t kMaxSharedString = 32;  // longer texts are not shared
// Numbers repeat in tables when they are short (counts, flags, prices); long
// ones (coordinates, measurements) rarely do, and a look-up is a cache miss.
constexpr size_t kMaxSharedNumber = 8;
// Documents from this size up build their values in an arena.
constexpr size_t kArenaBytes = 16 << 10;

// Equality of two short texts of length n, a word at a time.
bool sameText(const char* a, const char* b, size_t n) {
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8) {
            if (load64(a + i) != load64(b + i)) return false;
        }
        return load64(a + n - 8) == load64(b + n - 8);
    }
    if (n >= 4) return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4);
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Strings share String's own hash, which the new String then keeps; numbers
// of the same text land elsewhere.
size_t slotHash(std::string_view text, bool number) {
    size_t h = pf::hashText(text);
    return number ? h * 0x9E3779B97F4A7C15ull : h;
}

std::string_view textOf(const Object* o, bool number) {
    return number ? static_cast<const Number*>(o)->decimalText() : static_cast<const String*>(o)->str();
}

}  // namespace

void JsonTreeBuilder::begin(size_t documentBytes) {
    size_t slots = kMinSlots;
    while (slots < kMaxSlots && slots * 256 < documentBytes) slots *= 2;
    if (slots_.size() < slots || slots_.size() > 4 * slots) std::vector<Slot>(slots).swap(slots_);
    mask_ = slots - 1;
    forget();  // entries of the last parse name nothing now
    open_ = true;
    if (documentBytes >= kArenaBytes) arena_.open();
}

void JsonTreeBuilder::end() {
    arena_.close();
    forget();
    open_ = false;
    if (stack_.capacity() > 65536) std::vector<Object*>().swap(stack_);
}

void JsonTreeBuilder::releaseFrom(size_t base) {
    if (base >= stack_.size()) return;
    forget();  // what is released may go
    for (size_t i = base; i < stack_.size(); ++i) stack_[i]->release();
    stack_.resize(base);
}

Array* JsonTreeBuilder::newArray(size_t base) {
    auto* array = new Array();
    array->reserve(stack_.size() - base);
    for (size_t i = base; i < stack_.size(); ++i) array->adoptObject(stack_[i]);
    stack_.resize(base);
    return array;
}

Dictionary* JsonTreeBuilder::newDictionary(size_t base) {
    auto* dict = new Dictionary();
    size_t pairs = (stack_.size() - base) / 2;
    dict->reserve(pairs);
    dict->adoptPairs(stack_.data() + base, pairs);
    stack_.resize(base);
    if (dict->count() != pairs) forget();  // what it dropped may be gone
    return dict;
}

void JsonTreeBuilder::forget() {
    if (++generation_ == 0) {  // wrapped: clear the slots for real
        std::fill(slots_.begin(), slots_.end(), Slot{});
        generation_ = 1;
    }
}

String* JsonTreeBuilder::string(std::string_view text) {
    return open_ && text.size() <= kMaxSharedString ? shared<String>(text, false)
                                                    : new String(text, String::CheckedUtf8{});
}

Number* JsonTreeBuilder::decimal(std::string_view text) {
    return open_ && text.size() <= kMaxSharedNumber ? shared<Number>(text, true) : Number::newDecimalNumber(text);
}

template <class T>
T* JsonTreeBuilder::shared(std::string_view text, bool number) {
    size_t h = slotHash(text, number);
    Slot& slot = slots_[h & mask_];
    if (slot.generation == generation_ && slot.hash == h && slot.number == number) {
        std::string_view seen = textOf(slot.value, number);
        if (seen.size() == text.size() && sameText(seen.data(), text.data(), text.size()))
            return static_cast<T*>(slot.value->retainUnshared());  // made by this build
    }
    T* value;
    if constexpr (std::is_same_v<T, Number>) {
        value = Number::newDecimalNumber(text);
        if (!value) return nullptr;
    } else {
        value = new String(text, String::CheckedUtf8{}, h);
    }
    slot.value = value;
    slot.hash = h;
    slot.generation = generation_;
    slot.number = number;
    return value;
}
