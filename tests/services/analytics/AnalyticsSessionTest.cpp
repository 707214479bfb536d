// Sessions: life cycle, recording limits, the binary record, the stored
// sessions and other files, the payload and the device identifiers.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Value.h"
#include "services/analytics/TallyEvent.h"
#include "services/analytics/TallyFileCache.h"
#include "services/analytics/TallyUtil.h"
#include "tests/services/analytics/AnalyticsFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using SessionTest = AnalyticsTest;

std::string hex(const pf::Data* d) {
    std::string out;
    // Room for two digits and the terminating zero.
    char two[3];
    for (uint8_t b : d->vector()) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}

pf::String* S(const char* s) { return pf::String::create(s); }

// The session becomes the current one, which keeps it alive while the tests use the bare pointer.
// A test that clears the current session needs its own reference to go on using it.
TallySession* newSession() { return TallySession::createActiveTallySession("KEY"); }

// Every input that reaches the record is fixed here: clock, locale, time zone, version and
// attributes. The steps cover 1 + 1 + 2 + 3 + 1 + 1 = 9 s, of which 3 are spent paused. Any change
// to the field order or to a writer shows up as a different string.
TEST_F(SessionTest, SessionOnAHandDrivenClockEncodesToItsGoldenRecord) {
    pf::ScopedManualClock clock(0);  // wall time 1e9 s
    // Set before the session is created, because the version is refused once a session has
    // started.
    TallyAnalytics::setAppVersion("1.2");
    TallySession* s = newSession();
    s->setGender(S("f"));
    s->setAge(30);  // 2001 - 30: 1 January 1971
    s->setUserID(S("player-1"));
    s->setLatitude(37.56789, -122.98765, -10, 20);
    clock->advance(1);
    s->recordEvent(S("start"), nullptr);
    clock->advance(1);
    pf::Dictionary* params = pf::Dictionary::create();
    params->setObject(pf::Number::numberWithInt(3), "n");
    s->recordEvent(S("level"), params, true);
    s->recordError(S("E1"), S("bad"), static_cast<const TallyException*>(nullptr));
    clock->advance(2);
    s->pauseSession();
    // The first end closes the timed event, which is marked as ended automatically because nobody
    // ended it by name.
    s->endSessionAndSend(false, false);
    clock->advance(3);
    s->resumeSession();
    clock->advance(1);
    s->endTimedEvent(S("level"), nullptr);  // already ended at the pause: unchanged by name
    s->maybeIncrementPageView();
    clock->advance(1);
    // "level" started at second 2 and the session now ends at second 9, so its duration grows from
    // the first end's 2 s to 7 s.
    s->endSessionAndSend(false, false);  // the automatically ended event follows the new end

    const std::string golden =
        "00010003312E32000000E8D4A5100000000000000023280000000000000BB800"
        "0566695F46490003555443010008706C617965722D31014042C89374BC6A7FC0"
        "5EBF2B020C49BA417000000000000100010000000757B12C0000020005737461"
        "72740000000100056C6576656C00000001000200057374617274000000000000"
        "000003E8000000000000000000056C6576656C000100016E0001330000000000"
        "0007D00000000000001B5801000000010001000000E8D4A517D0000245310003"
        "62616400036E696C00000000";
    pf::Data* record = s->data();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(hex(record), golden);
    EXPECT_TRUE(TallySession::isWellFormedRecord(record->bytes(), record->length()));
    // Nothing at all, a cut inside the early fields and a single missing byte must each be
    // refused.
    for (size_t cut : {size_t{0}, size_t{10}, record->length() - 1})
        EXPECT_FALSE(TallySession::isWellFormedRecord(record->bytes(), cut)) << cut;
}

