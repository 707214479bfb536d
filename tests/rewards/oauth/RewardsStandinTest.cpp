// The stand-in's rewards service checks the signature that KPOAuth writes:
// signed form posts go through the project's own URL loading.
#include "rewards/oauth/KPOAuth.h"
#include "tests/helpers/standin/StandinServices.h"
#include "tools/standin/Standin.h"
#include "tools/standin/routes/Routes.h"

#include "platform/crypto/Crypto.h"
#include "platform/net/URLConnection.h"

#include <gtest/gtest.h>

using namespace pf;

namespace {

// A form post as signing sees it.
class FormPost : public KPOAuthSignable {
public:
    // Wraps a real URLRequest, with the local cache bypassed so that each reply comes from the
    // service. The fields are kept apart from the request, since both the body and the signed
    // records are made from them.
    FormPost(const std::string& url, std::vector<std::pair<std::string, std::string>> fields)
        : request_(URLRequest::requestWithURL(URL::URLWithString(url),
                                              URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 5)),
          fields_(std::move(fields)) {
        request_->setHTTPMethod("POST");
    }
    URL* url() const override { return request_->url(); }
    std::string requestMethod() const override { return request_->HTTPMethod(); }
    // Called by the signer, so the request has no body until it is signed. Fields keep their order
    // and "&" goes between them: {a, 1} and {b, 2} give a=1&b=2. It must use the same fields_ as
    // oauthPostBodyParameters, or the service would work out another signature from the body.
    void buildPostBody() override {
        std::string body;
        for (const auto& [k, v] : fields_)
            body += (body.empty() ? "" : "&") + crypto::percentEncode(k) + "=" + crypto::percentEncode(v);
        request_->setHTTPBody(Data::dataWithBytes(body.data(), body.size()));
        request_->setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
    }
    void addRequestHeader(const std::string& header, const std::string& value) override {
        // The request's setter takes the value first and the header name second, the reverse of
        // this method.
        request_->setValueForHTTPHeaderField(value, header);
    }
    Array* oauthPostBodyParameters() const override {
        Array* records = Array::create();
        for (const auto& [k, v] : fields_) records->addObject(KPOAuth::parameter(k, v));
        return records;
    }
    // The status and the body of the reply.
    std::pair<int, std::string> send() {
        URLResponse* response = nullptr;
        Error* error = nullptr;
        Data* data = URLConnection::sendSynchronousRequest(request_.get(), &response, &error);
        // When no response comes back the status is 0 and the body empty, so a failed connection
        // cannot pass for an answer of the service.
        return {response ? response->statusCode() : 0, data ? std::string(data->view()) : std::string()};
    }
    // Lets a test change the request after it has been signed.
    URLRequest* request() const { return request_.get(); }

private:
    Ref<URLRequest> request_;
    std::vector<std::pair<std::string, std::string>> fields_;
};

class RewardsStandin : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test talks to a server that
    // did not start.
    void SetUp() override { ASSERT_TRUE(server.ok()) << server.error(); }
    // Signs and sends one post, with the right secret unless another is given. The check inside is
    // an EXPECT because ASSERT cannot be used in a function that returns a value, so the post is
    // sent even if signing fails.
    std::pair<int, std::string> call(const std::string& path, std::vector<std::pair<std::string, std::string>> fields,
                                     const char* secret = standin::kRewardsAppSecret) {
        FormPost post(server.httpBase() + "rewards/1.0" + path, std::move(fields));
        EXPECT_TRUE(KPOAuth::signRequestWithClientIdentifier(post, standin::kRewardsAppKey, secret, nullptr, nullptr,
                                                             KPOAuthHMAC_SHA1));
        return post.send();
    }
    static std::string token(const std::string& reply) {
        // The searched text is 17 characters long, so the token starts at at + 17 and runs to the
        // next quote. In {"session_token":"ab"} at is 1, the token starts at 18, the quote is at
        // 20 and the length is 2. A reply without a token gives an empty string.
        const size_t at = reply.find("\"session_token\":\"");
        return at == std::string::npos ? "" : reply.substr(at + 17, reply.find('"', at + 17) - at - 17);
    }

