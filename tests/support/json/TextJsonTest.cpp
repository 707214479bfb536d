/*
 * Checks the TextJSON reader, writer, facade and one-shot helpers, mostly with tables that pair an
 * input with the expected result. Values that were read are compared as text through dump(), where
 * a decimal number appears as D followed by its digits. Failures are compared as the list of
 * messages in errorTrace(), innermost first, often with the code of an error. A trace belongs to
 * the latest call on its object, so it has to be checked before that object is used again; the
 * table tests make a new parser or writer for each row. The facade passes its settings on to both
 * sides, keeps the trace of a failure and hands out its last error.
 */
#include "platform/foundation/Format.h"
#include "support/json/TextJSON.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/ValueDump.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pf;
using jsontest::dump;
using jsontest::messages;

namespace {

// ----- reading ------------------------------------------------------------------

TEST(TextJsonParser, ReadsValuesOfEveryKind) {
    // The expected text is the output of dump(). A number keeps its spelling, so "-0.50e+2" gives
    // D-0.50e+2 and not D-50, and "-0" keeps its sign. For a repeated key the last value wins:
    // {"a":1,"a":2} gives {"a":D2}. Control characters show as \x and two hex digits.
    struct Case {
        std::string_view text;
        const char* expected;
    } cases[] = {
        {" {} ", "{}"},
        {"42", "D42"},
        {"[1 2]", "[D1,D2]"},  // a missing comma is tolerated
        {"[true,false,null]", "[true,false,null]"},
        {"-0.50e+2", "D-0.50e+2"},
        {"[0, -0, 12.5E-3]", "[D0,D-0,D12.5E-3]"},
        {" \t\v\f\r\n[1]\n", "[D1]"},
        {R"({"a":1,"a":2})", R"({"a":D2})"},
        {R"({"k" : [ {"x":"y"} , [] ] })", R"({"k":[{"x":"y"},[]]})"},
        {R"("\u00e9\u00C9")", "\"\xc3\xa9\xc3\x89\""},
        {R"("\ud83d\ude00")", "\"\xf0\x9f\x98\x80\""},  // a surrogate pair is one character
        {R"("a\/b\"\\\b\f\n\r\t")", "\"a/b\"\\\\x08\\x0c\\x0a\\x0d\\x09\""},
        {R"("\u0000")", "\"\\x00\""},
        {"\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8d\xa9\"", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8d\xa9\""},
        {R"({"long key that is longer than sixty-four bytes, so it is not shared....":1})",
         R"({"long key that is longer than sixty-four bytes, so it is not shared....":D1})"},
        {R"([{"esc\u0061ped":1},{"escaped":2}])", R"([{"escaped":D1},{"escaped":D2}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        // A new parser for each row means the trace checked below can only come from this text.
        Ref<TextJsonParser> parser = make<TextJsonParser>();
        Object* value = parser->fragmentWithString(c.text);
        EXPECT_EQ(dump(value), c.expected) << dump(parser->errorTrace());
        // Success leaves a null trace, not an empty array.
        EXPECT_EQ(parser->errorTrace(), nullptr);
    }
}

TEST(TextJsonParser, ReportsEachFailureWithItsChainedTrace) {
    using namespace std::string_literals;
    // Each container that fails because of a value inside it adds its own error after the inner
    // one. "[1,]" ends with code 9, but in "[[1,]]" the outer array adds "Expected value while
    // parsing array", so the last code is 3.
    struct Case {
        // A std::string rather than a C string, so that the rows with a NUL byte keep their full
        // length.
        std::string text;
        // Selects objectWithString, which refuses a bare value: "42" is a valid fragment but fails
        // there with code 4.
        bool objectOnly;
        std::vector<std::string> trace;  // innermost first
        // The code of the outermost error, the last one in the trace.
        long lastCode;
    } cases[] = {
        {"{} x", true, {"Garbage after JSON"}, 10},
        {"42", true, {"Valid fragment, but not JSON"}, 4},
        {"\"s\"", true, {"Valid fragment, but not JSON"}, 4},
        {"[1,]", false, {"Trailing comma disallowed in array"}, 9},
        {"{\"a\":1, }", false, {"Trailing comma disallowed in object"}, 9},
        {"[", false, {"End of input while parsing array"}, 11},
        {"{", false, {"End of input while parsing object"}, 11},
        {"[1,", false, {"End of input while parsing array"}, 11},
        {"[ ", false, {"Unexpected end of string", "Expected value while parsing array"}, 3},
        {"", false, {"Unexpected end of string"}, 11},
        {"01", false, {"Leading 0 disallowed in number"}, 2},
        {"-", false, {"No digits after initial minus"}, 2},
        {"-x", false, {"No digits after initial minus"}, 2},
        {"1.", false, {"No digits after decimal point"}, 2},
        {"1e", false, {"No digits after exponent"}, 2},
        {"1e+", false, {"No digits after exponent"}, 2},
        {"+1", false, {"Leading + disallowed in number"}, 2},
        {"1e999", false, {"Failed creating decimal instance"}, 2},
        {"\"abc", false, {"Unescaped control character '0x0'"}, 5},
        {"\"a\nb\"", false, {"Unescaped control character '0xa'"}, 5},
        {"\"a\\n", false, {"Unexpected EOF while parsing string"}, 11},
        {"\"\\u00e9", false, {"Unexpected EOF while parsing string"}, 11},
        {"\"a\\", false, {"Illegal escape sequence '0x0'"}, 8},
        {"\"\\x\"", false, {"Illegal escape sequence '0x78'"}, 8},
        {"\"\\ud800\"", false, {"Missing low character in surrogate pair", "Broken unicode character"}, 6},
        {"\"\\ud800x\"", false, {"Missing low character in surrogate pair", "Broken unicode character"}, 6},
        {"\"\\udc00\"", false, {"Invalid high character in surrogate pair", "Broken unicode character"}, 6},
        {"\"\\ud800\\u0041\"", false, {"Invalid low surrogate char", "Broken unicode character"}, 6},
        {"\"\\u12x4\"", false, {"Missing hex digit in quad", "Missing hex quad", "Broken unicode character"}, 6},
        {"\"\\ud800\\u12", false, {"Missing hex digit in quad", "Missing hex quad", "Broken unicode character"}, 6},
        {"tru", false, {"Expected 'true'"}, 3},
        {"trUe", false, {"Expected 'true'"}, 3},
        {"fals", false, {"Expected 'false'"}, 3},
        {"nul", false, {"Expected 'null'"}, 3},
        {"truex", false, {"Garbage after JSON"}, 10},
        {"x", false, {"Unrecognised leading character"}, 3},
        {"[1,x]", false, {"Unrecognised leading character", "Expected value while parsing array"}, 3},
        {"{1:2}", false, {"Object key string expected"}, 3},
        {"{\"a\\q\":2}", false, {"Illegal escape sequence '0x71'", "Object key string expected"}, 3},
        {"{\"a\" 1}", false, {"Expected ':' separating key and value"}, 3},
        {"{\"a\":}", false, {"Unrecognised leading character", "Object value expected for key: a"}, 3},
        {"[[1,]]", false, {"Trailing comma disallowed in array", "Expected value while parsing array"}, 3},
        // The input is bounded by its length: a NUL byte is text, not the end.
        {"[1]\0[2]"s, false, {"Garbage after JSON"}, 10},
        {"\"a\0b\""s, false, {"Unescaped control character '0x0'"}, 5},
        {"[1,\0]"s, false, {"Unrecognised leading character", "Expected value while parsing array"}, 3},
        // Text that is not UTF-8 is refused.
        {"\"\xff\"", false, {"Broken unicode character"}, 6},
        {"\"\xc3\"", false, {"Broken unicode character"}, 6},
        {"\"\xc0\xaf\"", false, {"Broken unicode character"}, 6},          // overlong
        {"\"\xed\xa0\x80\"", false, {"Broken unicode character"}, 6},      // an encoded surrogate
        {"\"\xf4\x90\x80\x80\"", false, {"Broken unicode character"}, 6},  // beyond U+10FFFF
        // Only ASCII white space separates values.
        {"\xc2\xa0[1]", false, {"Unrecognised leading character"}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Ref<TextJsonParser> parser = make<TextJsonParser>();
        Object* value = c.objectOnly ? parser->objectWithString(c.text) : parser->fragmentWithString(c.text);
        EXPECT_EQ(value, nullptr) << dump(value);
        // The whole trace is compared, so an extra or a missing link in the chain fails the row
        // too.
        EXPECT_EQ(messages(parser->errorTrace()), c.trace);
        // The lines below use the trace, so a null one has to stop the test here.
        ASSERT_NE(parser->errorTrace(), nullptr);
        auto* last = static_cast<Error*>(parser->errorTrace()->lastObject());
        EXPECT_EQ(last->code(), c.lastCode);
        EXPECT_EQ(last->domain(), TextJsonErrorDomain);
    }
}

TEST(TextJsonParser, ErrorsChainToThePreviousOne) {
    Ref<TextJsonParser> parser = make<TextJsonParser>();
    ASSERT_EQ(parser->objectWithString(std::string_view("[[x]]")), nullptr);
    Array* trace = parser->errorTrace();
    // One error for the x, one for the inner array and one for the outer array.
    ASSERT_EQ(trace->count(), 3u);
    for (size_t i = 0; i < trace->count(); ++i) {
        auto* e = static_cast<Error*>(trace->objectAtIndex(i));
        Object* underlying = e->userInfo()->objectForKey(NSUnderlyingErrorKey);
        // Compares pointers: the underlying error must be the very object stored one place
        // earlier. The innermost error, at index 0, has none.
        EXPECT_EQ(underlying, i ? trace->objectAtIndex(i - 1) : nullptr);
    }
    // The next call starts a fresh trace.
    EXPECT_NE(parser->objectWithString(std::string_view("[]")), nullptr);
    EXPECT_EQ(parser->errorTrace(), nullptr);
}

TEST(TextJsonParser, ValuesHaveTheFoundationTypes) {
    Ref<TextJsonParser> parser = make<TextJsonParser>();
    // objectWithString returns a plain Object, and the cast gives null if the root is anything but
    // a dictionary.
    auto* root = dynamic_cast<Dictionary*>(
        parser->objectWithString(String::create(R"({"n":1.50,"t":true,"z":null,"s":"x","a":[]})")));
    ASSERT_NE(root, nullptr);
    Number* n = root->numberForKey("n");
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->isDecimal());
    // The text of the number is kept with its final zero, while floatValue() gives the numeric
    // value.
    EXPECT_EQ(n->decimalText(), "1.50");
    EXPECT_FLOAT_EQ(n->floatValue(), 1.5f);
    EXPECT_TRUE(root->numberForKey("t")->isBool());
    // A JSON null is stored as the Null object, so the key is present and differs from a missing
    // one, for which the lookup gives a null pointer.
    EXPECT_EQ(root->objectForKey("z"), Null::null());
    EXPECT_NE(root->arrayForKey("a"), nullptr);
    // Results are mutable containers the caller may change.
    root->arrayForKey("a")->addObject(String::create("added"));
    // The second lookup sees the added element, so it returned the same array and not a copy.
    EXPECT_EQ(root->arrayForKey("a")->count(), 1u);
}

TEST(TextJsonParser, RepeatedTextsReadBackExactly) {
    // Enough distinct short keys, strings and numbers to collide in any small cache.
    std::string text = "[";
    for (int i = 0; i < 3000; ++i) {
        // The keys repeat after 1500 rows, the strings after 700 and the plain numbers after 3,
        // while the "%d.0" numbers are all different. Rows 0 and 1500 thus share the key k0 but
        // hold 0.0 and 1500.0.
        text += (i ? "," : "") + format("{\"k%d\":%d.0,\"s\":\"v%d\",\"n\":%d}", i % 1500, i, i % 700, i % 3);
    }
    text += "]";
    Ref<TextJsonParser> parser = make<TextJsonParser>();
    auto* rows = dynamic_cast<Array*>(parser->objectWithString(text));
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->count(), 3000u);
    for (int i = 0; i < 3000; ++i) {
        auto* row = static_cast<Dictionary*>(rows->objectAtIndex(static_cast<size_t>(i)));
        // Row 2000, for example, must have the key k500 with the text "2000.0", the string v600
        // and the number 2.
        Number* k = row->numberForKey(format("k%d", i % 1500));
        ASSERT_NE(k, nullptr) << i;
        // Comparing the text tells 2000.0 from 2000, which a comparison of values would not.
        EXPECT_EQ(k->decimalText(), format("%d.0", i));
        EXPECT_EQ(row->stringForKey("s")->str(), format("v%d", i % 700));
        EXPECT_EQ(row->numberForKey("n")->decimalText(), format("%d", i % 3));
    }
}