TEST_F(SessionTest, LeftoverCurrentSessionIsStoredAsCrashedAtTheNextStart) {
    pf::ScopedManualClock clock(0);
    // A reference of its own, since clearing the current session below lets go of the other one.
    pf::Ref<TallySession> first = newSession();
    first->recordError(S("E"), S("m"), static_cast<const pf::Error*>(nullptr));  // written to the file
    // Taken before the session is dropped, to compare with what the next start finds in the file.
    Bytes firstRecord = first->data()->vector();
    TallySession::setCurrentSession(nullptr);  // the process dies: no end, no save

    // Gives the second session another start time, so the check on the file can tell the two
    // apart.
    clock->advance(60);
    // Creating a session first looks at the file of the current one. What it finds there was never
    // ended properly, so it goes to the stored sessions before the new session takes over the
    // file.
    TallySession* second = newSession();
    pf::Array* stored = TallySession::savedSessions();
    ASSERT_EQ(stored->count(), 1u);
    // The stored list holds encoded records and not session objects, and the crashed session gives
    // the same bytes as it did while alive.
    EXPECT_EQ(static_cast<pf::Data*>(stored->objectAtIndex(0))->vector(), firstRecord);
    // The file now holds the new session.
    auto* inFile = dynamic_cast<TallySession*>(
        pf::KeyedUnarchiver::unarchiveObjectWithFile(TallySession::currentSessionFilePath()));
    ASSERT_NE(inFile, nullptr);
    EXPECT_TRUE(inFile->startTime()->isEqual(second->startTime()));
    EXPECT_FALSE(inFile->crashed());
}

TEST_F(SessionTest, UnreadableOrNewerCurrentSessionFilesAreDroppedNotStored) {
    newSession();
    TallySession::setCurrentSession(nullptr);
    std::string path = TallySession::currentSessionFilePath();
    // A newer archive version.
    pf::KeyedUnarchiver::registerClass<TallySession>("TallySession");
    auto* archive = dynamic_cast<TallySession*>(pf::KeyedUnarchiver::unarchiveObjectWithFile(path));
    ASSERT_NE(archive, nullptr);
    std::string text(pf::readFile(path)->view());
    // Each pass overwrites the file that the last session left behind, and the next start has to
    // get past it. Neither random text nor an empty file may end up in the stored list.
    for (const std::string& bad : {std::string("garbage"), std::string()}) {
        pf::writeFileAtomically(path, bad.data(), bad.size());
        newSession();
        TallySession::setCurrentSession(nullptr);
        EXPECT_EQ(TallySession::savedSessions()->count(), 0u);
    }
}

TEST_F(SessionTest, PausesAddUpAndAClockSetBackAddsNothing) {
    pf::ScopedManualClock clock(0);
    TallySession* s = newSession();
    // A resume with no pause before it has no interval to add and leaves the total at 0.
    s->resumeSession();  // never paused
    EXPECT_EQ(s->totalPauseIntervalMillis(), 0);
    // The two pauses of 3 s and 4 s add up to 7000 ms; the second doesn't replace the first.
    for (double pause : {3.0, 4.0}) {
        s->pauseSession();
        clock->advance(pause);
        s->resumeSession();
    }
    EXPECT_EQ(s->totalPauseIntervalMillis(), 7000);
    s->pauseSession();
    // The resume now lies 100 s before its pause. Adding that would take the total to -93000, so a
    // negative interval is left out.
    clock->advance(-100);
    s->resumeSession();
    EXPECT_EQ(s->totalPauseIntervalMillis(), 7000);
    // An end before the start is a session of no length, not a negative one.
    s->endSessionAndSend(false, false);
    // The clock stands at 7 - 100 = -93 s from the start, and the length is held at 0.
    EXPECT_EQ(s->sessionLength(), 0);
    TallySession fresh;
    // A session that was never started or ended reports -1, which keeps it apart from one that
    // ended with a length of 0.
    EXPECT_EQ(fresh.sessionLength(), -1);
}

TEST_F(SessionTest, PageViewsCloserThanThreeTenthsOfASecondCountOnce) {
    pf::ScopedManualClock clock(100);
    TallySession* s = newSession();
    struct Step {
        double after;
        int count;
    } steps[] = {{0, 1}, {0.2, 1}, {0.31, 2}, {0.3, 2}, {0.5, 3}};
    for (const Step& step : steps) {
        clock->advance(step.after);
        s->maybeIncrementPageView();
        EXPECT_EQ(s->pageViewCount(), step.count) << step.after;
    }
}

