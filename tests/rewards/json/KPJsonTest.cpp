/*
 * Checks JSON reading and writing by comparing results as text. Reader cases turn literal text
 * into bytes, pass them through a deserializer and render the result with dump; a failure comes
 * back as a null result with an Error, whose domain and code are compared. Writer cases build
 * values from foundation objects and compare the bytes produced. The asynchronous forms report
 * through a callback, so their test turns the run loop before it looks at the answer.
 */
#include "rewards/json/KP_CJSONDeserializer.h"
#include "rewards/json/KP_CJSONSerializer.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/ValueDump.h"

#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

using namespace pf;
using jsontest::dump;

namespace {

// Takes the length from the view, so input with zero bytes in it, such as the UTF-16 text below,
// arrives whole.
Data* bytes(std::string_view s) { return Data::dataWithBytes(s.data(), s.size()); }

// Cases that change a setting, such as strict escapes or the null object, make a reader of their
// own instead of using this one.
Object* read(std::string_view text, Error** error = nullptr) {
    return KP_CJSONDeserializer::deserializer()->deserialize(bytes(text), error);
}

// The expected text keeps the kind of a number: 12 gives U12, -3 gives I-3, and a fraction or
// exponent gives D. Of two equal keys the last wins, an unknown escape such as \x yields the bare
// character, and null is kept as an object by default.
TEST(KPJsonReader, ReadsValuesAndNumbersAsJsonDefinesThem) {
    struct Case {
        std::string_view text;
        const char* expected;
    } cases[] = {
        {"12", "U12"},
        {"-3", "I-3"},
        {"1.5", "D1.5"},
        {"1e5", "D1e5"},  // the exponent counts
        {"-1E+2", "D-1E+2"},
        {"0", "U0"},
        {"[1,2,]", "[U1,U2]"},  // a trailing comma is accepted
        {"{\"a\":1,\"a\":2,}", "{\"a\":U2}"},
        {"{\"k\":null}", "{\"k\":null}"},
        {"\"\\u00e9\"", "\"\xc3\xa9\""},
        {"\"\\x\"", "\"x\""},
        {"[null]", "[null]"},
        {"[]", "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        Error* error = nullptr;
        EXPECT_EQ(dump(read(c.text, &error)), c.expected);
        // The streamed text is evaluated when the check fails, which means error is set, so a null
        // error is not dereferenced.
        EXPECT_EQ(error, nullptr) << error->description();
    }
}

// The code tells what was being scanned and how far it got: a dictionary fails with -2 at the key,
// -3 at the colon, -4 at the value and -5 at the delimiter. A container reports in its own terms,
// so tru alone gives -1 but [tru] gives -8. Input cut off after {"a":1 lacks a delimiter (-5),
// while one more comma makes the scan look for a key (-2).
TEST(KPJsonReader, ReportsFailuresInItsOwnDomainAndCodes) {
    struct Case {
        std::string_view text;
        long code;
        const char* description;
    } cases[] = {
        {"010", -14, "Could not scan number constant."},
        {"1.", -14, "Could not scan number constant."},
        {"-", -14, "Could not scan number constant."},
        {"+1", -1, "Could not scan object. Character not a valid JSON character."},
        {"{1:2}", -2, "Could not scan dictionary. Failed to scan a key."},
        {"{\"a\" 1}", -3, "Could not scan dictionary. Key was not terminated with a ':' character."},
        {"{\"a\":}", -4, "Could not scan dictionary. Failed to scan a value."},
        {"{\"a\":1 \"b\":2}", -5, "Could not scan dictionary. Key value pairs not delimited with a ',' character."},
        {"{\"a\":1", -5, "Could not scan dictionary. Key value pairs not delimited with a ',' character."},
        {"{\"a\":1,", -2, "Could not scan dictionary. Failed to scan a key."},
        {"[x]", -8, "Could not scan array. Could not scan a value."},
        {"tru", -1, "Could not scan object. Character not a valid JSON character."},  // a broken literal fails
        {"[tru]", -8, "Could not scan array. Could not scan a value."},
        {"[1 2]", -9, "Could not scan array. Array not terminated by a ']' character."},
        {"[1,", -8, "Could not scan array. Could not scan a value."},
        {"'a'", -11, "Could not scan string constant. String not started by a '\"' character."},
        {"\"\\u00zz\"", -12, "Could not scan string constant. Unicode character could not be decoded."},
        {"\"abc", -14, "Could not scan string constant. No terminating double quote character."},
        {"\xff\xfe\xfd\xfc", -1, "Could not scan data. Data wasn't encoded properly?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        Error* error = nullptr;
        EXPECT_EQ(read(c.text, &error), nullptr);
        // Leaves the test when no error was set, since the lines below dereference it.
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), "CJSONScannerErrorDomain");
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->localizedDescription(), c.description);
    }

