// Fetchers that send a signed OAuth request and hand the outcome to their
// caller as a ticket plus the reply data or the error. A fetch succeeds when a
// reply arrived with an HTTP status below 400; a reply of 400 or above still
// arrives through the finish handler, with a ticket that did not succeed.
#pragma once

#include <functional>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/net/URL.h"
#include "platform/net/URLConnection.h"
#include "social/OAuth.h"

class OAServiceTicket : public pf::Object {
public:
    PF_CLASS(OAServiceTicket)
    OAServiceTicket() = default;
    OAServiceTicket(OAMutableURLRequest* request, pf::URLResponse* response, bool didSucceed)
        : request_(request), response_(response), didSucceed_(didSucceed) {}
    bool initWithRequest(OAMutableURLRequest* request, pf::URLResponse* response, bool didSucceed);

    OAMutableURLRequest* request() const { return request_.get(); }
    // nullptr when no reply arrived.
    pf::URLResponse* response() const { return response_.get(); }
    bool didSucceed() const { return didSucceed_; }

private:
    pf::Ref<OAMutableURLRequest> request_;
    pf::Ref<pf::URLResponse> response_;
    bool didSucceed_ = false;
};

// The finish handler takes (ticket, reply data); the fail handler (ticket, error).
using OAFetchFinished = std::function<void(OAServiceTicket*, pf::Data*)>;
using OAFetchFailed = std::function<void(OAServiceTicket*, pf::Error*)>;

// True for a reply whose status is below 400.
bool OAResponseSucceeded(const pf::URLResponse* response);

// Sends on the calling thread and calls back before it returns. The wait is
// bounded by the request's time-out.
class OADataFetcher : public pf::Object {
public:
    PF_CLASS(OADataFetcher)
    void fetchDataWithRequest(OAMutableURLRequest* request, OAFetchFinished didFinish, OAFetchFailed didFail);

    pf::URLResponse* response() const { return response_.get(); }
    pf::Error* error() const { return error_.get(); }
    pf::Data* responseData() const { return responseData_.get(); }

private:
    pf::Ref<pf::URLResponse> response_;
    pf::Ref<pf::Error> error_;
    pf::Ref<pf::Data> responseData_;
};

// Sends through an asynchronous connection whose callbacks arrive on the run
// loop of the thread that called start(). Exactly one handler is called per
// start, none after cancel().
class OAAsynchronousDataFetcher : public pf::Object, public pf::URLConnectionDelegate {
public:
    PF_CLASS(OAAsynchronousDataFetcher)
    static OAAsynchronousDataFetcher* asynchronousFetcherWithRequest(OAMutableURLRequest* request,
                                                                     OAFetchFinished didFinish, OAFetchFailed didFail);
    bool initWithRequest(OAMutableURLRequest* request, OAFetchFinished didFinish, OAFetchFailed didFail);
    ~OAAsynchronousDataFetcher() override;

    // Prepares the request anew (same timestamp and nonce) and opens a new
    // connection, dropping an earlier one without a callback.
    void start();
    void cancel();

    OAMutableURLRequest* request() const { return request_.get(); }
    pf::URLResponse* response() const { return response_.get(); }
    pf::Data* responseData() const { return responseData_.get(); }
    pf::URLConnection* connection() const { return connection_.get(); }

    void connectionDidReceiveResponse(pf::URLConnection*, pf::URLResponse* response) override;
    void connectionDidReceiveData(pf::URLConnection*, pf::Data* data) override;
    void connectionDidFailWithError(pf::URLConnection*, pf::Error* error) override;
    void connectionDidFinishLoading(pf::URLConnection*) override;

private:
    void dropConnection();
    pf::Ref<OAMutableURLRequest> request_;
    pf::Ref<pf::URLResponse> response_;
    pf::Ref<pf::URLConnection> connection_;
    pf::Ref<pf::Data> responseData_;
    OAFetchFinished didFinish_;
    OAFetchFailed didFail_;
};