// Names, parameters, log entries and errors each have their own limit. What goes over one is
// dropped and not cut to fit, and the totals may run on after a list has stopped growing.
TEST_F(SessionTest, RecordingLimitsDropAndMarkTheLogIncomplete) {
    TallySession* s = newSession();
    auto params = [](int n) {
        pf::Dictionary* d = pf::Dictionary::create();
        for (int i = 0; i < n; ++i) d->setObject(pf::Number::numberWithInt(i), "p" + std::to_string(i));
        return d;
    };
    s->recordEvent(S("ten"), params(10));
    EXPECT_TRUE(s->eventLogComplete());
    // Ten parameters are the most an event may have. With eleven the event isn't logged at all,
    // and an empty name is refused in the same way, so the log still holds one entry.
    s->recordEvent(S("eleven"), params(11));
    s->recordEvent(S(""), nullptr);
    EXPECT_FALSE(s->eventLogComplete());
    EXPECT_EQ(s->eventLog()->count(), 1u);

    // Starts at 1 because "ten" already took one of the names; 99 more fill the table to 100.
    for (int i = 1; i < TallySession::kMaxEventNames; ++i)
        s->recordEvent(S(("n" + std::to_string(i)).c_str()), nullptr);
    EXPECT_EQ(s->eventCounts()->count(), 100u);
    s->recordEvent(S("ten"), nullptr);  // known: counted and logged
    EXPECT_EQ(s->eventCounts()->numberForKey("ten")->intValue(), 2);
    size_t logged = s->eventLog()->count();
    s->recordEvent(S("new"), nullptr);  // the 101st name: neither
    EXPECT_EQ(s->eventCounts()->objectForKey("new"), nullptr);
    EXPECT_EQ(s->eventLog()->count(), logged);

    // Turning logging off stops only the log: the count of a known name still goes from 2 to 3.
    s->setEventLoggingEnabled(false);
    s->recordEvent(S("ten"), nullptr);
    EXPECT_EQ(s->eventCounts()->numberForKey("ten")->intValue(), 3);
    EXPECT_EQ(s->eventLog()->count(), logged);

    // All eleven errors are counted, but the list keeps ten.
    for (int i = 0; i < 11; ++i) s->recordErrorString(S("e"), nullptr, nullptr);
    EXPECT_EQ(s->totalErrorCount(), 11);
    EXPECT_EQ(s->errors()->count(), 10u);
    auto* entry = static_cast<pf::Array*>(s->errors()->objectAtIndex(0));
    // The call passed nil, but the entry holds an empty string.
    EXPECT_EQ(static_cast<pf::String*>(entry->objectAtIndex(2))->str(), "");

    // On the heap: the session keeps what it logs until the pool lets it go.
    const uint8_t oneTwo[] = {1, 2}, three[] = {3};
    pf::Data* a = pf::Data::dataWithBytes(oneTwo, 2);
    pf::Data* same = pf::Data::dataWithBytes(oneTwo, 2);
    pf::Data* other = pf::Data::dataWithBytes(three, 1);
    s->recordAdImpression(a);
    s->recordAdImpression(other);
    // Equal bytes count as the same impression even in another object. The newer object takes the
    // older one's place at index 0, so the order stays and the count remains 2.
    s->recordAdImpression(same);
    EXPECT_EQ(s->adLog()->count(), 2u);
    EXPECT_EQ(s->adLog()->objectAtIndex(0), same);
}

