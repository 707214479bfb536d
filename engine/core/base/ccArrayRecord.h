// The plain record behind CCArray: a growable block of retained object pointers.
//
// Hot paths (node children, batch-node descendants, the scheduler's timers, the
// action manager's lists) read `count` and `objects` directly. Every slot holds
// one retain on its object; emptying a slot releases it.
//
// Index arguments are checked: an index out of range is refused with a log line
// and the call reports false (or does nothing), never touching memory outside
// the block. Null objects are refused the same way.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "platform/foundation/Object.h"
#include "platform/foundation/Selector.h"

struct ccArray {
    uint32_t count;     // objects held
    uint32_t capacity;  // slots allocated, never 0
    pf::Object** objects;
};

// The "not found" index: the largest signed 32-bit integer.
constexpr uint32_t CCNotFound = 0x7fffffffu;

// A new empty record (capacity 0 is taken as 1); nullptr when out of memory.
ccArray* ccArrayNew(uint32_t capacity);
// Releases the objects from the last to the first, then frees the block and the record.
void ccArrayFree(ccArray* arr);

// Doubles the capacity. False (array unchanged) when out of memory.
bool ccArrayDoubleCapacity(ccArray* arr);
// Doubles the capacity until `extra` more objects fit.
bool ccArrayEnsureExtraCapacity(ccArray* arr, uint32_t extra);
// Shrinks the capacity to the count (1 when empty).
void ccArrayShrink(ccArray* arr);

// First index holding this very object (identity), else CCNotFound.
uint32_t ccArrayGetIndexOfObject(const ccArray* arr, const pf::Object* object);
bool ccArrayContainsObject(const ccArray* arr, const pf::Object* object);

// Retains and appends, growing the block when full.
bool ccArrayAppendObject(ccArray* arr, pf::Object* object);
// Appends every object of `plus` (which may be `arr` itself) in order, growing once.
bool ccArrayAppendArray(ccArray* arr, const ccArray* plus);
// Moves the objects from `index` one slot up and stores the object there; index == count appends.
bool ccArrayInsertObjectAtIndex(ccArray* arr, pf::Object* object, uint32_t index);
bool ccArraySwapObjectsAtIndexes(ccArray* arr, uint32_t index1, uint32_t index2);

// Releases every object, from the last to the first; the capacity is kept.
void ccArrayRemoveAllObjects(ccArray* arr);
// Removes the slot keeping the order of the rest, then releases its object.
bool ccArrayRemoveObjectAtIndex(ccArray* arr, uint32_t index);
// Moves the last object into the slot (order not kept), then releases the removed object.
bool ccArrayFastRemoveObjectAtIndex(ccArray* arr, uint32_t index);
// First occurrence only; nothing when absent.
void ccArrayFastRemoveObject(ccArray* arr, const pf::Object* object);
void ccArrayRemoveObject(ccArray* arr, const pf::Object* object);
// One removeObject for each object of `minus`, in its order.
void ccArrayRemoveArray(ccArray* arr, const ccArray* minus);

// Calls the selector on every object, first to last.
void ccArrayMakeObjectsPerformSelector(const ccArray* arr, pf::SEL_CallFunc selector);
void ccArrayMakeObjectsPerformSelectorWithObject(const ccArray* arr, pf::SEL_CallFuncO selector, pf::Object* object);

// Appends to a record whose block may still be `slots`, storage its owner keeps
// inside itself: when full, the block moves to the heap at twice the capacity.
bool ccArrayAppendObjectFromSlots(ccArray* arr, pf::Object* object, pf::Object* const* slots);

// A record that starts in N slots of its own and moves its block to the heap
// when it outgrows them, for records kept inside the structure that owns them
// (no separate allocations). It stays where it was made: not copied or moved.
// Grow it only through append (the record functions that grow would realloc
// the slots).
template <uint32_t N>
struct ccArrayWithSlots {
    ccArray array{0, N, slots};
    pf::Object* slots[N] = {};

    ccArrayWithSlots() = default;
    ccArrayWithSlots(const ccArrayWithSlots&) = delete;
    ccArrayWithSlots& operator=(const ccArrayWithSlots&) = delete;
    ~ccArrayWithSlots() {
        ccArrayRemoveAllObjects(&array);
        if (array.objects != slots) std::free(array.objects);
    }
    bool append(pf::Object* object) { return ccArrayAppendObjectFromSlots(&array, object, slots); }
};
