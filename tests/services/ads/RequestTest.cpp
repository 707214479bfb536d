// Signed ad API requests and the recorded reply calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "services/ads/CBAPIRequest.h"
#include "services/ads/CBInvocation.h"

namespace {

std::string bodyText(CBAPIRequest* r, const char* key) {
    pf::String* s = r->body() ? r->body()->stringForKey(key) : nullptr;
    return s ? s->str() : std::string("<none>");
}

// One request and what it must sign to. The pairs are listed in the order they are appended, text
// is the expected input of the digest and digest its expected hex form.
struct SignCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> body;
    std::vector<std::pair<const char*, const char*>> query;
    std::vector<const char*> params;
    const char* action;
    const char* text;
    const char* digest;
};

// The text starts with controller and action, then the query, the body sorted by key, and the
// positional values under their index, and ends with app and secret. In the last case x and 7
// become "0:x;1:7;" and the body's b, a turns into "a:1;b:2;".
TEST(CBAPIRequest, SignsTheSortedPairsWithTheSecret) {
    const SignCase cases[] = {
        {"keys sorted",
         {{"b", "2"}, {"a", "1"}},
         {},
         {},
         "install",
         "controller:api;action:install;a:1;b:2;app:ID;signature:SEC;",
         "1bf4470f20aebd43ad545d76cad9ff28"},
        {"order of appending is irrelevant",
         {{"a", "1"}, {"b", "2"}},
         {},
         {},
         "install",
         "controller:api;action:install;a:1;b:2;app:ID;signature:SEC;",
         "1bf4470f20aebd43ad545d76cad9ff28"},
        {"no pairs at all",
         {},
         {},
         {},
         "get",
         "controller:api;action:get;app:ID;signature:SEC;",
         "4a65449d3ae04d42d5a82b63afbc3ed0"},
        {"query, body, then positional params",
         {{"b", "2"}, {"a", "1"}},
         {{"q", "9"}},
         {"x", "7"},
         "get",
         "controller:api;action:get;q:9;a:1;b:2;0:x;1:7;app:ID;signature:SEC;",
         "eee50667be9d6cd98b4f9f46e973593b"},
    };
    for (const SignCase& c : cases) {
        pf::AutoreleasePool pool;
        CBAPIRequest* r = CBAPIRequest::requestWithController("api", c.action);
        for (auto [k, v] : c.body) r->appendBodyArgument(k, v);
        for (auto [k, v] : c.query) r->appendQueryArgument(k, pf::String::create(v));
        // Without positional values setParams is not called at all, so these cases also cover a
        // request that has no array.
        if (!c.params.empty()) {
            pf::Array* params = pf::Array::create();
            for (const char* p : c.params) params->addObject(pf::String::create(p));
            r->setParams(params);
        }
        // Read before signing, while the body still holds only the case's own pairs.
        EXPECT_EQ(r->signatureText("ID", "SEC"), c.text) << c.name;
        r->signWithAppId("ID", "SEC");
        EXPECT_EQ(bodyText(r, "signature"), c.digest) << c.name;
        EXPECT_EQ(bodyText(r, "app"), "ID") << c.name;
        // Signing again skips the pairs the first signing added.
        r->signWithAppId("ID", "SEC");
        EXPECT_EQ(bodyText(r, "signature"), c.digest) << c.name << " re-signed";
        // The secret itself never travels.
        for (auto [key, value] : *r->body()) EXPECT_NE(value->description(), "SEC") << c.name;
    }
}

TEST(CBAPIRequest, AppendingCopiesTheBodyAndKeepsTheLastValue) {
    pf::AutoreleasePool pool;
    CBAPIRequest* r = CBAPIRequest::requestWithController("api", "get");
    // The body is created by the first append; until then it is null, which is why the helper
    // checks for it.
    EXPECT_EQ(r->body(), nullptr);
    r->appendBodyArgument("location", "A");
    // Keeps the dictionary as it was before the second append, to show that a holder of the old
    // body does not see the new value.
    pf::Ref<pf::Dictionary> before = r->body();
    r->appendBodyArgument("location", "B");
    EXPECT_EQ(bodyText(r, "location"), "B");
    EXPECT_EQ(before->stringForKey("location")->str(), "A");  // a new copy each time
    // A null value adds no pair, so the count stays at one. The cast picks the overload that takes
    // an object.
    r->appendBodyArgument("missing", static_cast<pf::Object*>(nullptr));
    EXPECT_EQ(r->body()->count(), 1u);
    // A number copied from a reply signs as its decimal text.
    r->appendBodyArgument("ad_id", pf::Number::numberWithInt(42));
    // The keys come out sorted, ad_id before location, although location was appended first.
    EXPECT_EQ(CBAPIRequest::serializeDictionaryToStringForSignature(r->body()), "ad_id:42;location:B;");
}

