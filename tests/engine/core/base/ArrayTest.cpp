/*
 * Exercises CCArray through small arrays spelled as strings: fill() turns letters into items, an
 * operation runs, and names() turns the result back into letters. The fixture holds one reference
 * to each item, so retain counts reveal a leaked or missing release as a difference from one plus
 * the slots holding the item. The edits are table-driven, while growth, copying, lookups and
 * callbacks have their own tests. Callback tests record into static members, which have to be
 * reset before use.
 */
#include "engine/core/base/CCArray.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "tests/helpers/LogCapture.h"

namespace {

struct Item : pf::Object {
    PF_CLASS(Item)
    explicit Item(char n) : name(n) {}
    // Equal to every other item: the array must still compare by identity.
    bool isEqual(const pf::Object* o) const override { return dynamic_cast<const Item*>(o) != nullptr; }
    // Records the receiver, whereas pingWith() records its argument, so the log shows which object
    // was passed along.
    void ping() { calls.push_back(name); }
    void pingWith(pf::Object* o) { calls.push_back(static_cast<Item*>(o)->name); }
    char name;
    // Shared by all items and kept between tests; clear it before reading it.
    static inline std::string calls;
};

// A..J, each held once by the fixture.
class ArrayTest : public testing::Test {
public:
    ArrayTest() {
        for (char c = 'A'; c <= 'J'; ++c) items.push_back(pf::make<Item>(c));
    }
    // Valid for 'A' to 'J' only; the index is the distance from 'A' and is not checked.
    Item* item(char c) { return items[static_cast<size_t>(c - 'A')].get(); }
    // A letter that occurs twice puts the same item in two slots, each with its own retain.
    CCArray* fill(const std::string& names) {
        CCArray* arr = CCArray::array();
        for (char c : names) arr->addObject(item(c));
        return arr;
    }
    static std::string names(const CCArray* arr) {
        std::string s;
        for (pf::Object* o : *arr) s += static_cast<Item*>(o)->name;
        return s;
    }
    std::vector<pf::Ref<Item>> items;
};

TEST_F(ArrayTest, GrowthDoublesCapacity) {
    CCArray* arr = CCArray::arrayWithCapacity(0);
    // A requested capacity of 0 is raised to 1, since doubling 0 would never make room.
    EXPECT_EQ(arr->capacity(), 1u);
    std::vector<uint32_t> capacities;
    for (char c : std::string("ABC")) {
        arr->addObject(item(c));
        capacities.push_back(arr->capacity());
    }
    // A fits in the single slot, B doubles it to 2 and C doubles it to 4.
    EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4}));

    EXPECT_EQ(CCArray::array()->capacity(), 2u);

    // Appending an array grows once, doubling until everything fits.
    CCArray* two = fill("AB");
    // Seven items must fit, so the capacity goes from 2 over 4 to 8.
    two->addObjectsFromArray(fill("CDEFG"));
    EXPECT_EQ(two->capacity(), 8u);
    EXPECT_EQ(names(two), "ABCDEFG");

    // Appending an array to itself doubles its contents.
    CCArray* self = fill("AB");
    // Source and destination are the same object here. Appending until the current count is
    // reached would never end, as the count grows with each item.
    self->addObjectsFromArray(self);
    EXPECT_EQ(names(self), "ABAB");

    CCArray* copy = CCArray::arrayWithArray(fill("ABC"));
    // A copy made this way is sized to its contents, without spare room.
    EXPECT_EQ(copy->capacity(), 3u);
    EXPECT_EQ(names(copy), "ABC");
}

TEST_F(ArrayTest, ReduceMemoryFootprint) {
    CCArray* empty = CCArray::arrayWithCapacity(8);
    empty->reduceMemoryFootprint();
    // Shrinking stops at 1 even for an empty array, so that later growth by doubling still works.
    EXPECT_EQ(empty->capacity(), 1u);

    CCArray* three = CCArray::arrayWithCapacity(8);
    for (char c : std::string("ABC")) three->addObject(item(c));
    three->reduceMemoryFootprint();
    EXPECT_EQ(three->capacity(), 3u);
    EXPECT_EQ(names(three), "ABC");
    three->addObject(item('D'));
    // The array was exactly full at 3, and doubling starts from there.
    EXPECT_EQ(three->capacity(), 6u);
}

