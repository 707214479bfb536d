// Digests, message authentication and text encodings of byte strings, on
// OpenSSL's libcrypto: MD5, SHA-1 and SHA-256 (in one step or fed in parts),
// HMAC over any of them, lower-case hex, Base64 (RFC 4648) and percent
// encoding (RFC 3986).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pf::crypto {

using Bytes = std::vector<uint8_t>;

enum class Algorithm { MD5, SHA1, SHA256 };

// Loads and starts OpenSSL for the whole process, such that it never tears
// itself down at exit: a thread still in a TLS exchange as the process ends
// (an upload, a download, the web engine's gate) never meets its state freed.
// Whatever else starts OpenSSL (libcurl, libssl) calls this first; the
// functions below do it by themselves.
void startLibrary();

// Digest length in bytes: 16, 20, 32.
size_t digestLength(Algorithm algorithm);

// A digest fed in parts.
class Digest {
public:
    explicit Digest(Algorithm algorithm);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void update(const void* data, size_t length);
    void update(std::string_view data) { update(data.data(), data.size()); }
    // The digest of everything fed since construction or the last final();
    // the digest starts again afterwards.
    Bytes final();

private:
    struct Impl;
    Algorithm algorithm_;
    std::unique_ptr<Impl> impl_;
};

Bytes digest(Algorithm algorithm, const void* data, size_t length);
inline Bytes digest(Algorithm algorithm, std::string_view data) { return digest(algorithm, data.data(), data.size()); }
inline Bytes md5(std::string_view data) { return digest(Algorithm::MD5, data); }
inline Bytes sha1(std::string_view data) { return digest(Algorithm::SHA1, data); }
inline Bytes sha256(std::string_view data) { return digest(Algorithm::SHA256, data); }

// The SHA-1 compression function (80 steps) over one 64-byte block, applied to
// the five chaining words in place.
void sha1Compress(uint32_t state[5], const uint8_t block[64]);

// HMAC (RFC 2104) of the data under the key.
Bytes hmac(Algorithm algorithm, std::string_view key, std::string_view data);

// Two lower-case hex digits a byte.
std::string hex(const Bytes& bytes);
inline std::string hex(std::string_view bytes) { return hex(Bytes(bytes.begin(), bytes.end())); }

// A new random (version 4) UUID in its standard upper-case form,
// "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX".
std::string uuidString();

// Base64 with "=" padding. A lineLength above 0 ends every full line of that
// many characters with lineBreak (the last one too).
std::string base64Encode(const void* data, size_t length, size_t lineLength = 0, std::string_view lineBreak = "\r\n");
inline std::string base64Encode(std::string_view data, size_t lineLength = 0, std::string_view lineBreak = "\r\n") {
    return base64Encode(data.data(), data.size(), lineLength, lineBreak);
}
inline std::string base64Encode(const Bytes& data, size_t lineLength = 0, std::string_view lineBreak = "\r\n") {
    return base64Encode(data.data(), data.size(), lineLength, lineBreak);
}
// Decodes Base64, skipping white space; padding may be left out. False (and
// `out` empty) for a character outside the alphabet, data after the padding or
// a length no encoder makes.
bool base64Decode(std::string_view text, Bytes& out);
// The value of a Base64 digit; -1 for any other character.
int base64Value(unsigned char c);

// Percent-encodes every byte but ASCII letters, digits and the bytes of `keep`
// (by default RFC 3986's unreserved marks), as "%XX" with upper-case digits.
// With spaceAsPlus a space becomes "+" (HTML form encoding).
std::string percentEncode(std::string_view text, std::string_view keep = "-._~", bool spaceAsPlus = false);
// Decodes "%XX" (either case); with plusAsSpace "+" becomes a space. A "%" not
// followed by two hex digits stays as it is.
std::string percentDecode(std::string_view text, bool plusAsSpace = false);

}  // namespace pf::crypto
