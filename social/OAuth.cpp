/*
 * Builds and signs OAuth requests, and moves form text between requests, tokens and parameter
 * lists. initWithURL gives an OAMutableURLRequest its URL, consumer, token, nonce and timestamp;
 * prepare then gathers these and the request's own parameters through signatureBaseString, has the
 * provider sign that text and writes the outcome into a header. One splitter, forEachPair, serves
 * both token replies and request parameters. A change to the method, token or parameters after
 * prepare leaves the header with a signature for the old text.
 */
#include "social/OAuth.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "platform/crypto/Crypto.h"
#include "platform/foundation/UserDefaults.h"
#include "social/OAHashFunctions.h"
#include "social/TwitterCategories.h"

std::string URLEncodedString(std::string_view text) { return pf::crypto::percentEncode(text); }

std::string URLLenientEncodedString(std::string_view text) {
    return pf::crypto::percentEncode(text, "!$&'()*+,-./:;=?@_~");
}

std::string URLDecodedString(std::string_view text) { return pf::crypto::percentDecode(text); }

std::string URLStringWithoutQuery(const pf::URL* url) {
    if (!url) return {};
    const std::string& text = url->absoluteString();
    // Without a "?" find returns npos, and substr then takes the whole text.
    return text.substr(0, text.find('?'));
}

namespace {

// Calls `each(name, value)` for every "name=value" piece of a form text; the
// value ends at a second "=". Empty pieces are skipped.
template <class Each>
void forEachPair(std::string_view text, bool needsEquals, Each&& each) {
    size_t start = 0;
    // The last piece ends at text.size(), which sets start one past it and ends the loop. The test
    // is <= so that start may equal the size after a trailing "&"; that piece is empty and
    // skipped.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        const size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            // With needsEquals a bare name is dropped; without it, the name is reported with an
            // empty value.
            if (!needsEquals) each(piece, std::string_view());
            continue;
        }
        const std::string_view rest = piece.substr(eq + 1);
        each(piece.substr(0, eq), rest.substr(0, rest.find('=')));
    }
}

bool usesQuery(const pf::URLRequest* request) {
    return request->HTTPMethod() == "GET" || request->HTTPMethod() == "DELETE";
}

// The text parameters are read from; false when there is none.
bool parameterSource(const pf::URLRequest* request, std::string& text) {
    if (usesQuery(request)) {
        if (!request->url()) return false;
        text = request->url()->query();
    } else {
        const pf::Data* body = request->HTTPBody();
        if (!body) return false;
        const std::string_view bytes = body->view();
        // char may be signed, in which case bytes above 127 would compare as negative numbers; the
        // cast makes the test work either way.
        if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) > 127; }))
            return false;
        text = bytes;
    }
    return !text.empty();
}

template <class Transform>
pf::Array* readParameters(const pf::URLRequest* request, Transform&& transform) {
    std::string text;
    // No source text gives nullptr, but a text of separators alone, such as "&", gives an empty
    // list, so callers have to cope with both.
    if (!parameterSource(request, text)) return nullptr;
    pf::Array* list = pf::Array::create();
    forEachPair(text, false, [&](std::string_view name, std::string_view value) {
        list->adoptObject(new OARequestParameter(transform(name), transform(value)));
    });
    return list;
}

std::string joinedPairs(const std::vector<std::string>& pairs) {
    std::string out;
    for (const std::string& pair : pairs) {
        if (!out.empty()) out += '&';
        out += pair;
    }
    return out;
}

std::string userDefaultsKey(std::string_view provider, std::string_view prefix, const char* what) {
    // The prefix comes before the provider, the reverse of the argument order: provider "twitter"
    // and prefix "app" give "OAUTH_app_twitter_KEY". Loading and storing share this helper, so
    // changing the format orphans tokens already saved.
    return "OAUTH_" + std::string(prefix) + "_" + std::string(provider) + "_" + what;
}

}  // namespace

bool OAToken::initWithHTTPResponseBody(std::string_view body) {
    // Fields that the reply does not name keep their earlier values, and the result is true even
    // when nothing matched. Callers must look at key and secret to learn whether a token arrived.
    forEachPair(body, true, [&](std::string_view name, std::string_view value) {
        if (name == "oauth_token")
            key = value;
        else if (name == "oauth_token_secret")
            secret = value;
        else if (name == "oauth_verifier")
            pin = value;
    });
    return true;
}