    // With strict escapes, the text that reads as x in the first table fails.
    Ref<KP_CJSONDeserializer> strict = make<KP_CJSONDeserializer>();
    strict->scanner()->setStrictEscapeCodes(true);
    Error* error = nullptr;
    EXPECT_EQ(strict->deserialize(bytes("\"\\x\""), &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), -13);

    // Null and empty data are refused by the deserializer itself, hence a domain other than the
    // scanner's. The error is reset in each round so that the first one cannot satisfy the second
    // check.
    for (Data* empty : {static_cast<Data*>(nullptr), Data::create()}) {
        error = nullptr;
        EXPECT_EQ(KP_CJSONDeserializer::deserializer()->deserialize(empty, &error), nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), "CJSONDeserializerErrorDomain");
        EXPECT_EQ(error->code(), -1);
    }
}

// The comma after 1 is missing, so the scan stops at the quote that opens b. That is on the second
// line and is reported as 1, so lines count from zero; the snippet puts its mark between the text
// already scanned and the rest.
TEST(KPJsonReader, ErrorsTellWhereTheScanStopped) {
    Error* error = nullptr;
    EXPECT_EQ(read("{\n\"a\":1 \"b\"", &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), -5);
    Dictionary* info = error->userInfo();
    EXPECT_EQ(dump(info->objectForKey("line")), "U1");
    EXPECT_EQ(info->stringForKey("snippet")->str(), "{\n\"a\":1 !HERE>!\"b\"");
}

// With no null object the reader leaves nulls out: the array closes up to two elements and the key
// a is absent.
TEST(KPJsonReader, NullObjectDecidesWhatNullBecomes) {
    Ref<KP_CJSONDeserializer> reader = make<KP_CJSONDeserializer>();
    reader->setNullObject(nullptr);
    EXPECT_EQ(dump(reader->deserialize(bytes("[1,null,2]"), nullptr)), "[U1,U2]");
    EXPECT_EQ(dump(reader->deserialize(bytes("{\"a\":null,\"b\":1}"), nullptr)), "{\"b\":U1}");
}

// The input has no byte order mark. Its ASCII start tells the encodings apart by where the zero
// bytes fall: 7B 00 for little-endian UTF-16, 00 7B for big-endian, 7B 00 00 00 for UTF-32.
TEST(KPJsonReader, DetectsUtf16AndUtf32) {
    const std::u16string text = u"{\"a\":[1,\"\u00e9\"]}";
    std::string le, be;
    for (char16_t u : text) {
        le += static_cast<char>(u & 0xFF);
        le += static_cast<char>(u >> 8);
        be += static_cast<char>(u >> 8);
        be += static_cast<char>(u & 0xFF);
    }
    std::string le32;
    // Two zero bytes widen each unit to UTF-32, which holds because the text has no surrogate
    // pairs. The initializer list keeps the zeros, where a C string would end at the first.
    for (char16_t u : text) le32 += std::string({static_cast<char>(u & 0xFF), static_cast<char>(u >> 8), 0, 0});
    for (const std::string& input : {le, be, le32}) EXPECT_EQ(dump(read(input)), "{\"a\":[U1,\"\xc3\xa9\"]}");
}

// The string got doubles as the sign that an answer came: dump turns a null result into "nil", so
// a callback leaves it non-empty.
TEST(KPJsonReader, AsynchronousFormsAnswerOnLaterTurns) {
    Ref<KP_CJSONDeserializer> reader = make<KP_CJSONDeserializer>();
    std::string got;
    long code = 0;
    reader->deserializeAsDictionary(bytes("{\"a\":1}"), [&](Object* result, Error* error) {
        got = dump(result);
        code = error ? error->code() : 0;
    });
    EXPECT_EQ(got, "");  // not yet
    ASSERT_TRUE(kl::runLoopUntil([&] { return !got.empty(); }, 60));
    EXPECT_EQ(got, "{\"a\":U1}");

    // Without this the next wait would end at once on the previous answer.
    got.clear();
    reader->deserializeAsDictionary(bytes("[1]"), [&](Object* result, Error* error) {
        got = dump(result);
        code = error ? error->code() : 0;
    });
    ASSERT_TRUE(kl::runLoopUntil([&] { return !got.empty(); }, 60));
    EXPECT_EQ(got, "nil");
    EXPECT_EQ(code, -1);  // a dictionary must start with "{"

    got.clear();
    reader->deserializeAsArray(bytes("[1,{}]"), [&](Object* result, Error*) { got = dump(result); });
    ASSERT_TRUE(kl::runLoopUntil([&] { return !got.empty(); }, 60));
    EXPECT_EQ(got, "[U1,{}]");

    // A flag is needed because the checks inside the callback would go unnoticed if it were not
    // called.
    bool called = false;
    reader->deserializeAsArray(nullptr, [&](Object* result, Error* error) {
        called = true;
        EXPECT_EQ(result, nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), "CJSONDeserializerErrorDomain");
    });
    EXPECT_TRUE(called);  // at once
}

