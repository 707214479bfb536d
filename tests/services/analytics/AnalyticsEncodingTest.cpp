// The analytics client's byte writers, checksums, event records and utilities.
#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Application.h"
#include "services/analytics/TallyEvent.h"
#include "services/analytics/TallyProtocolData.h"
#include "services/analytics/TallySession.h"
#include "services/analytics/TallyUtil.h"
#include "tests/helpers/LogCapture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using P = TallyProtocolData;
using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const pf::Data& d) { return d.vector(); }

// Hands the writer a fresh, empty Data and returns all that it holds afterwards, so an expected
// list must spell out the whole output, length prefix included.
Bytes written(const std::function<void(pf::Data&)>& write) {
    pf::Data d;
    write(d);
    return d.vector();
}

// Counts units and not bytes: a three-byte UTF-8 unit repeated 256 times gives a string of 768
// bytes.
std::string repeat(const char* unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
}

// Each row runs one writer alone. Numbers go out with the high byte first, so 19, which is 0x13,
// becomes 00 13. Strings carry a two-byte length and then their UTF-8 bytes, and a nil string
// writes the same two zero bytes as an empty one. Dates become eight bytes of whole milliseconds:
// 1.5 s is 1500, or 0x05DC, while 0.0009 s is 0.9 ms and is cut to 0.
TEST(TallyProtocolData, WritersAreBigEndianWithTheirOwnStringAndBlobRules) {
    pf::Data blob300(Bytes(300, 7));
    struct Case {
        const char* what;
        std::function<void(pf::Data&)> write;
        Bytes expected;
    } cases[] = {
        {"ushort 19", [](pf::Data& d) { P::appendUshort(19, d); }, {0x00, 0x13}},
        {"int -1", [](pf::Data& d) { P::appendInt(-1, d); }, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"long 1", [](pf::Data& d) { P::appendLong(1, d); }, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"double 1.0", [](pf::Data& d) { P::appendDouble(1.0, d); }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"float 1.0", [](pf::Data& d) { P::appendFloat(1.0f, d); }, {0x3F, 0x80, 0, 0}},
        {"byte -1", [](pf::Data& d) { P::appendByte(-1, d); }, {0xFF}},
        {"boolean", [](pf::Data& d) { P::appendBoolean(true, d); }, {0x01}},
        {"string abc", [](pf::Data& d) { P::appendString("abc", d); }, {0, 3, 'a', 'b', 'c'}},
        {"empty string", [](pf::Data& d) { P::appendString("", d); }, {0, 0}},
        {"nil string", [](pf::Data& d) { P::appendString(static_cast<const pf::String*>(nullptr), d); }, {0, 0}},
        {"e acute", [](pf::Data& d) { P::appendString("\xC3\xA9", d); }, {0, 2, 0xC3, 0xA9}},
        {"1.5 s after 1970",
         [](pf::Data& d) { P::appendTimestamp(pf::Date::dateWithTimeIntervalSince1970(1.5), d); },
         {0, 0, 0, 0, 0, 0, 0x05, 0xDC}},
        {"0.0009 s after 1970",
         [](pf::Data& d) { P::appendTimestamp(pf::Date::dateWithTimeIntervalSince1970(0.0009), d); },
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"nil date", [](pf::Data& d) { P::appendTimestamp(nullptr, d); }, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"short data",
         [](pf::Data& d) {
             pf::Data b(Bytes{9, 8});
             P::appendShortData(&b, d);
         },
         {0, 2, 9, 8}},
    };
    for (const Case& c : cases) EXPECT_EQ(written(c.write), c.expected) << c.what;

    // The length prefix here is a single byte. 300 is 0x12C, whose low byte 0x2C is 44, and that
    // many bytes follow it, which makes 45 in all.
    Bytes tiny = written([&](pf::Data& d) { P::appendTinyData(&blob300, d); });
    // Stops the test on a wrong size, so that the next line doesn't index an empty vector.
    ASSERT_EQ(tiny.size(), 45u);
    EXPECT_EQ(tiny[0], 0x2C);
}

