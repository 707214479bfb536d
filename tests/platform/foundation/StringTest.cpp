/*
 * Pins down the string class, which stores UTF-8 but counts and cuts in UTF-16 units. The tests
 * cover indexing, ranges, repair of malformed input, number parsing, path handling and comparison.
 * Many are tables whose rows are run through the same checks, with SCOPED_TRACE naming the row
 * that failed. Bad indexes are expected to log and return zero or null, and malformed text is
 * either repaired or refused depending on the factory used.
 */
#include "platform/foundation/Value.h"
#include "tests/platform/foundation/FoundationTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using pf::String;

namespace {

// "a", U+1F600 (a surrogate pair in UTF-16), "é".
const char* kMixed = "a\xF0\x9F\x98\x80\xC3\xA9";

// The three characters take 1 + 2 + 1 = 4 UTF-16 units but 1 + 4 + 2 = 7 bytes of UTF-8, so
// length() and str().size() must differ.
TEST(String, CountsAndIndexesInUtf16Units) {
    String* s = String::create(kMixed);
    EXPECT_EQ(s->length(), 4u);
    EXPECT_EQ(s->str().size(), 7u);
    EXPECT_EQ(s->characterAtIndex(0), u'a');
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, are added to 0xD800 and its lower
    // ten, 0x200, to 0xDC00.
    EXPECT_EQ(s->characterAtIndex(1), 0xD83D);
    EXPECT_EQ(s->characterAtIndex(2), 0xDE00);
    EXPECT_EQ(s->characterAtIndex(3), 0xE9);
    EXPECT_EQ(s->utf16(), std::u16string(u"a\U0001F600\u00E9"));

    std::u16string units = s->utf16();
    EXPECT_TRUE(String::stringWithUTF16(units.data(), units.size())->isEqualToString(kMixed));
}

TEST(String, SubstringsUseUtf16RangesAndMarkCutPairs) {
    String* s = String::create(kMixed);
    // The arguments are a start and a length, so this takes units 1 and 2, the whole pair.
    EXPECT_EQ(s->substringWithRange(1, 2)->str(), "\xF0\x9F\x98\x80");
    EXPECT_EQ(s->substringFromIndex(3)->str(), "\xC3\xA9");
    EXPECT_EQ(s->substringToIndex(1)->str(), "a");
    // Cutting the pair leaves U+FFFD for the lone half.
    EXPECT_EQ(s->substringToIndex(2)->str(), "a\xEF\xBF\xBD");
    EXPECT_EQ(s->substringFromIndex(2)->str(), "\xEF\xBF\xBD\xC3\xA9");
    // An index equal to the length is a valid start and gives an empty string; one further is out
    // of range and gives null.
    EXPECT_EQ(s->substringFromIndex(4)->str(), "");
}

TEST(String, OutOfRangeAccessLogsInsteadOfCrashing) {
    kltest::LogCapture log;
    String* s = String::create(kMixed);
    EXPECT_EQ(s->characterAtIndex(4), 0);
    EXPECT_EQ(s->substringFromIndex(5), nullptr);
    EXPECT_EQ(s->substringWithRange(3, 2), nullptr);
    // Start plus length would wrap round to 1 and seem to fit within 4.
    EXPECT_EQ(s->substringWithRange(SIZE_MAX, 2), nullptr);  // no overflow in the check
    // One line for each of the four calls refused above.
    EXPECT_EQ(log.lines.size(), 4u);
}

TEST(String, CheckedTextIsMeasuredOnFirstUse) {
    // The texts range from empty and pure ASCII to ones with two-byte characters and surrogate
    // pairs, so that byte and unit counts agree in some and differ in others.
    for (const char* text :
         {"", "plain ascii text, longer than a word", kMixed, "caf\xc3\xa9", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"}) {
        SCOPED_TRACE(text);
        pf::Ref<String> checked = pf::make<String>(std::string_view(text), String::CheckedUtf8{});
        String* measured = String::create(text);
        // Equality and hash are asked before length(), so they must work on a string whose length
        // no caller has yet requested.
        EXPECT_TRUE(checked->isEqual(measured));
        EXPECT_EQ(checked->hash(), measured->hash());
        EXPECT_EQ(checked->length(), measured->length());
        EXPECT_EQ(checked->utf16(), measured->utf16());
        // Skips the empty text, where n - 1 would wrap. For the mixed text n / 2 is 2, which cuts
        // the surrogate pair, so both strings must also repair the cut alike.
        if (size_t n = measured->length()) {
            EXPECT_EQ(checked->characterAtIndex(n - 1), measured->characterAtIndex(n - 1));
            EXPECT_EQ(checked->substringFromIndex(n / 2)->str(), measured->substringFromIndex(n / 2)->str());
        }
        String copy(*checked);
        EXPECT_EQ(copy.length(), measured->length());
        EXPECT_EQ(copy.hash(), measured->hash());
    }
}

// Each rejected byte becomes its own U+FFFD: the truncated two-byte sequence gives two marks, not
// one, and the four bytes beyond the Unicode range give four.
TEST(String, InvalidUtf8IsReplacedOrRefused) {
    struct Case {
        const char* bytes;
        const char* cleaned;
    } cases[] = {
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                    // overlong
        {"x\xED\xA0\x80", "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // encoded surrogate
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                    // truncated
        {"\xF5\x80\x80\x80z", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},  // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cleaned);
        std::string bytes(c.bytes);
        // This factory refuses malformed bytes with null, while create() below accepts the same
        // bytes and repairs them.
        EXPECT_EQ(String::stringWithUTF8Bytes(bytes.data(), bytes.size()), nullptr);
        String* s = String::create(bytes);
        EXPECT_EQ(s->str(), c.cleaned);
        EXPECT_EQ(s->length(), s->utf16().size());
    }
    EXPECT_NE(String::stringWithUTF8Bytes(kMixed, 7), nullptr);
    // A lone surrogate in UTF-16 input also becomes U+FFFD.
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    // The expected literal is split because a hex escape takes in all hex digits that follow, and
    // the letter b is one.
    EXPECT_EQ(String::stringWithUTF16(lone, 3)->str(),
              "a\xEF\xBF\xBD"
              "b");
}

// Integer parsing stops at the point and ignores the exponent, so "+2.5e-1x" is 2 as an integer
// but 0.25 as a double. Values too large are clamped: 99999999999 gives INT_MAX yet fits a long
// long. The boolean is false for ".5" but true for "3.9", and words such as "YES" are true
// although their number is 0.
TEST(String, NumericValuesReadTheLeadingNumber) {
    struct Case {
        const char* text;
        int i;
        long long ll;
        double d;
        bool b;
    } cases[] = {
        {"42", 42, 42, 42, true},
        {"  -12abc", -12, -12, -12, true},
        {"3.9", 3, 3, 3.9, true},
        {"+2.5e-1x", 2, 2, 0.25, true},
        {".5", 0, 0, 0.5, false},
        {"99999999999", INT_MAX, 99999999999LL, 99999999999.0, true},
        {"-99999999999999999999", INT_MIN, LLONG_MIN, -99999999999999999999.0, true},
        {"abc", 0, 0, 0, false},
        {"", 0, 0, 0, false},
        {"YES", 0, 0, 0, true},
        {"no", 0, 0, 0, false},
        {" true", 0, 0, 0, true},
        {"007", 7, 7, 7, true},
        {"00", 0, 0, 0, false},
        {"1e", 1, 1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        String* s = String::create(c.text);
        EXPECT_EQ(s->intValue(), c.i);
        EXPECT_EQ(s->longLongValue(), c.ll);
        EXPECT_DOUBLE_EQ(s->doubleValue(), c.d);
        EXPECT_FLOAT_EQ(s->floatValue(), static_cast<float>(c.d));
        EXPECT_EQ(s->boolValue(), c.b);
    }
    // Beyond the range of a double the result goes to infinity, and below it to zero.
    EXPECT_TRUE(std::isinf(String::create("1e999")->doubleValue()));
    EXPECT_EQ(String::create("1e-999")->doubleValue(), 0.0);
}

// A trailing slash is ignored, and the root is its own last component and its own parent. Only the
// last dot of the last component starts an extension, so "a.b/c" has none, and a leading dot as in
// ".hidden" does not count. A relative path of one component has an empty parent.
TEST(String, PathHelpers) {
    struct Case {
        const char* path;
        const char* last;
        const char* ext;
        const char* noExt;
        const char* parent;
    } cases[] = {
        {"/tmp/scratch.tiff", "scratch.tiff", "tiff", "/tmp/scratch", "/tmp"},
        {"/tmp/lock/", "lock", "", "/tmp/lock", "/tmp"},
        {"/tmp", "tmp", "", "/tmp", "/"},
        {"/", "/", "", "/", "/"},
        {"scratch..tiff", "scratch..tiff", "tiff", "scratch.", ""},
        {"dir/.hidden", ".hidden", "", "dir/.hidden", "dir"},
        {"a.b/c", "c", "", "a.b/c", "a.b"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        String* s = String::create(c.path);
        EXPECT_EQ(s->lastPathComponent()->str(), c.last);
        EXPECT_EQ(s->pathExtension()->str(), c.ext);
        EXPECT_EQ(s->stringByDeletingPathExtension()->str(), c.noExt);
        EXPECT_EQ(s->stringByDeletingLastPathComponent()->str(), c.parent);
    }
    EXPECT_EQ(String::create("/tmp")->stringByAppendingPathComponent("a.png")->str(), "/tmp/a.png");
    // Joining leaves single slashes between components and drops the one at the end.
    EXPECT_EQ(String::create("/tmp/")->stringByAppendingPathComponent("/a//b/")->str(), "/tmp/a/b");
    EXPECT_EQ(String::create("/")->stringByAppendingPathComponent("a")->str(), "/a");
    EXPECT_EQ(String::create("")->stringByAppendingPathComponent("a")->str(), "a");
    EXPECT_EQ(String::create("hero")->stringByAppendingPathExtension("png")->str(), "hero.png");
    // The trailing slash goes first, so the extension attaches to the directory's name.
    EXPECT_EQ(String::create("/tmp/")->stringByAppendingPathExtension("tiff")->str(), "/tmp.tiff");
    EXPECT_TRUE(String::create("/a")->isAbsolutePath());
    EXPECT_FALSE(String::create("a/b")->isAbsolutePath());
}

TEST(String, ComparisonAndEquality) {
    String* a = String::create("melon");
    EXPECT_TRUE(a->isEqual(pf::make<String>("melon")));
    EXPECT_EQ(a->hash(), String::create("melon")->hash());
    EXPECT_FALSE(a->isEqual(String::create("Melon")));
    EXPECT_EQ(a->compare(String::create("papaya")), -1);
    // Capital letters have lower codes than small ones, so "melon" sorts after "Melon".
    EXPECT_EQ(a->compare(String::create("Melon")), 1);
    EXPECT_EQ(a->caseInsensitiveCompare(String::create("MELON")), 0);
    // A null argument sorts before a string, so it needs no check by the caller.
    EXPECT_EQ(a->compare(nullptr), 1);
    EXPECT_TRUE(a->hasPrefix("mel"));
    EXPECT_TRUE(a->hasSuffix("lon"));
    // An empty prefix does not match, unlike starts_with() of the standard library.
    EXPECT_FALSE(a->hasPrefix(""));
    EXPECT_FALSE(a->hasSuffix("melons"));
    // Immutable: a copy is the same object.
    pf::Ref<pf::Object> c = pf::Ref<pf::Object>::adopt(a->copy());
    EXPECT_EQ(c.get(), a);
}

}  // namespace
