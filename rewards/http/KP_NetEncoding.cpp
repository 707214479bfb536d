/*
 * Converts bytes to and from Base64 text, and text to and from URL escapes. The two malloc-based
 * Base64 functions do the work on raw buffers; dataFromBase64String and base64EncodedString wrap
 * them and free those buffers themselves. No function keeps state between calls, so they can be
 * called in any order.
 */
#include "rewards/http/KP_NetEncoding.h"

#include "rewards/http/KP_NetHTTPRequestPrivate.h"

#include "platform/crypto/Crypto.h"

#include <cstdlib>
#include <cstring>

namespace kp {

char* KPBase64Encode(const void* data, size_t length, bool separateLines, size_t* outLength) {
    std::string text = pf::crypto::base64Encode(data, length, separateLines ? 64 : 0);
    // No line break after the last line.
    if (separateLines && text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        text.resize(text.size() - 2);
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, text.c_str(), text.size() + 1);
    if (outLength) *outLength = text.size();
    return out;
}

void* KPBase64Decode(const char* text, long length, size_t* outLength) {
    size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    // Four characters give at most 3 bytes and a started group counts as a whole one, so 5
    // characters reserve 7 bytes. The extra byte keeps the size above zero for empty input.
    auto* out = static_cast<unsigned char*>(std::malloc(3 * ((n + 3) / 4) + 1));
    if (!out) return nullptr;
    size_t o = 0;
    unsigned acc = 0;
    int have = 0;
    for (size_t i = 0; i < n; ++i) {
        int v = pf::crypto::base64Value(static_cast<unsigned char>(text[i]));
        // A skipped character does not count towards the group of four, so a line break may fall
        // inside one.
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<unsigned>(v);
        if (++have == 4) {
            out[o++] = static_cast<unsigned char>(acc >> 16);
            out[o++] = static_cast<unsigned char>(acc >> 8);
            out[o++] = static_cast<unsigned char>(acc);
            acc = 0;
            have = 0;
        }
    }
    // Three leftover characters hold 18 bits, the top 16 being two bytes: "TWE=" gives 77 and 97,
    // "Ma". Two hold 12 bits and give one byte. A single one has only 6 bits and is dropped.
    if (have == 3) {
        out[o++] = static_cast<unsigned char>(acc >> 10);
        out[o++] = static_cast<unsigned char>(acc >> 2);
    } else if (have == 2) {
        out[o++] = static_cast<unsigned char>(acc >> 4);
    }
    if (outLength) *outLength = o;
    return out;
}

pf::Data* dataFromBase64String(std::string_view text) {
    size_t n = 0;
    void* bytes = KPBase64Decode(text.data(), static_cast<long>(text.size()), &n);
    if (!bytes) return nullptr;
    pf::Data* d = pf::Data::dataWithBytes(bytes, n);
    std::free(bytes);
    return d;
}

std::string base64EncodedString(const pf::Data* data) {
    size_t n = 0;
    char* text = KPBase64Encode(data ? data->bytes() : nullptr, data ? data->length() : 0, true, &n);
    if (!text) return {};
    std::string out(text, n);
    std::free(text);
    return out;
}

std::string encodeForURL(std::string_view text) { return percentEscape(text, "-._~"); }

std::string encodeForURLReplacingSpacesWithPlus(std::string_view text) {
    std::string spaced(text);
    for (char& c : spaced)
        if (c == ' ') c = '+';
    return percentEscape(spaced, "-._~+");
}

std::string decodeFromURL(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits are checked first because std::stoi throws when it finds no number. A broken
        // escape such as "%zz", or "%4" at the end, stays as plain text.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    for (char& c : out)
        if (c == '+') c = ' ';
    return out;
}

}  // namespace kp
