// Both families of reply parsers over hand-written replies in tests/data/social,
// including broken and hostile ones, which must give one clear failure (or, in
// the pull family, the records read so far) and never hang or crash.
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/Files.h"
#include "social/RVTwitterParsers.h"
#include "tests/helpers/TestData.h"
#include "tests/helpers/ValueDump.h"

namespace {

// Sends a named reply file through a parser class, catches the outcome in a recording delegate and
// compares the records with a text dump. The two template helpers, one per family, differ in the
// entry point they call, the connection identifier they pass and the URL that the pull entry
// takes, so one reply can go through both and show how their typing differs. The delegate is a
// local object read as soon as the entry returns, so the tests rely on the callback having been
// made by then. Counters tell one callback from several; the other fields keep the last one.
struct Recorder : RVTwitterParserDelegate {
    int successes = 0, failures = 0;
    std::string identifier;
    // Stays -1 until a callback arrives, so it cannot be mistaken for the response type 0 that the
    // helpers pass by default.
    int responseType = -1;
    // Held by reference so that the records can still be read once the parser call is over.
    pf::Ref<pf::Array> objects;
    pf::Ref<pf::Error> error;
    void parsingSucceededForRequest(const std::string& id, int type, pf::Array* parsed) override {
        ++successes;
        identifier = id;
        responseType = type;
        objects = parsed;
    }
    void parsingFailedForRequest(const std::string& id, int type, pf::Error* e) override {
        ++failures;
        identifier = id;
        responseType = type;
        error = e;
    }
    std::string dump() const { return jsontest::dump(objects.get()); }
};

// A file that cannot be read fails the test under its name but still yields an empty data object,
// so the parser call that follows never gets null from here.
pf::Data* fixture(const std::string& name) {
    pf::Data* data = pf::Data::dataWithContentsOfFile(kl::testDataPath("social/" + name));
    EXPECT_NE(data, nullptr) << name;
    return data ? data : pf::Data::create();
}

// The request type comes back inside the records as source_api_request_type, the response type
// through the callback. The two are given different values in the first test, 7 and 1, so a mix-up
// would show.
template <class Parser>
Recorder events(const std::string& name, int requestType = 7, int responseType = 0) {
    Recorder r;
    RVTwitterXMLParser::parserWithXML<Parser>(fixture(name), &r, "CONN-1", requestType, responseType);
    return r;
}

// The URL is just an argument here; the bytes parsed still come from the fixture file.
template <class Parser>
Recorder pull(const std::string& name, int requestType = 7, int responseType = 0) {
    Recorder r;
    pf::URL* url = pf::URL::URLWithString("http://127.0.0.1/statuses/home_timeline.xml");
    RVTwitterLibXMLParser::parserWithXML<Parser>(fixture(name), &r, "CONN-2", requestType, responseType, url);
    return r;
}

// This family leaves nearly everything as text: the id 3000000000 keeps its digits and empty
// elements stay as "". Truncated, protected and following become booleans, while favorited stays
// the string "true". The user is a nested record without a request type of its own, and the second
// status, which has no user, gets no such key.
TEST(RVTwitterParsers, EventStatusesKeepTextAndNestTheUser) {
    const Recorder r = events<RVTwitterStatusesParser>("statuses.xml", 7, 1);
    ASSERT_EQ(r.successes, 1);
    EXPECT_EQ(r.failures, 0);
    EXPECT_EQ(r.identifier, "CONN-1");
    EXPECT_EQ(r.responseType, 1);
    EXPECT_EQ(r.dump(),
              "[{\"created_at\":\"Sat Dec 12 21:05:00 +0000 2026\",\"id\":\"3000000000\","
              "\"text\":\"Cleared stage 3 with 12,345 points <3 #kesk\","
              "\"source\":\"<a href=\"http://example.invalid/\">kesk</a>\",\"truncated\":false,\"favorited\":\"true\","
              "\"in_reply_to_status_id\":\"\",\"in_reply_to_user_id\":\"17\","
              "\"user\":{\"id\":\"42\",\"name\":\"Runner One\",\"screen_name\":\"runner1\",\"protected\":true,"
              "\"followers_count\":\"7\",\"following\":false},"
              "\"geo\":\"\",\"in_reply_to_screen_name\":\"after_user\",\"source_api_request_type\":I7},"
              "{\"created_at\":\"Fri Dec 11 08:00:01 +0000 2026\",\"id\":\"12\",\"text\":\"a <b> in "
              "cdata\",\"truncated\":true,"
              "\"source_api_request_type\":I7}]");
}

// The same file as in the event test, typed differently. The id 3000000000 does not fit a signed
// 32-bit number and comes out as the largest one, 2147483647. The empty elements geo and
// in_reply_to_status_id are left out. Favorited is a boolean here, but following stays the string
// "false", the reverse of the event family.
TEST(RVTwitterParsers, PullStatusesTypeTheirValues) {
    const Recorder r = pull<RVTwitterStatusesLibXMLParser>("statuses.xml", 3, 0);
    ASSERT_EQ(r.successes, 1);
    EXPECT_EQ(r.identifier, "CONN-2");
    EXPECT_EQ(r.dump(),
              "[{\"created_at\":<Date>,\"id\":I2147483647,\"text\":\"Cleared stage 3 with 12,345 points <3 #kesk\","
              "\"source\":\"<a href=\"http://example.invalid/\">kesk</a>\",\"truncated\":false,\"favorited\":true,"
              "\"in_reply_to_user_id\":I17,"
              "\"user\":{\"id\":I42,\"name\":\"Runner One\",\"screen_name\":\"runner1\",\"protected\":true,"
              "\"followers_count\":I7,\"following\":\"false\"},"
              "\"in_reply_to_screen_name\":\"after_user\",\"source_api_request_type\":I3},"
              "{\"created_at\":<Date>,\"id\":I12,\"text\":\"a <b> in cdata\",\"truncated\":true,"
              "\"source_api_request_type\":I3}]");
    // The dump hides the value of a date, so it is checked apart. Midnight UTC on 12 December 2026
    // is 1797033600 seconds after 1970; 21:05:00 adds 75900, which gives 1797109500 whatever the
    // time zone of the machine.
    auto* first = static_cast<pf::Dictionary*>(r.objects->objectAtIndex(0));
    auto* date = dynamic_cast<pf::Date*>(first->objectForKey("created_at"));
    // The cast gives null for a value of another type, so the test must stop before reading
    // through it.
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->timeIntervalSince1970(), 1797109500.0);
}

