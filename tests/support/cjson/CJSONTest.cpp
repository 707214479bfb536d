#include "support/cjson/CJSONDeserializer.h"
#include "support/cjson/CJSONSerializer.h"
#include "tests/helpers/ValueDump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

using namespace pf;
using jsontest::dump;

namespace {

// The length comes from the view, so zero bytes inside the text survive; the UTF-16 and UTF-32
// inputs depend on that.
Data* bytes(std::string_view s) { return Data::dataWithBytes(s.data(), s.size()); }

// ----- deserializer -----------------------------------------------------------------

TEST(CJSONDeserializer, ReadsValuesOfEveryKind) {
    // The kind of a number follows from how it is written. A minus sign gives the signed kind even
    // for zero, a plain integer is unsigned, and a fraction or exponent makes a decimal that keeps
    // its spelling, so 2e3 stays D2e3 and does not become 2000. The two long integers are the
    // largest unsigned and the smallest signed 64-bit values.
    struct Case {
        std::string_view text;
        const char* expected;
    } cases[] = {
        {"[1,2,]", "[U1,U2]"},  // a trailing comma is accepted
        {"{\"a\":1,}", "{\"a\":U1}"},
        {"[]", "[]"},
        {"{}", "{}"},
        {" [ ] ", "[]"},
        {"-5", "I-5"},
        {"5", "U5"},
        {"1.5", "D1.5"},
        {"2e3", "D2e3"},
        {"-0", "I0"},
        {"18446744073709551615", "U18446744073709551615"},
        {"-9223372036854775808", "I-9223372036854775808"},
        {"[true,false,null]", "[true,false,null]"},
        {"\"\\q\"", "\"q\""},  // unknown escapes stand for themselves
        {"\"a\\/b\\\"\\\\\\b\\f\\n\\r\\t\"", "\"a/b\"\\\\x08\\x0c\\x0a\\x0d\\x09\""},
        {"\"\\u00e9\\u00C9\"", "\"\xc3\xa9\xc3\x89\""},
        {"\"\\ud83d\\ude00\"", "\"\xf0\x9f\x98\x80\""},  // a surrogate pair is one character
        {"\"raw\ttab\"", "\"raw\\x09tab\""},
        {"{\"a\":[{\"b\":\"c\"}]} trailing text is not examined", "{\"a\":[{\"b\":\"c\"}]}"},
        {"1", "U1"},  // data shorter than four bytes is scanned as it is
        {"[7]", "[U7]"},
        {"\"\"", "\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        Error* error = nullptr;
        Object* value = CJSONDeserializer::deserializer()->deserialize(bytes(c.text), &error);
        EXPECT_EQ(dump(value), c.expected) << (error ? error->description() : "");
        // Success must leave the caller's pointer as it was, null here.
        EXPECT_EQ(error, nullptr);
    }
}

TEST(CJSONDeserializer, ReportsEachFailureWithItsCode) {
    // Messages are looked up with at(), which throws for a code that is not listed, so a case with
    // a new code needs an entry here too. Some entries, such as -106 and -203, have no case in the
    // table below.
    const std::map<long, std::string> descriptions = {
        {-12, "Could not scan data. Data wasn't encoded properly?"},
        {-15, "Could not scan object. Character not a valid JSON character."},
        {-101, "Could not scan dictionary. Dictionary that does not start with '{' character."},
        {-102, "Could not scan dictionary. Failed to scan a key."},
        {-103, "Could not scan dictionary. Key was not terminated with a ':' character."},
        {-104, "Could not scan dictionary. Failed to scan a value."},
        {-105, "Could not scan dictionary. Key value pairs not delimited with a ',' character."},
        {-106, "Could not scan dictionary. Dictionary not terminated by a '}' character."},
        {-201, "Could not scan array. Array not started by a '[' character."},
        {-202, "Could not scan array. Could not scan a value."},
        {-203, "Could not scan array. Value is NULL."},
        {-204, "Could not scan array. Array not terminated by a ']' character."},
        {-301, "Could not scan string constant. String not started by a '\"' character."},
        {-302, "Could not scan string constant. Unicode character could not be decoded."},
        {-303, "Could not scan string constant. Unknown escape code."},
        {-304, "Could not scan string constant. No terminating double quote character."},
        {-401, "Could not scan number constant."},
    };
    // A container reports its own code, not that of the value that failed inside it: x alone is
    // -15, but [1,x] is -202 and a bad value in a dictionary is -104. A dictionary that just ends
    // after a value gets -105 for the missing comma, not -106 for the missing brace, while an
    // array that just ends gets -204.
    struct Case {
        std::string text;
        long code;
    } cases[] = {
        {"x", -15},
        {"tru", -15},  // a misspelt literal is an error
        {"[nul]", -202},
        {"{\"a\":fals}", -104},
        {"'single'", -301},
        {"{\"a\" 1}", -103},
        {"{\"a\":}", -104},
        {"{1:2}", -102},
        {"{\"a\":1 \"b\":2}", -105},
        {"{\"a\":1", -105},
        {"[1 2]", -204},
        {"[1,x]", -202},
        {"[1", -204},
        {"\"abc", -304},
        {"\"abc\\", -304},
        {"\"\\u12G4\"", -302},
        {"\"\\u12", -302},
        {"\"\\ud800\"", -302},         // a lone high half
        {"\"\\udc00\"", -302},         // a lone low half
        {"\"\\ud800\\u0041\"", -302},  // not a low half
        {"01", -401},
        {"1-2", -401},
        {"-", -401},
        {"1.e5", -401},
        {"--1", -401},
        {"99999999999999999999", -401},  // beyond 64 bits
        {"-9223372036854775809", -401},
        {"1e999", -401},
        {"\xc2\xa0[1]", -15},  // only ASCII white space separates values
        {"[\"\xff\"]", -12},   // not UTF-8
        {"\"\xff\"", -302},    // short data is not decoded first, but its strings are checked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Error* error = nullptr;
        Object* value = CJSONDeserializer::deserializer()->deserialize(bytes(c.text), &error);
        EXPECT_EQ(value, nullptr) << dump(value);
        // A failed ASSERT ends the whole test, not just this case, because the lines below read
        // through error.
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), c.code) << error->description();
        EXPECT_EQ(error->domain(), CJSONScannerErrorDomain);
        EXPECT_EQ(error->localizedDescription(), descriptions.at(c.code));
        // Even the -12 case, where the data could not be decoded, has to carry an excerpt of the
        // text.
        EXPECT_NE(error->userInfo()->objectForKey("snippet"), nullptr);
    }
}