// One edit with the contents before and after. The fixture is passed in because the lambdas sit
// outside the class and need its items.
struct EditCase {
    const char* what;
    const char* before;
    std::function<void(CCArray*, ArrayTest*)> edit;
    const char* after;
};

// The parameter is an index into kEdits.
class ArrayEdits : public ArrayTest, public testing::WithParamInterface<int> {};

Item* I(ArrayTest* t, char c) { return t->item(c); }

// Plain removal closes the gap and keeps the order, whereas fast removal moves the last item into
// it: ABCD without B becomes ADC. Refused edits leave the array as it was. Removing the objects of
// another array takes out one occurrence for each entry, so ABACD minus A, D and J leaves BAC.
const EditCase kEdits[] = {
    {"insert at 0", "ABC", [](CCArray* a, ArrayTest* t) { a->insertObject(I(t, 'J'), 0); }, "JABC"},
    {"insert in the middle", "ABC", [](CCArray* a, ArrayTest* t) { a->insertObject(I(t, 'J'), 1); }, "AJBC"},
    {"insert at count appends", "ABC", [](CCArray* a, ArrayTest* t) { a->insertObject(I(t, 'J'), 3); }, "ABCJ"},
    {"insert past count is refused", "ABC", [](CCArray* a, ArrayTest* t) { a->insertObject(I(t, 'J'), 4); }, "ABC"},
    {"insert into a full array", "AB", [](CCArray* a, ArrayTest* t) { a->insertObject(I(t, 'J'), 1); }, "AJB"},
    {"remove keeps order", "ABCD", [](CCArray* a, ArrayTest* t) { a->removeObjectAtIndex(1); }, "ACD"},
    {"remove first occurrence only", "ABAB", [](CCArray* a, ArrayTest* t) { a->removeObject(I(t, 'A')); }, "BAB"},
    {"remove absent", "ABC", [](CCArray* a, ArrayTest* t) { a->removeObject(I(t, 'J')); }, "ABC"},
    {"remove index out of range", "ABC", [](CCArray* a, ArrayTest* t) { a->removeObjectAtIndex(3); }, "ABC"},
    {"fast remove at 0", "ABC", [](CCArray* a, ArrayTest* t) { a->fastRemoveObjectAtIndex(0); }, "CB"},
    {"fast remove last", "ABC", [](CCArray* a, ArrayTest* t) { a->fastRemoveObjectAtIndex(2); }, "AB"},
    {"fast remove object", "ABCD", [](CCArray* a, ArrayTest* t) { a->fastRemoveObject(I(t, 'B')); }, "ADC"},
    {"fast remove out of range", "ABC", [](CCArray* a, ArrayTest* t) { a->fastRemoveObjectAtIndex(7); }, "ABC"},
    {"remove last", "ABC", [](CCArray* a, ArrayTest* t) { a->removeLastObject(); }, "AB"},
    {"remove last of empty", "", [](CCArray* a, ArrayTest* t) { a->removeLastObject(); }, ""},
    {"remove objects in array", "ABACD",
     [](CCArray* a, ArrayTest* t) {
         // Held by a scoped reference so that it is gone when the lambda returns. An autoreleased
         // array would still retain A, D and J when the counts are checked.
         pf::Ref<CCArray> minus = pf::make<CCArray>();
         minus->addObject(I(t, 'A'));
         minus->addObject(I(t, 'D'));
         minus->addObject(I(t, 'J'));
         a->removeObjectsInArray(minus);
     },
     "BAC"},
    {"remove objects in itself", "ABCD", [](CCArray* a, ArrayTest* t) { a->removeObjectsInArray(a); }, ""},
    {"remove all", "ABC", [](CCArray* a, ArrayTest* t) { a->removeAllObjects(); }, ""},
    {"exchange objects", "ABCD", [](CCArray* a, ArrayTest* t) { a->exchangeObject(I(t, 'A'), I(t, 'C')); }, "CBAD"},
    {"exchange with absent", "ABC", [](CCArray* a, ArrayTest* t) { a->exchangeObject(I(t, 'A'), I(t, 'J')); }, "ABC"},
    {"exchange indices", "ABCD", [](CCArray* a, ArrayTest* t) { a->exchangeObjectAtIndex(3, 0); }, "DBCA"},
    {"exchange index out of range", "ABC", [](CCArray* a, ArrayTest* t) { a->exchangeObjectAtIndex(0, 3); }, "ABC"},
    {"reverse odd", "ABCDE", [](CCArray* a, ArrayTest* t) { a->reverseObjects(); }, "EDCBA"},
    {"reverse even", "ABCD", [](CCArray* a, ArrayTest* t) { a->reverseObjects(); }, "DCBA"},
    {"reverse one", "A", [](CCArray* a, ArrayTest* t) { a->reverseObjects(); }, "A"},
    {"add null is refused", "AB", [](CCArray* a, ArrayTest* t) { a->addObject(nullptr); }, "AB"},
};

