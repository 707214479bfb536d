/*
 * Pins down how the value classes convert, compare, print, copy and count references. Equality
 * runs through all of it: numbers of different kinds that are equal must share a hash, because
 * dictionaries and sets find their members by it. The container tests then check order, copying
 * and ownership, often by reading retain counts, where a Ref made by make holds one count and each
 * container holding the object adds another. Misuse such as a null object or a bad index is
 * expected to be logged and otherwise ignored, so those tests count the captured log lines.
 */
#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"
#include "tests/platform/foundation/FoundationTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace pf;

namespace {

// ----- Number -------------------------------------------------------------------

TEST(Number, DecimalKeepsExactTextAndConvertsLikeTheDecimalType) {
    // Each row gives the input, the plain text expected from both stringText and description, and
    // the three numeric conversions.
    struct Case {
        const char* text;
        // The plain form has no exponent, plus sign, surrounding spaces or zeros that add nothing:
        // "2e3" becomes "2000" and " 0.10 " becomes "0.1". Negative zero loses its sign.
        const char* plain;
        // Fractions are cut toward zero, so -12.7 gives -12. A decimal outside the range stops at
        // its end: 9007199254740993 gives INT_MAX.
        int i;
        // Cannot be worked out through a double: 9007199254740993 is 2^53 + 1, which a double
        // rounds to 9007199254740992, as that row's last column shows.
        long long ll;
        double d;
    } cases[] = {
        {"42", "42", 42, 42, 42},
        {"1.50", "1.5", 1, 1, 1.5},
        {"2e3", "2000", 2000, 2000, 2000},
        {"-0.0", "0", 0, 0, 0},
        {"1e-3", "0.001", 0, 0, 0.001},
        {"12.7", "12.7", 12, 12, 12.7},
        {"-12.7", "-12.7", -12, -12, -12.7},
        {" 0.10 ", "0.1", 0, 0, 0.1},
        {"9007199254740993", "9007199254740993", INT_MAX, 9007199254740993LL, 9007199254740992.0},
        {"1e30", "1000000000000000000000000000000", INT_MAX, LLONG_MAX, 1e30},
        {"-1e30", "-1000000000000000000000000000000", INT_MIN, LLONG_MIN, -1e30},
        // Beyond 38 significant digits the value is rounded, as the decimal type does.
        {"1.234567890123456789012345678901234567899", "1.2345678901234567890123456789012345679", 1, 1,
         1.2345678901234567},
        // Text already in the plain form is kept as it is; any other is rebuilt.
        {"-65.613616999999977", "-65.613616999999977", -65, -65, -65.613616999999977},
        {"0.5", "0.5", 0, 0, 0.5},
        {"-0", "0", 0, 0, 0},
        {"+1.25", "1.25", 1, 1, 1.25},
        {"007", "7", 7, 7, 7},
        {"5.", "5", 5, 5, 5},
        // Runs of digits read eight at a time, across the 19-digit fast limit.
        {"123456789.87654321", "123456789.87654321", 123456789, 123456789, 123456789.87654321},
        {"1.2345678e5", "123456.78", 123456, 123456, 123456.78},
        {"-1234567890123456789", "-1234567890123456789", INT_MIN, -1234567890123456789LL, -1234567890123456789.0},
        {"12345678901234567890", "12345678901234567890", INT_MAX, LLONG_MAX, 12345678901234567890.0},
        {"3.10000000000000000000", "3.1", 3, 3, 3.1},
        {"0.00000000123456789012", "0.00000000123456789012", 0, 0, 1.23456789012e-9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Number* n = Number::decimalNumberWithString(c.text);
        ASSERT_NE(n, nullptr);
        EXPECT_TRUE(n->isDecimal());
        EXPECT_EQ(n->stringText(), c.plain);
        EXPECT_EQ(n->description(), c.plain);
        EXPECT_EQ(n->intValue(), c.i);
        EXPECT_EQ(n->longLongValue(), c.ll);
        EXPECT_DOUBLE_EQ(n->doubleValue(), c.d);
    }
    // decimalText returns the digits as they were written, while stringText returns "1.5" for the
    // same input.
    EXPECT_EQ(Number::decimalNumberWithString("1.50")->decimalText(), "1.50");
    // Long decimals convert to the nearest double, as the C library reads them.
    for (const char* text : {"-65.613616999999977", "0.1000000000000000055511151231257827", "+4.9406564584124654e-100",
                             "123456789012345678.9e-10", "3.14159265358979323846264338327950288", "-73.98765432109876",
                             "40.123456789012345"}) {
        SCOPED_TRACE(text);
        // Exact equality, stricter than the EXPECT_DOUBLE_EQ above, which lets the last few bits
        // differ.
        EXPECT_EQ(Number::decimalNumberWithString(text)->doubleValue(), std::strtod(text, nullptr));
    }
    // Bad input yields null, not zero. "1e200" is well formed but too large, though "1e30" is
    // accepted. "." has no digit at all, unlike "5.". The last two put the wrong character just
    // after a run of eight digits, where a reader that takes eight at a time could miss it.
    for (const char* bad :
         {"", "abc", "1e", "--1", "1.2.3", ".", "1e200", "12abc", "0x10", "12345678.12345678x", "1.23456789-1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Number::decimalNumberWithString(bad), nullptr);
    }
}

TEST(Number, ConversionsBetweenKinds) {
    EXPECT_EQ(Number::numberWithDouble(3.99)->intValue(), 3);
    EXPECT_EQ(Number::numberWithDouble(-3.99)->intValue(), -3);
    // A plain C cast of a double outside the target's range is undefined, so the conversion must
    // check first. It stops at the nearest limit, and NaN gives 0.
    EXPECT_EQ(Number::numberWithDouble(1e20)->intValue(), INT_MAX);
    EXPECT_EQ(Number::numberWithDouble(-1e20)->longLongValue(), LLONG_MIN);
    EXPECT_EQ(Number::numberWithDouble(NAN)->intValue(), 0);
    // A negative double becomes 0 as an unsigned value and does not wrap round.
    EXPECT_EQ(Number::numberWithDouble(-1.0)->unsignedLongLongValue(), 0u);
    // Only the low 32 bits remain: 0x100000001 leaves 1. Doubles stop at the limit, integers wrap.
    EXPECT_EQ(Number::numberWithLongLong(0x100000001LL)->intValue(), 1);  // integers truncate as C casts do
    EXPECT_EQ(Number::numberWithUnsignedLongLong(ULLONG_MAX)->longLongValue(), -1);
    // Truth is judged on the value itself. Going through intValue would cut 0.5 to 0 and answer
    // false.
    EXPECT_TRUE(Number::numberWithDouble(0.5)->boolValue());
    EXPECT_FALSE(Number::decimalNumberWithString("0.000")->boolValue());

    EXPECT_EQ(Number::numberWithBool(true)->stringText(), "1");
    EXPECT_EQ(Number::numberWithInt(-5)->stringText(), "-5");
    EXPECT_EQ(Number::numberWithUnsignedLongLong(ULLONG_MAX)->stringText(), "18446744073709551615");
    // The text is worked out at float precision. Widened to double first, 0.1f would print as
    // 0.10000000149011612.
    EXPECT_EQ(Number::numberWithFloat(0.1f)->stringText(), "0.1");
    EXPECT_EQ(Number::numberWithDouble(0.1)->stringText(), "0.1");
    EXPECT_EQ(Number::numberWithDouble(1.0 / 3)->stringText(), "0.3333333333333333");
}

TEST(Number, EqualityAndHashAcrossKinds) {
    Number* one[] = {Number::numberWithInt(1),
                     Number::numberWithDouble(1.0),
                     Number::numberWithBool(true),
                     Number::numberWithUnsignedLongLong(1),
                     Number::decimalNumberWithString("1.0"),
                     Number::numberWithFloat(1.0f)};
    // Every ordered pair is tried, each number with itself included, so a comparison that works in
    // only one direction is caught.
    for (Number* a : one) {
        for (Number* b : one) {
            EXPECT_TRUE(a->isEqual(b)) << a->stringText() << " vs " << b->stringText();
            EXPECT_EQ(a->hash(), b->hash());
        }
    }
    // As 64-bit patterns these two are identical, so the comparison has to take the sign into
    // account.
    EXPECT_FALSE(Number::numberWithInt(-1)->isEqual(Number::numberWithUnsignedLongLong(ULLONG_MAX)));
    // Both turn into the same double, so comparing them as doubles would wrongly call them equal.
    EXPECT_FALSE(
        Number::decimalNumberWithString("9007199254740993")->isEqual(Number::numberWithLongLong(9007199254740992LL)));
    EXPECT_EQ(Number::numberWithInt(2)->compare(Number::decimalNumberWithString("2.5")), -1);
    EXPECT_FALSE(Number::numberWithInt(1)->isEqual(String::create("1")));

    // Equal numbers find each other as dictionary keys.
    auto* d = Dictionary::create();
    // The value comes first and the key second, as in the other setObject calls.
    d->setObject(String::create("one"), Number::numberWithInt(1));
    EXPECT_NE(d->objectForKey(Number::numberWithDouble(1.0)), nullptr);
}

// ----- Array ----------------------------------------------------------------------

TEST(Array, RetainsAndChecksIndices) {
    kltest::LogCapture log;
    Ref<String> s = make<String>("x");
    auto* a = Array::create();
    a->addObject(s);
    // One count belongs to the Ref s and one to the array.
    EXPECT_EQ(s->retainCount(), 2u);
    a->addObject(nullptr);
    // Only one element is stored, so index 5 lies past the end and the insertion is dropped.
    a->insertObject(String::create("y"), 5);
    EXPECT_EQ(a->count(), 1u);
    EXPECT_EQ(a->objectAtIndex(1), nullptr);
    a->removeObjectAtIndex(3);
    // One line for each misuse: the null object, the insertion at 5, the read at 1 and the removal
    // at 3.
    EXPECT_EQ(log.lines.size(), 4u);
    a->removeObjectAtIndex(0);
    // Removal gives back the array's count and leaves only that of the Ref.
    EXPECT_EQ(s->retainCount(), 1u);
    EXPECT_EQ(a->lastObject(), nullptr);
}

TEST(Array, EditingAndSearchingByEquality) {
    auto* a = Array::arrayWithObjects({String::create("a"), Number::numberWithInt(2), String::create("a")});
    a->insertObject(String::create("first"), 0);
    // An index equal to the count is valid and appends. Only a larger one is refused.
    a->insertObject(String::create("last"), a->count());
    EXPECT_EQ(a->count(), 5u);
    // A separate String with equal text is enough. The first match is at 1, since "first" now
    // occupies 0.
    EXPECT_EQ(a->indexOfObject(make<String>("a")), 1u);
    EXPECT_EQ(a->indexOfObject(Number::numberWithDouble(2.0)), 2u);
    EXPECT_EQ(a->indexOfObject(String::create("zzz")), NotFound);
    // The identity search compares pointers, so an equal but separate String is not found.
    EXPECT_EQ(a->indexOfObjectIdenticalTo(make<String>("a")), NotFound);
    a->removeObject(String::create("a"));  // every equal object goes
    EXPECT_EQ(a->description(), "(\n    first,\n    2,\n    last\n)");
    a->exchangeObjectAtIndex(0, 2);
    a->replaceObjectAtIndex(1, String::create("two"));
    EXPECT_EQ(a->description(), "(\n    last,\n    two,\n    first\n)");

    // copy() hands its caller a count, which adopt takes over without adding another. A Ref that
    // retained it would leak the copy.
    Ref<Array> copy = Ref<Array>::adopt(static_cast<Array*>(a->copy()));
    EXPECT_NE(copy.get(), a);
    EXPECT_TRUE(copy->isEqual(a));
    a->removeLastObject();
    EXPECT_FALSE(copy->isEqual(a));
    EXPECT_EQ(copy->count(), 3u);
}

TEST(Array, IterationSurvivesChangesToTheArray) {
    auto* a = Array::arrayWithObjects({Number::numberWithInt(1), Number::numberWithInt(2), Number::numberWithInt(3)});
    std::vector<int> seen;
    for (Object* o : *a) {
        seen.push_back(static_cast<Number*>(o)->intValue());
        // Emptying the array during the first step has to end the loop, so the iterator must look
        // at the current count and not at an end fixed in advance.
        if (seen.size() == 1) a->removeAllObjects();
    }
    EXPECT_EQ(seen, std::vector<int>{1});
    a->addObject(Number::numberWithInt(7));
    for (Object* o : *a) {
        // The loop also visits what it appends: starting from the single 7 it grows the array to
        // 4. A fixed end would stop at 2, and without the guard the loop would not finish.
        if (a->count() < 4) a->addObject(o);
    }
    EXPECT_EQ(a->count(), 4u);
}

// ----- Dictionary -------------------------------------------------------------------

TEST(Dictionary, KeepsInsertionOrderAcrossReplaceAndRemove) {
    auto* d = Dictionary::create();
    for (int i = 0; i < 40; ++i) d->setObject(Number::numberWithInt(i), String::stringWithFormat("k%d", i));
    d->setObject(String::create("again"), "k5");  // replacing keeps the position
    for (int i = 0; i < 40; i += 2) {
        if (i != 0) d->removeObjectForKey(String::stringWithFormat("k%d", i));
    }
    d->removeObjectForKey("k0");
    d->removeObjectForKey("missing");
    // Of 40 keys the 20 even ones are gone. Removing "missing" changes nothing.
    EXPECT_EQ(d->count(), 20u);
    std::string order;
    for (auto [key, value] : *d) order += static_cast<String*>(key)->str() + " ";
    // Five names of two characters, each followed by a space, make the 15 characters compared.
    EXPECT_EQ(order.substr(0, 15), "k1 k3 k5 k7 k9 ");
    EXPECT_EQ(d->stringForKey("k5")->str(), "again");
    EXPECT_EQ(d->numberForKey("k39")->intValue(), 39);
    EXPECT_EQ(d->allKeys()->count(), 20u);
    // A key that was removed has lost its old place, so setting it again puts it at the end.
    d->setObject(String::create("new"), "k0");
    EXPECT_TRUE(static_cast<String*>(d->allKeys()->lastObject())->isEqualToString("k0"));
}

TEST(Dictionary, CopiesKeysAndTypesItsGetters) {
    kltest::LogCapture log;
    auto* d = Dictionary::create();
    auto* key = Data::dataWithBytes("ab", 2);
    d->setObject(String::create("v"), key);
    // If the table shared this object, the stored key would now read "abc" while still filed under
    // the hash of "ab", and neither lookup below would answer as expected.
    key->appendBytes("c", 1);  // the stored key is a copy
    EXPECT_EQ(d->objectForKey(key), nullptr);
    EXPECT_NE(d->objectForKey(Data::dataWithBytes("ab", 2)), nullptr);

    d->setObject(Number::numberWithInt(3), "n");
    d->setObject(Array::create(), "a");
    d->setObject(Dictionary::create(), "d");
    // The typed getters here do not convert: a number is not returned as text, unlike
    // UserDefaults::stringForKey.
    EXPECT_EQ(d->stringForKey("n"), nullptr);
    EXPECT_NE(d->numberForKey("n"), nullptr);
    EXPECT_EQ(d->dictionaryForKey("a"), nullptr);
    EXPECT_NE(d->arrayForKey("a"), nullptr);
    EXPECT_NE(d->dictionaryForKey("d"), nullptr);
    EXPECT_EQ(d->dataForKey("n"), nullptr);

    // A null value is a logged error here and does not remove the key, which is what UserDefaults
    // does with one.
    d->setObject(nullptr, "x");
    // The cast selects the overload that takes an object as key.
    d->setObject(String::create("x"), static_cast<Object*>(nullptr));
    // Only the two null calls logged anything, so asking a getter for the wrong type is silent.
    EXPECT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(d->count(), 4u);
}

TEST(Dictionary, EqualityAndOldStyleDescription) {
    auto* inner = Array::arrayWithObjects({String::create("a b"), Number::numberWithInt(1)});
    auto* d = Dictionary::create();
    d->setObject(inner, "zeta");
    d->setObject(String::create(""), "alpha");
    d->setObject(Data::dataWithBytes("\x01\x02\x03\x04\x05", 5), "blob");
    // The description sorts by key, although iteration follows insertion and zeta went in first.
    // Empty text and text with a space are quoted, plain words are not. Data is printed in hex in
    // groups of four bytes, so five bytes show one full group and a remainder.
    EXPECT_EQ(d->description(),
              "{\n"
              "    alpha = \"\";\n"
              "    blob = <01020304 05>;\n"
              "    zeta = (\n"
              "        \"a b\",\n"
              "        1\n"
              "    );\n"
              "}");
    auto* other = Dictionary::dictionaryWithDictionary(d);
    EXPECT_TRUE(other->isEqual(d));
    // Changes the copy only, so d keeps its empty text and the two now differ.
    other->setObject(Number::numberWithInt(2), "alpha");
    EXPECT_FALSE(other->isEqual(d));
}

TEST(Dictionary, SmallAndLargeTablesBehaveAlike) {
    // Small tables are searched in order and large ones through an index: both
    // sides of the switch answer the same.
    for (int n : {1, 2, 15, 16, 17, 40, 300}) {
        SCOPED_TRACE(n);
        auto key = [](int i) { return "k" + std::to_string(i); };
        auto* d = Dictionary::create();
        for (int i = 0; i < n; ++i) d->setObject(Number::numberWithInt(i), String::create(key(i)));
        d->setObject(Number::numberWithInt(-1), Number::numberWithInt(7));  // a number key among strings
        ASSERT_EQ(d->count(), static_cast<size_t>(n) + 1);
        for (int i = 0; i < n; ++i) {
            ASSERT_NE(d->numberForKey(key(i)), nullptr) << i;
            EXPECT_EQ(d->numberForKey(key(i))->intValue(), i);
            // Lookup by a String object and lookup by plain text must reach the same entry, hence
            // the comparison of pointers.
            EXPECT_EQ(d->objectForKey(make<String>(key(i))), d->objectForKey(key(i)));
        }
        EXPECT_EQ(d->objectForKey("missing"), nullptr);
        EXPECT_NE(d->objectForKey(Number::numberWithDouble(7.0)), nullptr);  // equal numbers find each other
        // The key stored above is the number 7. Text that reads the same is not equal to it.
        EXPECT_EQ(d->objectForKey("7"), nullptr);

        // Replacing keeps the place; a key removed and set again goes last.
        d->setObject(String::create("first"), "k0");
        // Has to go before the order is checked, because that loop casts each key to String.
        d->removeObjectForKey(Number::numberWithInt(7));
        for (int i = 1; i < n; i += 2) d->removeObjectForKey(key(i));
        for (int i = 1; i < n; i += 2) EXPECT_EQ(d->objectForKey(key(i)), nullptr) << i;
        for (int i = 2; i < n; i += 2) EXPECT_EQ(d->numberForKey(key(i))->intValue(), i) << i;
        if (n > 1) d->setObject(String::create("back"), "k1");
        // With n = 5 the expected order is "k0 k2 k4 k1 ": the odd keys were removed, k1 came back
        // last and k3 stayed out. With n = 1 there is no k1 to bring back.
        std::string order, expected = "k0 ";
        for (int i = 2; i < n; i += 2) expected += key(i) + " ";
        if (n > 1) expected += "k1 ";
        for (auto [k, v] : *d) order += static_cast<String*>(k)->str() + " ";
        EXPECT_EQ(order, expected);
        EXPECT_EQ(d->stringForKey("k0")->str(), "first");

        // The same entries in another order, or stored by adoption, are equal.
        auto* reversed = Dictionary::create();
        // These entries point to objects that d owns, so d must not change until both other tables
        // are built.
        std::vector<Dictionary::Entry> entries;
        for (auto e : *d) entries.push_back(e);
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) reversed->setObject(it->value, it->key);
        auto* adopted = Dictionary::create();
        adopted->reserve(entries.size());
        // adoptObject takes over a count for the value and one for the key without adding its own,
        // so each is retained first. Otherwise two tables would release the same count.
        for (auto e : entries) adopted->adoptObject(e.value->retain(), e.key->retain());
        EXPECT_TRUE(reversed->isEqual(d));
        EXPECT_TRUE(d->isEqual(reversed));
        EXPECT_TRUE(adopted->isEqual(d));
        EXPECT_EQ(adopted->hash(), d->hash());
        reversed->removeObjectForKey("k0");
        EXPECT_FALSE(reversed->isEqual(d));
        d->removeAllObjects();
        // Clearing must empty the index of a large table too, or the lookup would reach an entry
        // that no longer exists.
        EXPECT_EQ(d->objectForKey("k0"), nullptr);
        EXPECT_EQ(d->count(), 0u);
    }
}

TEST(Dictionary, AdoptingARepeatedKeyKeepsThePlaceAndTheLastValue) {
    Ref<String> key = make<String>("k");
    Ref<Number> first = make<Number>(1);
    Ref<Number> last = make<Number>(2);
    Ref<Dictionary> d = make<Dictionary>();
    // The retained counts pass to the dictionary, while the Refs keep their own for the checks
    // below.
    d->adoptObject(first->retain(), key->retain());
    d->adoptObject(Number::numberWithInt(9)->retain(), String::create("other")->retain());
    // detach gives up the Ref's only count, so the dictionary alone owns this second "k" and has
    // to release it when it keeps the first one.
    d->adoptObject(last->retain(), make<String>("k").detach());
    EXPECT_EQ(d->count(), 2u);
    EXPECT_EQ(d->objectForKey("k"), last.get());
    EXPECT_EQ(static_cast<String*>((*d->begin()).key), key.get());  // the first key stays
    // Back to the Ref's own count: the replaced value was released.
    EXPECT_EQ(first->retainCount(), 1u);
    EXPECT_EQ(last->retainCount(), 2u);
    EXPECT_EQ(key->retainCount(), 2u);
}

TEST(Dictionary, AdoptingPairsMatchesAdoptingOneAtATime) {
    // Key lists by index into the texts: repeats first, adjacent and last, and
    // more pairs than a small table searches in order.
    std::vector<std::vector<int>> cases = {
        {}, {0}, {0, 1, 2}, {0, 0}, {0, 1, 0}, {0, 1, 2, 2}, {3, 1, 2, 1, 3, 0},
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 3, 19},
    };
    for (const auto& keys : cases) {
        std::vector<Ref<Number>> values;
        std::vector<Object*> pairs;
        Ref<Dictionary> expected = make<Dictionary>();
        for (size_t i = 0; i < keys.size(); ++i) {
            // Each value is the position of its pair, so it shows which of several repeats was
            // kept.
            values.push_back(make<Number>(static_cast<int>(i)));
            std::string key = "key" + std::to_string(keys[i]);
            // Keys and values alternate in the list. A new String starts with one count, which the
            // dictionary takes over.
            pairs.push_back(new String(key));
            pairs.push_back(values.back()->retain());
            expected->adoptObject(values.back()->retain(), make<String>(key).detach());
        }
        Ref<Dictionary> d = make<Dictionary>();
        // The length is the number of pairs, half the number of pointers. For the empty list it is
        // 0, and data() may then be null.
        d->adoptPairs(pairs.data(), keys.size());
        ASSERT_EQ(d->count(), expected->count()) << keys.size();
        auto e = expected->begin();
        for (auto entry : *d) {
            EXPECT_TRUE(entry.key->isEqual((*e).key));
            // The same Number object went to both tables, so the pointers themselves must match.
            EXPECT_EQ(entry.value, (*e).value);
            // Each key has d as its single owner. A higher count would be a leak.
            EXPECT_EQ(static_cast<String*>(entry.key)->retainCount(), 1u);
            ++e;
        }
        for (size_t i = 0; i < values.size(); ++i) {
            // Held here, by the expected table and by d when kept; dropped ones only here.
            bool kept = expected->objectForKey("key" + std::to_string(keys[i])) == values[i].get();
            // For the keys 0, 1, 0 the value at position 0 is replaced and falls back to 1, while
            // those at positions 1 and 2 end at 3.
            EXPECT_EQ(values[i]->retainCount(), kept ? 3u : 1u) << i;
        }
        // In the longest list key3 comes at positions 3 and 18, so the later value must be found.
        // Lists without key3 give null on both sides.
        EXPECT_EQ(d->objectForKey("key3"), expected->objectForKey("key3"));
    }
}

TEST(Set, LargeSetsFindMembersByEquality) {
    auto* s = Set::create();
    for (int i = 0; i < 100; ++i) {
        s->addObject(Number::numberWithInt(i));
        s->addObject(Number::numberWithDouble(i));  // equal to the int, not added
    }
    EXPECT_EQ(s->count(), 100u);
    for (int i = 0; i < 100; i += 3) s->removeObject(Number::numberWithLongLong(i));
    // The multiples of 3 from 0 to 99 are 34 numbers, which leaves 66. They were added as int and
    // are removed as long long, so removal also goes by value.
    EXPECT_EQ(s->count(), 66u);
    EXPECT_FALSE(s->containsObject(Number::numberWithInt(99)));
    EXPECT_TRUE(s->containsObject(Number::numberWithInt(98)));
    // 97 is not a multiple of 3, so it is still there, and a decimal written with a trailing zero
    // finds it.
    EXPECT_TRUE(s->containsObject(Number::decimalNumberWithString("97.0")));
}

// ----- Set, Data, Null, Date, Error -----------------------------------------------

TEST(Set, HoldsDistinctObjectsByEquality) {
    auto* s = Set::setWithArray(Array::arrayWithObjects(
        {String::create("a"), String::create("a"), Number::numberWithInt(1), Number::numberWithDouble(1)}));
    // Four objects go in and two remain: the texts are equal, and so are the int 1 and the double
    // 1.
    EXPECT_EQ(s->count(), 2u);
    EXPECT_TRUE(s->containsObject(make<String>("a")));
    s->removeObject(String::create("a"));
    EXPECT_FALSE(s->containsObject(String::create("a")));
    EXPECT_EQ(s->description(), "{(\n    1\n)}");
}

TEST(Values, KindTagFollowsTheValueClass) {
    // Adds nothing of its own, to show that a class derived from Dictionary keeps the tag of its
    // base.
    struct Tagged : Dictionary {};
    Ref<Tagged> subclass = make<Tagged>();
    // Made by the copy constructor and held on the stack, so the tag must be right for objects
    // that no factory function made.
    String copied(*String::create("x"));
    struct Case {
        Object* value;
        ValueKind kind;
    } cases[] = {
        {Null::null(), ValueKind::Null},
        {Number::numberWithInt(1), ValueKind::Number},
        {Number::decimalNumberWithString("1.5"), ValueKind::Number},
        {String::create("x"), ValueKind::String},
        {&copied, ValueKind::String},
        {Data::dataWithBytes("x", 1), ValueKind::Data},
        {Array::arrayWithObjects({Null::null()}), ValueKind::Array},
        {Dictionary::create(), ValueKind::Dictionary},
        {autoreleaseNew(Dictionary::create()->copy()), ValueKind::Dictionary},
        {subclass.get(), ValueKind::Dictionary},
        {Date::now(), ValueKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value->className());
        EXPECT_EQ(c.value->valueKind(), c.kind);
    }
}

TEST(Values, DataNullDateAndError) {
    auto* data = Data::dataWithBytes("ab", 2);
    // Source and target are the same buffer here. Growing it may move the bytes, so the append
    // must not go on reading from the old place.
    data->appendData(data);
    EXPECT_EQ(data->view(), "abab");
    Ref<Data> copy = Ref<Data>::adopt(static_cast<Data*>(data->copy()));
    copy->appendBytes("!", 1);
    // Still 4: the "!" went to the copy only.
    EXPECT_EQ(data->length(), 4u);

    // One shared object, so null can be recognised by its pointer.
    EXPECT_EQ(Null::null(), Null::null());
    EXPECT_EQ(Null::null()->description(), "<null>");

    // Holds the time still, which makes the exact description below possible. With this clock at
    // 0.0, Date::now reads 1.0e9 seconds after 1970.
    ScopedManualClock clock(0.0);
    Date* now = Date::now();
    EXPECT_DOUBLE_EQ(now->timeIntervalSince1970(), 1.0e9);
    EXPECT_EQ(now->description(), "2001-09-09 01:46:40 +0000");
    // Exactly 5 because no time passes between the two calls.
    EXPECT_DOUBLE_EQ(Date::dateWithTimeIntervalSinceNow(5)->timeIntervalSinceDate(now), 5.0);
    EXPECT_EQ(Date::dateWithTimeIntervalSince1970(0)->compare(now), -1);

    Error* e = Error::errorWithDescription("Perk", 7, "Invalid leaderboard_id: x");
    EXPECT_EQ(e->localizedDescription(), "Invalid leaderboard_id: x");
    EXPECT_EQ(e->description(), "Error Domain=Perk Code=7 \"Invalid leaderboard_id: x\"");
    Error* bare = Error::errorWithDomain("Perk", 0);
    // Without any details userInfo is an empty dictionary and not null, so it can be asked without
    // a check.
    EXPECT_EQ(bare->userInfo()->count(), 0u);
    // With no description given, the text is put together from the domain and the code.
    EXPECT_EQ(bare->localizedDescription(), "The operation couldn't be completed. (Perk error 0.)");
}

}  // namespace