// The result follows the text and not the class name: an array for [true], and for null the null
// object, which dump writes as "null" and not "nil".
TEST(KPJsonReader, ExtensionsAnswerAnyTopLevelValue) {
    Error* error = nullptr;
    EXPECT_EQ(dump(KP_NSDictionary_JSONExtensions::dictionaryWithJSONString(String::create("[true]"), &error)),
              "[true]");
    EXPECT_EQ(dump(KP_NSDictionary_JSONExtensions::dictionaryWithJSONData(bytes("null"), &error)), "null");
}

// A failed write becomes "nil", the word dump uses for a null result.
std::string written(Object* value, Error** error = nullptr) {
    Data* data = KP_CJSONSerializer::serializer()->serializeObject(value, error);
    return data ? std::string(data->view()) : "nil";
}

// Members come out in the order they were set and without spaces, true does not turn into 1, and a
// slash is escaped. One value without a JSON form, here a date, makes the whole write fail.
TEST(KPJsonWriter, WritesCompactJson) {
    Dictionary* dict = Dictionary::create();
    dict->setObject(Number::numberWithBool(true), "yes");
    dict->setObject(Number::numberWithInt(1), "one");
    dict->setObject(String::create("a/b\"\n"), "text");
    dict->setObject(Array::arrayWithObjects({Array::create(), Dictionary::create(), Null::null()}), "nested");
    EXPECT_EQ(written(dict), "{\"yes\":true,\"one\":1,\"text\":\"a\\/b\\\"\\n\",\"nested\":[[],{},null]}");

    Error* error = nullptr;
    Dictionary* dated = Dictionary::create();
    dated->setObject(Date::now(), "when");
    EXPECT_EQ(written(Array::arrayWithObjects({Date::now()}), &error), "nil");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), "TODO_DOMAIN");
    EXPECT_EQ(error->code(), -1);
    EXPECT_EQ(written(Date::now(), &error), "nil");
    EXPECT_EQ(error->localizedDescription(), "Cannot serialize data of type 'Date'");
    // The error pointer may be null; the failure then shows in the null result alone.
    EXPECT_EQ(KP_CJSONSerializer::serializer()->serializeDictionary(dated, nullptr), nullptr);
}

// A test returns the name of a converter, or an empty string when it does not apply; the converter
// returns a replacement, or null to keep the value. So the date becomes "then", json becomes Data
// whose bytes go out as they are, and plain, though also named "raw", stays a plain string.
TEST(KPJsonWriter, FilteringConvertsChosenValuesAtAnyDepth) {
    Ref<KP_CFilteringJSONSerializer> writer = make<KP_CFilteringJSONSerializer>();
    writer->setTests(
        {[](Object* o) { return o->valueKind() == ValueKind::Other ? std::string("date") : std::string(); },
         [](Object* o) { return dynamic_cast<String*>(o) ? std::string("raw") : std::string(); }});
    writer->setConvertersByName({
        {"date", [](Object*) -> Object* { return String::create("then"); }},
        {"raw",
         [](Object* o) -> Object* {
             // The cast holds because the test that names "raw" has already found a String.
             auto* s = static_cast<String*>(o);
             return s->str() == "json" ? Data::dataWithBytes("{\"x\":1}", 7) : nullptr;
         }},
    });
    Array* list = Array::arrayWithObjects({Date::now(), String::create("json"), String::create("plain")});
    Error* error = nullptr;
    Data* out = writer->serializeObject(list, &error);
    ASSERT_NE(out, nullptr) << error->description();
    EXPECT_EQ(out->view(), "[\"then\",{\"x\":1},\"plain\"]");

    // The space in [1, 2] survives, so wrapped data is inserted as it is and not parsed and
    // written anew.
    Ref<KP_CJSONSerializedData> ready = make<KP_CJSONSerializedData>(Data::dataWithBytes("[1, 2]", 6));
    EXPECT_EQ(written(Array::arrayWithObjects({ready.get()})), "[[1, 2]]");
}

}  // namespace
