/*
 * Sends a request and turns the outcome into a ticket plus data or error. The synchronous fetcher
 * stores the response, error and data, then calls a handler before it returns. The asynchronous
 * one takes its request and handlers first; start() opens the connection, the callbacks gather the
 * reply, and the last callback drops the connection before it calls the handler.
 */
#include "social/OADataFetcher.h"

bool OAServiceTicket::initWithRequest(OAMutableURLRequest* request, pf::URLResponse* response, bool didSucceed) {
    request_ = request;
    response_ = response;
    didSucceed_ = didSucceed;
    return true;
}

bool OAResponseSucceeded(const pf::URLResponse* response) { return response && response->statusCode() < 400; }

void OADataFetcher::fetchDataWithRequest(OAMutableURLRequest* request, OAFetchFinished didFinish,
                                         OAFetchFailed didFail) {
    // Keeps the fetcher alive if a handler releases its owner's last reference.
    pf::Ref<OADataFetcher> keep(this);
    if (!request) {
        if (didFail) didFail(pf::autoreleased<OAServiceTicket>(nullptr, nullptr, false), nullptr);
        return;
    }
    request->prepare();
    pf::URLResponse* response = nullptr;
    pf::Error* error = nullptr;
    pf::Data* data = pf::URLConnection::sendSynchronousRequest(request, &response, &error);
    response_ = response;
    error_ = error;
    responseData_ = data;
    // A response without data goes to the fail handler too, so that handler must accept a null
    // error.
    if (response && data && !error) {
        auto* ticket = pf::autoreleased<OAServiceTicket>(request, response, OAResponseSucceeded(response));
        if (didFinish) didFinish(ticket, data);
    } else {
        auto* ticket = pf::autoreleased<OAServiceTicket>(request, response, false);
        if (didFail) didFail(ticket, error);
    }
}

OAAsynchronousDataFetcher* OAAsynchronousDataFetcher::asynchronousFetcherWithRequest(OAMutableURLRequest* request,
                                                                                     OAFetchFinished didFinish,
                                                                                     OAFetchFailed didFail) {
    return pf::createWith<OAAsynchronousDataFetcher>(
        [&](OAAsynchronousDataFetcher* f) { return f->initWithRequest(request, didFinish, didFail); });
}

bool OAAsynchronousDataFetcher::initWithRequest(OAMutableURLRequest* request, OAFetchFinished didFinish,
                                                OAFetchFailed didFail) {
    request_ = request;
    didFinish_ = std::move(didFinish);
    didFail_ = std::move(didFail);
    return true;
}

OAAsynchronousDataFetcher::~OAAsynchronousDataFetcher() { dropConnection(); }

// Cancelling before letting go keeps a dropped connection from calling back into a fetcher that
// has moved on or is being destroyed.
void OAAsynchronousDataFetcher::dropConnection() {
    if (connection_) connection_->cancel();
    connection_.reset();
}

void OAAsynchronousDataFetcher::start() {
    if (request_) request_->prepare();
    dropConnection();
    pf::URLConnection* connection = nullptr;
    if (request_) {
        auto c = pf::make<pf::URLConnection>();
        if (c->initWithRequest(request_.get(), this, true)) connection = c.get();
        // Takes its own reference before the local one ends; when the connection could not be set
        // up this stores null, and the fail handler is called below.
        connection_ = connection;
    }
    if (connection) {
        responseData_ = pf::make<pf::Data>();
        return;
    }
    connection_.reset();
    pf::Ref<OAAsynchronousDataFetcher> keep(this);
    if (didFail_) didFail_(pf::autoreleased<OAServiceTicket>(request_.get(), nullptr, false), nullptr);
}

void OAAsynchronousDataFetcher::cancel() { dropConnection(); }

void OAAsynchronousDataFetcher::connectionDidReceiveResponse(pf::URLConnection*, pf::URLResponse* response) {
    response_ = response;
    // A further response starts an empty buffer, so data gathered for an earlier one is not mixed
    // in.
    responseData_ = pf::make<pf::Data>();
}

void OAAsynchronousDataFetcher::connectionDidReceiveData(pf::URLConnection*, pf::Data* data) {
    if (responseData_ && data) responseData_->appendData(data);
}

void OAAsynchronousDataFetcher::connectionDidFailWithError(pf::URLConnection*, pf::Error* error) {
    pf::Ref<OAAsynchronousDataFetcher> keep(this);
    // Dropped before the handler runs, so a handler may call start() again without its new
    // connection being cleared afterwards.
    connection_.reset();
    if (didFail_) didFail_(pf::autoreleased<OAServiceTicket>(request_.get(), response_.get(), false), error);
}

void OAAsynchronousDataFetcher::connectionDidFinishLoading(pf::URLConnection*) {
    pf::Ref<OAAsynchronousDataFetcher> keep(this);
    connection_.reset();
    auto* ticket =
        pf::autoreleased<OAServiceTicket>(request_.get(), response_.get(), OAResponseSucceeded(response_.get()));
    // The buffer exists since start(), so a reply without a body gives empty data, not null.
    if (didFinish_) didFinish_(ticket, responseData_.get());
}
