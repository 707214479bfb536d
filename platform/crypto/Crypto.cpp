/*
 * Runs digests and HMAC through OpenSSL's EVP calls and does the text encodings by hand. The
 * one-step digest() goes through Digest, which owns an EVP context for its lifetime. digestLength,
 * evpDigest and digestName must agree for each Algorithm, because output buffers are sized from
 * the first before the library fills them for the others. A digest that cannot start, a failed
 * HMAC and missing random bytes throw; bad Base64 returns false, and a malformed percent sequence
 * is copied through.
 */
#include "platform/crypto/Crypto.h"

// SHA1_Transform is the one way to reach the bare compression step.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace pf::crypto {

namespace {

const EVP_MD* evpDigest(Algorithm algorithm) {
    switch (algorithm) {
        case Algorithm::MD5: return EVP_md5();
        case Algorithm::SHA1: return EVP_sha1();
        case Algorithm::SHA256: return EVP_sha256();
    }
    // Reached only by a value outside the enum. The fallback is SHA-256 here, in digestName and in
    // digestLength, so buffer size and algorithm still match.
    return EVP_sha256();
}

const char* digestName(Algorithm algorithm) {
    switch (algorithm) {
        case Algorithm::MD5: return "MD5";
        case Algorithm::SHA1: return "SHA1";
        case Algorithm::SHA256: return "SHA256";
    }
    return "SHA256";
}

// The index is the 6-bit value; base64Value is the inverse and must change along with it.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

int base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

size_t digestLength(Algorithm algorithm) {
    switch (algorithm) {
        case Algorithm::MD5: return 16;
        case Algorithm::SHA1: return 20;
        case Algorithm::SHA256: return 32;
    }
    return 32;
}

// Keeps the OpenSSL types out of the header. The context is freed with the Impl, also when the
// Digest constructor throws, since impl_ is already built by then.
struct Digest::Impl {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

Digest::Digest(Algorithm algorithm) : algorithm_(algorithm), impl_(std::make_unique<Impl>()) {
    if (!impl_->ctx || !EVP_DigestInit_ex(impl_->ctx, evpDigest(algorithm), nullptr))
        throw std::runtime_error("cannot start a digest");
}

// Defined here because unique_ptr needs the complete Impl to delete it.
Digest::~Digest() = default;

void Digest::update(const void* data, size_t length) {
    if (length) EVP_DigestUpdate(impl_->ctx, data, length);
}

Bytes Digest::final() {
    Bytes out(digestLength(algorithm_));
    unsigned int written = 0;
    EVP_DigestFinal_ex(impl_->ctx, out.data(), &written);
    out.resize(written);
    // A finalised context takes no more data until it is initialised again; this is what lets the
    // same Digest be fed anew.
    EVP_DigestInit_ex(impl_->ctx, evpDigest(algorithm_), nullptr);
    return out;
}

Bytes digest(Algorithm algorithm, const void* data, size_t length) {
    Digest d(algorithm);
    d.update(data, length);
    return d.final();
}

Bytes hmac(Algorithm algorithm, std::string_view key, std::string_view data) {
    Bytes out(digestLength(algorithm));
    size_t written = 0;
    // An empty key still needs a valid pointer.
    static const unsigned char kNoKey = 0;
    const void* keyBytes = key.empty() ? &kNoKey : static_cast<const void*>(key.data());
    // EVP_Q_mac picks the digest by name rather than by EVP_MD, hence digestName. It returns null
    // on failure.
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, digestName(algorithm), nullptr, keyBytes, key.size(),
                   reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), out.size(), &written))
        throw std::runtime_error("HMAC failed");
    out.resize(written);
    return out;
}

std::string uuidString() {
    uint8_t b[16];
    if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no random bytes for a UUID");
    // Keeps the low four bits and sets the high ones: 0xAB becomes 0x4B.
    b[6] = (b[6] & 0x0F) | 0x40;  // version 4
    // Keeps six random bits, so this byte's first digit is 8, 9, A or B: 0xFF becomes 0xBF.
    b[8] = (b[8] & 0x3F) | 0x80;  // RFC 4122 variant
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Dashes go before bytes 4, 6, 8 and 10, giving groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[b[i] >> 4];
        out += digits[b[i] & 0xF];
    }
    return out;
}

std::string hex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

