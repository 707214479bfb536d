// Sends signed ad-network requests to the API and hands each reply, parsed as
// a JSON object, back to the delegate with the request it answers. Runs on the
// run loop of the thread that sends (the main thread for the ad client).
//
// https replies are trusted only when the server's certificate chains to the
// authorities of caFile (the process default when empty) and names the host.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/net/URLConnection.h"
#include "services/ads/CBAPIRequest.h"

class CBAPIConnectionDelegate {
public:
    virtual ~CBAPIConnectionDelegate() = default;
    // A reply with a status of 200 to 299 whose body is a JSON object.
    virtual void didReceiveAPIResponse(pf::Dictionary* response, CBAPIRequest* request) = 0;
    // Any other outcome: another status, a body that is not a JSON object, or
    // no reply at all (no network, time-out, refused certificate).
    virtual void didFailToReceiveAPIResponseForRequest(CBAPIRequest* request) = 0;
};

// A URL connection that carries the id of the request it sends.
class CBTaggedURLConnection : public pf::URLConnection {
public:
    PF_CLASS(CBTaggedURLConnection)
    uint32_t tag() const { return tag_; }
    void setTag(uint32_t tag) { tag_ = tag; }

private:
    uint32_t tag_ = 0;
};

class CBAPIConnection : public pf::Object, public pf::URLConnectionDelegate {
public:
    PF_CLASS(CBAPIConnection)
    // The service's name in the service directory; the API base is its address.
    static constexpr const char* kServiceName = "Ads";
    // API replies are JSON texts (an ad's page comes through the web view).
    static constexpr uint64_t kMaxReplyBytes = 256 * 1024;
    static std::string defaultEndpoint();

    CBAPIConnection() { initWithDelegate(nullptr); }
    // `endpoint` ends in "/"; empty: the directory's address at each send. The delegate is not retained: its owner
    // keeps the connection and outlives it.
    bool initWithEndpoint(std::string_view endpoint, CBAPIConnectionDelegate* delegate);
    bool initWithDelegate(CBAPIConnectionDelegate* delegate) { return initWithEndpoint(defaultEndpoint(), delegate); }

    const std::string& endpoint() const { return endpoint_; }
    void setEndpoint(std::string_view e) { endpoint_ = e; }
    CBAPIConnectionDelegate* delegate() const { return delegate_; }
    void setDelegate(CBAPIConnectionDelegate* d) { delegate_ = d; }
    // PEM file of the authorities the API server must chain to; empty: the
    // process default (pf::URLConnection::setDefaultCAFile).
    const std::string& caFile() const { return caFile_; }
    void setCAFile(std::string_view path) { caFile_ = path; }
    // The id the next request takes (from 1; wraps at 2^32).
    uint32_t requestIdMax() const { return requestIdMax_; }
    size_t activeConnectionCount() const { return active_.size(); }

    // Starts the request at once: a POST of the body pairs to
    // endpoint + controller + "/" + action + ".json" (a GET without a body),
    // the query pairs after "?".
    void sendRequest(CBAPIRequest* request);

    // "key=value&" for each pair in the dictionary's order, keys and values
    // escaped as URL text (reserved characters such as "&", "=", "/" and ":"
    // stay as they are; bytes outside ASCII are escaped as UTF-8).
    static std::string pairText(const pf::Dictionary* pairs);

    // URL connection callbacks.
    void connectionDidReceiveResponse(pf::URLConnection* c, pf::URLResponse* response) override;
    void connectionDidReceiveData(pf::URLConnection* c, pf::Data* data) override;
    void connectionDidFailWithError(pf::URLConnection* c, pf::Error* error) override;
    void connectionDidFinishLoading(pf::URLConnection* c) override;

private:
    struct Entry {
        pf::Ref<CBAPIRequest> request;
        std::string data;
        pf::Ref<pf::URLResponse> response;
    };
    Entry* entryFor(pf::URLConnection* c);

    std::string endpoint_;
    std::map<uint32_t, Entry> active_;
    CBAPIConnectionDelegate* delegate_ = nullptr;  // not retained
    std::string caFile_;
    uint32_t requestIdMax_ = 1;
};