TEST_P(ArrayEdits, ResultAndRetainCounts) {
    const EditCase& c = kEdits[GetParam()];
    SCOPED_TRACE(c.what);
    // Several rows provoke refusals, which write to the log.
    LogCapture quiet;
    CCArray* arr = fill(c.before);
    c.edit(arr, this);
    EXPECT_EQ(names(arr), c.after);
    EXPECT_EQ(arr->count(), std::string(c.after).size());
    // Every item is held by the fixture and once per slot holding it.
    for (char n = 'A'; n <= 'J'; ++n) {
        uint32_t slots = 0;
        for (char m : std::string(c.after)) slots += (m == n);
        // For the result ABCJ, item J must be at 2 and item D at 1. This catches an edit that
        // moves pointers correctly but retains or releases once too often.
        EXPECT_EQ(item(n)->retainCount(), 1 + slots) << n;
    }
}

// The range follows the table size, so a new row becomes a test without further changes.
INSTANTIATE_TEST_SUITE_P(Table, ArrayEdits, testing::Range(0, static_cast<int>(std::size(kEdits))));

TEST_F(ArrayTest, BadIndicesAreRefusedWithALog) {
    LogCapture log;
    CCArray* arr = fill("AB");
    EXPECT_EQ(arr->objectAtIndex(1), item('B'));
    EXPECT_EQ(arr->objectAtIndex(2), nullptr);
    arr->removeObjectAtIndex(2);
    arr->insertObject(item('C'), 3);
    CCArray::array()->removeLastObject();
    EXPECT_EQ(names(arr), "AB");
    // One line each for the read at 2, the removal at 2, the insertion at 3 and the removal from
    // an empty array. The valid read at 1 logs nothing.
    ASSERT_EQ(log.lines.size(), 4u);
    for (const auto& line : log.lines) EXPECT_EQ(line.rfind("quillet: ", 0), 0u) << line;
    EXPECT_TRUE(log.contains("removeLastObject"));
}

TEST_F(ArrayTest, LookupsCompareIdentity) {
    CCArray* arr = fill("ABCB");
    // B sits at 1 and 3; the first position wins.
    EXPECT_EQ(arr->indexOfObject(item('B')), 1u);
    // Not found is reported as the largest signed 32-bit value, not as -1, so compare against that
    // before using the result as an index.
    EXPECT_EQ(arr->indexOfObject(item('J')), 2147483647u);  // equal by isEqual, but not held
    EXPECT_TRUE(arr->containsObject(item('C')));
    EXPECT_FALSE(arr->containsObject(item('J')));
    EXPECT_EQ(arr->lastObject(), item('B'));
    EXPECT_EQ(CCArray::array()->lastObject(), nullptr);
}

