/*
 * Checks how a form request is built and how it is sent. The form tests add values and then read
 * bodyString() or the URLRequest from makeRequest(), with nothing sent. The send tests use the
 * fixture's local server: they start a request, turn the run loop until the callback has set a
 * local flag, then compare the reply with what the server recorded. Callbacks capture test locals
 * by reference, so a test has to see its callback arrive, or cancel the request, before it
 * returns.
 */
#include "online/ZezHttpRequest.h"

#include "tests/helpers/RunLoopWait.h"
#include "tests/online/helpers/OnlineFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace pf;

namespace {

// Splits at "&" into a set, so comparisons do not depend on the order in which pairs are written.
// The end is clamped to the body's size, so the last pair needs no trailing "&". For "A=1&B=2" the
// pieces end at 3 and 7, and at = 8 stops the loop. An empty body gives one empty string, and
// repeated pairs collapse into one.
std::set<std::string> pairs(const std::string& body) {
    std::set<std::string> out;
    for (size_t at = 0; at <= body.size();) {
        size_t end = std::min(body.find('&', at), body.size());
        out.insert(body.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

TEST(ZezHttpRequestForm, ValuesBecomeEscapedPairs) {
    AutoreleasePool pool;
    Ref<ZezHttpRequest> r = make<ZezHttpRequest>();
    r->addBodyValue(Number::numberWithInt(47), "PID");
    r->addBodyValue(String::create("a&b=c d"), "K");
    // A float number loses its fraction in the form (5.9f gives F=5), while the double on the next
    // line keeps it.
    r->addBodyValue(Number::numberWithFloat(5.9f), "F");
    r->addBodyValue(Number::numberWithDouble(5.9), "D");
    // "+" and "/" pass through as they are; "%" itself has to become "%25".
    r->addBodyValue(String::create("x+y/z%"), "P");
    EXPECT_EQ(pairs(r->bodyString()),
              (std::set<std::string>{"PID=47", "K=a%26b%3Dc%20d", "F=5", "D=5.9", "P=x+y/z%25"}));

    // A later value replaces, nil removes.
    r->addBodyValue(Number::numberWithInt(48), "PID");
    r->addBodyValue(nullptr, "K");
    EXPECT_EQ(pairs(r->bodyString()), (std::set<std::string>{"PID=48", "F=5", "D=5.9", "P=x+y/z%25"}));

    // The URL-only escaping keeps "&" and "=".
    Ref<ZezHttpRequest64> r64 = make<ZezHttpRequest64>();
    r64->addBodyValue(String::create("a&b=c d"), "K");
    EXPECT_EQ(r64->bodyString(), "K=a&b=c%20d");
}

TEST(ZezHttpRequestForm, ArraysAndEmptyBodies) {
    AutoreleasePool pool;
    Ref<ZezHttpRequest> r = make<ZezHttpRequest>();
    Array* numbers = Array::create();
    numbers->addObject(Number::numberWithInt(1));
    numbers->addObject(Number::numberWithInt(2));
    r->addBodyValue(numbers, "N");
    // The empty array leaves no trace in the body, neither "E=" nor a stray "&".
    r->addBodyValue(Array::create(), "E");
    EXPECT_EQ(r->bodyString(), "N=1&N=2");

    r->addBodyArray({"a", "b", "c"}, "L");
    // The stored text lacks the first "L=", because the key is put in front when the body is
    // written: "L=" plus this text gives three full pairs.
    EXPECT_EQ(static_cast<String*>(r->bodyValue("L"))->str(), "a&L=b&L=c");
    r->addBodyArray({"one"}, "L");
    // A single element keeps a trailing "&" in its stored text, unlike the longer list above.
    EXPECT_EQ(static_cast<String*>(r->bodyValue("L"))->str(), "one&");
    // An empty list removes the value left by the previous call.
    r->addBodyArray({}, "L");
    EXPECT_EQ(r->bodyValue("L"), nullptr);

    Ref<ZezHttpRequest> empty = make<ZezHttpRequest>();
    URLRequest* request = empty->makeRequest("http://127.0.0.1:9/x.hl");
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->HTTPMethod(), "POST");
    // With no values there is no body object at all, rather than one of length zero.
    EXPECT_EQ(request->HTTPBody(), nullptr);
    EXPECT_DOUBLE_EQ(request->timeoutInterval(), 3.0);
}

TEST(ZezHttpRequestForm, MultipartBodyOnceAFileIsAdded) {
    AutoreleasePool pool;
    Ref<ZezHttpRequest> r = make<ZezHttpRequest>();
    r->addBodyValue(String::create("a b"), "T");
    Dictionary* file = Dictionary::create();
    file->setObject(String::create("pic.png"), "fileName");
    file->setObject(Data::dataWithBytes("PNG", 3), "data");
    r->addBodyFile(file, "F");
    URLRequest* request = r->makeRequest("http://127.0.0.1:9/x.hl");
    ASSERT_NE(request, nullptr);
    const std::string boundary = ZezHttpRequest::kBoundary;
    ASSERT_EQ(boundary.size(), 56u);
    EXPECT_EQ(*request->valueForHTTPHeaderField("Content-Type"), "multipart/form-data; boundary=" + boundary);
    std::string body(request->HTTPBody()->view());
    // Pins the multipart layout byte for byte: a line break before the first delimiter, the text
    // value unescaped ("a b"), the file's bytes after its own headers, and "--" after the last
    // boundary to close the body.
    EXPECT_EQ(body, "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"T\"\r\n\r\na b\r\n--" + boundary +
                        "\r\nContent-Disposition: form-data; name=\"F\"; filename=\"pic.png\"\r\n"
                        "Content-Type: application/octet-stream\r\n\r\nPNG\r\n--" +
                        boundary + "--\r\n");
}

using ZezHttpRequestSend = OnlineTest;

TEST_F(ZezHttpRequestSend, PostsTheFormAndHandsBackTheReply) {
    Ref<ZezHttpRequest> r = make<ZezHttpRequest>();
    r->addBodyValue(Number::numberWithInt(47), "PID");
    r->addBodyValue(String::create("a&b"), "K");
    bool called = false;
    std::string reply;
    r->sendAsynchronousRequest(server.httpBase() + "log/47.hl", [&](String* text, ZezHttpRequest* self) {
        called = true;
        EXPECT_EQ(self, r.get());
        if (text) reply = text->str();
    });
    // The reply needs turns of the run loop, so the request cannot be complete straight after
    // sending.
    EXPECT_FALSE(r->getIsCompleted());
    ASSERT_TRUE(kl::runLoopUntil([&] { return called; }, 60));
    EXPECT_TRUE(r->getIsCompleted());
    EXPECT_EQ(reply, "OK");
    auto got = server.received("/log/");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].path, "/log/47.hl");
    EXPECT_EQ(got[0].param("PID"), "47");
    // The server decodes the form, so an escaped "&" inside a value must not split it into two
    // pairs.
    EXPECT_EQ(got[0].param("K"), "a&b");

    // Synchronous: the reply text; nothing for an unknown path's empty reply.
    Ref<ZezHttpRequest> sync = make<ZezHttpRequest>(server.httpBase() + "log/3.hl");
    String* text = sync->startSyncRequest();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->str(), "OK");
    EXPECT_EQ(make<ZezHttpRequest>()->startSyncRequest(), nullptr);
}

