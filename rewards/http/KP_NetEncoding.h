// Base64 and URL percent encoding of the HTTP library.
#pragma once

#include "platform/foundation/Value.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kp {

// A new zero-terminated buffer (free with std::free) of the Base64 text of the
// bytes; with separateLines a CR LF follows every 64 characters except at the
// very end. *outLength gets its length without the terminator. nullptr when
// memory runs out.
char* KPBase64Encode(const void* bytes, size_t length, bool separateLines, size_t* outLength);
// A new buffer (free with std::free) of the decoded bytes; characters outside
// the alphabet are skipped. A length of -1 measures up to the zero byte.
void* KPBase64Decode(const char* text, long length, size_t* outLength);

// dataFromBase64String: and base64EncodedString (line separation on).
pf::Data* dataFromBase64String(std::string_view text);
std::string base64EncodedString(const pf::Data* data);

// Percent escapes of UTF-8 text: only letters, digits and "-._~" stay.
std::string encodeForURL(std::string_view text);
// Spaces become "+" first, and "+" is then left as it is.
std::string encodeForURLReplacingSpacesWithPlus(std::string_view text);
// Every escape replaced, then each "+" by a space.
std::string decodeFromURL(std::string_view text);

}  // namespace kp
