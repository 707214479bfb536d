/*
 * Wraps a ccArray record in a reference-counted object, leaving storage and most edits to the
 * ccArray functions. The constructors all allocate the record through initWithCapacity, so the
 * other methods use data without a null check. What is added here is mainly null handling for
 * source arrays, bounds checks with a log line, and conversion to and from the platform array.
 */
#include "engine/core/base/CCArray.h"

#include <cstdlib>
#include <new>

#include "engine/core/base/ccMacros.h"
#include "platform/foundation/Value.h"

// A failed allocation throws, so no array exists with a null record.
void CCArray::initWithCapacity(uint32_t capacity) {
    data = ccArrayNew(capacity);
    if (!data) throw std::bad_alloc();
}

CCArray::CCArray() { initWithCapacity(2); }

CCArray::CCArray(uint32_t capacity) { initWithCapacity(capacity); }

CCArray::CCArray(const CCArray* other) {
    initWithCapacity(other ? other->count() : 0);
    if (other) ccArrayAppendArray(data, other->data);
}

CCArray::~CCArray() { ccArrayFree(data); }

CCArray* CCArray::array() { return pf::autoreleaseNew(new CCArray()); }

CCArray* CCArray::arrayWithCapacity(uint32_t capacity) { return pf::autoreleaseNew(new CCArray(capacity)); }

CCArray* CCArray::arrayWithArray(const CCArray* other) { return pf::autoreleaseNew(new CCArray(other)); }

// A null source gives an empty array, since both the capacity and the append allow for it.
CCArray* CCArray::arrayWithNSArray(const pf::Array* array) {
    auto* arr = new CCArray(array ? static_cast<uint32_t>(array->count()) : 0u);
    arr->addObjectsFromNSArray(array);
    return pf::autoreleaseNew(arr);
}

// The index is unsigned, so a -1 passed by a caller arrives as 4294967295 and is refused like any
// other index past the end.
pf::Object* CCArray::objectAtIndex(uint32_t index) const {
    if (index < data->count) return data->objects[index];
    ccLog("CCArray: objectAtIndex: index %u out of range (count %u)", index, data->count);
    return nullptr;
}

uint32_t CCArray::indexOfObject(const pf::Object* object) const { return ccArrayGetIndexOfObject(data, object); }

bool CCArray::containsObject(const pf::Object* object) const { return ccArrayContainsObject(data, object); }

pf::Object* CCArray::lastObject() const { return data->count ? data->objects[data->count - 1] : nullptr; }

// random() yields 0 to 2^31 - 1, so r is at least 0 and below 1. With four objects, a draw of
// 1610612736 gives r = 0.75 and index 3. The check after it keeps the index below count even if r
// were to reach 1.
pf::Object* CCArray::randomObject() const {
    if (data->count == 0) return nullptr;
    double r = static_cast<double>(::random()) / 2147483648.0;
    auto index = static_cast<uint32_t>(data->count * r);
    if (index >= data->count) index = data->count - 1;
    return data->objects[index];
}

void CCArray::addObject(pf::Object* object) { ccArrayAppendObject(data, object); }

void CCArray::addObjectsFromArray(const CCArray* other) {
    if (other) ccArrayAppendArray(data, other->data);
}

// Room for the whole batch is reserved up front; if that fails, nothing is added, rather than only
// some of the objects.
void CCArray::addObjectsFromNSArray(const pf::Array* array) {
    if (!array) return;
    if (!ccArrayEnsureExtraCapacity(data, static_cast<uint32_t>(array->count()))) return;
    for (pf::Object* o : *array) ccArrayAppendObject(data, o);
}

pf::Array* CCArray::getNSArray() const {
    pf::Array* array = pf::Array::create();
    for (pf::Object* o : *this) array->addObject(o);
    return array;
}

void CCArray::insertObject(pf::Object* object, uint32_t index) { ccArrayInsertObjectAtIndex(data, object, index); }

void CCArray::removeObject(const pf::Object* object) { ccArrayRemoveObject(data, object); }

void CCArray::removeObjectAtIndex(uint32_t index) { ccArrayRemoveObjectAtIndex(data, index); }

void CCArray::fastRemoveObject(const pf::Object* object) { ccArrayFastRemoveObject(data, object); }

void CCArray::fastRemoveObjectAtIndex(uint32_t index) { ccArrayFastRemoveObjectAtIndex(data, index); }

void CCArray::removeObjectsInArray(const CCArray* other) {
    if (other) ccArrayRemoveArray(data, other->data);
}

// The empty case must be caught before the subtraction, because count - 1 would wrap around to the
// largest uint32_t.
void CCArray::removeLastObject() {
    if (data->count == 0) {
        ccLog("CCArray: removeLastObject: the array is empty");
        return;
    }
    ccArrayRemoveObjectAtIndex(data, data->count - 1);
}

void CCArray::removeAllObjects() { ccArrayRemoveAllObjects(data); }

// Both objects are looked up before anything moves, so if either is absent the order stays as it
// was. For an object held more than once, its first position is the one exchanged.
void CCArray::exchangeObject(const pf::Object* object1, const pf::Object* object2) {
    uint32_t index1 = ccArrayGetIndexOfObject(data, object1);
    if (index1 == CCNotFound) return;
    uint32_t index2 = ccArrayGetIndexOfObject(data, object2);
    if (index2 == CCNotFound) return;
    ccArraySwapObjectsAtIndexes(data, index1, index2);
}

void CCArray::exchangeObjectAtIndex(uint32_t index1, uint32_t index2) {
    ccArraySwapObjectsAtIndexes(data, index1, index2);
}

// Pointers are swapped in place with no retain or release, since the array holds the same objects
// afterwards. Five objects swap 0 with 4 and 1 with 3, and the middle one stays. The early return
// also keeps j from wrapping around when the array is empty.
void CCArray::reverseObjects() {
    if (data->count < 2) return;
    for (uint32_t i = 0, j = data->count - 1; i < j; ++i, --j) {
        pf::Object* o = data->objects[i];
        data->objects[i] = data->objects[j];
        data->objects[j] = o;
    }
}

void CCArray::reduceMemoryFootprint() { ccArrayShrink(data); }

void CCArray::makeObjectsPerformSelector(pf::SEL_CallFunc selector) const {
    ccArrayMakeObjectsPerformSelector(data, selector);
}

void CCArray::makeObjectsPerformSelector(pf::SEL_CallFuncO selector, pf::Object* object) const {
    ccArrayMakeObjectsPerformSelectorWithObject(data, selector, object);
}

// Passing this selects the constructor that takes another array, so the copy has its own record
// but shares the objects; adding to or removing from one leaves the other unchanged.
pf::Object* CCArray::copy() const { return new CCArray(this); }