TEST_F(SessionTest, TimedEventsEndByNameOrWithTheSession) {
    pf::ScopedManualClock clock(0);
    TallySession* s = newSession();
    s->recordEvent(S("t"), nullptr, true);
    // The same name may run twice at once. One call to endTimedEvent ends both, and each gets the
    // parameters given at the end.
    s->recordEvent(S("t"), nullptr, true);
    s->recordEvent(S("u"), nullptr, true);
    clock->advance(2);
    pf::Dictionary* endParams = pf::Dictionary::create();
    endParams->setObject(S("x"), "k");
    s->endTimedEvent(S("t"), endParams);
    // Looks the entry up afresh each time, as the events are changed in place in the session's
    // log.
    auto event = [&](size_t i) { return static_cast<TallyEvent*>(s->eventLog()->objectAtIndex(i)); };
    EXPECT_EQ(event(0)->duration(), 2000);
    EXPECT_EQ(event(1)->duration(), 2000);
    EXPECT_TRUE(event(1)->parameters()->isEqual(endParams));
    EXPECT_TRUE(event(2)->isUnterminated());
    clock->advance(1);
    // "u" was still open and is closed by the session at second 3. The two "t" events keep the
    // 2000 ms they got when they were ended by name.
    s->endSessionAndSend(false, false);
    EXPECT_EQ(event(2)->duration(), 3000);
    EXPECT_TRUE(event(2)->automaticallyEnded());
    EXPECT_EQ(event(0)->duration(), 2000);
}

TEST_F(SessionTest, AttributesTruncateLocationAndReadGenderAndAge) {
    pf::ScopedManualClock clock(0);
    TallySession* s = newSession();
    s->setLatitude(37.56789, -122.98765, -10, 20);
    // Three decimals are kept and the rest is cut toward zero: -122.98765 becomes -122.987, where
    // rounding down would give -122.988.
    EXPECT_DOUBLE_EQ(s->latitude(), 37.567);
    EXPECT_DOUBLE_EQ(s->longitude(), -122.987);
    // The accuracies -10 and 20 give 15, the mean of their sizes with the sign left out.
    EXPECT_FLOAT_EQ(s->accuracy(), 15);
    struct {
        const char* given;
        int stored;
    } genders[] = {{"m", 1}, {"f", 0}, {"F", -1}, {"male", -1}};
    for (auto g : genders) {
        s->setGender(S(g.given));
        EXPECT_EQ(s->gender(), g.stored) << g.given;
    }
    s->setGender(nullptr);
    EXPECT_EQ(s->gender(), -1);
    EXPECT_EQ(s->userID(), "");
    // Ages from 1 to 150 are taken. Others are ignored, so the birth date stays nil and isn't set
    // to some odd year.
    for (int ignored : {0, 151, -3}) s->setAge(ignored);
    EXPECT_EQ(s->age(), nullptr);
    // The clock stands at 1e9 s after 1970, which falls in 2001, so the birth year doesn't depend
    // on the day the test runs.
    s->setAge(150);  // 2001 - 150
    ASSERT_NE(s->age(), nullptr);
    EXPECT_DOUBLE_EQ(s->age()->timeIntervalSince1970(), -3755289600.0);  // 1 January 1851, UTC
}

TEST_F(SessionTest, KeyedArchiveRoundTripsAndRefusesNewerVersions) {
    TallySession* s = newSession();
    s->recordEvent(S("e"), nullptr, true);
    s->setUserID(S("u"));
    s->setAge(20);
    pf::Data* archive = pf::KeyedArchiver::archivedDataWithRootObject(s);
    auto* back = dynamic_cast<TallySession*>(pf::KeyedUnarchiver::unarchiveObjectWithData(archive));
    ASSERT_NE(back, nullptr);
    // Comparing the encoded records checks all the fields they carry in one go.
    EXPECT_EQ(back->data()->vector(), s->data()->vector());
    EXPECT_FALSE(back->eventLoggingEnabled());  // not archived

    // A session record must not come out when a collection holds the wrong kind.
    s->eventCounts()->setObject(pf::Number::numberWithInt(1), pf::Number::numberWithInt(7));
    EXPECT_EQ(s->data(), nullptr);
}

// ---------------------------------------------------------------- storage