TEST(TextJsonParser, TextsAfterARepeatedKeyReadBackWhole) {
    // A repeated key drops the earlier value and the later key; equal texts
    // read after that must not come back as what was dropped.
    Ref<TextJsonParser> parser = make<TextJsonParser>();
    // Each dropped text comes back right after its object: "gone" and 1.25 were replaced under a
    // repeated key, "a" was a repeated key itself, and the 1.25 inside [1.25] went away with its
    // array. Sharing equal texts must not leave the parser holding any of them after they are
    // released.
    Object* value = parser->objectWithString(std::string_view(
        R"([{"a":"gone","a":"kept"},"gone",{"n":1.25,"n":2},1.25,{"a":1},"a",{"b":[1.25],"b":0},[1.25]])"));
    EXPECT_EQ(dump(value), R"([{"a":"kept"},"gone",{"n":D2},D1.25,{"a":D1},"a",{"b":D0},[D1.25]])");
    // After a failure the next parse starts clean.
    EXPECT_EQ(parser->objectWithString(std::string_view(R"([["x",1.5],"x",)")), nullptr);
    EXPECT_EQ(dump(parser->objectWithString(std::string_view(R"(["x",1.5])"))), R"(["x",D1.5])");
}

TEST(TextJsonParser, NestingHonoursMaxDepthAndAlwaysHasACeiling) {
    // Builds empty arrays inside one another: nested(3) is "[[[]]]", three levels deep.
    auto nested = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    Ref<TextJsonParser> parser = make<TextJsonParser>();
    EXPECT_EQ(parser->maxDepth(), 512u);
    parser->setMaxDepth(2);
    // With a limit of 2 two open arrays are allowed, and the third bracket is refused.
    EXPECT_NE(parser->objectWithString(std::string_view("[[1]]")), nullptr);
    EXPECT_EQ(parser->objectWithString(std::string_view("[[[1]]]")), nullptr);
    EXPECT_EQ(messages(parser->errorTrace()).front(), "Nested too deep");
    // The depth error is the innermost, so it stands first; the containers around it may add
    // theirs after it.
    EXPECT_EQ(static_cast<Error*>(parser->errorTrace()->firstObject())->code(), 7);
    // Four containers, but no more than two open at once: closing one has to give its level back,
    // or the later siblings would be refused.
    EXPECT_NE(parser->objectWithString(std::string_view("[[1],[2],{\"a\":3}]")), nullptr);

    // 0 lifts the caller's limit but not the ceiling that keeps the stack safe.
    parser->setMaxDepth(0);
    // The ceiling itself is still allowed; one level more is not.
    EXPECT_NE(parser->objectWithString(nested(TextJsonNestingCeiling)), nullptr);
    EXPECT_EQ(parser->objectWithString(nested(TextJsonNestingCeiling + 1)), nullptr);
    EXPECT_EQ(messages(parser->errorTrace()).front(), "Nested too deep");
    // None of these brackets is closed. The parser has to give up on the way down instead of
    // recursing once for every bracket.
    EXPECT_EQ(parser->objectWithString(std::string(200000, '[')), nullptr);
    parser->setMaxDepth(100000);
    std::string objects;
    // Objects must obey the limit as arrays do. The text breaks off after the last colon, so
    // "Nested too deep" as the first message shows that the parser stopped before it reached the
    // end of the input.
    for (int i = 0; i < 200000; ++i) objects += "{\"a\":";
    EXPECT_EQ(parser->objectWithString(objects), nullptr);
    EXPECT_EQ(messages(parser->errorTrace()).front(), "Nested too deep");
}

