// CCArray: the engine's retaining object array, a thin class over a ccArray record.
//
// Per-frame loops may read `data->count` and `data->objects` directly; range-for
// hands out the object block as it is (mutation during a walk is not detected).
// Indices are checked: an index out of range is refused with a log line.
#pragma once

#include <cstdint>

#include "engine/core/base/ccArrayRecord.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Selector.h"

namespace pf {
class Array;
}

class CCArray : public pf::Object {
public:
    PF_CLASS(CCArray)

    // `init`: capacity 2.
    CCArray();
    // `initWithCapacity:` (0 is taken as 1).
    explicit CCArray(uint32_t capacity);
    // `initWithArray:`: capacity = the other array's count, then its objects (null: empty).
    explicit CCArray(const CCArray* other);
    ~CCArray() override;

    // Autoreleased arrays built the same ways.
    static CCArray* array();
    static CCArray* arrayWithCapacity(uint32_t capacity);
    static CCArray* arrayWithArray(const CCArray* other);
    // `initWithNSArray:`: capacity = the platform array's count, then its objects.
    static CCArray* arrayWithNSArray(const pf::Array* array);

    uint32_t count() const { return data->count; }
    uint32_t capacity() const { return data->capacity; }

    // The object at the index; nullptr (and a log line) when the index is not below count.
    pf::Object* objectAtIndex(uint32_t index) const;
    // First index holding this very object, else CCNotFound.
    uint32_t indexOfObject(const pf::Object* object) const;
    bool containsObject(const pf::Object* object) const;
    pf::Object* lastObject() const;
    // A uniformly chosen object (from random()), nullptr when empty.
    pf::Object* randomObject() const;
    // A new autoreleased platform array of the objects.
    pf::Array* getNSArray() const;

    void addObject(pf::Object* object);
    void addObjectsFromArray(const CCArray* other);
    void addObjectsFromNSArray(const pf::Array* array);
    // Index equal to count appends; a larger index is refused.
    void insertObject(pf::Object* object, uint32_t index);

    void removeObject(const pf::Object* object);
    void removeObjectAtIndex(uint32_t index);
    void fastRemoveObject(const pf::Object* object);
    void fastRemoveObjectAtIndex(uint32_t index);
    void removeObjectsInArray(const CCArray* other);
    // Refused with a log line when empty.
    void removeLastObject();
    void removeAllObjects();

    void exchangeObject(const pf::Object* object1, const pf::Object* object2);
    void exchangeObjectAtIndex(uint32_t index1, uint32_t index2);
    void reverseObjects();
    void reduceMemoryFootprint();

    void makeObjectsPerformSelector(pf::SEL_CallFunc selector) const;
    void makeObjectsPerformSelector(pf::SEL_CallFuncO selector, pf::Object* object) const;

    // A new array (count 1, owned by the caller) holding the same objects.
    pf::Object* copy() const override;

    pf::Object* const* begin() const { return data->objects; }
    pf::Object* const* end() const { return data->objects + data->count; }

    ccArray* data;

private:
    void initWithCapacity(uint32_t capacity);
};