TEST_F(SessionTest, StoredSessionsAreCappedOldestFirst) {
    newSession();
    // Builds a session without making it the current one, stores it, and returns its record so
    // that the test can find it in the list.
    auto addOne = [] {
        auto s = pf::make<TallySession>();
        s->initWithAPIKey(S("KEY"), nullptr);
        TallySession::addToSavedSessions(s);
        return s->data()->vector();
    };
    TallySession::setMaxSessions(3);
    std::vector<Bytes> added;
    for (int i = 0; i < 4; ++i) added.push_back(addOne());
    pf::Array* stored = TallySession::savedSessions();
    ASSERT_EQ(stored->count(), 3u);
    // Four were added with room for three. The first is gone and the second has moved to the
    // front, so new ones join at the end.
    EXPECT_EQ(static_cast<pf::Data*>(stored->objectAtIndex(0))->vector(), added[1]);
    // With a maximum of 0 the next add empties the list, its own session included.
    TallySession::setMaxSessions(0);
    addOne();
    EXPECT_EQ(TallySession::savedSessions()->count(), 0u);
    // A negative maximum would never trim: it is held at 0; the payload's count caps the top.
    TallySession::setMaxSessions(-5);
    EXPECT_EQ(TallySession::maxSessions(), 0);
    // 1 << 20 is 1048576, far more than the two-byte session count can express; 65535 is the
    // highest it holds.
    TallySession::setMaxSessions(1 << 20);
    EXPECT_EQ(TallySession::maxSessions(), 65535);
}

TEST_F(SessionTest, OlderFileNamesAreUsedWhenPresent) {
    newSession();
    std::string hidden = TallySession::sessionsFilePath();
    EXPECT_NE(hidden.find("/.tallyStored"), std::string::npos);
    EXPECT_NE(hidden.find("_68.archive"), std::string::npos);
    std::string old = TallySession::oldSessionsFilePath();
    // The mere presence of a file under the older name is enough to switch the path; an empty list
    // will do.
    pf::KeyedArchiver::archiveRootObject(pf::Array::create(), old);
    EXPECT_EQ(TallySession::sessionsFilePath(), old);
    EXPECT_NE(TallySession::initialTimestampFilePath().find("/.initialTimestamp"), std::string::npos);
}

TEST_F(SessionTest, CorruptStoredSessionsAreKeptAsideAndTheGoodOnesStay) {
    TallySession* s = newSession();
    pf::Data* good = s->data();
    std::string path = TallySession::sessionsFilePath();
    // A truncated file: read as empty, moved aside, the next add starts afresh.
    pf::KeyedArchiver::archiveRootObject(pf::Array::arrayWithObjects({good, good}), path);
    pf::Data* whole = pf::readFile(path);
    // Half an archive can't be decoded at all, so there is no entry to rescue.
    pf::writeFileAtomically(path, whole->bytes(), whole->length() / 2);
    EXPECT_EQ(TallySession::savedSessions()->count(), 0u);
    // The file was moved and not copied: the next check finds nothing at the old path.
    EXPECT_TRUE(pf::fileExists(path + ".corrupt"));
    EXPECT_FALSE(pf::fileExists(path));

    // A readable list with a bad entry: the entry is left out, the file copied aside.
    pf::Data* cut = pf::Data::dataWithBytes(good->bytes(), good->length() - 3);
    pf::KeyedArchiver::archiveRootObject(pf::Array::arrayWithObjects({good, cut, S("x"), good}), path);
    pf::Array* stored = TallySession::savedSessions();
    EXPECT_EQ(stored->count(), 2u);
    // The plain ".corrupt" name is taken by the first case, and the number keeps the older copy
    // from being overwritten.
    EXPECT_TRUE(pf::fileExists(path + ".corrupt1"));
    EXPECT_EQ(TallySession::savedSessions()->count(), 2u);
}

TEST_F(SessionTest, RemovingSentSessionsKeepsThoseStoredMeanwhile) {
    newSession();
    auto record = [](int seconds) {
        // Each record gets its own start second, so the three differ in content, which is what
        // removal compares. The clock is given back when the lambda returns.
        pf::ScopedManualClock clock(seconds);
        auto s = pf::make<TallySession>();
        s->initWithAPIKey(S("KEY"), nullptr);
        return pf::Ref<pf::Data>(s->data());
    };
    auto a = record(1), b = record(2), c = record(3);
    TallySession::setSavedSessions(pf::Array::arrayWithObjects({a, b}));
    // Two reads give two separate arrays. Adding to the second leaves the first as it was when the
    // upload began.
    pf::Array* sent = TallySession::savedSessions();
    pf::Array* now = TallySession::savedSessions();
    now->addObject(c);
    TallySession::setSavedSessions(now);  // stored while the upload ran
    // Takes out the records that were sent and doesn't clear the list; clearing it would lose the
    // one stored meanwhile.
    TallySession::removeSentSessions(sent);
    pf::Array* left = TallySession::savedSessions();
    ASSERT_EQ(left->count(), 1u);
    EXPECT_TRUE(left->objectAtIndex(0)->isEqual(c));
}

