/*
 * Runs one HTTP call to the service and reports its outcome to a delegate. connect() writes the
 * parameters into the URL, adds a multipart body for a POST and starts the connection, whose
 * callbacks gather the reply in responseText_. When loading ends, handleResponseData parses the
 * reply and reports either a result or an error, and endConnection then drops the connection and
 * moves to kComplete. The observer therefore hears of completion after the delegate has heard the
 * outcome.
 */
#include "social/FBRequest.h"

#include <vector>

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "support/json/TextJSON.h"

namespace {

// Decides how a parameter travels: images and raw data go only into the POST body as file parts,
// everything else is sent as text.
bool isFileValue(const pf::Object* value) {
    return dynamic_cast<const pf::Image*>(value) || dynamic_cast<const pf::Data*>(value);
}

std::string stringValue(const pf::Object* value) {
    if (auto* s = dynamic_cast<const pf::String*>(value)) return s->str();
    return value ? value->description() : std::string();
}

}  // namespace

// The connection was given this object as its receiver, so it is cancelled before the object goes
// away.
FBRequest::~FBRequest() {
    if (connection_) connection_->cancel();
}

// Only prepares the request; nothing is sent before connect(). The result is autoreleased, so a
// caller that needs it for longer must hold a reference.
FBRequest* FBRequest::getRequestWithParams(pf::Dictionary* params, std::string_view httpMethod,
                                           FBRequestDelegate* delegate, std::string_view requestURL) {
    FBRequest* request = pf::autoreleased<FBRequest>();
    request->delegate_ = delegate;
    request->url_ = requestURL;
    request->httpMethod_ = httpMethod;
    request->params_ = params ? params : pf::Dictionary::create();
    return request;
}

std::string FBRequest::escapeValue(std::string_view text) { return pf::crypto::percentEncode(text); }

std::string FBRequest::serializeURL(std::string_view base, const pf::Dictionary* params, std::string_view httpMethod) {
    const pf::URL* parsed = pf::URL::URLWithString(base);
    const char* separator = parsed && !parsed->query().empty() ? "&" : "?";
    std::string pairs;
    if (params) {
        for (auto entry : *params) {
            if (isFileValue(entry.value)) {
                if (httpMethod == "GET") pf::logf("can not use GET to upload a file");
                continue;
            }
            if (!pairs.empty()) pairs += '&';
            // Escaping the value keeps an "&" or "=" inside it from being read as the start of
            // another pair.
            pairs += stringValue(entry.key) + "=" + escapeValue(stringValue(entry.value));
        }
    }
    return std::string(base) + separator + pairs;
}

void FBRequest::utfAppendBody(pf::Data* body, std::string_view text) { body->appendBytes(text.data(), text.size()); }

pf::Data* FBRequest::generatePostBody() const {
    pf::Data* body = pf::Data::create();
    // The boundary line in partEnd ends one part and also opens the next, so only the first part
    // needs the separate opening line below.
    const std::string partEnd = std::string("\r\n--") + kBoundary + "\r\n";
    utfAppendBody(body, std::string("--") + kBoundary + "\r\n");
    std::vector<std::pair<std::string, pf::Object*>> files;
    if (params_) {
        for (auto entry : *params_) {
            const std::string key = stringValue(entry.key);
            if (isFileValue(entry.value)) {
                // File values are set aside so that the text fields come first in the body,
                // whatever the order in the dictionary.
                files.emplace_back(key, entry.value);
                continue;
            }
            utfAppendBody(body, "Content-Disposition: form-data; name=\"" + key + "\"\r\n\r\n");
            utfAppendBody(body, stringValue(entry.value));
            utfAppendBody(body, partEnd);
        }
    }
    for (const auto& [key, value] : files) {
        // A part without a name is dropped by form parsers, picture and all:
        // file parts carry the key as both name and file name.
        utfAppendBody(body, "Content-Disposition: form-data; name=\"" + key + "\"; filename=\"" + key + "\"\r\n");
        if (auto* image = pf::cast<pf::Image>(value)) {
            std::vector<uint8_t> png;
            // A failed conversion is only logged; the part is still written, so the other
            // parameters are sent as usual.
            if (!image->pngRepresentation(png)) pf::logf("FBRequest: the image \"%s\" has no PNG form", key.c_str());
            utfAppendBody(body, "Content-Type: image/png\r\n\r\n");
            body->appendBytes(png.data(), png.size());
        } else {
            // isFileValue let only images and data into this list, so what is not an image here is
            // data.
            auto* data = pf::cast<pf::Data>(value);
            utfAppendBody(body, "Content-Type: content/unknown\r\n\r\n");
            body->appendData(data);
        }
        utfAppendBody(body, partEnd);
    }
    return body;
}