    // gtest makes a new fixture for each test, so sessions do not carry over from one test to the
    // next.
    standin::Standin server{kl::httpOnlyStandin()};
};

TEST_F(RewardsStandin, ASignedSessionStartIsAcceptedAndABadSignatureRefused) {
    // The object_id holds a space, a plus and a slash, characters on which the encoding of the
    // body and that of the signature must agree for the service to accept the post.
    auto [status, reply] =
        call("/session/start", {{"app_key", standin::kRewardsAppKey}, {"locale", "et_EE"}, {"object_id", "a b+c/d"}});
    EXPECT_EQ(status, 200) << reply;
    EXPECT_NE(reply.find("\"error\":0"), std::string::npos);
    const std::string session = token(reply);
    ASSERT_FALSE(session.empty()) << reply;

    auto refused = call("/session/start", {{"app_key", standin::kRewardsAppKey}}, "wrong-secret");
    EXPECT_EQ(refused.first, 401);
    EXPECT_EQ(refused.second, "{\"error\":1,\"status_code\":401,\"message\":\"invalid signature\"}");

    // A body changed after signing no longer checks.
    FormPost tampered(server.httpBase() + "rewards/1.0/session/start", {{"app_key", standin::kRewardsAppKey}});
    ASSERT_TRUE(KPOAuth::signRequestWithClientIdentifier(tampered, standin::kRewardsAppKey, standin::kRewardsAppSecret,
                                                         nullptr, nullptr, KPOAuthHMAC_SHA1));
    // The change has to come after signing, because signing builds the body and would overwrite
    // it. The Authorization header still covers the old app_key, so the signature no longer fits.
    // The new body is 13 bytes long.
    tampered.request()->setHTTPBody(Data::dataWithBytes("app_key=other", 13));
    EXPECT_EQ(tampered.send().first, 401);

    // Uses the token from the accepted start, so the first call of this test has to succeed before
    // this one can.
    auto reward = call("/achievement/unlock", {{"app_key", standin::kRewardsAppKey},
                                               {"session_token", session},
                                               {"achievement_id", "first_clear"},
                                               {"orientation", "landscape"}});
    EXPECT_EQ(reward.first, 200);
    EXPECT_NE(reward.second.find("pages/perk1.html"), std::string::npos) << reward.second;
    auto unknown = call("/achievement/unlock",
                        {{"app_key", standin::kRewardsAppKey}, {"session_token", session}, {"achievement_id", "nope"}});
    EXPECT_EQ(unknown.second, "{\"error\":1,\"status_code\":404,\"message\":\"unknown achievement\"}");
    // The post is properly signed, so the answer is 403 for the missing session and not the 401 of
    // a bad signature.
    EXPECT_EQ(call("/session/end", {{"app_key", standin::kRewardsAppKey}}).first, 403);  // no session token
}

TEST_F(RewardsStandin, RewardPagesLinkThroughThePerkScheme) {
    URLResponse* response = nullptr;
    // Pages and images are fetched with plain unsigned GET requests; the signature is needed for
    // the API calls.
    Data* page = URLConnection::sendSynchronousRequest(
        URLRequest::requestWithURL(URL::URLWithString(server.httpBase() + "rewards/pages/perk1.html")), &response,
        nullptr);
    ASSERT_NE(page, nullptr);
    const std::string html(page->view());
    // These are the links the app acts on itself instead of loading them, so the page must carry
    // them in exactly this form.
    for (const char* link : {"perk://destroyview", "perk://flock?flock=1", "perk://content?content=golden_jelly"})
        EXPECT_NE(html.find(link), std::string::npos) << link;
    Data* icon = URLConnection::sendSynchronousRequest(
        URLRequest::requestWithURL(URL::URLWithString(server.httpBase() + "rewards/static/icon.png")), &response,
        nullptr);
    ASSERT_NE(icon, nullptr);
    // The first four bytes of a PNG file. The hex escape ends at "P", which is not a hex digit, so
    // the literal is four characters long.
    EXPECT_EQ(icon->view().substr(0, 4), "\x89PNG");
}

}  // namespace