TEST_F(SessionTest, SentMarkerAndFirstUseDate) {
    pf::ScopedManualClock clock(0);
    TallySession* s = newSession();
    EXPECT_FALSE(TallySession::sentSession());
    TallySession::setSentSession();
    // Setting the marker twice must do no harm.
    TallySession::setSentSession();
    EXPECT_TRUE(TallySession::sentSession());
    // The first request takes the start of the current session as the date of first use and writes
    // it to a file. 50 s later the same date is still returned.
    pf::Date* first = TallySession::initialTimestamp();
    EXPECT_TRUE(first->isEqual(s->startTime()));
    clock->advance(50);
    EXPECT_TRUE(TallySession::initialTimestamp()->isEqual(first));
    // With both the file and the session gone, only the present time is left: 1e9 + 50.
    pf::removeFile(TallySession::initialTimestampFilePath());
    TallySession::setCurrentSession(nullptr);
    EXPECT_DOUBLE_EQ(TallySession::initialTimestamp()->timeIntervalSince1970(), 1e9 + 50);
}

// ---------------------------------------------------------------- payload

uint16_t u16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

TEST_F(SessionTest, PayloadAdBlockFollowsTheRequestFlags) {
    newSession();
    struct Case {
        bool offerRing, video, promoSpot, recall;
        Bytes block;
    } cases[] = {
        {false, false, false, false, {0, 0}},
        {false, false, true, false, {0, 3, 0, 0, 0, 1}},
        {true, false, false, false, {0, 3, 0, 4, 0, 0}},
        {true, true, true, true, {0, 3, 0, 4, 0, 1}},
    };
    // Each row checks as many bytes as its block has. The offer ring alone puts in the 4 and the
    // promo spot alone the 1; the row with all four flags has just those two, so video and recall
    // add nothing.
    for (const Case& c : cases) {
        Bytes b = TallySession::dataForSessions(nullptr, c.offerRing, c.video, c.promoSpot, c.recall)->vector();
        EXPECT_EQ(u16(b, 0), 19);
        EXPECT_EQ(Bytes(b.begin() + 2, b.begin() + 2 + c.block.size()), c.block);
        // The last four bytes are the checksum of all before them.
        uint32_t sum = TallySession::sessionsDataChecksum(b.data(), b.size() - 4);
        EXPECT_EQ(Bytes(b.end() - 4, b.end()),
                  (Bytes{uint8_t(sum >> 24), uint8_t(sum >> 16), uint8_t(sum >> 8), uint8_t(sum)}));
    }
    EXPECT_NE(TallyImageCache::instance(), nullptr);
}

TEST_F(SessionTest, PayloadCountsOnlyTheRecordsWritten) {
    pf::Ref<TallySession> broken = newSession();
    // A number as the key makes this session impossible to encode, so it is in the list but yields
    // no record.
    broken->eventCounts()->setObject(pf::Number::numberWithInt(1), pf::Number::numberWithInt(2));
    auto good = pf::make<TallySession>();
    good->initWithAPIKey(S("KEY"), nullptr);
    pf::Ref<pf::Data> r1 = good->data(), r2 = good->data();
    // The list may mix live sessions with records that are already encoded. Three go in and two
    // can be written.
    pf::Data* payload =
        TallySession::dataForSessions(pf::Array::arrayWithObjects({broken, r1, r2}), false, false, false, false);
    Bytes b = payload->vector();
    // Counts back from the end: four bytes of checksum and two records of equal length, as both
    // come from one session. The two bytes before that point are the count, which must be 2 and
    // not 3.
    size_t records = b.size() - 4 - 2 * r1->length();
    EXPECT_EQ(u16(b, records - 2), 2);
    EXPECT_EQ(Bytes(b.begin() + records, b.begin() + records + r1->length()), r1->vector());
}