pf::Error* FBRequest::formError(long code, const pf::Dictionary* userInfo) {
    return pf::Error::errorWithDomain(kErrorDomain, code, userInfo);
}

// Refused replies set the error and return null, except one with just "error_msg" or
// "error_reason", which sets the error and still returns the dictionary. Callers must therefore
// test the error before the result.
pf::Object* FBRequest::parseJsonResponse(const pf::Data* data, pf::Error** error) {
    if (error) *error = nullptr;
    const std::string_view text = data ? data->view() : std::string_view();
    // The bare words are matched against the whole reply before any JSON parsing; "true" becomes
    // {"result": "true"} so that success arrives as a dictionary.
    if (text == "true") {
        pf::Dictionary* result = pf::Dictionary::create();
        result->setObject(pf::String::create("true"), "result");
        return result;
    }
    if (text == "false") {
        if (error) {
            pf::Dictionary* info = pf::Dictionary::create();
            info->setObject(pf::String::create("This operation can not be completed"), "error_msg");
            *error = formError(kGeneralErrorCode, info);
        }
        return nullptr;
    }
    pf::Ref<TextJSON> json = pf::make<TextJSON>();
    pf::Object* result = json->objectWithString(text);
    auto* dict = pf::cast<pf::Dictionary>(result);
    if (!dict) return result;
    // Tested before "error_code", so a reply holding both gets kGeneralErrorCode. The whole
    // dictionary goes along as user info, which keeps the service's details readable.
    if (dict->objectForKey("error")) {
        if (error) *error = formError(kGeneralErrorCode, dict);
        return nullptr;
    }
    // The code may come as a number or as text: 7 and "7" both give 7, and a value of another type
    // gives 0. failWithError compares this code to detect an expired session.
    if (pf::Object* code = dict->objectForKey("error_code")) {
        long value = 0;
        if (auto* n = pf::cast<pf::Number>(code))
            value = n->integerValue();
        else if (auto* s = pf::cast<pf::String>(code))
            value = s->intValue();
        if (error) *error = formError(value, dict);
        return nullptr;
    }
    if (dict->objectForKey("error_msg") || dict->objectForKey("error_reason")) {
        if (error) *error = formError(kGeneralErrorCode, dict);
    }
    return result;
}

std::string FBRequest::accessToken() const {
    pf::String* token = params_ ? params_->stringForKey("access_token") : nullptr;
    return token ? token->str() : std::string();
}

// The state is stored first, so an observer that asks for it during the call already sees
// kComplete.
void FBRequest::setState(State s) {
    state_ = s;
    if (s == kComplete && observer_) observer_->requestDidComplete(this);
}

