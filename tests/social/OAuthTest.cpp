// Signature base strings and Authorization headers with a fixed nonce and
// timestamp, checked against texts and signatures worked out by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/foundation/UserDefaults.h"
#include "social/OADataFetcher.h"
#include "social/OAuth.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/net/ScriptedServer.h"

namespace {

// Nonce and timestamp are fixed so that signatures can be compared as text. A null provider leaves
// the request on HMAC-SHA1. The method can be set after initWithURL because signing waits for
// prepare().
pf::Ref<OAMutableURLRequest> makeRequest(const char* url, OAConsumer* consumer, OAToken* token,
                                         OASignatureProviding* provider = nullptr, const char* method = "GET") {
    auto request = pf::make<OAMutableURLRequest>();
    request->initWithURL(pf::URL::URLWithString(url), consumer, token, nullptr, provider, "kllo9940pd9333jh",
                         "1191242096");
    request->setHTTPMethod(method);
    return request;
}

// The stand-by text turns an absent header into a readable mismatch instead of a null dereference.
std::string header(const OAMutableURLRequest* request) {
    const std::string* value = request->valueForHTTPHeaderField("Authorization");
    return value ? *value : std::string("(none)");
}

TEST(OAuth, SignsTheWorkedExampleOfOAuthCore) {
    auto consumer = pf::make<OAConsumer>("dpf43f3p2l4k3l03", "kd94hf93k423kf44");
    auto token = pf::make<OAToken>("nnpp935s01sl7vtp", "pfkkdhi9sl3r4s00");
    auto request =
        makeRequest("http://photos.example.net/photos?file=vacation.jpg&size=original", consumer.get(), token.get());
    EXPECT_EQ(request->timeoutInterval(), 10.0);
    EXPECT_EQ(request->cachePolicy(), pf::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    // The base string can be had before prepare(). It joins method, URL without query, and the
    // sorted parameters with "&", each part escaped; the query's own pairs are sorted in among the
    // oauth_ ones, so "file" comes first and "size" last.
    EXPECT_EQ(request->signatureBaseString(),
              "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3Ddpf43f3p2l4k3l03"
              "%26oauth_nonce%3Dkllo9940pd9333jh%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1191242096"
              "%26oauth_token%3Dnnpp935s01sl7vtp%26oauth_version%3D1.0%26size%3Doriginal");
    request->prepare();
    // signature() is plain Base64. The header below carries it escaped, with "+" as %2B, "/" as
    // %2F and "=" as %3D, and keeps its own field order rather than the sorted one.
    EXPECT_EQ(request->signature(), "tR3+Ty81lMeYAr/Fid0kMTYa/WM=");
    EXPECT_EQ(header(request.get()),
              "OAuth realm=\"\", oauth_consumer_key=\"dpf43f3p2l4k3l03\", oauth_token=\"nnpp935s01sl7vtp\", "
              "oauth_signature_method=\"HMAC-SHA1\", oauth_signature=\"tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D\", "
              "oauth_timestamp=\"1191242096\", oauth_nonce=\"kllo9940pd9333jh\", oauth_version=\"1.0\"");
    // Preparing again gives the same nonce, timestamp and signature.
    request->prepare();
    EXPECT_EQ(request->signature(), "tR3+Ty81lMeYAr/Fid0kMTYa/WM=");
}

TEST(OAuth, PostBodyVerifierAndNoTokenKey) {
    auto consumer = pf::make<OAConsumer>("ck", "cs");
    auto token = pf::make<OAToken>();
    // The pin travels as oauth_verifier, both in the base string and in the header.
    token->pin = "4321";
    auto request = pf::make<OAMutableURLRequest>();
    request->initWithURL(pf::URL::URLWithString("http://127.0.0.1/oauth/request_token?ignored=1"), consumer.get(),
                         token.get(), nullptr, nullptr, "N1", "100");
    request->setHTTPMethod("POST");
    const char body[] = "status=a%26b%20c";
    // The size less one keeps the literal's closing zero out of the body.
    request->setHTTPBody(pf::Data::dataWithBytes(body, sizeof body - 1));
    // The query stays in the URL and out of the signature; the body's escaped
    // ampersand stands as %2526; no token pair without a token key.
    EXPECT_EQ(request->signatureBaseString(),
              "POST&http%3A%2F%2F127.0.0.1%2Foauth%2Frequest_token&oauth_consumer_key%3Dck%26oauth_nonce%3DN1"
              "%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D100%26oauth_verifier%3D4321"
              "%26oauth_version%3D1.0%26status%3Da%2526b%2520c");
    request->prepare();
    EXPECT_EQ(request->url()->absoluteString(), "http://127.0.0.1/oauth/request_token?ignored=1");
    // Without a token secret the signing key still ends in its separator, "cs&", as OAuth Core
    // requires.
    EXPECT_EQ(request->signature(), "41aMfqUMbBhO/4DmIj84jDW2kEY=");
    EXPECT_EQ(header(request.get()),
              "OAuth realm=\"\", oauth_consumer_key=\"ck\", oauth_signature_method=\"HMAC-SHA1\", "
              "oauth_signature=\"41aMfqUMbBhO%2F4DmIj84jDW2kEY%3D\", oauth_timestamp=\"100\", oauth_nonce=\"N1\", "
              "oauth_version=\"1.0\", oauth_verifier=\"4321\"");
}

TEST(OAuth, PlaintextSignatureIsTheKey) {
    // Both secrets hold characters that need escaping. Each is escaped before the two are joined,
    // so the "&" inside "t&s" cannot be taken for the separator.
    auto consumer = pf::make<OAConsumer>("ck", "c s");
    auto token = pf::make<OAToken>("tk", "t&s");
    // The provider's Ref is a temporary that ends with this statement, while prepare() signs
    // later, so the test relies on the request holding the provider itself.
    auto request =
        makeRequest("https://127.0.0.1/x", consumer.get(), token.get(), pf::make<OAPlaintextSignatureProvider>().get());
    // Must come before prepare(), which builds the header.
    request->setRealm("http://r/");
    request->prepare();
    EXPECT_EQ(request->signature(), "c%20s&t%26s");
    // The signature is already escaped once, and the header escapes it again: %20 becomes %2520
    // and the joining "&" becomes %26.
    EXPECT_NE(header(request.get()).find("oauth_signature=\"c%2520s%26t%2526s\""), std::string::npos);
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(header(request.get()).rfind("OAuth realm=\"http%3A%2F%2Fr%2F\", oauth_consumer_key=\"ck\", ", 0), 0u);
}

TEST(OAuth, HmacSignaturesAreTwentyEightCharacters) {
    // Consumer and token may both be null; the request still signs.
    auto request = makeRequest("http://127.0.0.1/", nullptr, nullptr);
    for (const char* nonce : {"a", "b", "c", "d"}) {
        // Initialising the same object again with another nonce changes the base string, so each
        // round signs something different.
        request->initWithURL(request->url(), nullptr, nullptr, nullptr, nullptr, nonce, "1");
        request->prepare();
        EXPECT_EQ(request->signature().size(), 28u);
        EXPECT_EQ(request->signature().back(), '=');
        // 20 digest bytes make 28 characters with one pad. The first "=" standing at index 27
        // rules out a second one.
        EXPECT_EQ(request->signature().find('='), 27u);
    }
    // Without a given nonce one is made: a UUID, kept across prepares.
    auto fresh = pf::make<OAMutableURLRequest>();
    fresh->initWithURL(pf::URL::URLWithString("http://127.0.0.1/"), nullptr, nullptr, nullptr, nullptr);
    // 32 hex digits and four hyphens.
    EXPECT_EQ(fresh->nonce().size(), 36u);
    EXPECT_FALSE(fresh->timestamp().empty());
}

TEST(OAuth, ParametersRoundTripThroughQueryAndBody) {
    auto get = makeRequest("http://127.0.0.1/p?old=1", nullptr, nullptr);
    // An empty list drops the query; the platform's URL keeps no bare "?".
    get->setParameters(pf::Array::create());
    EXPECT_EQ(get->url()->absoluteString(), "http://127.0.0.1/p");
    // No query gives a null list, not an empty one.
    EXPECT_EQ(get->parameters(), nullptr);
    pf::Array* list = pf::Array::create();
    // The space in this value will be escaped but the "&" will not, so once written out it splits
    // the pair in two.
    list->addObject(OARequestParameter::requestParameterWithNameValue("q", "a b&c"));
    list->addObject(OARequestParameter::requestParameterWithNameValue("z", "é"));
    get->setParameters(list);
    // "é" is two bytes in UTF-8, C3 A9, and each is escaped on its own.
    EXPECT_EQ(get->url()->absoluteString(), "http://127.0.0.1/p?q=a%20b&c&z=%C3%A9");

    auto post = makeRequest("http://127.0.0.1/p", nullptr, nullptr, nullptr, "POST");
    // The same list goes into the body for a POST, where the GET above put it in the query. Length
    // and content type are set along with it.
    post->setParameters(list);
    EXPECT_EQ(post->HTTPBody()->view(), "q=a%20b&c&z=%C3%A9");
    EXPECT_EQ(*post->valueForHTTPHeaderField("Content-Length"), "18");
    EXPECT_EQ(*post->valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
    // Read back: the category decodes, the signing request re-encodes strictly.
    pf::Array* plain = requestParameters(post.get());
    // Two parameters went in and three come back: the bare "&" made "c" a name of its own.
    ASSERT_EQ(plain->count(), 3u);
    EXPECT_EQ(static_cast<OARequestParameter*>(plain->objectAtIndex(0))->value, "a b");
    EXPECT_EQ(static_cast<OARequestParameter*>(plain->objectAtIndex(1))->name, "c");
    EXPECT_EQ(static_cast<OARequestParameter*>(plain->objectAtIndex(2))->value, "é");
    // The member function returns values escaped for signing, unlike the free requestParameters()
    // above, which returns them decoded.
    pf::Array* ready = post->parameters();
    EXPECT_EQ(static_cast<OARequestParameter*>(ready->objectAtIndex(2))->value, "%C3%A9");
    // A body that is not ASCII gives no list.
    post->setHTTPBody(pf::Data::dataWithBytes("a=\xff", 3));
    EXPECT_EQ(post->parameters(), nullptr);
}

TEST(OAuth, SortOrderIsOnRenderedPairs) {
    // "a-b=..." sorts before "a=..." because "-" is below "=".
    auto request = makeRequest("http://127.0.0.1/s?a=2&a-b=1&a=1", nullptr, nullptr);
    const std::string base = request->signatureBaseString();
    // The base string escapes each "=" of a pair to %3D, so the searches use that form. Equal
    // names are ordered by value, which puts a=1 before a=2 although the URL has them the other
    // way round.
    const size_t dash = base.find("a-b%3D1"), one = base.find("a%3D1"), two = base.find("a%3D2");
    ASSERT_NE(dash, std::string::npos);
    EXPECT_LT(dash, one);
    EXPECT_LT(one, two);
}

TEST(OAuth, TokenFromReplyBody) {
    OAToken token;
    token.initWithHTTPResponseBody(
        "oauth_token=ab%2Bc&oauth_token_secret=s=x&junk&screen_name=me&oauth_token=k2&"
        "oauth_verifier=99");
    // When a name is repeated the last value wins, so "k2" replaces the decoded "ab+c".
    EXPECT_EQ(token.key, "k2");
    // The value ends at the second "=", so "s=x" gives "s". The piece without "=" and the unknown
    // screen_name are passed over.
    EXPECT_EQ(token.secret, "s");
    EXPECT_EQ(token.pin, "99");
    OAToken empty;
    empty.initWithHTTPResponseBody("");
    EXPECT_EQ(empty.key, "");
    EXPECT_EQ(empty.pin, "");
}

// The signed Authorization field answers the server it was made for: a 307 to
// another host takes the request there without it.
TEST(OAuth, SignatureStaysWithItsServerAcrossARedirect) {
    pf::AutoreleasePool pool;
    // A second loopback address makes this a different host, not just another port. It is declared
    // before the first server, whose handler refers to it, and so also outlives it.
    kl::ScriptedServer other([](const kl::ScriptedRequest&) { return kl::httpReply(200, {}, "there"); }, "127.0.0.2");
    kl::ScriptedServer first([&](const kl::ScriptedRequest&) {
        return kl::httpReply(307, {{"Location", other.url("/t")}}, "");
    });
    auto consumer = pf::make<OAConsumer>("ck", "cs");
    auto token = pf::make<OAToken>("tk", "ts");
    auto request = makeRequest(first.url("/r").c_str(), consumer.get(), token.get());
    std::string body;
    // The callback writes to a local by reference and the body is checked on the next line, so the
    // test relies on the fetch finishing before it returns.
    pf::make<OADataFetcher>()->fetchDataWithRequest(
        request.get(), [&](OAServiceTicket*, pf::Data* data) { body = std::string(data->view()); }, nullptr);
    EXPECT_EQ(body, "there");
    ASSERT_EQ(first.received().size(), 1u);
    // Shows that the field did go out to the first server; its absence from the second request is
    // then due to the redirect.
    EXPECT_TRUE(first.received()[0].header("Authorization").starts_with("OAuth "));
    ASSERT_EQ(other.received().size(), 1u);
    EXPECT_EQ(other.received()[0].header("Authorization"), "");
}

TEST(OAuth, TokenInUserDefaults) {
    kl::TempDir dir;
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate the pointer that getenv returned. After that, "old"
    // serves only to tell unset from set.
    const std::string saved = old ? old : "";
    // Points the defaults at a temporary directory, to keep the test away from the user's own. The
    // reset has to follow this, so that the shared object does not carry on from the former place.
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    pf::UserDefaults::resetStandardUserDefaults();
    OAToken missing;
    EXPECT_FALSE(missing.initWithUserDefaultsUsingServiceProviderNamePrefix("svc", "app"));
    OAToken stored("key1", "secret1");
    // Set only to show that the pin is not stored: the token loaded below has an empty one.
    stored.pin = "7";
    EXPECT_EQ(stored.storeInUserDefaultsWithServiceProviderNamePrefix("svc", "app"), 0);
    // The key name puts the prefix before the provider, the reverse of the argument order: "svc",
    // "app" gives OAUTH_app_svc_KEY.
    EXPECT_EQ(pf::UserDefaults::standard().stringForKey("OAUTH_app_svc_KEY")->str(), "key1");
    OAToken loaded;
    ASSERT_TRUE(loaded.initWithUserDefaultsUsingServiceProviderNamePrefix("svc", "app"));
    EXPECT_EQ(loaded.secret, "secret1");
    EXPECT_EQ(loaded.pin, "");
    // A variable that was not set is removed again, since an empty value is not the same as none.
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

}  // namespace