TEST(CJSONDeserializer, ErrorsTellWhereTheScanStopped) {
    Error* error = nullptr;
    // The second line starts at byte 8 and the value of "b" at byte 13, hence column 13 - 8 = 5.
    // The x that is really wrong sits at byte 19, so the outermost container decides the reported
    // place as well as the code.
    EXPECT_EQ(CJSONDeserializer::deserializer()->deserialize(bytes("{\"a\":1,\n \"b\":[1,\n  x]}"), &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), -104);
    EXPECT_EQ(error->localizedDescription(), "Could not scan dictionary. Failed to scan a value.");
    Dictionary* info = error->userInfo();
    // The dictionary failed at the value of "b": line 1, column 5 (both from 0).
    EXPECT_EQ(info->numberForKey("line")->intValue(), 1);
    EXPECT_EQ(info->numberForKey("character")->intValue(), 5);
    EXPECT_EQ(info->numberForKey("location")->intValue(), 13);
    // The marker goes in at the reported location, byte 13, with the text on both sides of it left
    // as it was.
    EXPECT_EQ(info->stringForKey("snippet")->str(), "{\"a\":1,\n \"b\":!HERE>![1,\n  x]}");

    // Null data and empty data share the code -11, which belongs to the deserializer's own domain
    // and not to the scanner's as above.
    EXPECT_EQ(CJSONDeserializer::deserializer()->deserialize(nullptr, &error), nullptr);
    EXPECT_EQ(error->domain(), CJSONDeserializerErrorDomain);
    EXPECT_EQ(error->code(), -11);
    EXPECT_EQ(CJSONDeserializer::deserializer()->deserialize(Data::create(), &error), nullptr);
    EXPECT_EQ(error->code(), -11);
}