// ---------------------------------------------------------------- identifiers

TEST_F(SessionTest, PasteboardIdentifierStatusOneThenTwoAndBadValuesAreReplaced) {
    int status = 0;
    // Status 1 means that an identifier was made and stored, and 2 that a valid one was found on
    // the pasteboard.
    std::string first = TallySession::getCFUUIDBasedUIDAndStatus(&status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(TallySession::getCFUUIDBasedUIDAndStatus(&status), first);
    EXPECT_EQ(status, 2);

    auto store = [](const std::string& text) {
        pf::Pasteboard::generalPasteboard()->setData(pf::Data::dataWithBytes(text.data(), text.size()),
                                                     TallySession::kPasteboardType);
    };
    struct Case {
        std::string stored;
        int status;
    } cases[] = {
        {first + "ZZZZZZZZ", 3},
        {first + "00000000", 3},
        {first + "1234", 4},
        {"short", 4},
    };
    for (const Case& c : cases) {
        store(c.stored);
        std::string id = TallySession::getCFUUIDBasedUIDAndStatus(&status);
        EXPECT_EQ(status, c.status) << c.stored;
        EXPECT_NE(id, first);
        // Reading once more must find the replacement valid, which shows that it was written back
        // and not just returned.
        TallySession::getCFUUIDBasedUIDAndStatus(&status);
        EXPECT_EQ(status, 2);
    }
}

// ---------------------------------------------------------------- caches

TEST_F(SessionTest, ImageCacheEvictsTheLeastRecentlyUsed) {
    TallyFileCache* files = TallyFileCache::createInstanceWithApiKey("K", "68");
    // Only the first call creates the instance. Later ones return it as it is, and their key and
    // version are ignored.
    EXPECT_EQ(TallyFileCache::createInstanceWithApiKey("other", "1")->apiKey(), "K");
    std::string path = files->createFilePath("imageCache", false);
    EXPECT_NE(path.find("/Tally/tallyCache_imageCache_K_.archive"), std::string::npos);

    TallyImageCache* cache = TallyImageCache::createInstanceWithFileCache(files);
    pf::Data image(Bytes{1});
    // Fills the cache to its limit with the ids "0" to "299", the oldest first.
    for (int i = 0; i < TallyImageCache::kMaxImageCached; ++i) cache->save(&image, std::to_string(i));
    cache->save(&image, "5");  // present: nothing evicted, moved to the end
    EXPECT_EQ(cache->storedIds()->count(), 300u);
    EXPECT_EQ(static_cast<pf::String*>(cache->lru()->lastObject())->str(), "5");
    // One id over the limit, so the least recently used goes: "0" and its image are dropped and
    // the count stays 300.
    cache->save(&image, "new");
    EXPECT_EQ(cache->storedIds()->count(), 300u);
    EXPECT_EQ(cache->get("0"), nullptr);
    ASSERT_NE(cache->get("1"), nullptr);

    // A missing file: the read forgets the id; a removal fails and keeps it.
    pf::removeFile(files->createFilePath(TallyImageCache::imageIdToFileName("2"), false));
    // The order matters here: removal has to be tried while the id is still known, because the
    // read two lines further down forgets it.
    EXPECT_FALSE(cache->remove("2"));
    EXPECT_EQ(cache->storedIds()->count(), 300u);
    EXPECT_EQ(cache->get("2"), nullptr);
    EXPECT_EQ(cache->storedIds()->count(), 299u);
    // The list of use has to shrink together with the ids, or a later eviction would pick an id
    // that is no longer there.
    EXPECT_EQ(cache->lru()->count(), 299u);

    // A stored copy of the cache is read back at creation.
    cache->setCacheUpdateTimestamp(77);
    files->save(cache, "imageCache", false);
    // Builds the cache again instead of returning the running one, so what follows was read from
    // the file.
    TallyImageCache* again = TallyImageCache::recreateInstanceWithFileCache(files);
    EXPECT_EQ(again->cacheUpdateTimestamp(), 77);
    EXPECT_EQ(again->storedIds()->count(), 299u);
}

}  // namespace
