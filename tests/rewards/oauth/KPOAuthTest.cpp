/*
 * Checks request signing against fixed expected text, from the pieces (base URI, sorted parameter
 * string, plaintext signature, form encoding) up to the finished Authorization header. FakeRequest
 * hands the signer a URL, a method and form records, and catches the headers it writes, so no
 * network is involved. Tests that compare a whole header pass in a fixed timestamp and nonce,
 * because generated ones would change the signature on each run. The generator of those two values
 * is tested by itself.
 */
#include "rewards/oauth/KPOAuth.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace pf;

namespace {

// A request as signing sees it: form fields as records, headers kept.
class FakeRequest : public KPOAuthSignable {
public:
    FakeRequest(std::string url, std::string method, std::vector<std::pair<std::string, std::string>> fields = {})
        : url_(URL::URLWithString(url)), method_(std::move(method)) {
        // Without fields body_ stays null, so the signer also meets requests that have no form
        // parameters at all.
        if (!fields.empty()) {
            body_ = make<Array>();
            for (auto& [k, v] : fields) body_->addObject(KPOAuth::parameter(k, v));
        }
    }
    URL* url() const override { return url_.get(); }
    std::string requestMethod() const override { return method_; }
    std::string authenticationRealm() const override { return realm; }
    // Counted so that a test can tell that signing builds the body exactly once; the caller does
    // not build it beforehand.
    void buildPostBody() override { ++bodiesBuilt; }
    void addRequestHeader(const std::string& header, const std::string& value) override { headers[header] = value; }
    Array* oauthPostBodyParameters() const override { return body_.get(); }