TEST_F(ArrayTest, RandomObject) {
    EXPECT_EQ(CCArray::array()->randomObject(), nullptr);
    EXPECT_EQ(fill("C")->randomObject(), item('C'));
    CCArray* arr = fill("ABCD");
    ::srandom(7);
    std::string seen;
    for (int i = 0; i < 200; ++i) {
        pf::Object* o = arr->randomObject();
        ASSERT_TRUE(arr->containsObject(o));
        char n = static_cast<Item*>(o)->name;
        if (seen.find(n) == std::string::npos) seen += n;
    }
    // With even draws, the chance that 200 of them miss one of four items is negligible.
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(ArrayTest, ReleasesWhenDestroyedAndRetainsInCopies) {
    {
        // A scoped reference, not an autoreleased array, so that destruction happens at the
        // closing brace and the counts can be checked right after.
        pf::Ref<CCArray> arr = pf::make<CCArray>(4u);
        arr->addObject(item('A'));
        arr->addObject(item('A'));
        arr->addObject(item('B'));
        EXPECT_EQ(item('A')->retainCount(), 3u);

        pf::Ref<CCArray> copy = pf::Ref<CCArray>::adopt(static_cast<CCArray*>(arr->copy()));
        EXPECT_EQ(copy->retainCount(), 1u);
        EXPECT_EQ(names(copy.get()), "AAB");
        // One from the fixture and two from each array, as A fills two slots in both.
        EXPECT_EQ(item('A')->retainCount(), 5u);
        EXPECT_EQ(item('B')->retainCount(), 3u);
    }
    EXPECT_EQ(item('A')->retainCount(), 1u);
    EXPECT_EQ(item('B')->retainCount(), 1u);
}

TEST_F(ArrayTest, PlatformArrayBridges) {
    pf::Array* platform = pf::Array::create();
    for (char c : std::string("ABA")) platform->addObject(item(c));
    CCArray* arr = CCArray::arrayWithNSArray(platform);
    EXPECT_EQ(arr->capacity(), 3u);
    EXPECT_EQ(names(arr), "ABA");
    arr->addObjectsFromNSArray(platform);
    EXPECT_EQ(names(arr), "ABAABA");
    // One from the fixture, two from the platform array and four from the CCArray. This is checked
    // before getNSArray() creates a further array.
    EXPECT_EQ(item('A')->retainCount(), 1u + 2 + 4);

    pf::Array* back = arr->getNSArray();
    ASSERT_EQ(back->count(), 6u);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(back->objectAtIndex(i), arr->objectAtIndex(i));
    EXPECT_EQ(CCArray::arrayWithNSArray(nullptr)->count(), 0u);
}

TEST_F(ArrayTest, ArrayHoldsTheOnlyReference) {
    int deaths = 0;
    // Counts destructions through a pointer, because a local class cannot use the local variable
    // directly.
    struct Mortal : pf::Object {
        explicit Mortal(int* d) : d_(d) {}
        ~Mortal() override { ++*d_; }
        int* d_;
    };
    CCArray* arr = CCArray::array();
    for (int i = 0; i < 3; ++i) {
        auto* m = new Mortal(&deaths);
        arr->addObject(m);
        // Gives up the creating reference, leaving the array as sole owner; each removal below
        // must therefore destroy one object at once.
        m->release();
    }
    arr->removeObjectAtIndex(0);
    EXPECT_EQ(deaths, 1);
    arr->fastRemoveObjectAtIndex(0);
    EXPECT_EQ(deaths, 2);
    arr->removeLastObject();
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(arr->count(), 0u);
}

TEST_F(ArrayTest, MakeObjectsPerformSelector) {
    Item::calls.clear();
    CCArray* arr = fill("CAB");
    arr->makeObjectsPerformSelector(callfunc_selector(Item::ping));
    EXPECT_EQ(Item::calls, "CAB");
    Item::calls.clear();
    arr->makeObjectsPerformSelector(callfuncO_selector(Item::pingWith), item('J'));
    EXPECT_EQ(Item::calls, "JJJ");
}

// An object that removes itself from the array it is being called through, while
// the array holds its only reference.
struct Leaver : pf::Object {
    // The removal may drop the last reference to this object, so nothing may touch its members
    // after that call.
    void leave() {
        ++calls;
        owner->removeObject(this);
    }
    // Not retained: the array already holds the object, and a reference back would form a cycle.
    CCArray* owner = nullptr;
    static inline int calls = 0;
};

TEST_F(ArrayTest, PerformSelectorSurvivesCallbacksThatRemove) {
    Leaver::calls = 0;
    CCArray* arr = CCArray::array();
    for (int i = 0; i < 4; ++i) {
        auto* l = new Leaver;
        l->owner = arr;
        arr->addObject(l);
        l->release();
    }
    // Traced with items 0 to 3: item 0 leaves and item 1 slides into slot 0. Slot 1 now holds item
    // 2, which leaves too, and slot 2 is past the end. Items 1 and 3 are never called. The object
    // must stay alive until its callback returns.
    arr->makeObjectsPerformSelector(callfunc_selector(Leaver::leave));
    // Each removal shifts the next object into the slot just visited.
    EXPECT_EQ(Leaver::calls, 2);
    EXPECT_EQ(arr->count(), 2u);
}

}  // namespace
