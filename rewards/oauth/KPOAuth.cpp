/*
 * Signs a request by turning its URL, method and form fields into one canonical text, deriving a
 * signature from it and writing both the parameters and the signature into a header. Both
 * signRequestWithClientIdentifier overloads end in signRequestWithTimestampAndNonce, which does
 * the work; the longer one draws a fresh timestamp and nonce on the way. The same parameter list
 * feeds the signature first and the header afterwards, so a parameter has to be added before the
 * base string is built if it is to be signed. The nonce generator keeps static state between
 * calls, while the other functions work only from their arguments.
 */
#include "rewards/oauth/KPOAuth.h"

#include <sys/time.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Log.h"

using namespace pf;

namespace KPOAuth {

namespace {

// Works byte by byte. The lambda takes unsigned char because std::tolower is undefined for
// negative values, which a plain char above 127 can be.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// A null record or an absent key reads as "", so callers can hand over the result of a failed
// dynamic_cast without checking it first.
std::string recordText(const Dictionary* record, std::string_view key) {
    const String* s = record ? record->stringForKey(key) : nullptr;
    return s ? s->str() : std::string();
}

// The nonces issued during the last second that issued any.
struct NonceState {
    // No clock reading matches -1, so the first call always counts as a new second.
    long second = -1;
    // Emptied whenever the second changes, which keeps the set as small as one second's output.
    std::set<std::string> issued;
};

}  // namespace

const char* signatureMethodName(int method) {
    switch (method) {
        case KPOAuthPlaintext: return "PLAINTEXT";
        case KPOAuthHMAC_SHA1: return "HMAC-SHA1";
        default: return "";
    }
}

Dictionary* parameter(std::string_view key, std::string_view value) {
    Dictionary* record = Dictionary::create();
    record->setObject(String::create(key), "key");
    record->setObject(String::create(value), "value");
    return record;
}

std::string encodeForURL(std::string_view text) { return crypto::percentEncode(text); }

std::string decodeFromURL(std::string_view text) { return crypto::percentDecode(text, true); }

// Draws a nonce, checks it against those already issued in the same second, and records it before
// returning. The static state carries that memory from one call to the next.
Array* oauthGenerateTimestampAndNonce() {
    static NonceState state;
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    long seconds = 0;
    std::string nonce;
    // A generator of its own, seeded once: the C library's shared one stays the
    // host's, and reseeding from the clock would repeat nonces within a second.
    static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(time(nullptr)));
    // A repeated nonce sends the loop back to read the clock as well, so the timestamp returned
    // belongs to the same pass as the nonce.
    for (;;) {
        timeval now{};
        gettimeofday(&now, nullptr);
        seconds = static_cast<long>(now.tv_sec);
        nonce.clear();
        // 62 is 26 + 26 + 10, the characters of the alphabet without its terminating zero; a
        // larger modulus could put that zero into the nonce.
        for (int i = 0; i < 16; ++i) nonce += alphabet[random() % 62];
        if (seconds != state.second || !state.issued.count(nonce)) break;
    }
    // This must come before the insert below: clearing afterwards would forget the nonce just
    // issued.
    if (seconds != state.second) {
        state.second = seconds;
        state.issued.clear();
    }
    state.issued.insert(nonce);
    return Array::arrayWithObjects(
        {parameter("oauth_timestamp", std::to_string(seconds)), parameter("oauth_nonce", nonce)});
}

// Scheme and host are normalised from the URL's parsed parts, but the path is cut from its raw
// text so that its case and escapes stay as written.
std::string oauthBaseStringURI(const URL* url) {
    if (!url || url->host().empty()) return {};
    const std::string scheme = lower(url->scheme());
    std::string authority = lower(url->host());
    const int port = url->port();
    // The port is dropped only when it matches its own scheme: 443 disappears under https but
    // stays as ":443" under http. A negative port adds nothing.
    if (port >= 0 && !((port == 80 && scheme == "http") || (port == 443 && scheme == "https")))
        authority += ":" + std::to_string(port);
    std::string_view rest = url->absoluteString();
    const size_t separator = rest.find("://");
    // Text without "://" leaves nothing to search, so the path stays "/".
    rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 3);
    const size_t slash = rest.find('/');
    std::string path = "/";
    if (slash != std::string_view::npos) {
        std::string_view tail = rest.substr(slash);
        // Query and fragment are cut off: "/a/b?x=1#y" gives "/a/b". With neither present,
        // find_first_of returns npos and the whole tail is kept.
        path = tail.substr(0, tail.find_first_of("?#"));
    }
    return scheme + "://" + authority + path;
}