void sha1Compress(uint32_t state[5], const uint8_t block[64]) {
    // Only the chaining words are carried in and out. No padding or message length is added, so
    // the caller must supply whole, already padded blocks to obtain a real SHA-1.
    SHA_CTX context{};
    context.h0 = state[0];
    context.h1 = state[1];
    context.h2 = state[2];
    context.h3 = state[3];
    context.h4 = state[4];
    SHA1_Transform(&context, block);
    state[0] = context.h0;
    state[1] = context.h1;
    state[2] = context.h2;
    state[3] = context.h3;
    state[4] = context.h4;
}

std::string base64Encode(const void* data, size_t length, size_t lineLength, std::string_view lineBreak) {
    const auto* p = static_cast<const uint8_t*>(data);
    std::string out;
    out.reserve((length + 2) / 3 * 4 + (lineLength ? (length / lineLength + 1) * lineBreak.size() : 0));
    size_t column = 0;
    // Every output character, "=" included, passes through here so that the column count stays
    // right across groups.
    auto put = [&](char c) {
        out += c;
        if (lineLength && ++column == lineLength) {
            out += lineBreak;
            column = 0;
        }
    };
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // Three bytes make 24 bits, read off as four sextets: "ABC" is 0x414243, giving 16, 20, 9,
        // 3, or "QUJD". The top sextet needs no mask because nothing lies above bit 23.
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        put(kBase64[v >> 18]);
        put(kBase64[(v >> 12) & 63]);
        put(kBase64[(v >> 6) & 63]);
        put(kBase64[v & 63]);
    }
    if (const size_t rest = length - i) {
        // One or two bytes are left, placed as if zeros followed. One byte gives two digits and
        // "==", two give three digits and "=": "A" becomes "QQ==". p[i + 1] is read only when it
        // exists.
        const uint32_t v = uint32_t(p[i]) << 16 | (rest == 2 ? uint32_t(p[i + 1]) << 8 : 0);
        put(kBase64[v >> 18]);
        put(kBase64[(v >> 12) & 63]);
        put(rest == 2 ? kBase64[(v >> 6) & 63] : '=');
        put('=');
    }
    return out;
}

bool base64Decode(std::string_view text, Bytes& out) {
    out.clear();
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int count = 0;    // sextets in the current group
    int padding = 0;  // "=" seen
    for (unsigned char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int v = base64Value(c);
        // A digit after "=" is refused, so two padded texts cannot be joined and decoded as one.
        if (v < 0 || padding) {
            out.clear();
            return false;
        }
        bits = bits << 6 | uint32_t(v);
        if (++count == 4) {
            out.push_back(uint8_t(bits >> 16));
            out.push_back(uint8_t(bits >> 8));
            out.push_back(uint8_t(bits));
            bits = 0;
            count = 0;
        }
    }
    // A trailing group of 2 or 3 sextets carries 1 or 2 bytes; 1 sextet carries none.
    if (count == 1 || padding > 2 || (padding && count + padding != 4)) {
        out.clear();
        return false;
    }
    // Two sextets hold 12 bits, of which the low 4 are dropped: "QQ" is 1040, and 1040 >> 4 is 65,
    // "A". Three hold 18 bits and lose the low 2.
    if (count == 2) {
        out.push_back(uint8_t(bits >> 4));
    } else if (count == 3) {
        out.push_back(uint8_t(bits >> 10));
        out.push_back(uint8_t(bits >> 2));
    }
    return true;
}

std::string percentEncode(std::string_view text, std::string_view keep, bool spaceAsPlus) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // NUL is escaped even when `keep` contains it. `keep` is tested before spaceAsPlus, so a
        // space listed there stays a space.
        if (isAsciiAlnum(c) || (c && keep.find(char(c)) != std::string_view::npos)) {
            out += char(c);
        } else if (c == ' ' && spaceAsPlus) {
            out += '+';
        } else {
            out += '%';
            out += kDigits[c >> 4];
            // c is unsigned, so bytes above 127 index correctly: 0xC3 becomes "%C3".
            out += kDigits[c & 15];
        }
    }
    return out;
}

std::string percentDecode(std::string_view text, bool plusAsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie inside the text, so a final "%4" is copied as it stands.
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) << 4 | hexValue(text[i + 2]));
            // Skips the two digits, and the decoded byte is not looked at again: "%2541" gives
            // "%41", and "%2B" stays "+" even with plusAsSpace.
            i += 2;
        } else if (c == '+' && plusAsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace pf::crypto
