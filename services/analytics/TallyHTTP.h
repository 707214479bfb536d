// The analytics client's HTTP layer: one blocking call that sends a request,
// turns the calling thread's run loop until the exchange is over and answers
// a small response record.
#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/net/URLConnection.h"

class TallyHTTPResponse : public pf::Object {
public:
    PF_CLASS(TallyHTTPResponse)
    TallyHTTPResponse() = default;

    // Without a response the body, headers and status stay empty.
    bool initWithResponse(pf::URLResponse* response, pf::Data* body, pf::Error* error);
    bool initWithBody(pf::Data* body, int32_t statusCode, pf::Dictionary* headers, pf::Error* error);

    pf::Data* body() const { return body_.get(); }
    int32_t statusCode() const { return statusCode_; }
    pf::Error* error() const { return error_.get(); }
    pf::Dictionary* headers() const { return headers_.get(); }

    // 200 <= status < 400.
    bool isSuccess() const { return statusCode_ >= 200 && statusCode_ < 400; }
    bool isError() const { return !isSuccess(); }
    std::string description() const override;

    // Writes the record as a property list under Documents ("tallyResponse<seconds>").
    void saveToDisk() const;
    // A record read back from a property-list file or URL (file: or a path).
    static TallyHTTPResponse* readFromURL(const std::string& url);
    static std::string filePath(long long seconds);

private:
    pf::Ref<pf::Data> body_;
    int32_t statusCode_ = 0;
    pf::Ref<pf::Error> error_;
    pf::Ref<pf::Dictionary> headers_;
};

class TallyConnectionDelegate : public pf::Object, public pf::URLConnectionDelegate {
public:
    PF_CLASS(TallyConnectionDelegate)
    TallyConnectionDelegate() : body_(pf::make<pf::Data>()) {}

    pf::URLResponse* response() const { return response_.get(); }
    pf::Data* body() const { return body_.get(); }
    pf::Error* error() const { return error_.get(); }
    bool isDone() const { return done_; }

    pf::URLRequest* connectionWillSendRequest(pf::URLConnection*, pf::URLRequest* request,
                                              pf::URLResponse* redirectResponse) override;
    void connectionDidReceiveResponse(pf::URLConnection*, pf::URLResponse* response) override;
    void connectionDidReceiveData(pf::URLConnection*, pf::Data* data) override;
    void connectionDidFailWithError(pf::URLConnection*, pf::Error* error) override;
    void connectionDidFinishLoading(pf::URLConnection*) override;

private:
    pf::Ref<pf::Data> body_;
    pf::Ref<pf::URLResponse> response_;
    pf::Ref<pf::Error> error_;
    bool done_ = false;
};

class TallyHTTPEater {
public:
    // The collector answers a short status.
    static constexpr uint64_t kMaxReplyBytes = 64 * 1024;
    static TallyHTTPResponse* get(const std::string& url, pf::Dictionary* headerFields = nullptr);
    static TallyHTTPResponse* post(const std::string& url, pf::Data* body, pf::Dictionary* headerFields = nullptr);
    // Blocks until the exchange ends. A URL that cannot be used answers a
    // record with no response (not a success). Web-view mode loads the request
    // in a web view of its own, made on the main thread (only the URL and the
    // header fields go, as a GET), waits only for that hand-over and answers
    // nullptr.
    static TallyHTTPResponse* sendMethod(const std::string& method, pf::URL* url, pf::Data* body,
                                         pf::Dictionary* headerFields, int timeoutSeconds, bool useWebView);
    // "k=v&k2=v2", unescaped.
    static std::string queryDictionaryToString(pf::Dictionary* query);
    // "scheme://host:port/path?query" (scheme "http" when empty; no port for 0 or 80).
    static std::string urlWithProtocol(const std::string& scheme, const std::string& host, int port,
                                       const std::string& path, const std::string& query);
    static std::string urlWithProtocol(const std::string& scheme, const std::string& host, int port,
                                       const std::string& path, pf::Dictionary* query);
};
