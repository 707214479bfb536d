#include "platform/foundation/Value.h"
#include "platform/foundation/ValueArena.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace pf;

namespace {

// A mix of the value classes, some too large for an arena chunk.
std::vector<Object*> makeValues(int count, int tag) {
    std::vector<Object*> values;
    for (int i = 0; i < count; ++i) {
        std::string digits = std::to_string(tag) + "." + std::to_string(i);
        switch (i % 5) {
            case 0: values.push_back(Number::newDecimalNumber(digits)); break;
            case 1: values.push_back(new String(digits + " and a tail longer than the short form")); break;
            case 2: values.push_back(new Array({Number::numberWithInt(i)})); break;
            case 3: {
                auto* d = new Dictionary();
                d->setObject(String::create(digits), "k");
                values.push_back(d);
                break;
            }
            default: values.push_back(Number::newDecimalNumber(digits + std::string(i % 1500, '0'))); break;
        }
        EXPECT_NE(values.back(), nullptr);
    }
    return values;
}

std::string textOf(Object* o) {
    switch (o->valueKind()) {
        case ValueKind::Number: return std::string(static_cast<Number*>(o)->decimalText());
        case ValueKind::String: return static_cast<String*>(o)->str();
        case ValueKind::Array: return std::to_string(static_cast<Array*>(o)->firstObject() ? 1 : 0);
        case ValueKind::Dictionary: return static_cast<Dictionary*>(o)->stringForKey("k")->str();
        default: return "?";
    }
}

}  // namespace

// Objects share chunks; each is freed on its own, on any thread, while the
// arena still fills other chunks, and those kept read back whole after their
// neighbours and the arena are gone.
TEST(ValueArena, ValuesOutliveTheArenaAndGoFromAnyThread) {
    AutoreleasePool pool;
    std::vector<Object*> kept;
    std::vector<std::string> keptText;
    ValueArena arena;
    arena.open();
    std::vector<Object*> first = makeValues(6000, 1);
    for (size_t i = 0; i < first.size(); i += 97) {
        kept.push_back(first[i]->retain());
        keptText.push_back(textOf(first[i]));
    }
    std::thread releaser([&first] {
        for (Object* o : first) o->release();
    });
    std::vector<Object*> second = makeValues(6000, 2);
    releaser.join();
    arena.close();
    std::vector<Object*> after = makeValues(50, 3);  // from the heap again
    for (Object* o : second) o->release();
    for (Object* o : after) o->release();
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(textOf(kept[i]), keptText[i]);
        kept[i]->release();
    }
}

// A large document's values fill chunks that grow to the largest size; once
// they are freed a few of the largest are kept for the next document, and
// values made in the arena go on working, growing and shrinking, after it.
TEST(ValueArena, LargestChunksAreKeptForTheNextDocument) {
    ValueArena::trimCache();
    for (int round = 0; round < 2; ++round) {
        ValueArena arena;
        arena.open();
        std::vector<Object*> values;
        for (int i = 0; i < 60000; ++i) {  // about 6 MB
            auto* array = new Array();
            array->reserve(6);
            for (int k = 0; k < 3; ++k) array->adoptObject(Number::newDecimalNumber(std::to_string(i * 10 + k)));
            values.push_back(array);
        }
        auto* grown = new Dictionary();
        grown->setObject(String::create("first"), "a");
        arena.close();
        for (int k = 0; k < 40; ++k) grown->setObject(Number::numberWithInt(k), std::to_string(k));  // from the heap
        ASSERT_EQ(grown->count(), 41u);
        EXPECT_EQ(grown->stringForKey("a")->str(), "first");
        grown->release();
        for (size_t i = 0; i < values.size(); i += 997) EXPECT_EQ(static_cast<Array*>(values[i])->count(), 3u);
        for (Object* o : values) o->release();
        EXPECT_GT(ValueArena::cachedChunks(), 0u) << round;
        EXPECT_LE(ValueArena::cachedChunks(), 8u) << round;
    }
    ValueArena::trimCache();
    EXPECT_EQ(ValueArena::cachedChunks(), 0u);
}

// A tree freed on another thread counts its blocks off their chunks in
// batches: the chunks it emptied go once the root is freed, and the one a
// kept row still uses goes with that row, not before.
TEST(ValueArena, ATreeFreedInBatchesGivesBackWhatItEmptied) {
    ValueArena::trimCache();
    auto* root = new Array();
    {
        ValueArena arena;
        arena.open();
        for (int i = 0; i < 20000; ++i) {  // about 7 MB: a few of the largest chunks
            auto* row = new Array();
            for (int k = 0; k < 3; ++k) row->adoptObject(Number::newDecimalNumber(std::to_string(i * 10 + k)));
            root->adoptObject(row);
        }
    }
    Ref<Object> kept(root->lastObject());
    std::thread([root] {
        ValueFreeBatch outer;  // batches nest: nothing is settled before this one ends
        root->release();
    }).join();
    size_t cached = ValueArena::cachedChunks();
    EXPECT_GT(cached, 0u);
    auto* row = static_cast<Array*>(kept.get());
    ASSERT_EQ(row->count(), 3u);
    EXPECT_EQ(static_cast<Number*>(row->objectAtIndex(2))->decimalText(), "199992");
    kept.reset();
    EXPECT_EQ(ValueArena::cachedChunks(), cached + 1);
    ValueArena::trimCache();
}