TEST_F(ZezHttpRequestSend, AStalledServerEndsInTheTimeOutWithNilAndCancelCallsNothing) {
    // The script stays in force for the whole test, so the request cancelled below cannot finish
    // before its cancel either.
    server.script("/log/", standin::Script{.stall = true});
    Ref<ZezHttpRequest> r = make<ZezHttpRequest>();
    bool called = false;
    bool gotNil = false;
    r->sendAsynchronousRequest(server.httpBase() + "log/85.hl", [&](String* text, ZezHttpRequest*) {
        called = true;
        gotNil = text == nullptr;
    });
    ASSERT_TRUE(kl::runLoopUntil([&] { return called; }, 60));
    EXPECT_TRUE(gotNil);
    EXPECT_TRUE(r->getIsCompleted());

    bool cancelledCalled = false;
    Ref<ZezHttpRequest> c = make<ZezHttpRequest>();
    c->sendAsynchronousRequest(server.httpBase() + "log/86.hl",
                               [&](String*, ZezHttpRequest*) { cancelledCalled = true; });
    c->connectcancel();
    EXPECT_TRUE(c->getIsCompleted());
    // The condition is never true, so this turns the loop for the full 0.3 seconds and gives a
    // late callback the chance to show up.
    kl::runLoopUntil([] { return false; }, 0.3);
    EXPECT_FALSE(cancelledCalled);

    // A text that is no URL fails on a later turn, never inside the caller.
    bool badCalled = false;
    Ref<ZezHttpRequest> bad = make<ZezHttpRequest>();
    // The flag is set to true for a nil text alone, so the wait below proves both that the
    // callback came and that it carried no reply.
    bad->sendAsynchronousRequest("", [&](String* text, ZezHttpRequest*) { badCalled = text == nullptr; });
    EXPECT_FALSE(badCalled);
    EXPECT_TRUE(kl::runLoopUntil([&] { return badCalled; }, 60));
}

}  // namespace
