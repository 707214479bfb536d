// A small OAuth 1.0 consumer: consumer and token values, request parameters,
// the HMAC-SHA1 and PLAINTEXT signature providers, and a URL request that
// signs itself and writes its "Authorization" header.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/net/URL.h"

// Percent-encoding of UTF-8 bytes with upper-case hex. Strict keeps only ASCII
// letters, digits and "-._~"; lenient also keeps the URL punctuation
// "!$&'()*+,/:;=?@".
std::string URLEncodedString(std::string_view text);
std::string URLLenientEncodedString(std::string_view text);
// "%XX" becomes its byte ("+" stays "+"); a "%" without two hex digits stays
// as written.
std::string URLDecodedString(std::string_view text);
// The absolute text up to, not including, the first "?".
std::string URLStringWithoutQuery(const pf::URL* url);

class OAConsumer : public pf::Object {
public:
    PF_CLASS(OAConsumer)
    OAConsumer() = default;
    OAConsumer(std::string key, std::string secret) : key(std::move(key)), secret(std::move(secret)) {}
    bool initWithKeySecret(std::string_view k, std::string_view s) {
        key = k;
        secret = s;
        return true;
    }
    std::string key, secret;
};

// An absent key, secret or pin is the empty string.
class OAToken : public pf::Object {
public:
    PF_CLASS(OAToken)
    OAToken() = default;
    OAToken(std::string key, std::string secret) : key(std::move(key)), secret(std::move(secret)) {}
    bool initWithKeySecret(std::string_view k, std::string_view s) {
        key = k;
        secret = s;
        return true;
    }
    // Reads "oauth_token", "oauth_token_secret" and "oauth_verifier" from a
    // form-encoded reply, as received; other names and pieces without "=" are
    // ignored, and a repeated name keeps its last value.
    bool initWithHTTPResponseBody(std::string_view body);
    // Keys "OAUTH_<prefix>_<provider>_KEY" and "..._SECRET" in the standard user
    // defaults; loading fails when either is missing. The pin is never stored.
    bool initWithUserDefaultsUsingServiceProviderNamePrefix(std::string_view provider, std::string_view prefix);
    int storeInUserDefaultsWithServiceProviderNamePrefix(std::string_view provider, std::string_view prefix) const;

    std::string pin, key, secret;
};

class OARequestParameter : public pf::Object {
public:
    PF_CLASS(OARequestParameter)
    OARequestParameter() = default;
    OARequestParameter(std::string name, std::string value) : name(std::move(name)), value(std::move(value)) {}
    static OARequestParameter* requestParameterWithNameValue(std::string_view name, std::string_view value);
    // Lenient encodings of name and value, and "name=value" of the two.
    std::string URLEncodedName() const { return URLLenientEncodedString(name); }
    std::string URLEncodedValue() const { return URLLenientEncodedString(value); }
    std::string URLEncodedNameValuePair() const { return URLEncodedName() + "=" + URLEncodedValue(); }

    std::string name, value;
};

class OASignatureProviding : public pf::Object {
public:
    virtual std::string signClearTextWithSecret(std::string_view text, std::string_view secret) const = 0;
    // The value of "oauth_signature_method".
    virtual std::string name() const = 0;
};

// Base64 of the HMAC-SHA1 of the text under the secret: 28 characters.
class OAHMAC_SHA1SignatureProvider : public OASignatureProviding {
public:
    PF_CLASS(OAHMAC_SHA1SignatureProvider)
    std::string signClearTextWithSecret(std::string_view text, std::string_view secret) const override;
    std::string name() const override { return "HMAC-SHA1"; }
};

// The secret itself.
class OAPlaintextSignatureProvider : public OASignatureProviding {
public:
    PF_CLASS(OAPlaintextSignatureProvider)
    std::string signClearTextWithSecret(std::string_view, std::string_view secret) const override {
        return std::string(secret);
    }
    std::string name() const override { return "PLAINTEXT"; }
};

// The parameters of any request: from the query of a "GET" or "DELETE"
// request, otherwise from its body read as ASCII, names and values
// percent-decoded. nullptr when there is no source text (or the body is not
// ASCII). Pieces without "=" have an empty value; empty pieces are skipped.
pf::Array* requestParameters(const pf::URLRequest* request);
// Writes OARequestParameter objects as "name=value" pairs joined by "&": into
// the URL's query for "GET" and "DELETE", otherwise as a form body with its
// "Content-Length" and "Content-Type".
void setRequestParameters(pf::URLRequest* request, const pf::Array* parameters);

class OAMutableURLRequest : public pf::URLRequest {
public:
    PF_CLASS(OAMutableURLRequest)
    static constexpr double kTimeout = 10.0;
    // Token replies are short form texts.
    static constexpr uint64_t kMaxReplyBytes = 64 * 1024;

    // Absent token, realm and provider become an empty token, "" and an
    // HMAC-SHA1 provider; the timestamp and the nonce are made here once.
    bool initWithURL(pf::URL* url, OAConsumer* consumer, OAToken* token, const pf::String* realm,
                     OASignatureProviding* signatureProvider);
    // The same with a given nonce and timestamp.
    bool initWithURL(pf::URL* url, OAConsumer* consumer, OAToken* token, const pf::String* realm,
                     OASignatureProviding* signatureProvider, std::string_view nonce, std::string_view timestamp);

    // Computes the signature and sets the "Authorization" header. Call once the
    // method, body and parameters are final.
    void prepare();
    // The text that is signed.
    std::string signatureBaseString() const;

    // As requestParameters(), but names and values are decoded and then
    // strictly encoded, ready for the base string.
    pf::Array* parameters() const;
    void setParameters(const pf::Array* parameters) { setRequestParameters(this, parameters); }

    OAConsumer* consumer() const { return consumer_.get(); }
    void setConsumer(OAConsumer* consumer) { consumer_ = consumer; }
    OAToken* token() const { return token_.get(); }
    void setToken(OAToken* token) { token_ = token; }
    const std::string& realm() const { return realm_; }
    void setRealm(std::string_view realm) { realm_ = realm; }
    OASignatureProviding* signatureProvider() const { return signatureProvider_.get(); }
    void setSignatureProvider(OASignatureProviding* provider) { signatureProvider_ = provider; }
    const std::string& signature() const { return signature_; }
    const std::string& nonce() const { return nonce_; }
    const std::string& timestamp() const { return timestamp_; }
    void setTimestamp(std::string_view timestamp) { timestamp_ = timestamp; }

    // Decoding followed by strict encoding.
    static std::string URLEncodedString(std::string_view text);
    static std::string URLStringWithoutQueryFromURL(const pf::URL* url) { return URLStringWithoutQuery(url); }

private:
    pf::Ref<OAConsumer> consumer_;
    pf::Ref<OAToken> token_;
    std::string realm_, signature_;
    pf::Ref<OASignatureProviding> signatureProvider_;
    std::string nonce_, timestamp_;
};