TEST(TextJsonParser, NilTextIsReported) {
    Ref<TextJsonParser> parser = make<TextJsonParser>();
    // The cast picks the overload that takes a String; a bare nullptr would not say which one is
    // meant.
    EXPECT_EQ(parser->objectWithString(static_cast<const String*>(nullptr)), nullptr);
    EXPECT_EQ(messages(parser->errorTrace()), std::vector<std::string>{"Input was 'nil'"});
    EXPECT_EQ(static_cast<Error*>(parser->errorTrace()->lastObject())->code(), 12);
    EXPECT_EQ(parser->fragmentWithString(static_cast<const String*>(nullptr)), nullptr);
    // Still a single message after the second failure, so the trace is replaced and does not grow
    // from call to call.
    EXPECT_EQ(messages(parser->errorTrace()), std::vector<std::string>{"Input was 'nil'"});
}

// ----- writing ------------------------------------------------------------------

class ProxyValue : public Object, public TextJsonProxy {
public:
    // A null target is allowed and makes the object its own proxy.
    explicit ProxyValue(Object* target) : target_(target) {}
    // The writer writes the returned object in place of this one. Without a target it gets the
    // same object back each time, a chain without end that only the depth limit stops. The
    // const_cast is needed because the method is const but returns a mutable Object.
    Object* proxyForJson() const override { return target_ ? target_.get() : const_cast<ProxyValue*>(this); }

private:
    Ref<Object> target_;
};