// A reply with one status still arrives as an array, with a count of 1, so a receiver can treat it
// like a timeline.
TEST(RVTwitterParsers, SingleStatusGivesOneRecordInBothFamilies) {
    const Recorder e = events<RVTwitterStatusesParser>("status.xml");
    const Recorder p = pull<RVTwitterStatusesLibXMLParser>("status.xml");
    ASSERT_EQ(e.objects->count(), 1u);
    ASSERT_EQ(p.objects->count(), 1u);
    EXPECT_EQ(static_cast<pf::Dictionary*>(e.objects->objectAtIndex(0))->stringForKey("text")->str(),
              "Posted from the result screen");
    EXPECT_EQ(static_cast<pf::Dictionary*>(p.objects->objectAtIndex(0))->numberForKey("id")->intValue(), 99);
}

// The count 2147483648 is one more than a signed 32-bit number holds: text keeps it, the pull
// family stops at 2147483647. The event family nests the status and tags it with the request type
// as well. The pull family makes no nested record, leaves a plain string under that key and adds
// no request type to its users.
TEST(RVTwitterParsers, Users) {
    const Recorder e = events<RVTwitterUsersParser>("users.xml", 2, 2);
    EXPECT_EQ(e.dump(),
              "[{\"id\":\"42\",\"name\":\"Runner One\",\"protected\":false,\"followers_count\":\"2147483648\","
              "\"friends_count\":\"3\",\"following\":true,"
              "\"status\":{\"id\":\"5\",\"text\":\"nested status\",\"truncated\":false,\"source_api_request_type\":I2},"
              "\"statuses_count\":\"88\",\"source_api_request_type\":I2},"
              "{\"id\":\"43\",\"name\":\"Runner Two\",\"source_api_request_type\":I2}]");
    const Recorder p = pull<RVTwitterUsersLibXMLParser>("users.xml", 2, 2);
    EXPECT_EQ(p.dump(),
              "[{\"id\":I42,\"name\":\"Runner One\",\"protected\":false,\"followers_count\":I2147483647,"
              "\"friends_count\":I3,\"following\":\"true\",\"status\":\"false\",\"statuses_count\":I88},"
              "{\"id\":I43,\"name\":\"Runner Two\"}]");
}

// Here both families agree on the shape: sender and recipient are nested records, and the message
// alone carries the request type. They differ in typing: ids and the date are strings in the first
// and numbers and a date object in the second.
TEST(RVTwitterParsers, DirectMessages) {
    const Recorder e = events<RVTwitterMessagesParser>("direct_messages.xml", 4, 4);
    EXPECT_EQ(e.dump(),
              "[{\"id\":\"700\",\"sender_id\":\"42\",\"text\":\"race you\",\"recipient_id\":\"43\","
              "\"created_at\":\"Thu Dec 10 10:10:10 +0000 2026\","
              "\"sender\":{\"id\":\"42\",\"screen_name\":\"runner1\",\"protected\":false},"
              "\"recipient\":{\"id\":\"43\",\"screen_name\":\"runner2\"},"
              "\"sender_screen_name\":\"runner1\",\"source_api_request_type\":I4}]");
    const Recorder p = pull<RVTwitterMessagesLibXMLParser>("direct_messages.xml", 4, 4);
    EXPECT_EQ(p.dump(),
              "[{\"id\":I700,\"sender_id\":I42,\"text\":\"race you\",\"recipient_id\":I43,\"created_at\":<Date>,"
              "\"sender\":{\"id\":I42,\"screen_name\":\"runner1\",\"protected\":false},"
              "\"recipient\":{\"id\":I43,\"screen_name\":\"runner2\"},"
              "\"sender_screen_name\":\"runner1\",\"source_api_request_type\":I4}]");
}

