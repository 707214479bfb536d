// The game log's HTTP form request: key/value pairs posted as an URL-encoded
// form (or multipart form data once a file was added), sent synchronously or
// asynchronously with the reply text handed to a callback.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/net/URLConnection.h"

class ZezHttpRequest : public pf::Object, public pf::URLConnectionDelegate {
public:
    PF_CLASS(ZezHttpRequest)
    // Reply text (nullptr after a failure) and the request itself.
    using Callback = std::function<void(pf::String* reply, ZezHttpRequest* request)>;
    static constexpr double kTimeout = 3.0;
    // The log server answers a short acknowledgement.
    static constexpr uint64_t kMaxReplyBytes = 64 * 1024;
    static constexpr const char* kBoundary = "---------------------------14737809831466499882746641449";

    ZezHttpRequest() { dataInit(); }
    explicit ZezHttpRequest(std::string url) : url_(std::move(url)) { dataInit(); }
    void dataInit();

    // Sets one body value; nullptr removes the key. A later value replaces an earlier one.
    void addBodyValue(pf::Object* value, const std::string& key);
    // A file URL or a dictionary {"fileName", "data"}: the body becomes multipart.
    void addBodyFile(pf::Object* file, const std::string& key);
    // The first element, then "key=element" for the others, joined by "&".
    void addBodyArray(const std::vector<std::string>& values, const std::string& key);
    pf::Object* bodyValue(const std::string& key) const;
    // The URL-encoded form of the body, pairs in the order first set; empty
    // for an empty body.
    std::string bodyString() const;
    bool isPhoto() const { return isPhoto_; }

    // The POST request for the URL text (nullptr when the text is no URL).
    pf::URLRequest* makeRequest(const std::string& url) const;
    // Starts the post; the reply is dropped. The running connection keeps this object.
    void sendAsynchronousRequest(const std::string& url);
    void sendAsynchronousRequest(const std::string& url, Callback callback);
    // Blocks up to the time-out; the reply text, nullptr on failure.
    pf::String* sendSynchronousRequest(const std::string& url, pf::URLResponse** response = nullptr,
                                       pf::Error** error = nullptr);
    // The synchronous send to the URL given at creation; nullptr without one.
    pf::String* startSyncRequest();
    // Ends a running send without calling back.
    void connectcancel();

    bool getIsCompleted() const { return isCompleted_; }
    void setIsCompleted(bool completed) { isCompleted_ = completed; }
    const std::string& getURL() const { return url_; }
    void setURL(std::string url) { url_ = std::move(url); }

    // Text of one pair of the form body (empty when the value gives none).
    std::string makeKeyValueString(const std::string& key, pf::Object* value) const;
    // Escaping of string values; a subclass may escape less.
    virtual std::string encodeData(std::string_view text) const;
    static std::string escapeURL(std::string_view text);

    void connectionDidReceiveResponse(pf::URLConnection*, pf::URLResponse*) override;
    void connectionDidReceiveData(pf::URLConnection*, pf::Data* data) override;
    void connectionDidFailWithError(pf::URLConnection*, pf::Error* error) override;
    void connectionDidFinishLoading(pf::URLConnection*) override;

private:
    void finish(pf::String* reply);
    pf::Data* multipartBody() const;

    std::string url_;
    std::vector<std::pair<std::string, pf::Ref<pf::Object>>> body_;
    pf::Ref<pf::URLConnection> connection_;
    pf::Ref<pf::Data> receivedData_;
    Callback callback_;
    bool isCompleted_ = true;
    bool isPhoto_ = false;
};

// Escapes string values with the URL rules only ("&" and "=" stay).
class ZezHttpRequest64 : public ZezHttpRequest {
public:
    PF_CLASS(ZezHttpRequest64)
    using ZezHttpRequest::ZezHttpRequest;
    std::string encodeData(std::string_view text) const override;
};