    std::string realm;
    int bodiesBuilt = 0;
    std::map<std::string, std::string> headers;

private:
    Ref<URL> url_;
    std::string method_;
    Ref<Array> body_;
};

// Timestamp first, then nonce: the same order as oauthGenerateTimestampAndNonce returns, and the
// order in which they appear in the header.
Array* fixedTimeAndNonce(const char* time, const char* nonce) {
    return Array::arrayWithObjects(
        {KPOAuth::parameter("oauth_timestamp", time), KPOAuth::parameter("oauth_nonce", nonce)});
}

TEST(KPOAuth, SignsAFormPostWithHmacSha1) {
    // The host's capitals, the default port 443 and the lower-case method are all there to be
    // normalized before signing. The space in "x y" is encoded twice in the base string: first to
    // x%20y, then to x%2520y.
    FakeRequest request("https://API.Example.COM:443/1.0/session/start", "post", {{"app_key", "key1"}, {"b", "x y"}});
    ASSERT_TRUE(KPOAuth::signRequestWithTimestampAndNonce(request, "key1", "s3cret", nullptr, nullptr, nullptr,
                                                          KPOAuthHMAC_SHA1,
                                                          fixedTimeAndNonce("1700000000", "abcDEF0123456789")));
    EXPECT_EQ(request.bodiesBuilt, 1);
    // The signature as computed independently from the base string
    // POST&https%3A%2F%2Fapi.example.com%2F1.0%2Fsession%2Fstart&app_key%3Dkey1%26b%3Dx%2520y%26
    // oauth_consumer_key%3Dkey1%26oauth_nonce%3DabcDEF0123456789%26oauth_signature_method%3DHMAC-SHA1%26
    // oauth_timestamp%3D1700000000%26oauth_version%3D1.0
    EXPECT_EQ(request.headers["Authorization"],
              "OAuth oauth_version=\"1.0\", oauth_consumer_key=\"key1\", oauth_signature_method=\"HMAC-SHA1\", "
              "oauth_timestamp=\"1700000000\", oauth_nonce=\"abcDEF0123456789\", "
              "oauth_signature=\"88jjymVFaJajhm3pXmOeAfh4Gso%3D\"");
}

TEST(KPOAuth, QueryTokenVerifierAndRealmTakeTheirPlaces) {
    FakeRequest request("http://127.0.0.1:8080/1.0/promo/active?q=2&a=1&b&q=10#top", "GET");
    request.realm = "Photos";
    const std::string token = "tok", tokenSecret = "ts", verifier = "ver";
    // The realm and any earlier oauth_signature must stay out of the signed string, while
    // oauth_version goes in. The fragment #top is left out too, and q=10 comes before q=2 because
    // "1" sorts below "2".
    Array* parameters =
        Array::arrayWithObjects({KPOAuth::parameter("realm", "Photos"), KPOAuth::parameter("oauth_version", "1.0"),
                                 KPOAuth::parameter("oauth_signature", "dropped")});
    // Values of one key sort as text; the lone b keeps its "=".
    EXPECT_EQ(KPOAuth::oauthRequestParameterString(request, parameters), "a=1&b=&oauth_version=1.0&q=10&q=2");
    ASSERT_TRUE(KPOAuth::signRequestWithTimestampAndNonce(request, "ck", "cs", &token, &tokenSecret, &verifier,
                                                          KPOAuthHMAC_SHA1, fixedTimeAndNonce("1", "n")));
    // The optional parts appear when they are given: realm first, though it is not signed, then
    // token and verifier after the consumer key.
    EXPECT_EQ(request.headers["Authorization"],
              "OAuth realm=\"Photos\", oauth_version=\"1.0\", oauth_consumer_key=\"ck\", oauth_token=\"tok\", "
              "oauth_verifier=\"ver\", oauth_signature_method=\"HMAC-SHA1\", oauth_timestamp=\"1\", "
              "oauth_nonce=\"n\", oauth_signature=\"%2FXSnFCxLjbZRkL9hDHDQ0AOst7U%3D\"");
}

TEST(KPOAuth, PlaintextSignatureIsTheEncodedSecrets) {
    // The two encoded secrets are joined by "&", which stays even when the token secret is empty.
    // An "&" inside a secret becomes %26, so the separator cannot be mistaken. In the header the
    // whole value is encoded once more, so "s&" reads s%26.
    EXPECT_EQ(KPOAuth::oauthGeneratePlaintextSignatureFor("ignored", "s", ""), "s&");
    EXPECT_EQ(KPOAuth::oauthGeneratePlaintextSignatureFor("ignored", "a b", "c&d"), "a%20b&c%26d");
    FakeRequest request("https://h.example/p", "POST");
    ASSERT_TRUE(KPOAuth::signRequestWithTimestampAndNonce(request, "k", "s", nullptr, nullptr, nullptr,
                                                          KPOAuthPlaintext, fixedTimeAndNonce("5", "x")));
    EXPECT_NE(request.headers["Authorization"].find("oauth_signature_method=\"PLAINTEXT\""), std::string::npos);
    EXPECT_NE(request.headers["Authorization"].find("oauth_signature=\"s%26\""), std::string::npos);
}

TEST(KPOAuth, BaseStringUri) {
    // A port is dropped when it is the default of its own scheme: 443 goes from https but stays on
    // http, and 80 the other way round. Scheme and host are put in lower case, an escaped %2F in
    // the path stays escaped, and query and fragment are cut off.
    struct Case {
        const char* url;
        const char* expected;
    } cases[] = {
        {"https://API.Example.COM:443/1.0/session/start", "https://api.example.com/1.0/session/start"},
        {"HTTPS://api.example.com:8443/1.0/session/start", "https://api.example.com:8443/1.0/session/start"},
        {"http://h.example:80/a%2Fb?x=1", "http://h.example/a%2Fb"},
        {"http://h.example:443/a", "http://h.example:443/a"},
        {"https://h.example:80/a#frag", "https://h.example:80/a"},
        {"http://h.example", "http://h.example/"},  // no path signs as "/"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(KPOAuth::oauthBaseStringURI(URL::URLWithString(c.url)), c.expected);
    }
}

TEST(KPOAuth, RefusesWhatItCannotSign) {
    FakeRequest noHost("file:///tmp/x", "POST");
    // A file URL has no host to sign. Refusal must leave the request untouched, hence the check
    // for empty headers here and after the unknown signature method 2 below.
    EXPECT_FALSE(KPOAuth::signRequestWithClientIdentifier(noHost, "k", "s", nullptr, nullptr, KPOAuthHMAC_SHA1));
    EXPECT_TRUE(noHost.headers.empty());
    FakeRequest badMethod("https://h.example/p", "POST");
    EXPECT_FALSE(KPOAuth::signRequestWithClientIdentifier(badMethod, "k", "s", nullptr, nullptr, 2));
    EXPECT_TRUE(badMethod.headers.empty());
}

TEST(KPOAuth, NoncesAreNeverRepeatedWithinASecond) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        // Frees the records of each round at its end. What outlives the round, the text put in
        // seen, is a copy.
        AutoreleasePool pool;
        Array* records = KPOAuth::oauthGenerateTimestampAndNonce();
        ASSERT_EQ(records->count(), 2u);
        auto* time = static_cast<Dictionary*>(records->objectAtIndex(0));
        auto* nonce = static_cast<Dictionary*>(records->objectAtIndex(1));
        EXPECT_EQ(time->stringForKey("key")->str(), "oauth_timestamp");
        EXPECT_EQ(nonce->stringForKey("key")->str(), "oauth_nonce");
        const std::string text = nonce->stringForKey("value")->str();
        EXPECT_EQ(text.size(), 16u);
        EXPECT_EQ(text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
                  std::string::npos);
        // insert() reports false for an entry already present. The pair is what must be unique:
        // the same nonce under a later timestamp would pass.
        EXPECT_TRUE(seen.insert(time->stringForKey("value")->str() + "/" + text).second);
    }
}

TEST(KPOAuth, FormDecodingReadsPlusAsSpaceAndEscapedPlusAsPlus) {
    EXPECT_EQ(KPOAuth::decodeFromURL("a+b%2Bc%20d"), "a b+c d");
    // Encoding does not mirror the form's "+": a space becomes %20. The two UTF-8 bytes of é are
    // escaped one by one, and "~" stays as it is.
    EXPECT_EQ(KPOAuth::encodeForURL("a b+c~\xc3\xa9"), "a%20b%2Bc~%C3%A9");
}

}  // namespace