TEST(RVTwitterParsers, MiscRateLimit) {
    // The event family: one record of every element by name, the root's own
    // entry collecting the whitespace between its children.
    const Recorder e = events<RVTwitterMiscParser>("rate_limit.xml", 8, 8);
    ASSERT_EQ(e.objects->count(), 1u);
    auto* record = static_cast<pf::Dictionary*>(e.objects->objectAtIndex(0));
    // The names with a hyphen and with an underscore are separate keys with separate values, 149
    // and 12. The event family makes a number of the underscore form alone; the pull family does
    // the opposite, giving I149 and the string "12".
    EXPECT_EQ(record->stringForKey("remaining-hits")->str(), "149");
    EXPECT_EQ(record->numberForKey("remaining_hits")->intValue(), 12);
    EXPECT_EQ(record->stringForKey("reset-time")->str(), "2026-12-12T22:05:00+00:00");
    EXPECT_EQ(record->objectForKey("source_api_request_type"), nullptr);
    ASSERT_NE(record->stringForKey("hash"), nullptr);
    // The search also finds nothing in an empty string, so the next line is needed to prove that
    // some whitespace was collected.
    EXPECT_EQ(record->stringForKey("hash")->str().find_first_not_of(" \n"), std::string::npos);
    EXPECT_EQ(record->stringForKey("hash")->str().empty(), false);

    // The root has no entry in this family, so no "hash" key appears.
    const Recorder p = pull<RVTwitterMiscLibXMLParser>("rate_limit.xml", 8, 8);
    EXPECT_EQ(p.dump(),
              "[{\"remaining-hits\":I149,\"hourly-limit\":I150,\"reset-time-in-seconds\":I1797109500,"
              "\"reset-time\":\"2026-12-12T22:05:00+00:00\",\"remaining_hits\":\"12\"}]");
}

TEST(RVTwitterParsers, BrokenAndHostileRepliesFailOnce) {
    // Entities are never expanded nor fetched; nesting past the reader's limit
    // is refused.
    for (const char* name :
         {"malformed.xml", "truncated.xml", "entities.xml", "deep.xml", "error_reply.json", "missing-file"}) {
        SCOPED_TRACE(name);
        Recorder r;
        // Loaded directly and not through the fixture helper, which would report the missing file
        // as a test failure and swap in empty data.
        pf::Data* data = pf::Data::dataWithContentsOfFile(kl::testDataPath(std::string("social/") + name));
        RVTwitterXMLParser::parserWithXML<RVTwitterStatusesParser>(data, &r, "C", 0, 0);
        EXPECT_EQ(r.successes, 0);
        // Must stop the test when it does not hold, because without a failure callback the error
        // read below is null.
        ASSERT_EQ(r.failures, 1);
        EXPECT_EQ(r.error->domain(), kRVTwitterXMLParserErrorDomain);
        EXPECT_NE(r.error->code(), 0);
        EXPECT_FALSE(r.error->localizedDescription().empty());
    }
}

// An error in mid-reply is not reported by this family: a cut-off reply counts as a success with
// the records completed before the cut.
TEST(RVTwitterParsers, PullFamilyKeepsWhatItReadBeforeAnError) {
    const Recorder truncated = pull<RVTwitterStatusesLibXMLParser>("truncated.xml");
    ASSERT_EQ(truncated.successes, 1);
    EXPECT_EQ(truncated.failures, 0);
    ASSERT_GE(truncated.objects->count(), 1u);
    EXPECT_EQ(static_cast<pf::Dictionary*>(truncated.objects->objectAtIndex(0))->stringForKey("text")->str(), "first");

    for (const char* name : {"malformed.xml", "entities.xml", "deep.xml", "error_reply.json"}) {
        SCOPED_TRACE(name);
        const Recorder r = pull<RVTwitterStatusesLibXMLParser>(name);
        EXPECT_EQ(r.failures, 0);
        // Either one success or complete silence is accepted for these replies; in the silent case
        // the array stays null, hence the test below.
        EXPECT_LE(r.successes, 1);
        if (r.objects) {
            // The bound on each record's dump would be broken by entities that had been expanded
            // or by deep nesting that had been kept.
            for (size_t i = 0; i < r.objects->count(); ++i)
                EXPECT_LT(jsontest::dump(r.objects->objectAtIndex(i)).size(), 4096u);
        }
    }
    // No bytes at all: no reader, no parser and nothing reported.
    Recorder none;
    EXPECT_EQ(RVTwitterLibXMLParser::parserWithXML<RVTwitterStatusesLibXMLParser>(pf::Data::create(), &none, "C", 0, 0,
                                                                                  nullptr),
              nullptr);
    // Neither counter ever goes down, so a sum of 0 means that both are 0.
    EXPECT_EQ(none.successes + none.failures, 0);
}

}  // namespace