// The limit is applied to UTF-16 code units, but the length field counts the UTF-8 bytes that are
// left. The euro sign is one unit and three bytes, so 256 of them are cut to 255 units, which take
// 765 bytes.
TEST(TallyProtocolData, StringsAreCutTo255CodeUnitsNotBytes) {
    struct Case {
        std::string text;
        size_t payloadBytes;
    } cases[] = {
        {repeat("x", 255), 255},
        {repeat("x", 256), 255},
        {repeat("x", 300), 255},
        {repeat("\xE2\x82\xAC", 256), 765},  // three-byte units: the length field passes 255
    };
    for (const Case& c : cases) {
        Bytes b = written([&](pf::Data& d) { P::appendString(c.text, d); });
        ASSERT_EQ(b.size(), 2 + c.payloadBytes);
        // Joins the two prefix bytes, high byte first. For the last row 765 is 0x02FD, so the
        // bytes 02 and FD must give 765 again.
        EXPECT_EQ(size_t(b[0] << 8 | b[1]), c.payloadBytes);
    }
}

// The result is the second date minus the first, in milliseconds.
TEST(TallyProtocolData, IntervalsTruncateTowardZeroAndNilGivesZero) {
    auto* a = pf::Date::dateWithTimeIntervalSince1970(10.0);
    auto* b = pf::Date::dateWithTimeIntervalSince1970(9.9995);
    // The difference is -0.5 ms, which truncation makes 0; rounding down would give -1.
    EXPECT_EQ(P::timeIntervalFrom(a, b), 0);
    // 2.0005 s is 2000.5 ms, and the half is dropped.
    EXPECT_EQ(P::timeIntervalFrom(b, pf::Date::dateWithTimeIntervalSince1970(12.0)), 2000);
    EXPECT_EQ(P::timeIntervalFrom(a, pf::Date::dateWithTimeIntervalSince1970(7.0)), -3000);
    EXPECT_EQ(P::timeIntervalFrom(nullptr, b), 0);
    EXPECT_EQ(P::timeIntervalFrom(a, nullptr), 0);
}

TEST(TallyChecksums, PayloadAndIdentifierChecksumsMatchTheirWorkedValues) {
    // Takes the vector by value, so the bytes stay alive for the whole call that reads them
    // through a bare pointer and a length.
    auto payload = [](Bytes b) { return TallySession::sessionsDataChecksum(b.data(), b.size()); };
    EXPECT_EQ(payload({'a', 'b', 'c', 'd'}), 0xD31156FDu);
    // A fifth byte changes the result, so a tail that doesn't fill a group of four still counts.
    EXPECT_EQ(payload({'a', 'b', 'c', 'd', 'e'}), 0x51949912u);
    EXPECT_EQ(payload({0, 0, 0, 0}), 0xB2733599u);
    // Three bytes give 0, as they do for the identifier checksum below.
    EXPECT_EQ(payload({'a', 'b', 'c'}), 0u);

    EXPECT_EQ(TallySession::generateCFUUIDBasedUIDChecksum("abcd"), 0xAEEF2DCBu);
    // Bytes of 0xFF have their top bit set, and a signed char would hold them as -1. This value
    // pins how such characters enter the sum.
    EXPECT_EQ(TallySession::generateCFUUIDBasedUIDChecksum("\xFF\xFF\xFF\xFF"), 0x4D8CCA66u);
    EXPECT_EQ(TallySession::generateCFUUIDBasedUIDChecksum("abc"), 0u);

    pf::Data d(Bytes{'a', 'b', 'c', 'd'});
    // The checksum is taken over the four bytes already there and then added behind them, high
    // byte first: 0xD31156FD becomes D3 11 56 FD.
    TallySession::appendSessionsDataChecksum(d);
    EXPECT_EQ(bytesOf(d), (Bytes{'a', 'b', 'c', 'd', 0xD3, 0x11, 0x56, 0xFD}));
}

TEST(TallyIdentifiers, GeneratedIdentifierCarriesAnEightDigitChecksumThatValidates) {
    std::string id = TallySession::generateCFUUIDBasedUID();
    // Two characters of prefix and the 36 of a UUID in text form make 38.
    ASSERT_EQ(id.size(), 38u);
    EXPECT_EQ(id.substr(0, 2), "ID");
    // Checksums below 0x10000000 need the leading zeros to keep the value 46 characters long.
    for (int i = 0; i < 64; ++i) {
        // A fresh identifier on each pass gives other checksums. If they spread evenly, one in
        // sixteen starts with a zero digit, so 64 passes miss that case only about 1.6 times in a
        // hundred.
        std::string candidate = TallySession::generateCFUUIDBasedUID();
        std::string stored = TallySession::getCFUUIDBasedUIDWithChecksum(candidate);
        // Must hold before the digits are read: substr(38) throws if the string is shorter than
        // that.
        ASSERT_EQ(stored.size(), 46u) << candidate;
        EXPECT_EQ(std::stoul(stored.substr(38), nullptr, 16), TallySession::generateCFUUIDBasedUIDChecksum(candidate));
    }
    // 0x0A needs its leading zero and 0xFF shows that the digits are lower case.
    uint8_t two[] = {0x0A, 0xFF};
    EXPECT_EQ(TallySession::hashDataToHexString(two, 2), "0aff");
    EXPECT_EQ(TallySession::phoneID().substr(0, 6), "IPHONE");
    // Two calls must agree, so the identifier can't be made anew each time.
    EXPECT_EQ(TallySession::phoneID(), TallySession::phoneID());
    EXPECT_EQ(TallySession::getMACBasedUID()->length(), 20u);
}

