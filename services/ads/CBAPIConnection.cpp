/*
 * Turns an ad request into an HTTP exchange and matches the reply to the request that caused it.
 * sendRequest files the request in active_ under a fresh id and tags the connection with that id.
 * The callbacks find the entry by the tag, gather the response and body in it, and remove it
 * before they call the delegate. A callback whose entry is gone does nothing, so a request that
 * has ended is not reported twice.
 */
#include "services/ads/CBAPIConnection.h"

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Log.h"
#include "platform/net/ServiceDirectory.h"
#include "services/ads/CBText.h"
#include "support/json/TextJsonParser.h"

std::string CBAPIConnection::defaultEndpoint() { return pf::ServiceDirectory::shared().baseURLString(kServiceName); }

bool CBAPIConnection::initWithEndpoint(std::string_view endpoint, CBAPIConnectionDelegate* delegate) {
    endpoint_ = endpoint;
    delegate_ = delegate;
    active_.clear();
    // Ids start at 1, while a connection that was given no tag carries 0.
    requestIdMax_ = 1;
    return true;
}

std::string CBAPIConnection::pairText(const pf::Dictionary* pairs) {
    // Characters of URL text that stay as they are; the rest become %XX.
    static constexpr std::string_view kURLCharacters = "-._~!$&'()*+,/:;=?@#[]";
    // The pairs a = "x y" and b = "1" give "a=x%20y&b=1&"; the last "&" stays.
    std::string out;
    if (!pairs) return out;
    for (auto [key, value] : *pairs)
        out += pf::crypto::percentEncode(cbtext::of(key), kURLCharacters) + "=" +
               pf::crypto::percentEncode(cbtext::of(value), kURLCharacters) + "&";
    return out;
}

void CBAPIConnection::sendRequest(CBAPIRequest* request) {
    if (!request) return;
    const uint32_t id = requestIdMax_++;
    // Controller "api" and action "get" on the endpoint "base/" give "base/api/get.json".
    std::string text =
        (endpoint_.empty() ? defaultEndpoint() : endpoint_) + request->controller() + "/" + request->action() + ".json";
    if (request->query()) text += "?" + pairText(request->query());
    pf::URL* url = pf::URL::URLWithString(text);
    // Filed before the connection starts, so that its first callback already finds the entry.
    active_[id] = Entry{pf::Ref<CBAPIRequest>(request), {}, {}};
    if (!url) {
        pf::logf("CBAPIConnection: no API address for %s", text.c_str());
        // The delegate may let go of this connection or the request while it handles the failure.
        pf::Ref<CBAPIConnection> keep(this);
        pf::Ref<CBAPIRequest> failed(request);
        active_.erase(id);
        if (delegate_) delegate_->didFailToReceiveAPIResponseForRequest(failed.get());
        return;
    }
    pf::URLRequest* http = pf::URLRequest::requestWithURL(url);
    http->setValueForHTTPHeaderField("application/x-www-form-urlencoded; charset=UTF-8", "Content-Type");
    if (!caFile_.empty()) http->setCAFile(caFile_);
    http->setMaximumBodyLength(kMaxReplyBytes);
    if (request->body()) {
        const std::string body = pairText(request->body());
        http->setHTTPMethod("POST");
        http->setHTTPBody(pf::make<pf::Data>(body.data(), body.size()).get());
    }
    pf::Ref<CBTaggedURLConnection> connection = pf::make<CBTaggedURLConnection>();
    connection->setTag(id);
    connection->initWithRequest(http, this, true);
}

CBAPIConnection::Entry* CBAPIConnection::entryFor(pf::URLConnection* c) {
    auto* tagged = dynamic_cast<CBTaggedURLConnection*>(c);
    if (!tagged) return nullptr;
    auto it = active_.find(tagged->tag());
    return it == active_.end() ? nullptr : &it->second;
}

void CBAPIConnection::connectionDidReceiveResponse(pf::URLConnection* c, pf::URLResponse* response) {
    if (Entry* e = entryFor(c)) e->response = response;
}

void CBAPIConnection::connectionDidReceiveData(pf::URLConnection* c, pf::Data* data) {
    // The body can come in several pieces, which are joined here in the order they arrive.
    if (Entry* e = entryFor(c); e && data) e->data.append(reinterpret_cast<const char*>(data->bytes()), data->length());
}

void CBAPIConnection::connectionDidFailWithError(pf::URLConnection* c, pf::Error* error) {
    Entry* e = entryFor(c);
    if (!e) return;
    pf::Ref<CBAPIConnection> keep(this);
    // Erasing the entry destroys its reference, and the log and the delegate still need the
    // request.
    pf::Ref<CBAPIRequest> request = e->request;
    active_.erase(static_cast<CBTaggedURLConnection*>(c)->tag());
    pf::logf("CBAPIConnection: %s failed: %s", request->action().c_str(),
             error ? error->description().c_str() : "no reply");
    if (delegate_) delegate_->didFailToReceiveAPIResponseForRequest(request.get());
}

void CBAPIConnection::connectionDidFinishLoading(pf::URLConnection* c) {
    Entry* e = entryFor(c);
    if (!e) return;
    pf::Ref<CBAPIConnection> keep(this);
    // The entry is moved out first because erase leaves e dangling. The delegate then sees a map
    // without this request and may send another.
    Entry entry = std::move(*e);
    active_.erase(static_cast<CBTaggedURLConnection*>(c)->tag());
    // Without a response the status is 0, which fails the range test below and ends as a failure.
    const int status = entry.response ? entry.response->statusCode() : 0;
    pf::Dictionary* reply = nullptr;
    if (status >= 200 && status <= 299) {
        pf::Ref<TextJsonParser> parser = pf::make<TextJsonParser>();
        // The cast gives null for an array or another value that is not an object, which also
        // counts as a failure.
        reply = dynamic_cast<pf::Dictionary*>(parser->objectWithString(std::string_view(entry.data)));
    }
    if (!delegate_) return;
    if (reply)
        delegate_->didReceiveAPIResponse(reply, entry.request.get());
    else
        delegate_->didFailToReceiveAPIResponseForRequest(entry.request.get());
}
