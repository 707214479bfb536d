// One call to a Graph or REST endpoint of the Facebook service: the parameters
// serialised into the URL and, for a POST, into a multipart body; the reply
// collected, parsed as JSON, error replies turned into errors of the domain
// "facebookErrDomain", and the outcome reported to the delegate.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/net/URLConnection.h"

class FBRequest;

class FBRequestDelegate {
public:
    virtual ~FBRequestDelegate() = default;
    virtual void requestLoading(FBRequest*) {}
    virtual void requestDidReceiveResponse(FBRequest*, pf::URLResponse*) {}
    virtual void requestDidFailWithError(FBRequest*, pf::Error*) {}
    // The parsed result (dictionary or array), or the raw reply when it did not parse.
    virtual void requestDidLoad(FBRequest*, pf::Object* result) {}
    virtual void requestDidLoadRawResponse(FBRequest*, pf::Data*) {}
};

// Told when a request's state becomes kComplete (the session watches its requests).
class FBRequestStateObserver {
public:
    virtual ~FBRequestStateObserver() = default;
    virtual void requestDidComplete(FBRequest* request) = 0;
};

class FBRequest : public pf::Object, public pf::URLConnectionDelegate {
public:
    PF_CLASS(FBRequest)
    enum State : unsigned { kReady = 0, kLoading = 1, kComplete = 2 };

    static constexpr const char* kBoundary = "3i2ndDfv2rTHiSisAbouNdArYfORhtTPEefj3q2f";
    static constexpr const char* kUserAgent = "FacebookConnect";
    static constexpr const char* kErrorDomain = "facebookErrDomain";
    static constexpr long kGeneralErrorCode = 10000;
    static constexpr long kExpiredSessionErrorCode = 190;
    static constexpr double kTimeout = 180;
    // Graph and REST replies are JSON texts.
    static constexpr uint64_t kMaxReplyBytes = 2u << 20;

    ~FBRequest() override;

    // A request not yet connected (autoreleased).
    static FBRequest* getRequestWithParams(pf::Dictionary* params, std::string_view httpMethod,
                                           FBRequestDelegate* delegate, std::string_view requestURL);
    // `base` followed by "?" (or "&" when it has a query already) and the
    // string parameters as "key=escaped value" joined by "&". Images and data
    // are left out (logged for a GET).
    static std::string serializeURL(std::string_view base, const pf::Dictionary* params,
                                    std::string_view httpMethod = "GET");
    // Parameter values escape everything but letters, digits and "-._~".
    static std::string escapeValue(std::string_view text);

    // Sends the call; the state becomes kLoading.
    void connect();
    bool loading() const { return connection_ != nullptr; }

    // The multipart body: string parts first, then one file part per image
    // (as PNG) or data value, named and file-named by its key, each ended by
    // a boundary line.
    pf::Data* generatePostBody() const;
    static void utfAppendBody(pf::Data* body, std::string_view text);

    // The reply parsed: "true" gives {"result": "true"}, "false" an error;
    // error dictionaries give nullptr (or, with "error_msg"/"error_reason"
    // only, the dictionary) and set *error.
    static pf::Object* parseJsonResponse(const pf::Data* data, pf::Error** error);
    static pf::Error* formError(long code, const pf::Dictionary* userInfo);
    void handleResponseData(pf::Data* data);
    void failWithError(pf::Error* error);

    FBRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(FBRequestDelegate* d) { delegate_ = d; }  // not retained
    const std::string& url() const { return url_; }
    const std::string& httpMethod() const { return httpMethod_; }
    pf::Dictionary* params() const { return params_.get(); }
    pf::URLConnection* connection() const { return connection_.get(); }
    pf::Data* responseText() const { return responseText_.get(); }
    State state() const { return state_; }
    pf::Error* error() const { return error_.get(); }
    bool sessionDidExpire() const { return sessionDidExpire_; }
    // The HTTP status of the reply (0 before one arrived).
    int statusCode() const { return statusCode_; }
    // The access token the call carries ("" when none).
    std::string accessToken() const;
    void setStateObserver(FBRequestStateObserver* o) { observer_ = o; }  // not retained

    void connectionDidReceiveResponse(pf::URLConnection*, pf::URLResponse* response) override;
    void connectionDidReceiveData(pf::URLConnection*, pf::Data* data) override;
    void connectionDidFailWithError(pf::URLConnection*, pf::Error* error) override;
    void connectionDidFinishLoading(pf::URLConnection*) override;

private:
    void setState(State s);
    void endConnection();

    FBRequestDelegate* delegate_ = nullptr;
    FBRequestStateObserver* observer_ = nullptr;
    std::string url_;
    std::string httpMethod_;
    pf::Ref<pf::Dictionary> params_;
    pf::Ref<pf::URLConnection> connection_;
    pf::Ref<pf::Data> responseText_;
    State state_ = kReady;
    pf::Ref<pf::Error> error_;
    bool sessionDidExpire_ = false;
    int statusCode_ = 0;
};