// Collects encoded pairs from three sources into one vector and sorts only when all are in, so the
// source of a pair has no effect on its place.
std::string oauthRequestParameterString(const KPOAuthSignable& request, const Array* oauthParameters) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (const URL* url = request.url(); url && !url->query().empty()) {
        std::string_view query = url->query();
        size_t start = 0;
        while (start <= query.size()) {
            size_t end = query.find('&', start);
            // The last piece runs to the end of the query, and start then moves past the size,
            // which ends the loop. For "a=1&b=2" (size 7), start goes 0, 4, 8.
            if (end == std::string_view::npos) end = query.size();
            const std::string_view piece = query.substr(start, end - start);
            start = end + 1;
            const size_t eq = piece.find('=');
            // Without "=", eq is npos and substr takes the whole piece as the key, so "flag" comes
            // out as "flag=".
            const std::string_view key = piece.substr(0, eq);
            const std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
            // Decoding before encoding gives equal values one spelling: "a+b" and "a%20b" both
            // become "a%20b".
            pairs.emplace_back(encodeForURL(decodeFromURL(key)), encodeForURL(decodeFromURL(value)));
        }
    }
    if (oauthParameters) {
        for (Object* item : *oauthParameters) {
            const auto* record = dynamic_cast<const Dictionary*>(item);
            const std::string key = recordText(record, "key");
            // rfind with position 0 can match only at the start, which makes it a prefix test. It
            // keeps "realm" out of the signed text.
            if (key.rfind("oauth_", 0) != 0 || key == "oauth_signature") continue;
            pairs.emplace_back(encodeForURL(key), encodeForURL(recordText(record, "value")));
        }
    }
    if (const Array* body = request.oauthPostBodyParameters()) {
        for (Object* item : *body) {
            const auto* record = dynamic_cast<const Dictionary*>(item);
            pairs.emplace_back(encodeForURL(recordText(record, "key")), encodeForURL(recordText(record, "value")));
        }
    }
    // Sorting compares the encoded text, not numbers: "a=10" comes before "a=2" because '1' sorts
    // below '2'.
    std::sort(pairs.begin(), pairs.end());
    std::string out;
    for (const auto& [key, value] : pairs) {
        if (!out.empty()) out += '&';
        out += key + "=" + value;
    }
    return out;
}

std::string oauthGeneratePlaintextSignatureFor(std::string_view, std::string_view clientSecret,
                                               std::string_view tokenSecret) {
    // The "&" is written even when a secret is empty, so "abc" without a token secret gives
    // "abc&".
    return encodeForURL(clientSecret) + "&" + encodeForURL(tokenSecret);
}

std::string oauthGenerateHMAC_SHA1SignatureFor(std::string_view baseString, std::string_view clientSecret,
                                               std::string_view tokenSecret) {
    // The PLAINTEXT signature doubles as the HMAC key, so a change to its format changes both
    // methods.
    const std::string key = oauthGeneratePlaintextSignatureFor(baseString, clientSecret, tokenSecret);
    return crypto::base64Encode(crypto::hmac(crypto::Algorithm::SHA1, key, baseString));
}

bool signRequestWithClientIdentifier(KPOAuthSignable& request, std::string_view clientIdentifier,
                                     std::string_view clientSecret, const std::string* tokenIdentifier,
                                     const std::string* tokenSecret, int method) {
    // The nullptr is the verifier; it selects the longer overload and leaves "oauth_verifier" out.
    return signRequestWithClientIdentifier(request, clientIdentifier, clientSecret, tokenIdentifier, tokenSecret,
                                           nullptr, method);
}