TEST(TextJsonWriter, WritesValuesCompactly) {
    auto* dict = Dictionary::create();
    // "b" goes in before "a", and the expected text has them in that order: keys are sorted only
    // when sortKeys is set.
    dict->setObject(Number::numberWithInt(1), "b");
    dict->setObject(Array::arrayWithObjects({Number::numberWithBool(true), Null::null()}), "a");
    // Decimals are written in a reduced form, not as they were spelled: "1.50" becomes 1.5,
    // "25e-1" becomes 2.5 and "-0.0" becomes 0. The digits must not pass through a double, which
    // cannot hold 9007199254740993 (2^53 + 1). Characters outside ASCII are written as they are,
    // and a slash is not escaped.
    struct Case {
        Object* value;
        const char* expected;
    } cases[] = {
        {Number::numberWithBool(true), "true"},
        {Number::numberWithBool(false), "false"},
        {Number::numberWithInt(1), "1"},
        {Number::numberWithLongLong(-9007199254740993LL), "-9007199254740993"},
        {Number::decimalNumberWithString("1.50"), "1.5"},
        {Number::decimalNumberWithString("-0.0"), "0"},
        {Number::decimalNumberWithString("25e-1"), "2.5"},
        {Number::decimalNumberWithString("-65.613616999999977"), "-65.613616999999977"},
        {Number::numberWithDouble(0.25), "0.25"},
        {Null::null(), "null"},
        {String::create("tab\there \"quoted\" a/b back\\slash"), R"("tab\there \"quoted\" a/b back\\slash")"},
        {String::create(std::string_view("\x01\x1f\b\f\n\r\0", 7)), R"("\u0001\u001f\b\f\n\r\u0000")"},
        {String::create("caf\xc3\xa9 \xe2\x80\xa8"), "\"caf\xc3\xa9 \xe2\x80\xa8\""},
        {Array::create(), "[]"},
        {Dictionary::create(), "{}"},
        {dict, R"({"b":1,"a":[true,null]})"},
        {autoreleaseNew(new ProxyValue(String::create("p"))), R"("p")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        Ref<TextJsonWriter> writer = make<TextJsonWriter>();
        String* s = writer->stringWithFragment(c.value);
        ASSERT_NE(s, nullptr) << dump(writer->errorTrace());
        EXPECT_EQ(s->str(), c.expected);
    }
}

TEST(TextJsonWriter, ReportsWhatCannotBeWritten) {
    auto keyedByNumber = Dictionary::create();
    // A Dictionary accepts a number as a key, but JSON has only string keys, so the writer has to
    // refuse it.
    keyedByNumber->setObject(String::create("v"), Number::numberWithInt(1));
    auto* nanInObject = Dictionary::create();
    nanInObject->setObject(Number::numberWithDouble(NAN), "k");
    auto* cycle = Array::create();
    // The array contains itself, so writing it never reaches an innermost value.
    cycle->addObject(cycle);
    // An object adds an error naming the key after the error of its value, so the nan row has two
    // messages. An array adds none: the row with Data inside an array has one.
    struct Case {
        Object* value;
        bool objectOnly;
        std::vector<std::string> trace;
    } cases[] = {
        {String::create("s"), true, {"Not valid type for JSON"}},
        {keyedByNumber, false, {"JSON object key must be string"}},
        {Date::dateWithTimeIntervalSince1970(0), false, {"JSON serialisation not supported for Date"}},
        {Array::arrayWithObjects({Data::create()}), false, {"JSON serialisation not supported for Data"}},
        {Number::numberWithDouble(INFINITY), false, {"JSON serialisation not supported for inf"}},
        {Number::numberWithFloat(-INFINITY), false, {"JSON serialisation not supported for -inf"}},
        {nanInObject, false, {"JSON serialisation not supported for nan", "Unsupported value for key k in object"}},
        {cycle, false, {"Nested too deep"}},
        {autoreleaseNew(new ProxyValue(nullptr)), false, {"Nested too deep"}},  // a proxy for itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace.front());
        Ref<TextJsonWriter> writer = make<TextJsonWriter>();
        // With the adjustable limit lifted, the cycle and the proxy for itself must still end at
        // the fixed ceiling.
        writer->setMaxDepth(0);
        // stringWithObject refuses a bare string that stringWithFragment would write.
        String* s = c.objectOnly ? writer->stringWithObject(c.value) : writer->stringWithFragment(c.value);
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(messages(writer->errorTrace()), c.trace);
    }
    // Breaks the cycle; as long as the array holds a reference to itself it would not be released.
    cycle->removeAllObjects();
}

TEST(TextJsonWriter, HumanReadableIndentsAndSortsKeys) {
    Ref<TextJsonWriter> writer = make<TextJsonWriter>();
    writer->setHumanReadable(true);
    writer->setSortKeys(true);
    // The keys go in as b, a, c and must come out as a, b, c.
    auto* dict = Dictionary::create();
    dict->setObject(Array::arrayWithObjects({Number::numberWithInt(1), Number::numberWithInt(2)}), "b");
    dict->setObject(Array::create(), "a");
    dict->setObject(Dictionary::create(), "c");
    // Each level is indented by two spaces and a colon has a space on both sides. Empty containers
    // stay on one line as [] and {}.
    EXPECT_EQ(writer->stringWithObject(dict)->str(),
              "{\n  \"a\" : [],\n  \"b\" : [\n    1,\n    2\n  ],\n  \"c\" : {}\n}");
    EXPECT_EQ(
        writer->stringWithObject(Array::arrayWithObjects({Number::numberWithInt(1), Number::numberWithInt(2)}))->str(),
        "[\n  1,\n  2\n]");
    // At depth zero the indent is a bare line feed. Getting that after two writes shows that the
    // depth was brought back down each time.
    EXPECT_EQ(writer->indent()->str(), "\n");
}

// ----- facade and one-shot helpers --------------------------------------------------

TEST(TextJSON, KeepsACopyOfTheFailingTraceAndHandsOutTheLastError) {
    Ref<TextJSON> json = make<TextJSON>();
    EXPECT_EQ(json->maxDepth(), 512u);
    Error* error = nullptr;
    EXPECT_EQ(json->objectWithString(std::string_view("[1,x]"), &error), nullptr);
    ASSERT_NE(error, nullptr);
    // The caller receives the last error of the trace, the outermost one; the cause is found in
    // errorTrace().
    EXPECT_EQ(error->localizedDescription(), "Expected value while parsing array");
    EXPECT_EQ(messages(json->errorTrace()),
              (std::vector<std::string>{"Unrecognised leading character", "Expected value while parsing array"}));

    // The same variable is passed again, and the new failure must replace the old error in it.
    EXPECT_EQ(json->objectWithString(std::string_view("7"), &error), nullptr);
    EXPECT_EQ(error->code(), 4);
    EXPECT_EQ(dump(json->fragmentWithString(std::string_view("7"), &error)), "D7");
    // The flag true lets objectWithString accept a bare value, and the error pointer may be null.
    EXPECT_EQ(dump(json->objectWithString(String::create("7"), true, nullptr)), "D7");

    EXPECT_EQ(json->stringWithObject(String::create("s"), &error), nullptr);
    EXPECT_EQ(error->localizedDescription(), "Not valid type for JSON");
    EXPECT_EQ(json->stringWithFragment(String::create("s"), &error)->str(), "\"s\"");

    json->setHumanReadable(true);
    // The setting made on the facade has to reach the writer.
    EXPECT_EQ(json->stringWithObject(Array::arrayWithObjects({Null::null()}))->str(), "[\n  null\n]");

    // The limit reaches the parser and the writer.
    json->setMaxDepth(1);
    // With a limit of 1 the outer array is allowed and the inner one is too deep, for reading here
    // and for writing below.
    EXPECT_EQ(json->objectWithString(std::string_view("[[]]")), nullptr);
    EXPECT_EQ(json->stringWithObject(Array::arrayWithObjects({Array::create()})), nullptr);
    // The failed write was the last call, so this trace comes from the writer; nothing of the
    // failed read before it remains.
    EXPECT_EQ(messages(json->errorTrace()), std::vector<std::string>{"Nested too deep"});
}

TEST(TextJSON, OneShotHelpersLogTheirFailure) {
    // Has to exist before the helpers are called, since it collects the lines they log.
    LogCapture log;
    EXPECT_EQ(dump(JSONValue(String::create("{\"a\":[1]}"))), "{\"a\":[D1]}");
    EXPECT_EQ(dump(JSONFragmentValue(String::create("\"x\""))), "\"x\"");
    EXPECT_EQ(JSONRepresentation(Array::create())->str(), "[]");
    EXPECT_EQ(JSONFragment(Null::null())->str(), "null");
    // The four calls that succeeded must not have logged anything.
    EXPECT_TRUE(log.lines.empty());

    EXPECT_EQ(JSONValue(nullptr), nullptr);
    // The index below needs this line to exist, so a wrong count stops the test.
    ASSERT_EQ(log.lines.size(), 1u);
    // The helpers have no error parameter, so the log is where the reason shows up: the line names
    // the helper and holds the trace with its message and code.
    EXPECT_NE(log.lines[0].find("-JSONValue failed. Error trace is: "), std::string::npos);
    EXPECT_NE(log.lines[0].find("Input was 'nil'"), std::string::npos);
    EXPECT_NE(log.lines[0].find("Code=12"), std::string::npos);

    // An unfinished array, a bare string where a container is required and a Date, which has no
    // JSON form: each gives null and logs one line. With the earlier one that makes four, in the
    // order of the calls.
    EXPECT_EQ(JSONFragmentValue(String::create("[")), nullptr);
    EXPECT_EQ(JSONRepresentation(String::create("s")), nullptr);
    EXPECT_EQ(JSONFragment(Date::now()), nullptr);
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_NE(log.lines[1].find("-JSONFragmentValue failed. Error trace is: "), std::string::npos);
    EXPECT_NE(log.lines[2].find("-JSONRepresentation failed. Error trace is: "), std::string::npos);
    EXPECT_NE(log.lines[3].find("-JSONFragment failed. Error trace is: "), std::string::npos);
}

// ----- data tables ------------------------------------------------------------------

TEST(TextJSON, DataTableRoundTripsThroughReaderAndWriter) {
    Ref<TextJSON> json = make<TextJSON>();
    auto* table = dynamic_cast<Dictionary*>(json->objectWithString(String::create(jsontest::sampleTable()), nullptr));
    // When the table cannot be read, the trace is printed as the reason and the test stops before
    // it uses the pointer.
    ASSERT_NE(table, nullptr) << dump(json->errorTrace());
    Array* rows = table->arrayForKey("StageData");
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->count(), 3u);
    auto* row = static_cast<Dictionary*>(rows->objectAtIndex(1));
    EXPECT_EQ(row->numberForKey("Index")->intValue(), 2);
    EXPECT_FLOAT_EQ(row->numberForKey("Speed")->floatValue(), 8.25f);
    EXPECT_EQ(row->stringForKey("Name")->str(), "Cocoa \"Cave\"");
    EXPECT_EQ(row->stringForKey("Theme")->str(), "cave/dark");
    auto* last = static_cast<Dictionary*>(rows->objectAtIndex(2));
    // 2^53 + 1 cannot be held by a double, so this passes only if the number was kept exactly.
    EXPECT_EQ(last->numberForKey("JellyScore")->longLongValue(), 9007199254740993LL);
    // The spelling survives reading, final zero included; the writer shortens it later.
    EXPECT_EQ(last->numberForKey("Bonus")->decimalText(), "-1.50");
    EXPECT_EQ(last->numberForKey("Rate")->intValue(), 2000);
    EXPECT_EQ(last->stringForKey("Name")->length(), 8u);

    // Both layouts must give back the same table, so the white space of the readable form may not
    // change a value.
    for (bool humanReadable : {false, true}) {
        json->setHumanReadable(humanReadable);
        String* text = json->stringWithObject(table, nullptr);
        ASSERT_NE(text, nullptr);
        Object* again = json->objectWithString(text, nullptr);
        // Equality goes by value here: -1.50 is written as -1.5, and the two must count as equal.
        EXPECT_TRUE(table->isEqual(again)) << text->str();
        // Once written, the text is stable: writing what was read back gives the same characters,
        // including the order of the keys.
        EXPECT_EQ(json->stringWithObject(again, nullptr)->str(), text->str());
    }
}

}  // namespace
