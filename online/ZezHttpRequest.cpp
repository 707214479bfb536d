/*
 * Turns an ordered list of keys and values into a POST request and follows one send at a time.
 * makeRequest() writes the list as an URL-encoded form, or as multipart data once a file was
 * added. In an asynchronous send the connection's events fill receivedData_, and success and
 * failure both end in finish(), which clears the send's state before it calls back. A synchronous
 * send returns its reply directly and leaves the callback alone.
 */
#include "online/ZezHttpRequest.h"

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace {

// Characters that stand in a URL as they are: letters and digits, the
// unreserved marks and the reserved characters.
constexpr std::string_view kURLKeep = "-_.!~*'();/?:@&=+$,#";

void appendText(pf::Data* data, std::string_view text) { data->appendBytes(text.data(), text.size()); }

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again: "%" to "%25" turns "50%" into "50%25" and stops. The searched text must not
// be empty, or the loop would not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// Resets the body and the flags only; the URL, the callback and a running connection stay as they
// are.
void ZezHttpRequest::dataInit() {
    body_.clear();
    isPhoto_ = false;
    isCompleted_ = true;
}

// A replaced value keeps its place in the order. A null for an unknown key does nothing, so body_
// never holds a null value, and multipartBody() relies on that when it reads each value's kind.
void ZezHttpRequest::addBodyValue(pf::Object* value, const std::string& key) {
    for (auto it = body_.begin(); it != body_.end(); ++it) {
        if (it->first != key) continue;
        if (value)
            it->second = value;
        else
            body_.erase(it);
        // Leaving at once is required after erase(), which makes the iterator invalid.
        return;
    }
    if (value) body_.emplace_back(key, value);
}

void ZezHttpRequest::addBodyFile(pf::Object* file, const std::string& key) {
    addBodyValue(file, key);
    // Removing the file later does not bring the form encoding back; only dataInit() clears this
    // flag.
    isPhoto_ = true;
}

void ZezHttpRequest::addBodyArray(const std::vector<std::string>& values, const std::string& key) {
    if (values.empty()) {
        addBodyValue(nullptr, key);
        return;
    }
    // The first value has no key in front because makeKeyValueString() writes it. With key "a" and
    // values 1, 2, 3 the stored text is "1&a=2&a=3".
    std::string text = values.front() + "&";
    for (size_t i = 1; i < values.size(); ++i) {
        text += key + "=" + values[i];
        if (i + 1 < values.size()) text += "&";
    }
    addBodyValue(pf::String::create(text), key);
}

pf::Object* ZezHttpRequest::bodyValue(const std::string& key) const {
    for (const auto& [k, v] : body_)
        if (k == key) return v;
    return nullptr;
}

std::string ZezHttpRequest::escapeURL(std::string_view text) { return pf::crypto::percentEncode(text, kURLKeep); }

// Escaping comes first because it would also escape "%": with "&" replaced beforehand, "%26" would
// turn into "%2526". As it stands, "a b&c=d" becomes "a%20b&c=d" and then "a%20b%26c%3Dd", so the
// value cannot be split into further pairs.
std::string ZezHttpRequest::encodeData(std::string_view text) const {
    return replaceAll(replaceAll(escapeURL(text), "&", "%26"), "=", "%3D");
}

// Leaves "&" and "=" as separators, so a text built by addBodyArray() reads as several pairs.
std::string ZezHttpRequest64::encodeData(std::string_view text) const { return escapeURL(text); }

std::string ZezHttpRequest::makeKeyValueString(const std::string& key, pf::Object* value) const {
    // A null pointer is treated as the Null kind and gives an empty text, so the cases below can
    // use the value without a check.
    switch (value ? value->valueKind() : pf::ValueKind::Null) {
        case pf::ValueKind::Number: {
            auto* number = static_cast<pf::Number*>(value);
            if (number->kind() == pf::Number::Kind::Double)
                return pf::format("%s=%0.16g", escapeURL(key).c_str(), number->doubleValue());
            return pf::format("%s=%lli", escapeURL(key).c_str(), number->longLongValue());
        }
        // The key is repeated for each element: "k" with 1 and 2 gives "k=1&k=2". Elements may be
        // containers themselves, since the method calls itself.
        case pf::ValueKind::Array: {
            auto* array = static_cast<pf::Array*>(value);
            std::string out;
            for (size_t i = 0; i < array->count(); ++i) {
                std::string text = makeKeyValueString(key, array->objectAtIndex(i));
                out += text;
                if (!text.empty() && i + 1 < array->count()) out += "&";
            }
            return out;
        }
        // The outer key is dropped and the entries use their own keys, so {x: 1} stored under "k"
        // gives "x=1". Entries without text are skipped together with their separator.
        case pf::ValueKind::Dictionary: {
            auto* dict = static_cast<pf::Dictionary*>(value);
            pf::Array* keys = dict->allKeys();
            std::string out;
            for (size_t i = 0; i < keys->count(); ++i) {
                pf::Object* k = keys->objectAtIndex(i);
                std::string text = makeKeyValueString(k->description(), dict->objectForKey(k));
                if (text.empty()) continue;
                if (!out.empty()) out += "&";
                out += text;
            }
            return out;
        }
        case pf::ValueKind::Data: return key + "=" + value->description();
        case pf::ValueKind::String: return escapeURL(key) + "=" + encodeData(static_cast<pf::String*>(value)->str());
        case pf::ValueKind::Null: return {};
        default: return escapeURL(key) + "=" + encodeData(value->description());
    }
}

std::string ZezHttpRequest::bodyString() const {
    std::string out;
    for (const auto& [key, value] : body_) {
        std::string text = makeKeyValueString(key, value);
        // An empty array or dictionary gives no text; skipping it before the separator avoids a
        // stray "&".
        if (text.empty()) continue;
        if (!out.empty()) out += '&';
        out += text;
    }
    return out;
}

// Strings and numbers become plain parts, and every other kind becomes a file part. The boundary
// has to match the one makeRequest() puts in the Content-Type header. Each part starts with "--"
// and the boundary, and the last line adds a closing "--".
pf::Data* ZezHttpRequest::multipartBody() const {
    pf::Data* data = pf::Data::create();
    appendText(data, "\r\n");
    for (const auto& [key, value] : body_) {
        appendText(data, pf::format("--%s\r\n", kBoundary));
        if (value->valueKind() == pf::ValueKind::String) {
            appendText(data, pf::format("Content-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n", key.c_str(),
                                        static_cast<pf::String*>(value.get())->str().c_str()));
            continue;
        }
        if (value->valueKind() == pf::ValueKind::Number) {
            appendText(data, pf::format("Content-Disposition: form-data; name=\"%s\"\r\n\r\n%lli\r\n", key.c_str(),
                                        static_cast<pf::Number*>(value.get())->longLongValue()));
            continue;
        }
        std::string fileName;
        pf::Ref<pf::Data> bytes;
        // A URL gives the file's name and contents from its path, a dictionary gives both from its
        // entries. Anything else, or a missing entry, leaves an empty name or no bytes.
        if (auto* url = pf::cast<pf::URL>(value.get())) {
            fileName = pf::path::lastPathComponent(url->path());
            bytes = pf::readFile(url->path());
        } else if (value->valueKind() == pf::ValueKind::Dictionary) {
            auto* dict = static_cast<pf::Dictionary*>(value.get());
            if (pf::Object* name = dict->objectForKey("fileName")) fileName = name->description();
            pf::Object* fileData = dict->objectForKey("data");
            if (fileData && fileData->valueKind() == pf::ValueKind::Data) bytes = static_cast<pf::Data*>(fileData);
        }
        appendText(data, pf::format("Content-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n", key.c_str(),
                                    fileName.c_str()));
        appendText(data, "Content-Type: application/octet-stream\r\n\r\n");
        // Without bytes the part is still written, with empty content, so the multipart structure
        // stays whole.
        if (bytes) data->appendBytes(bytes->bytes(), bytes->length());
        appendText(data, "\r\n");
    }
    appendText(data, pf::format("--%s--\r\n", kBoundary));
    return data;
}

pf::URLRequest* ZezHttpRequest::makeRequest(const std::string& url) const {
    pf::URL* target = pf::URL::URLWithString(url);
    // Both kinds of send test for this null instead of contacting a server.
    if (!target) return nullptr;
    pf::URLRequest* request =
        pf::URLRequest::requestWithURL(target, pf::URLRequestCachePolicy::UseProtocolCachePolicy, kTimeout);
    request->setHTTPMethod("POST");
    request->setMaximumBodyLength(kMaxReplyBytes);
    if (!isPhoto_) {
        std::string form = bodyString();
        // The names of the fields only: their values hold the device's address and tokens.
        std::string names;
        for (const auto& field : body_) names += (names.empty() ? "" : ",") + field.first;
        pf::logf("요청:%s (%zu bytes)", names.c_str(), form.size());
        // With no pairs the request goes out without a body.
        if (!form.empty()) request->setHTTPBody(pf::Data::dataWithBytes(form.data(), form.size()));
    } else {
        request->setValueForHTTPHeaderField(pf::format("multipart/form-data; boundary=%s", kBoundary), "Content-Type");
        request->setHTTPBody(multipartBody());
    }
    return request;
}

void ZezHttpRequest::sendAsynchronousRequest(const std::string& url) {
    pf::URLRequest* request = makeRequest(url);
    connection_ = request ? pf::URLConnection::connectionWithRequest(request, this) : nullptr;
    if (connection_) {
        receivedData_ = pf::Data::create();
        return;
    }
    // Nothing to send to: end as a failure on the next turn, never inside the caller.
    pf::logf("Error: %s", "bad URL");
    // The posted function holds a reference, because the caller may drop its own as soon as this
    // call returns. If connectcancel() runs in between, the callback is already gone and finish()
    // calls nobody.
    pf::Ref<ZezHttpRequest> keep(this);
    pf::RunLoop::current().post([keep] { keep->finish(nullptr); });
}

// The callback is stored before the start, since finish() takes it from the member, also after a
// bad URL.
void ZezHttpRequest::sendAsynchronousRequest(const std::string& url, Callback callback) {
    isCompleted_ = false;
    callback_ = std::move(callback);
    sendAsynchronousRequest(url);
}

// Blocks the calling thread. On a bad URL, response and error are left untouched, so a caller
// should set them before the call.
pf::String* ZezHttpRequest::sendSynchronousRequest(const std::string& url, pf::URLResponse** response,
                                                   pf::Error** error) {
    pf::URLRequest* request = makeRequest(url);
    connection_ = nullptr;
    pf::Data* data = request ? pf::URLConnection::sendSynchronousRequest(request, response, error) : nullptr;
    isCompleted_ = true;
    return data ? pf::String::stringWithUTF8Bytes(data->bytes(), data->length()) : nullptr;
}

pf::String* ZezHttpRequest::startSyncRequest() {
    if (url_.empty()) return nullptr;
    return sendSynchronousRequest(url_);
}

// The callback is dropped before the connection is cancelled, so nothing can reach the caller from
// here on. Clearing receivedData_ makes the handlers below ignore data that still arrives.
void ZezHttpRequest::connectcancel() {
    isCompleted_ = true;
    callback_ = nullptr;
    if (connection_) connection_->cancel();
    connection_ = nullptr;
    receivedData_ = nullptr;
}

// Each response starts the body afresh, so bytes collected under an earlier one do not end up in
// the reply.
void ZezHttpRequest::connectionDidReceiveResponse(pf::URLConnection*, pf::URLResponse*) {
    if (receivedData_) receivedData_->setLength(0);
}

void ZezHttpRequest::connectionDidReceiveData(pf::URLConnection*, pf::Data* data) {
    if (receivedData_) receivedData_->appendBytes(data->bytes(), data->length());
}

// Whatever was received so far is discarded: the callback gets null, not a partial reply.
void ZezHttpRequest::connectionDidFailWithError(pf::URLConnection*, pf::Error* error) {
    pf::logf("Error: %s", error ? error->localizedDescription().c_str() : "");
    finish(nullptr);
}

// The text is built before finish() releases the buffer. No status code is looked at, so an error
// page also reaches the callback as reply text.
void ZezHttpRequest::connectionDidFinishLoading(pf::URLConnection*) {
    pf::String* text =
        receivedData_ ? pf::String::stringWithUTF8Bytes(receivedData_->bytes(), receivedData_->length()) : nullptr;
    finish(text);
}

void ZezHttpRequest::finish(pf::String* reply) {
    // Dropping the connection or the callback may release the last other reference to this object,
    // so one is held until the end.
    pf::Ref<ZezHttpRequest> keep(this);
    isCompleted_ = true;
    // The callback moves to a local and the members are cleared before it is called, so it may
    // start a new send on this request without that state being wiped afterwards. The move also
    // releases what the callback captured once this call ends.
    Callback callback = std::move(callback_);
    callback_ = nullptr;
    receivedData_ = nullptr;
    connection_ = nullptr;
    if (callback) callback(reply, this);
}