TEST(CJSONDeserializer, StrictEscapesAndNullObject) {
    Ref<CJSONDeserializer> d = make<CJSONDeserializer>();
    EXPECT_EQ(d->nullObject(), Null::null());
    // Strict mode turns the unknown escape into an error, while known ones such as \n still read.
    d->scanner()->setStrictEscapeCodes(true);
    Error* error = nullptr;
    EXPECT_EQ(d->deserialize(bytes("\"\\q\""), &error), nullptr);
    EXPECT_EQ(error->code(), -303);
    EXPECT_EQ(dump(d->deserialize(bytes("\"\\n\""), &error)), "\"\\x0a\"");

    // Without a null object there is nothing to store for a JSON null, so arrays drop the element
    // and dictionaries drop the pair. Later array elements move up: in [null,1,null] the 1 ends at
    // index 0.
    d->setNullObject(nullptr);
    EXPECT_EQ(dump(d->deserialize(bytes("[null,1,null]"), &error)), "[U1]");
    EXPECT_EQ(dump(d->deserialize(bytes("{\"a\":null,\"b\":2}"), &error)), "{\"b\":U2}");
    // Cleared because it was set by the strict failure above. A top-level null now gives nullptr
    // without an error, so a null result alone does not mean failure; the caller has to look at
    // the error too.
    error = nullptr;
    EXPECT_EQ(d->deserialize(bytes("null"), &error), nullptr);
    EXPECT_EQ(error, nullptr);
}

TEST(CJSONDeserializer, DetectsUnicodeEncodingsAndFallsBack) {
    // Each ASCII character becomes one unit whose other bytes are zero. For 'k' (0x6B) and width 2
    // that is 6B 00 in little-endian and 00 6B in big-endian order. No byte order mark is added,
    // so the reader has to tell the encoding from the bytes of the text itself.
    auto widen = [](std::string_view ascii, int width, bool big) {
        std::string out;
        for (char c : ascii) {
            std::string unit(static_cast<size_t>(width), '\0');
            unit[big ? static_cast<size_t>(width - 1) : 0] = c;
            out += unit;
        }
        return out;
    };
    for (int width : {2, 4}) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::to_string(width) + (big ? " big" : " little"));
            Error* error = nullptr;
            Object* v = CJSONDeserializer::deserializer()->deserialize(bytes(widen("{\"k\":[1]}", width, big)), &error);
            EXPECT_EQ(dump(v), "{\"k\":[U1]}");
        }
    }
    // UTF-16 little-endian with a character beyond the BMP as a surrogate pair.
    std::string utf16 = widen("[\"", 2, false) + std::string("\x3d\xd8\x00\xde", 4) + widen("\"]", 2, false);
    Error* error = nullptr;
    EXPECT_EQ(dump(CJSONDeserializer::deserializer()->deserialize(bytes(utf16), &error)), "[\"\xf0\x9f\x98\x80\"]");

    // Bytes that are not UTF-8 decode in the allowed encoding, when there is one.
    Ref<CJSONDeserializer> d = make<CJSONDeserializer>();
    // 0xE9 is a whole letter in Latin-1, but in UTF-8 it needs continuation bytes, and a quote
    // follows instead. Once Latin-1 is allowed, the same byte comes out as C3 A9.
    EXPECT_EQ(d->deserialize(bytes("[\"caf\xe9\"]"), &error), nullptr);
    EXPECT_EQ(error->code(), -12);
    d->setAllowedEncoding(CJSONEncodingISOLatin1);
    EXPECT_EQ(dump(d->deserialize(bytes("[\"caf\xe9\"]"), &error)), "[\"caf\xc3\xa9\"]");
}

TEST(CJSONDeserializer, TypedEntryPointsAndExtensions) {
    Ref<CJSONDeserializer> d = make<CJSONDeserializer>();
    Error* error = nullptr;
    // The typed calls insist on their opening character, so a well-formed value of the other kind
    // fails with the code for a wrong start: -101 for a dictionary, -201 for an array.
    EXPECT_EQ(dump(d->deserializeAsDictionary(bytes("{\"a\":[]}"), &error)), "{\"a\":[]}");
    EXPECT_EQ(d->deserializeAsDictionary(bytes("[1]"), &error), nullptr);
    EXPECT_EQ(error->code(), -101);
    EXPECT_EQ(dump(d->deserializeAsArray(bytes("[1]"), &error)), "[U1]");
    EXPECT_EQ(d->deserializeAsArray(bytes("{}"), &error), nullptr);
    EXPECT_EQ(error->code(), -201);

    EXPECT_EQ(dump(dictionaryWithJSONData(bytes("[2]"), &error)), "[U2]");  // any top-level value
    EXPECT_EQ(dump(dictionaryWithJSONString(String::create("{\"x\":\"y\"}"), &error)), "{\"x\":\"y\"}");
    EXPECT_EQ(dictionaryWithJSONString(nullptr, &error), nullptr);
    EXPECT_EQ(error->code(), -11);
}

