/*
 * Grows, edits and walks a block of object pointers in which each slot below count owns one
 * retain. Additions make room first and retain only once the block is large enough, so a refused
 * or failed addition leaves the contents as they were. Removals take the pointer out of the array
 * before the release, because the release can run a destructor that reaches back into the same
 * array. Removal by object is a search by identity followed by removal by index. A record that
 * starts in its owner's slots grows through ccArrayAppendObjectFromSlots, since the ordinary
 * growth path hands the block to realloc.
 */
#include "engine/core/base/ccArrayRecord.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/base/ccMacros.h"

namespace {

bool checkIndex(const ccArray* arr, uint32_t index, const char* op) {
    if (index < arr->count) return true;
    ccLog("ccArray: %s: index %u out of range (count %u)", op, index, arr->count);
    return false;
}

bool reallocate(ccArray* arr, uint32_t capacity) {
    // The result goes into a local first: when realloc fails, the old block is still valid and the
    // record still owns it.
    void* block = std::realloc(arr->objects, sizeof(pf::Object*) * static_cast<size_t>(capacity));
    if (!block) {
        ccLog("ccArray: out of memory growing to %u objects", capacity);
        return false;
    }
    arr->objects = static_cast<pf::Object**>(block);
    arr->capacity = capacity;
    return true;
}

}  // namespace

ccArray* ccArrayNew(uint32_t capacity) {
    // Growth works by doubling, and 0 doubled stays 0, which would leave
    // ccArrayEnsureExtraCapacity looping forever.
    if (capacity == 0) capacity = 1;
    auto* arr = static_cast<ccArray*>(std::malloc(sizeof(ccArray)));
    if (!arr) return nullptr;
    arr->count = 0;
    arr->capacity = capacity;
    arr->objects = static_cast<pf::Object**>(std::malloc(sizeof(pf::Object*) * static_cast<size_t>(capacity)));
    if (!arr->objects) {
        std::free(arr);
        return nullptr;
    }
    return arr;
}

void ccArrayFree(ccArray* arr) {
    if (!arr) return;
    ccArrayRemoveAllObjects(arr);
    std::free(arr->objects);
    std::free(arr);
}

bool ccArrayDoubleCapacity(ccArray* arr) {
    // A capacity of 2147483648 doubled would wrap to 0 in 32 bits.
    if (arr->capacity > UINT32_MAX / 2) {
        ccLog("ccArray: capacity %u can't grow", arr->capacity);
        return false;
    }
    return reallocate(arr, arr->capacity * 2);
}

bool ccArrayEnsureExtraCapacity(ccArray* arr, uint32_t extra) {
    // Added in 64 bits, because a count of 4294967295 plus 1 would otherwise wrap to 0 and seem to
    // fit.
    uint64_t needed = static_cast<uint64_t>(arr->count) + extra;
    if (needed <= arr->capacity) return true;
    if (needed > UINT32_MAX) {
        ccLog("ccArray: can't hold %llu objects", static_cast<unsigned long long>(needed));
        return false;
    }
    // With capacity 4, count 4 and extra 5, needed is 9 and the capacity goes 4, 8, 16. Doubling
    // may pass UINT32_MAX in this wider variable; cutting it back still leaves room, as needed is
    // known to be within that limit.
    uint64_t capacity = arr->capacity;
    while (capacity < needed) capacity *= 2;
    if (capacity > UINT32_MAX) capacity = UINT32_MAX;
    return reallocate(arr, static_cast<uint32_t>(capacity));
}

void ccArrayShrink(ccArray* arr) {
    // An empty array keeps one slot, so that realloc is never asked for 0 bytes and later doubling
    // has something to start from.
    uint32_t capacity = arr->count ? arr->count : 1;
    if (capacity == arr->capacity) return;
    reallocate(arr, capacity);  // on failure the larger block is kept
}

uint32_t ccArrayGetIndexOfObject(const ccArray* arr, const pf::Object* object) {
    for (uint32_t i = 0; i < arr->count; ++i) {
        if (arr->objects[i] == object) return i;
    }
    return CCNotFound;
}

bool ccArrayContainsObject(const ccArray* arr, const pf::Object* object) {
    return ccArrayGetIndexOfObject(arr, object) != CCNotFound;
}

bool ccArrayAppendObject(ccArray* arr, pf::Object* object) {
    if (!object) {
        ccLog("ccArray: refusing to add a null object");
        return false;
    }
    if (!ccArrayEnsureExtraCapacity(arr, 1)) return false;
    object->retain();
    arr->objects[arr->count++] = object;
    return true;
}

bool ccArrayAppendArray(ccArray* arr, const ccArray* plus) {
    uint32_t n = plus->count;  // read once: `plus` may be `arr` itself
    if (!ccArrayEnsureExtraCapacity(arr, n)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        // Read through plus each time: when plus is arr, the growth above may have moved the
        // block.
        pf::Object* o = plus->objects[i];
        o->retain();
        arr->objects[arr->count++] = o;
    }
    return true;
}