bool OAToken::initWithUserDefaultsUsingServiceProviderNamePrefix(std::string_view provider, std::string_view prefix) {
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    const pf::String* k = defaults.stringForKey(userDefaultsKey(provider, prefix, "KEY"));
    const pf::String* s = defaults.stringForKey(userDefaultsKey(provider, prefix, "SECRET"));
    // Both entries are looked up before either field is assigned, so a failed load leaves the
    // token as it was.
    if (!k || !s) return false;
    key = k->str();
    secret = s->str();
    return true;
}

int OAToken::storeInUserDefaultsWithServiceProviderNamePrefix(std::string_view provider,
                                                              std::string_view prefix) const {
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    defaults.setObject(pf::String::create(key), userDefaultsKey(provider, prefix, "KEY"));
    defaults.setObject(pf::String::create(secret), userDefaultsKey(provider, prefix, "SECRET"));
    defaults.synchronize();
    return 0;
}

OARequestParameter* OARequestParameter::requestParameterWithNameValue(std::string_view name, std::string_view value) {
    return pf::autoreleased<OARequestParameter>(std::string(name), std::string(value));
}

std::string OAHMAC_SHA1SignatureProvider::signClearTextWithSecret(std::string_view text,
                                                                  std::string_view secret) const {
    uint8_t digest[20];
    hmacSha1(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
             reinterpret_cast<const uint8_t*>(secret.data()), secret.size(), digest);
    // The 20-byte digest becomes 28 characters, below the 72 that would bring a line break, so 32
    // are enough. length goes in as the capacity and comes back as the number written.
    char encoded[32];
    size_t length = sizeof encoded;
    if (!base64EncodeLines(digest, sizeof digest, encoded, &length)) return {};
    return std::string(encoded, length);
}

pf::Array* requestParameters(const pf::URLRequest* request) {
    return readParameters(request, [](std::string_view s) { return URLDecodedString(s); });
}

void setRequestParameters(pf::URLRequest* request, const pf::Array* parameters) {
    std::vector<std::string> pairs;
    if (parameters)
        for (size_t i = 0; i < parameters->count(); ++i)
            if (auto* p = dynamic_cast<const OARequestParameter*>(parameters->objectAtIndex(i)))
                pairs.push_back(p->URLEncodedNameValuePair());
    const std::string joined = joinedPairs(pairs);
    if (usesQuery(request)) {
        // The old query is replaced, not extended. If no URL can be made from the text, the
        // request keeps the one it has.
        if (pf::URL* url = pf::URL::URLWithString(URLStringWithoutQuery(request->url()) + "?" + joined))
            request->setURL(url);
        return;
    }
    request->setHTTPBody(pf::Data::dataWithBytes(joined.data(), joined.size()));
    request->setValueForHTTPHeaderField(std::to_string(joined.size()), "Content-Length");
    request->setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
}

bool OAMutableURLRequest::initWithURL(pf::URL* url, OAConsumer* consumer, OAToken* token, const pf::String* realm,
                                      OASignatureProviding* signatureProvider) {
    // The nonce is a fresh UUID text and the timestamp is the current time in whole seconds.
    return initWithURL(url, consumer, token, realm, signatureProvider, newUUIDText(),
                       std::to_string(static_cast<long long>(std::time(nullptr))));
}