TEST(CJSONDeserializer, RowsShareTheirKeysWithoutKeepingWhatIsReleased) {
    Ref<CJSONDeserializer> d = make<CJSONDeserializer>();
    d->setNullObject(nullptr);
    Error* error = nullptr;
    // The dropped null releases a key; the keys of later rows must still read whole.
    auto* rows = dynamic_cast<Array*>(d->deserialize(
        bytes(R"([{"name":"a","v":null},{"name":"a","v":1},{"v":2,"name":"b\u0021","name":"c"}])"), &error));
    ASSERT_NE(rows, nullptr);
    // The last row gives "name" twice. The later value, c, replaces the earlier one, and the row
    // still has one "name" entry, placed after "v".
    EXPECT_EQ(dump(rows), R"([{"name":"a"},{"name":"a","v":U1},{"v":U2,"name":"c"}])");
    // Returns the i-th key of a row, in the dictionary's own order, as the object itself, so the
    // checks below compare identity and not equal text. Row 2 has "v" first, which is why its
    // "name" is key(2, 1).
    auto key = [rows](size_t row, size_t i) {
        size_t k = 0;
        for (auto e : *static_cast<Dictionary*>(rows->objectAtIndex(row))) {
            if (k++ == i) return e.key;
        }
        return static_cast<Object*>(nullptr);
    };
    EXPECT_EQ(key(1, 0), key(2, 1));  // one "name" for the rows after the drop
    EXPECT_EQ(key(1, 1), key(2, 0));  // one "v"

    // Separate public scans share nothing: what one scan made may be gone by the next.
    Ref<CJSONScanner> scanner = make<CJSONScanner>();
    // The scanner keeps its position between calls, so the second pass of the loop reads the
    // second string.
    ASSERT_TRUE(scanner->setData(bytes(R"("same text" "same text")"), &error));
    for (int i = 0; i < 2; ++i) {
        // The pool lets the first string go before the second scan starts. A scanner that kept the
        // string for reuse would show a retain count above 1, or hand out an object that is
        // already gone.
        AutoreleasePool pool;
        String* s = nullptr;
        ASSERT_TRUE(scanner->scanJSONStringConstant(&s, &error));
        EXPECT_EQ(s->str(), "same text");
        EXPECT_EQ(s->retainCount(), 1u);
    }
}

TEST(CJSONDeserializer, ReadsTheCallersBytesInPlaceAndLetsGo) {
    Ref<CJSONDeserializer> d = make<CJSONDeserializer>();
    Ref<Data> data = make<Data>("{\"key\":\"text\",\"n\":1.25}", 26);
    Error* error = nullptr;
    Object* tree = d->deserialize(data.get(), &error);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(data->retainCount(), 1u);  // the deserializer keeps no hold on the bytes
    // Overwriting and then emptying the buffer would show in the dump if any text of the tree
    // still pointed into it.
    std::memset(data->mutableBytes(), 'x', data->length());
    data->setLength(0);
    EXPECT_EQ(dump(tree), "{\"key\":\"text\",\"n\":D1.25}");  // the tree owns its text

    // Failures let go too; a scanner given data on its own keeps a copy.
    EXPECT_EQ(d->deserialize(make<Data>("[1,", 3).get(), &error), nullptr);
    EXPECT_EQ(d->scanner()->data(), nullptr);
    Ref<Data> source = make<Data>("\"abc\"", 5);
    ASSERT_TRUE(d->scanner()->setData(source.get(), &error));
    // Index 1 is the a after the opening quote; a scanner that shared these bytes would now read
    // zbc.
    source->mutableBytes()[1] = 'z';
    String* s = nullptr;
    ASSERT_TRUE(d->scanner()->scanJSONStringConstant(&s, &error));
    EXPECT_EQ(s->str(), "abc");
}