void FBRequest::connect() {
    // The delegate may drop its last reference during requestLoading; this one keeps the object
    // alive until connect() returns.
    pf::Ref<FBRequest> keep(this);
    if (delegate_) delegate_->requestLoading(this);
    // serializeURL leaves out only file values, so a POST carries its text parameters in the URL
    // as well as in the body.
    const std::string urlText = serializeURL(url_, params_, httpMethod_);
    sessionDidExpire_ = false;
    pf::URL* url = pf::URL::URLWithString(urlText);
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) {
        // No address for the service (offline): the call fails on the next turn.
        state_ = kLoading;
        pf::Ref<pf::Error> error(pf::urlError(pf::URLErrorBadURL, url));
        // Posting lets connect() return before the delegate hears of the failure, as with a real
        // connection. The captured references keep the request and the error alive until then.
        pf::RunLoop::current().post([keep, error] {
            keep->failWithError(error.get());
            keep->setState(kComplete);
        });
        return;
    }
    pf::URLRequest* request =
        pf::URLRequest::requestWithURL(url, pf::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, kTimeout);
    request->setValueForHTTPHeaderField(kUserAgent, "User-Agent");
    request->setMaximumBodyLength(kMaxReplyBytes);
    request->setHTTPMethod(httpMethod_);
    if (httpMethod_ == "POST") {
        // The boundary named here must be the one generatePostBody writes, or the receiver cannot
        // split the parts.
        request->setValueForHTTPHeaderField(std::string("multipart/form-data; boundary=") + kBoundary, "Content-Type");
        request->setHTTPBody(generatePostBody());
    }
    connection_ = pf::URLConnection::connectionWithRequest(request, this);
    state_ = kLoading;
}

// The connection is cleared before the state changes: an observer that calls connect() again from
// its callback would otherwise lose the new connection. That callback may also release the
// request, so callers hold a reference across this call.
void FBRequest::endConnection() {
    responseText_ = nullptr;
    connection_ = nullptr;
    setState(kComplete);
}

void FBRequest::connectionDidReceiveResponse(pf::URLConnection*, pf::URLResponse* response) {
    // Each response starts an empty buffer, so bytes gathered under an earlier response are not
    // mixed into this reply.
    responseText_ = pf::Data::create();
    statusCode_ = response ? response->statusCode() : 0;
    if (delegate_) delegate_->requestDidReceiveResponse(this, response);
}

void FBRequest::connectionDidReceiveData(pf::URLConnection*, pf::Data* data) {
    if (!responseText_) responseText_ = pf::Data::create();
    responseText_->appendData(data);
}

void FBRequest::connectionDidFinishLoading(pf::URLConnection*) {
    pf::Ref<FBRequest> keep(this);
    // Holds the reply on its own, since the delegate calls below could lead to responseText_ being
    // replaced. A reply without bytes becomes an empty data object, not null.
    pf::Ref<pf::Data> reply(responseText_ ? responseText_.get() : pf::Data::create());
    handleResponseData(reply.get());
    endConnection();
}

void FBRequest::connectionDidFailWithError(pf::URLConnection*, pf::Error* error) {
    pf::Ref<FBRequest> keep(this);
    failWithError(error);
    endConnection();
}

void FBRequest::handleResponseData(pf::Data* data) {
    if (delegate_) delegate_->requestDidLoadRawResponse(this, data);
    pf::Error* error = nullptr;
    pf::Object* result = parseJsonResponse(data, &error);
    // A refused call whose reply says nothing readable is still a failure.
    if (!error && statusCode_ >= 400 && !pf::cast<pf::Dictionary>(result) && !pf::cast<pf::Array>(result)) {
        pf::Dictionary* info = pf::Dictionary::create();
        info->setObject(pf::String::create(pf::format("The server answered status %d", statusCode_)), "error_msg");
        error = formError(kGeneralErrorCode, info);
    }
    // Assigned on success too, which clears the error of an earlier call. Without an error, a
    // reply that parsed to nothing reaches the delegate as the raw data.
    error_ = error;
    if (error)
        failWithError(error);
    else if (delegate_)
        delegate_->requestDidLoad(this, result ? result : data);
}

void FBRequest::failWithError(pf::Error* error) {
    // The domain is compared as well because other domains, such as that of URL errors, number
    // their codes independently. The flag is set before the delegate call so that the delegate can
    // already read it.
    if (error && error->code() == kExpiredSessionErrorCode && error->domain() == kErrorDomain) sessionDidExpire_ = true;
    if (delegate_) delegate_->requestDidFailWithError(this, error);
}