bool OAMutableURLRequest::initWithURL(pf::URL* url, OAConsumer* consumer, OAToken* token, const pf::String* realm,
                                      OASignatureProviding* signatureProvider, std::string_view nonce,
                                      std::string_view timestamp) {
    setURL(url);
    setCachePolicy(pf::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    setTimeoutInterval(kTimeout);
    setMaximumBodyLength(kMaxReplyBytes);
    consumer_ = consumer;
    // Later code reads token_ and signatureProvider_ without a null check, so both get a stand-by
    // object here. consumer_ may stay null and then counts as an empty key and secret.
    token_ = token ? pf::Ref<OAToken>(token) : pf::make<OAToken>();
    realm_ = realm ? realm->str() : std::string();
    signatureProvider_ = signatureProvider ? pf::Ref<OASignatureProviding>(signatureProvider)
                                           : pf::Ref<OASignatureProviding>(pf::make<OAHMAC_SHA1SignatureProvider>());
    nonce_ = nonce;
    timestamp_ = timestamp;
    return true;
}

std::string OAMutableURLRequest::URLEncodedString(std::string_view text) {
    // Decoding first keeps escaped text from being escaped twice: "a%20b" and "a b" both give
    // "a%20b". The "::" is needed because this member hides the free function of the same name.
    return ::URLEncodedString(URLDecodedString(text));
}

pf::Array* OAMutableURLRequest::parameters() const {
    // Inside this class the unqualified name is the static member, which decodes before it
    // encodes, not the free function.
    return readParameters(this, [](std::string_view s) { return URLEncodedString(s); });
}

// Joins the method, the URL without its query and the sorted parameters, each part after the
// method strictly encoded so that the two joining "&" stay the only bare ones. The realm and the
// signature are not part of the text.
std::string OAMutableURLRequest::signatureBaseString() const {
    const std::string consumerKey = consumer_ ? consumer_->key : std::string();
    std::vector<std::string> pairs = {
        OARequestParameter("oauth_consumer_key", consumerKey).URLEncodedNameValuePair(),
        OARequestParameter("oauth_signature_method", signatureProvider_->name()).URLEncodedNameValuePair(),
        OARequestParameter("oauth_timestamp", timestamp_).URLEncodedNameValuePair(),
        OARequestParameter("oauth_nonce", nonce_).URLEncodedNameValuePair(),
        OARequestParameter("oauth_version", "1.0").URLEncodedNameValuePair(),
    };
    // An empty token key is left out altogether, both here and in the header, so the signed text
    // and the header agree.
    if (!token_->key.empty()) pairs.push_back(OARequestParameter("oauth_token", token_->key).URLEncodedNameValuePair());
    if (!token_->pin.empty())
        pairs.push_back(OARequestParameter("oauth_verifier", token_->pin).URLEncodedNameValuePair());
    // These values arrive strictly encoded and the pair encodes their "%" again. A value "a b" is
    // "a%20b" in the list and "a%2520b" in the pair; the last line decodes that once and encodes
    // it once, so it is signed as "a%2520b".
    if (const pf::Array* own = parameters())
        for (size_t i = 0; i < own->count(); ++i)
            pairs.push_back(static_cast<const OARequestParameter*>(own->objectAtIndex(i))->URLEncodedNameValuePair());
    // OAuth signs parameters in byte order, so the protocol's own pairs and the request's pairs
    // must be merged before the sort.
    std::sort(pairs.begin(), pairs.end());
    return HTTPMethod() + "&" + URLEncodedString(URLStringWithoutQuery(url())) + "&" +
           URLEncodedString(joinedPairs(pairs));
}

void OAMutableURLRequest::prepare() {
    const std::string consumerSecret = consumer_ ? consumer_->secret : std::string();
    // The "&" stays even when a secret is empty: consumer secret "abc" with an empty token secret
    // gives the key "abc&".
    const std::string key = URLEncodedString(consumerSecret) + "&" + URLEncodedString(token_->secret);
    signature_ = signatureProvider_->signClearTextWithSecret(signatureBaseString(), key);

    std::string header = "OAuth ";
    auto item = [&](const char* name, std::string_view value) {
        // 6 is the length of "OAuth ", so only the first item goes without a comma.
        if (header.size() > 6) header += ", ";
        header += name;
        header += "=\"";
        header += value;
        header += '"';
    };
    item("realm", ::URLEncodedString(realm_));
    item("oauth_consumer_key", ::URLEncodedString(consumer_ ? consumer_->key : std::string()));
    if (!token_->key.empty()) item("oauth_token", ::URLEncodedString(token_->key));
    item("oauth_signature_method", ::URLEncodedString(signatureProvider_->name()));
    // Base64 may hold "+", "/" and "=", which strict encoding escapes; the final "=" of an
    // HMAC-SHA1 signature becomes "%3D".
    item("oauth_signature", ::URLEncodedString(signature_));
    item("oauth_timestamp", timestamp_);
    item("oauth_nonce", nonce_);
    item("oauth_version", "1.0");
    if (!token_->pin.empty()) item("oauth_verifier", token_->pin);
    setValueForHTTPHeaderField(header, "Authorization");
}