TEST(CBAPIRequest, DevicePairsSignInKeyOrder) {
    pf::AutoreleasePool pool;
    const char* saved = std::getenv("LANG");
    // Copied into a string because the pointer from getenv may no longer be valid after the setenv
    // calls below. LC_ALL and LC_MESSAGES take precedence over LANG, so they are cleared for LANG
    // to decide.
    const std::string keep = saved ? saved : "";
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "de_AT.UTF-8", 1);
    CBAPIRequest* r = CBAPIRequest::requestWithController("api", "install");
    r->appendDeviceInfoParams();
    // "de_AT.UTF-8" splits into the language de and the country AT, without the encoding.
    EXPECT_EQ(bodyText(r, "country"), "AT");
    EXPECT_EQ(bodyText(r, "language"), "de");
    EXPECT_EQ(bodyText(r, "sdk"), "2.0.5");
    EXPECT_EQ(bodyText(r, "ui"), "0");
    EXPECT_EQ(bodyText(r, "os"), "5.1");
    EXPECT_EQ(bodyText(r, "uuid").size(), 40u);
    const std::string text = r->signatureText("ID", "SEC");
    std::vector<size_t> at;
    for (const char* key : {"country:", "language:", "model:", "os:", "sdk:", "ui:", "uuid:"})
        at.push_back(text.find(key));
    // The keys are listed alphabetically, so their positions in the text must rise strictly. A key
    // that is absent gives npos, the largest size_t, which would pass as a rising position and is
    // therefore ruled out first.
    for (size_t i = 0; i < at.size(); ++i) {
        ASSERT_NE(at[i], std::string::npos) << i;
        if (i) { EXPECT_LT(at[i - 1], at[i]); }
    }
    // A locale naming no country leaves the pair out.
    ::setenv("LANG", "C", 1);
    CBAPIRequest* bare = CBAPIRequest::requestWithController("api", "install");
    bare->appendDeviceInfoParams();
    EXPECT_EQ(bodyText(bare, "country"), "<none>");
    // Puts LANG back as it was, where unset and empty are different states.
    if (saved)
        ::setenv("LANG", keep.c_str(), 1);
    else
        ::unsetenv("LANG");
}

// The target of the recorded calls; it collects one line for each time a call is performed.
class Receiver : public pf::Object {
public:
    std::vector<std::string> got;
};

TEST(CBInvocation, PerformsWithTheReplyInTheFirstArgument) {
    pf::Ref<Receiver> receiver = pf::make<Receiver>();
    pf::Ref<CBInvocation> call;
    pf::Ref<pf::String> argument;
    {
        // The URL string is created in this inner pool, so closing the pool drops the pool's hold
        // on it. From then on it lives only through the references taken in this block.
        pf::AutoreleasePool pool;
        pf::String* url = pf::String::create("http://127.0.0.1/x");
        argument = url;
        call = CBInvocation::invocationWithTarget(
            receiver.get(),
            [url](pf::Object* self, pf::Dictionary* reply) {
                // The lambda captures the URL as a plain pointer, which keeps nothing alive. It
                // relies on the call holding the same object as a recorded argument.
                static_cast<Receiver*>(self)->got.push_back((reply ? reply->stringForKey("k")->str() : "nil") + " " +
                                                            url->str());
            },
            {url});
        EXPECT_FALSE(call->argumentsRetained());
        EXPECT_EQ(argument->retainCount(), 2u);  // the pool's and the test's, not the call's
        // Must happen before the pool closes. Recording alone does not retain the arguments, as
        // the count of 2 above shows.
        call->retainArguments();
    }
    argument = nullptr;  // only the call holds the URL now
    call->invoke();      // the reply slot left empty
    pf::Ref<pf::Dictionary> reply = pf::make<pf::Dictionary>();
    reply->setObject(pf::String::create("v"), "k");
    call->setReply(reply.get());
    // The same recorded call is performed a second time, now with a reply in its first argument.
    // The first run, without one, passed null and gave "nil".
    call->invoke();
    EXPECT_EQ(receiver->got, (std::vector<std::string>{"nil http://127.0.0.1/x", "v http://127.0.0.1/x"}));
}

TEST(CBInvocation, RecordingWithoutATargetIsAProgrammingError) {
    pf::AutoreleasePool pool;
    // Both ways of recording a call refuse a null target at once, when it is recorded and not when
    // it is performed.
    EXPECT_THROW(CBInvocation::invocationWithTarget(nullptr, [](pf::Object*, pf::Dictionary*) {}),
                 std::invalid_argument);
    EXPECT_THROW(CBInvocation::retainedInvocationWithTarget(nullptr, [](pf::Object*, pf::Dictionary*) {}),
                 std::invalid_argument);
}

}  // namespace