TEST(CJSONDeserializer, NestingIsBounded) {
    auto nested = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    Error* error = nullptr;
    // Tests both sides of the limit: this depth still reads and one level more fails. The code is
    // then -202, because the array around the refused one could not scan its value.
    EXPECT_NE(CJSONDeserializer::deserializer()->deserialize(bytes(nested(CJSONNestingCeiling)), &error), nullptr);
    EXPECT_EQ(CJSONDeserializer::deserializer()->deserialize(bytes(nested(CJSONNestingCeiling + 1)), &error), nullptr);
    EXPECT_EQ(error->code(), -202);
    // Far more open brackets than the ceiling, none of them closed. The scan has to give up at the
    // ceiling; recursing once per bracket could use up the stack.
    EXPECT_EQ(CJSONDeserializer::deserializer()->deserialize(bytes(std::string(200000, '[')), &error), nullptr);
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    EXPECT_EQ(CJSONDeserializer::deserializer()->deserialize(bytes(objects), &error), nullptr);
    EXPECT_EQ(error->code(), -104);
}

// ----- byte scanner -------------------------------------------------------------------

TEST(CDataScanner, ScansNumbersAsJsonNumbersOnly) {
    // The location is where the cursor must stand afterwards: in "  42," two spaces and two digits
    // make 4, and the comma is left. A stray sign or exponent spoils the whole number, so 1+ and
    // 1e5e are refused and not read as 1 or 1e5, while the x in 1E+2x just ends it.
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit value can hold.
    struct Case {
        const char* text;
        const char* expected;  // nullptr: refused without moving
        size_t location;
    } cases[] = {
        {"  42,", "U42", 4},    {"-7]", "I-7", 2},
        {"0.5e1", "D0.5e1", 5}, {"1E+2x", "D1E+2", 4},
        {"+1", nullptr, 0},     {"1+", nullptr, 0},
        {"1e5e", nullptr, 0},   {"00", nullptr, 0},
        {".5", nullptr, 0},     {"18446744073709551616", nullptr, 0},
        {"abc", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Ref<CDataScanner> s = make<CDataScanner>(bytes(c.text));
        Number* n = nullptr;
        EXPECT_EQ(s->scanNumber(&n), c.expected != nullptr);
        if (c.expected) {
            EXPECT_EQ(dump(n), c.expected);
        }
        EXPECT_EQ(s->scanLocation(), c.location);
    }
    // This call gives the decimal kind even for a plain integer, which scanNumber would make
    // unsigned.
    Ref<CDataScanner> s = make<CDataScanner>(bytes("12"));
    Number* n = nullptr;
    ASSERT_TRUE(s->scanDecimalNumber(&n));
    EXPECT_EQ(dump(n), "D12");
}

TEST(CDataScanner, CommentsFailInsteadOfRaising) {
    String* text = nullptr;
    Ref<CDataScanner> s = make<CDataScanner>(bytes("/* a */x"));
    ASSERT_TRUE(s->scanCStyleComment(&text));
    EXPECT_EQ(text->str(), " a ");
    EXPECT_EQ(s->currentCharacter(), 'x');
    // In order: no end, a second opener inside, a star that would have to serve both opener and
    // closer, and no comment at all. The cursor must stay at 0 so that the caller can try
    // something else there.
    for (const char* bad : {"/* open", "/* a /* b */ */", "/*/", "x"}) {
        SCOPED_TRACE(bad);
        s = make<CDataScanner>(bytes(bad));
        EXPECT_FALSE(s->scanCStyleComment(&text));
        EXPECT_EQ(s->scanLocation(), 0u);
    }
    // Line ends: LF, FF, CR, U+0085, U+2028, U+2029; a 0x85 inside another character is not one.
    s = make<CDataScanner>(bytes("// \xc3\x85 ok\r\n\xe2\x80\xa8next"));
    ASSERT_TRUE(s->scanCPlusPlusStyleComment(&text));
    EXPECT_EQ(text->str(), " \xc3\x85 ok");
    EXPECT_EQ(s->remainingString()->str(), "next");
    // The end of the data closes a line comment, while an open block comment is refused.
    s = make<CDataScanner>(bytes("// tail"));
    ASSERT_TRUE(s->scanCPlusPlusStyleComment(&text));
    EXPECT_EQ(text->str(), " tail");
    EXPECT_TRUE(s->isAtEnd());
}

TEST(CDataScanner, CursorOperations) {
    // Fifteen bytes: the colon is at 3, "value" at 5 to 9, the newline at 10 and "rest" from 11.
    // The steps below depend on their order, since each starts where the one before left the
    // cursor.
    Data* source = bytes("key: value\nrest");
    Ref<CDataScanner> s = make<CDataScanner>(source);
    source->setLength(0);  // the scanner keeps its own copy
    String* out = nullptr;
    EXPECT_TRUE(s->scanCharactersFromSet(CDataScanner::ByteSet("abcdefghijklmnopqrstuvwxyz"), &out));
    EXPECT_EQ(out->str(), "key");
    EXPECT_TRUE(s->scanCharacter(':'));
    EXPECT_FALSE(s->scanCharacter(':'));
    s->skipWhitespace();
    EXPECT_TRUE(s->scanUpToString(String::create("\n"), &out));
    EXPECT_EQ(out->str(), "value");
    // A search that finds nothing must not move the cursor; the newline is still the next
    // character read.
    EXPECT_FALSE(s->scanUpToString(String::create("missing"), &out));
    EXPECT_EQ(s->lineOfScanLocation(), 0u);
    EXPECT_EQ(s->scanCharacter(), '\n');
    EXPECT_EQ(s->lineOfScanLocation(), 1u);
    EXPECT_TRUE(s->scanUTF8String("re", &out));
    // What remains is "st", the beginning of "stop". A partial match counts as none and consumes
    // nothing.
    EXPECT_FALSE(s->scanString(String::create("stop"), &out));
    Data* d = nullptr;
    // Two bytes are left. Asking for three fails outright instead of giving a short piece, and the
    // next call still gets both.
    EXPECT_FALSE(s->scanDataOfLength(3, &d));
    EXPECT_TRUE(s->scanDataOfLength(2, &d));
    EXPECT_EQ(d->view(), "st");
    EXPECT_TRUE(s->isAtEnd());
    // 0 is also a possible byte of the data, so isAtEnd() is what tells the end apart.
    EXPECT_EQ(s->scanCharacter(), 0);
    s->setScanLocation(1000);  // clamped
    EXPECT_EQ(s->scanLocation(), 15u);
    s->setScanLocation(0);
    EXPECT_EQ(s->remainingData()->length(), 15u);
    s->setData(nullptr);
    EXPECT_TRUE(s->isAtEnd());
    EXPECT_EQ(s->currentCharacter(), 0);
}

// ----- serializer ---------------------------------------------------------------------

class RawJson : public Object, public CJSONDataRepresentable {
public:
    // These nine bytes go into the output as they are, without quotes or escapes. The interface is
    // what lets the serializer accept a type that is not one of its own kinds.
    Data* JSONDataRepresentation() const override { return Data::dataWithBytes("{\"raw\":1}", 9); }
};

TEST(CJSONSerializer, WritesCompactBytes) {
    // "b" goes in before "a", and the output must keep that order instead of sorting the keys.
    auto* dict = Dictionary::create();
    dict->setObject(Number::numberWithInt(1), "b");
    dict->setObject(Array::arrayWithObjects({Number::numberWithBool(false), Null::null()}), "a");
    struct Case {
        Object* value;
        const char* expected;
    } cases[] = {
        {Array::create(), "[]"},
        {Dictionary::create(), "{}"},
        {Number::numberWithBool(true), "true"},
        {Number::numberWithInt(1), "1"},
        {Number::numberWithUnsignedLongLong(18446744073709551615ull), "18446744073709551615"},
        {Number::decimalNumberWithString("2e3"), "2000"},
        // Integers beyond 64 bits keep an exponent, so that they read back.
        {Number::decimalNumberWithString("1.1E+148"), "11e147"},
        {Number::decimalNumberWithString("-123456789012345678901"), "-123456789012345678901e0"},
        {Null::null(), "null"},
        {String::create("a/b"), R"("a\/b")"},
        {String::create("q\"b\\t\tn\nr\rf\fb\b"), R"("q\"b\\t\tn\nr\rf\fb\b")"},
        {String::create(std::string_view("\x01\x1f\0\x7f", 4)), "\"\\u0001\\u001f\\u0000\x7f\""},
        {String::create("\xc3\xa9"), "\"\xc3\xa9\""},
        {Data::dataWithBytes("hi", 2), R"("hi")"},
        {dict, R"({"b":1,"a":[false,null]})"},
        {autoreleaseNew(new RawJson()), R"({"raw":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        Error* error = nullptr;
        Data* out = CJSONSerializer::serializer()->serializeObject(c.value, &error);
        ASSERT_NE(out, nullptr) << (error ? error->description() : "");
        EXPECT_EQ(out->view(), c.expected);
    }
    // The error pointer is optional; this call and the next pass none.
    EXPECT_EQ(CJSONSerializer::serializer()->serializeDictionary(dict, nullptr)->view(), R"({"b":1,"a":[false,null]})");
    EXPECT_EQ(CJSONSerializer::serializer()->serializeString(String::create("x"), nullptr)->view(), "\"x\"");
}

TEST(CJSONSerializer, FailsOnWhatJsonCannotHold) {
    auto* keyedByNumber = Dictionary::create();
    keyedByNumber->setObject(String::create("v"), Number::numberWithInt(1));
    // An array that contains itself would keep a plain recursive writer going without end. The
    // call has to fail instead, and its message gives only the type name, because the contents
    // cannot be listed either.
    auto* cycle = Array::create();
    cycle->addObject(cycle);
    // An unsupported object on its own is named by its type. Inside a container, the outermost
    // container is reported, with its full description as the text.
    struct Case {
        Object* value;
        const char* message;
    } cases[] = {
        {Date::dateWithTimeIntervalSince1970(0), "Cannot serialize data of type 'Date'"},
        {Array::arrayWithObjects({Date::dateWithTimeIntervalSince1970(0)}),
         "Could not serialize object '(\n    1970-01-01 00:00:00 +0000\n)'"},
        {keyedByNumber, "Could not serialize object '{\n    1 = v;\n}'"},
        {Number::numberWithDouble(NAN), "Could not serialize object 'nan'"},
        {Number::numberWithDouble(-INFINITY), "Could not serialize object '-inf'"},
        {Data::dataWithBytes("\xff", 1), "Could not serialize object '<ff>'"},
        {cycle, "Could not serialize object 'Array'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Error* error = nullptr;
        EXPECT_EQ(CJSONSerializer::serializer()->serializeObject(c.value, &error), nullptr);
        ASSERT_NE(error, nullptr);
        // Domain and code are the same for all these cases, so only the message tells the failures
        // apart.
        EXPECT_EQ(error->domain(), "TODO_DOMAIN");
        EXPECT_EQ(error->code(), -1);
        EXPECT_EQ(error->localizedDescription(), c.message);
    }
    // The array holds a reference to itself, so it has to be emptied before it can be freed.
    cycle->removeAllObjects();

    Ref<CJSONSerializer> s = make<CJSONSerializer>();
    // The casts give the list a single element type, which pointers to different classes would
    // not.
    for (Object* ok :
         {(Object*)Null::null(), (Object*)Number::numberWithInt(1), (Object*)String::create(), (Object*)Array::create(),
          (Object*)Dictionary::create(), (Object*)Data::create(), (Object*)autoreleaseNew(new RawJson())})
        EXPECT_TRUE(s->isValidJSONObject(ok));
    EXPECT_FALSE(s->isValidJSONObject(Date::now()));
    // Null::null() counts as a JSON value, a null pointer does not.
    EXPECT_FALSE(s->isValidJSONObject(nullptr));
}

TEST(CJSON, DataTableRoundTrips) {
    Error* error = nullptr;
    Object* table = dictionaryWithJSONString(String::create(jsontest::sampleTable()), &error);
    ASSERT_NE(table, nullptr) << error->description();
    // The static casts are unchecked: they rely on the sample table being a dictionary whose rows
    // are dictionaries.
    auto* rows = static_cast<Dictionary*>(table)->arrayForKey("StageData");
    ASSERT_EQ(rows->count(), 3u);
    auto* row = static_cast<Dictionary*>(rows->objectAtIndex(2));
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; a reader that
    // went through double would give ...992. The -1.50 below likewise has to keep its last zero.
    EXPECT_EQ(dump(row->objectForKey("JellyScore")), "U9007199254740993");
    EXPECT_EQ(dump(row->objectForKey("Bonus")), "D-1.50");
    EXPECT_EQ(row->stringForKey("Theme")->str(), "sky\tline");

    Data* text = CJSONSerializer::serializer()->serializeObject(table, &error);
    ASSERT_NE(text, nullptr);
    Object* again = dictionaryWithJSONData(text, &error);
    // The second read builds a new tree, so the two are compared by value; the written text is
    // printed if they differ.
    EXPECT_TRUE(table->isEqual(again)) << text->view();
}

}  // namespace