bool ccArrayInsertObjectAtIndex(ccArray* arr, pf::Object* object, uint32_t index) {
    if (index > arr->count) {
        ccLog("ccArray: insert: index %u out of range (count %u)", index, arr->count);
        return false;
    }
    if (!object) {
        ccLog("ccArray: refusing to insert a null object");
        return false;
    }
    if (!ccArrayEnsureExtraCapacity(arr, 1)) return false;
    // Inserting at index 1 of 3 moves two pointers, from slots 1-2 to 2-3. The ranges overlap,
    // hence memmove. Moved pointers take their retains with them, so only the new object is
    // retained.
    uint32_t tail = arr->count - index;
    if (tail > 0) std::memmove(&arr->objects[index + 1], &arr->objects[index], sizeof(pf::Object*) * tail);
    object->retain();
    arr->objects[index] = object;
    arr->count++;
    return true;
}

bool ccArraySwapObjectsAtIndexes(ccArray* arr, uint32_t index1, uint32_t index2) {
    if (!checkIndex(arr, index1, "swap") || !checkIndex(arr, index2, "swap")) return false;
    pf::Object* o = arr->objects[index1];
    arr->objects[index1] = arr->objects[index2];
    arr->objects[index2] = o;
    return true;
}

void ccArrayRemoveAllObjects(ccArray* arr) {
    // One slot at a time, so a destructor that looks at the array sees it consistent.
    while (arr->count > 0) {
        pf::Object* o = arr->objects[--arr->count];
        o->release();
    }
}

bool ccArrayRemoveObjectAtIndex(ccArray* arr, uint32_t index) {
    if (!checkIndex(arr, index, "remove")) return false;
    pf::Object* o = arr->objects[index];
    // Removing index 1 of 4 leaves a tail of 2, and slots 2-3 move down to 1-2.
    uint32_t tail = arr->count - index - 1;
    if (tail > 0) std::memmove(&arr->objects[index], &arr->objects[index + 1], sizeof(pf::Object*) * tail);
    arr->count--;
    o->release();
    return true;
}

bool ccArrayFastRemoveObjectAtIndex(ccArray* arr, uint32_t index) {
    if (!checkIndex(arr, index, "fast remove")) return false;
    pf::Object* o = arr->objects[index];
    // With 5 objects and index 1, the pointer in slot 4 moves to slot 1. When index is the last
    // slot it is copied onto itself. A caller walking upwards has to look at the same index again,
    // as it now holds another object.
    uint32_t last = --arr->count;
    arr->objects[index] = arr->objects[last];
    o->release();
    return true;
}

void ccArrayFastRemoveObject(ccArray* arr, const pf::Object* object) {
    uint32_t index = ccArrayGetIndexOfObject(arr, object);
    if (index != CCNotFound) ccArrayFastRemoveObjectAtIndex(arr, index);
}

void ccArrayRemoveObject(ccArray* arr, const pf::Object* object) {
    uint32_t index = ccArrayGetIndexOfObject(arr, object);
    if (index != CCNotFound) ccArrayRemoveObjectAtIndex(arr, index);
}

void ccArrayRemoveArray(ccArray* arr, const ccArray* minus) {
    if (arr == minus) {  // walking an array while removing from it would skip every other object
        ccArrayRemoveAllObjects(arr);
        return;
    }
    // Duplicates go one at a time: {A, B, A} minus {A} leaves {B, A}.
    for (uint32_t i = 0; i < minus->count; ++i) ccArrayRemoveObject(arr, minus->objects[i]);
}

void ccArrayMakeObjectsPerformSelector(const ccArray* arr, pf::SEL_CallFunc selector) {
    if (!selector) return;
    // The count is re-read each time and each object is kept alive for its own call,
    // so a callback that changes the array can't make this read freed memory.
    for (uint32_t i = 0; i < arr->count; ++i) {
        pf::Ref<pf::Object> o(arr->objects[i]);
        (o.get()->*selector.fn)();
    }
}

void ccArrayMakeObjectsPerformSelectorWithObject(const ccArray* arr, pf::SEL_CallFuncO selector, pf::Object* object) {
    if (!selector) return;
    // Objects in the array are protected as in ccArrayMakeObjectsPerformSelector. The argument is
    // passed on without a retain, so the caller has to keep it alive for the whole walk.
    for (uint32_t i = 0; i < arr->count; ++i) {
        pf::Ref<pf::Object> o(arr->objects[i]);
        (o.get()->*selector.fn)(object);
    }
}

bool ccArrayAppendObjectFromSlots(ccArray* arr, pf::Object* object, pf::Object* const* slots) {
    // The slots lie inside their owner and did not come from malloc, so realloc must not see them.
    // When 4 slots are full, the fifth append copies the pointers, with their retains, into a
    // block of 8.
    if (arr->objects == slots && arr->count == arr->capacity) {
        const size_t capacity = size_t{arr->capacity} * 2;
        auto* block = static_cast<pf::Object**>(std::malloc(sizeof(pf::Object*) * capacity));
        if (!block) {
            ccLog("ccArray: out of memory growing to %zu objects", capacity);
            return false;
        }
        std::memcpy(block, arr->objects, sizeof(pf::Object*) * arr->count);
        arr->objects = block;
        arr->capacity = static_cast<uint32_t>(capacity);
    }
    // Here either the slots have room or the block is on the heap, so this call never reallocates
    // the slots.
    return ccArrayAppendObject(arr, object);
}