// ---------------------------------------------------------------- events

TEST(TallyEvent, RecordHoldsNameParametersOffsetAndDuration) {
    pf::ScopedManualClock clock(0);
    auto* sessionStart = pf::Date::now();
    // Must come before initWithName, which takes the event's start time from the clock. The 1.5 s
    // become the offset of 1500 ms, 0x05DC.
    clock->advance(1.5);
    auto event = pf::make<TallyEvent>();
    pf::Dictionary* params = pf::Dictionary::create();
    params->setObject(pf::Number::numberWithInt(5), "k");
    event->initWithName(pf::String::create("go"), true, params);
    // The quarter second up to setEnded is the duration: 250 ms, or 0xFA.
    clock->advance(0.25);
    event->setEnded(pf::Date::now());

    // In order: the name with its length, a two-byte parameter count, each key and value as
    // strings (the number 5 is written as the character 5), then eight bytes of offset and eight
    // of duration. That is 12 + 16 = 28 bytes. The timed flag has no place in the record.
    Bytes expected = {0, 2, 'g', 'o', 0,    1,    0, 1, 'k', 0, 1, '5', 0, 0,
                      0, 0, 0,   0,   0x05, 0xDC, 0, 0, 0,   0, 0, 0,   0, 0xFA};
    EXPECT_EQ(bytesOf(*event->dataRelativeToSessionStart(sessionStart)), expected);

    // Before the session start: a negative offset, sign-extended; a nil start gives 0.
    auto* later = pf::Date::dateWithTimeIntervalSince1970(sessionStart->timeIntervalSince1970() + 10);
    Bytes early = bytesOf(*event->dataRelativeToSessionStart(later));
    // The last 16 bytes are offset and duration, so this is the offset's top byte. The event
    // starts 8.5 s before this session start, and -8500 has 0xFF there.
    EXPECT_EQ(early[early.size() - 16], 0xFF);
    EXPECT_EQ(event->startOffsetFromSessionStart(nullptr), 0);
}

TEST(TallyEvent, DurationIsZeroUnlessAnEndedTimedEventAndOffsetsWrapAt32Bits) {
    pf::ScopedManualClock clock(0);
    auto* start = pf::Date::now();
    auto untimed = pf::make<TallyEvent>();
    untimed->initWithName(pf::String::create("a"));
    auto running = pf::make<TallyEvent>();
    running->initWithName(pf::String::create("b"), true);
    EXPECT_EQ(untimed->duration(), 0);
    EXPECT_EQ(running->duration(), 0);
    EXPECT_TRUE(running->isUnterminated());
    EXPECT_FALSE(untimed->isUnterminated());

    // One millisecond more than a signed 32-bit number can hold, so the offset comes back as the
    // lowest one.
    clock->advance(2147483.648);  // 2^31 ms
    auto late = pf::make<TallyEvent>();
    late->initWithName(pf::String::create("c"));
    EXPECT_EQ(late->startOffsetFromSessionStart(start), INT32_MIN);

    // An end before the start (clock set back) is no duration, not a negative one.
    running->setEnded(pf::Date::dateWithTimeIntervalSince1970(start->timeIntervalSince1970() - 5));
    EXPECT_EQ(running->duration(), 0);

    // Nil and empty parameters both write a count of 0.
    auto empty = pf::make<TallyEvent>();
    empty->initWithName(pf::String::create("a"), false, pf::Dictionary::create());
    // Only the sizes can match: the two events share the name but start at different clock times,
    // so their offset bytes differ.
    EXPECT_EQ(bytesOf(*empty->dataRelativeToSessionStart(start)).size(),
              bytesOf(*untimed->dataRelativeToSessionStart(start)).size());
}

