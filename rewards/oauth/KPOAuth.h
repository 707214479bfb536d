// OAuth 1.0 (RFC 5849) signing of a request with PLAINTEXT or HMAC-SHA1: once
// the request's URL, method and form fields are set, one call adds its
// "Authorization" header. Parameters travel as records: dictionaries with a
// "key" and a "value" string.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/net/URL.h"

// What signing uses of a request. The HTTP request class answers it directly
// or through a small adapter.
class KPOAuthSignable {
public:
    virtual ~KPOAuthSignable() = default;
    virtual pf::URL* url() const = 0;
    virtual std::string requestMethod() const = 0;
    // "" when the request has none.
    virtual std::string authenticationRealm() const { return {}; }
    virtual void buildPostBody() {}
    virtual void addRequestHeader(const std::string& header, const std::string& value) = 0;
    // The form fields as records, in the order they were added, when the body
    // is a plain form; nullptr otherwise (files attached, or no form).
    virtual pf::Array* oauthPostBodyParameters() const { return nullptr; }
    // Records that join the header (not the signature); none by default.
    virtual pf::Array* oauthAdditionalParametersForMethod(int method) const { return nullptr; }
};

enum KPOAuthSignatureMethod { KPOAuthPlaintext = 0, KPOAuthHMAC_SHA1 = 1 };

namespace KPOAuth {

// "PLAINTEXT" or "HMAC-SHA1"; "" for any other code.
const char* signatureMethodName(int method);

// A new autoreleased record.
pf::Dictionary* parameter(std::string_view key, std::string_view value);

// Adds the "Authorization" header. False, with no header, when the URL has no
// host or the method is neither code.
bool signRequestWithClientIdentifier(KPOAuthSignable& request, std::string_view clientIdentifier,
                                     std::string_view clientSecret, const std::string* tokenIdentifier,
                                     const std::string* tokenSecret, int method);
bool signRequestWithClientIdentifier(KPOAuthSignable& request, std::string_view clientIdentifier,
                                     std::string_view clientSecret, const std::string* tokenIdentifier,
                                     const std::string* tokenSecret, const std::string* verifier, int method);
// The same with the records of oauthGenerateTimestampAndNonce given.
bool signRequestWithTimestampAndNonce(KPOAuthSignable& request, std::string_view clientIdentifier,
                                      std::string_view clientSecret, const std::string* tokenIdentifier,
                                      const std::string* tokenSecret, const std::string* verifier, int method,
                                      const pf::Array* timestampAndNonce);

// ("oauth_timestamp", seconds) and ("oauth_nonce", 16 letters and digits); a
// nonce is never issued twice within one second.
pf::Array* oauthGenerateTimestampAndNonce();

// scheme://host[:port]/path: scheme and host lower-cased, the port left out
// when it is the scheme's own, the path as the URL writes it ("/" for none).
// "" when the URL has no host.
std::string oauthBaseStringURI(const pf::URL* url);

// The query's pairs, the records whose key begins with "oauth_" (but for
// "oauth_signature") and the body's records, encoded, sorted by key and then
// value, written "key=value" and joined with "&".
std::string oauthRequestParameterString(const KPOAuthSignable& request, const pf::Array* oauthParameters);

// "secret&tokenSecret", both encoded.
std::string oauthGeneratePlaintextSignatureFor(std::string_view baseString, std::string_view clientSecret,
                                               std::string_view tokenSecret);
// Base64 of the HMAC-SHA1 of the base string under the PLAINTEXT signature.
std::string oauthGenerateHMAC_SHA1SignatureFor(std::string_view baseString, std::string_view clientSecret,
                                               std::string_view tokenSecret);

// RFC 3986 percent-encoding of the UTF-8 bytes (unreserved kept), and form
// decoding ("%XX" escapes and "+" for a space).
std::string encodeForURL(std::string_view text);
std::string decodeFromURL(std::string_view text);

}  // namespace KPOAuth