bool signRequestWithClientIdentifier(KPOAuthSignable& request, std::string_view clientIdentifier,
                                     std::string_view clientSecret, const std::string* tokenIdentifier,
                                     const std::string* tokenSecret, const std::string* verifier, int method) {
    return signRequestWithTimestampAndNonce(request, clientIdentifier, clientSecret, tokenIdentifier, tokenSecret,
                                            verifier, method, oauthGenerateTimestampAndNonce());
}

bool signRequestWithTimestampAndNonce(KPOAuthSignable& request, std::string_view clientIdentifier,
                                      std::string_view clientSecret, const std::string* tokenIdentifier,
                                      const std::string* tokenSecret, const std::string* verifier, int method,
                                      const Array* timestampAndNonce) {
    // Order matters throughout: check, build the body, collect the parameters, sign, and only then
    // write the header.
    const std::string methodName = signatureMethodName(method);
    const std::string uri = oauthBaseStringURI(request.url());
    // Checked before buildPostBody, so a refused request is left untouched.
    if (methodName.empty() || uri.empty()) {
        logf("OAuth: cannot sign %s: %s", request.url() ? loggableURL(request.url()->absoluteString()).c_str() : "(no URL)",
             methodName.empty() ? "unknown signature method" : "URL host missing");
        return false;
    }
    // Runs before oauthRequestParameterString asks for the body's records, giving the request the
    // chance to settle its form first.
    request.buildPostBody();

    Array* parameters = Array::create();
    if (const std::string realm = request.authenticationRealm(); !realm.empty())
        parameters->addObject(parameter("realm", realm));
    parameters->addObject(parameter("oauth_version", "1.0"));
    parameters->addObject(parameter("oauth_consumer_key", clientIdentifier));
    // Only a null pointer omits the token; an empty string is still sent and signed as an empty
    // value.
    if (tokenIdentifier) parameters->addObject(parameter("oauth_token", *tokenIdentifier));
    if (verifier) parameters->addObject(parameter("oauth_verifier", *verifier));
    parameters->addObject(parameter("oauth_signature_method", methodName));
    if (timestampAndNonce) parameters->addObjectsFromArray(timestampAndNonce);
    // These records are signed only if their key begins with "oauth_"; the rest reach the header
    // alone. Each must be a Dictionary, since the header loop casts without checking.
    if (const Array* extra = request.oauthAdditionalParametersForMethod(method)) parameters->addObjectsFromArray(extra);

    std::string upperMethod = request.requestMethod();
    std::transform(upperMethod.begin(), upperMethod.end(), upperMethod.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    // The parameter string is encoded a second time here, so its own separators cannot be confused
    // with the two joining "&": "a=1&b=2" becomes "a%3D1%26b%3D2", and an already encoded "%20"
    // becomes "%2520".
    const std::string baseString =
        upperMethod + "&" + encodeForURL(uri) + "&" + encodeForURL(oauthRequestParameterString(request, parameters));
    const std::string secret = tokenSecret ? *tokenSecret : std::string();
    // The name check above has already ruled out other codes, so anything but PLAINTEXT here is
    // HMAC-SHA1.
    const std::string signature = method == KPOAuthPlaintext
                                      ? oauthGeneratePlaintextSignatureFor(baseString, clientSecret, secret)
                                      : oauthGenerateHMAC_SHA1SignatureFor(baseString, clientSecret, secret);
    // Added after the base string is built, because the signature cannot be part of its own input.
    parameters->addObject(parameter("oauth_signature", signature));

    std::string header = "OAuth ";
    bool first = true;
    for (Object* item : *parameters) {
        const auto* record = static_cast<const Dictionary*>(item);
        if (!first) header += ", ";
        first = false;
        // Values are encoded for the header whatever they hold, so a PLAINTEXT signature "abc&"
        // appears as "abc%26".
        header += encodeForURL(recordText(record, "key")) + "=\"" + encodeForURL(recordText(record, "value")) + "\"";
    }
    request.addRequestHeader("Authorization", header);
    return true;
}

}  // namespace KPOAuth