TEST(TallyEvent, KeyedArchiveRestoresAllSixFields) {
    // The unarchiver finds the class to build by the name stored in the archive, so the name must
    // be registered before anything is decoded.
    pf::KeyedUnarchiver::registerClass<TallyEvent>("TallyEvent");
    auto event = pf::make<TallyEvent>();
    pf::Dictionary* params = pf::Dictionary::create();
    params->setObject(pf::String::create("v"), "k");
    event->initWithName(pf::String::create("run"), true, params);
    event->setAutomaticallyEnded(true);
    pf::Data* archive = pf::KeyedArchiver::archivedDataWithRootObject(event);
    auto* back = dynamic_cast<TallyEvent*>(pf::KeyedUnarchiver::unarchiveObjectWithData(archive));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name()->str(), "run");
    // The decoded date is another object, so it is compared by value and not by pointer.
    EXPECT_TRUE(back->started()->isEqual(event->started()));
    // The event never ended, and the missing end must come back as nil and not as some date.
    EXPECT_EQ(back->ended(), nullptr);
    EXPECT_TRUE(back->timed());
    EXPECT_TRUE(back->automaticallyEnded());
    EXPECT_TRUE(back->parameters()->isEqual(params));
}

// ---------------------------------------------------------------- utilities

TEST(TallyUtil, ErrorReportNeedsBothSwitches) {
    struct Switches {
        bool debug, show;
        size_t lines;
    } cases[] = {{true, false, 0}, {false, true, 0}, {true, true, 4}};
    for (const Switches& s : cases) {
        // Declared inside the loop, so each row counts only the lines of its own report.
        LogCapture log;
        TallyUtil::setDebugLogEnabled(s.debug);
        TallyUtil::setShowErrorInLogEnabled(s.show);
        TallyUtil::handleException(TallyException("Boom", "it broke"));
        EXPECT_EQ(log.lines.size(), s.lines);
        // Keeps the rows that expect silence from indexing an empty list.
        if (s.lines) {
            EXPECT_EQ(log.lines[1], "Tally: " + std::string(41, '-'));
            EXPECT_EQ(log.lines[2], "Tally: Name:Boom Reason:it broke");
        }
    }
    LogCapture log;
    auto* error = pf::Error::errorWithDescription("Net", 7, "down");
    TallyUtil::handleException(error);
    EXPECT_TRUE(log.contains("Tally: Code:7 Domain:Net"));
    // A guard swallows whatever is thrown.
    tallyGuard([] { throw 42; });
    EXPECT_TRUE(log.contains("Caught Error"));
    // The switches belong to the class and outlive the test, so they are turned off again for the
    // tests that follow.
    TallyUtil::setDebugLogEnabled(false);
    TallyUtil::setShowErrorInLogEnabled(false);
}

TEST(TallyUtil, OrientationNamesBoundsNumbersAndSets) {
    // Letter case doesn't matter, but the whole name must match: "landscape" alone is refused.
    EXPECT_TRUE(TallyUtil::canvasInLandscapeRight("LANDSCAPERIGHT"));
    EXPECT_FALSE(TallyUtil::canvasInLandscapeRight("landscape"));
    // Both portrait directions are 320 wide; the landscape ones swap width and height.
    CGRect upsideDown = TallyUtil::screenBounds("portraitUpsideDown");
    EXPECT_FLOAT_EQ(upsideDown.size.width, 320);
    EXPECT_FLOAT_EQ(upsideDown.size.height, 480.1f);
    CGRect left = TallyUtil::screenBounds("LandscapeLeft");
    EXPECT_FLOAT_EQ(left.size.width, 480.1f);
    EXPECT_FLOAT_EQ(left.size.height, 320);

    pf::Number* twelve = TallyUtil::convertStrToNum("12");
    ASSERT_NE(twelve, nullptr);
    EXPECT_EQ(twelve->intValue(), 12);
    // The whole text must be one number. A good start such as the 12 in "12x" isn't enough, and
    // the empty string gives nil and not 0.
    for (const char* bad : {"abc", "", "1.2.3", "12x"}) EXPECT_EQ(TallyUtil::convertStrToNum(bad), nullptr) << bad;

    pf::Set* set = pf::Set::create();
    pf::String* item = pf::String::create("x");
    EXPECT_TRUE(TallyUtil::addToSet(set, item));
    // The return value tells whether the set grew, so adding the same item again gives false and
    // the count stays 1.
    EXPECT_FALSE(TallyUtil::addToSet(set, item));
    EXPECT_EQ(set->count(), 1u);
}

}  // namespace
