// Small helpers of the Twitter client on data and strings: a Base64 encoder
// with line feeds and a forgiving decoder (the Basic-authentication header),
// fresh UUID strings (connection identifiers) and the digits-only test of a PIN.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

// Decodes the alphabet's characters, skipping every other byte; the first "="
// ends the text (a lone pending character still gives one byte, its low two
// bits zero); characters left pending at the end without "=" are dropped.
std::vector<uint8_t> decodeBase64Forgiving(std::string_view text);
// A new autoreleased data of the decoded bytes; empty for a null string.
pf::Data* dataWithBase64EncodedString(const pf::String* string);

// Base64 with "=" padding; with a line length above 0, a line feed follows each
// group of four characters that fills the line (lengths round up to whole
// groups), the last group too.
std::string base64EncodingWithLineLength(const void* bytes, size_t length, unsigned lineLength);
pf::String* base64EncodingWithLineLength(const pf::Data* data, unsigned lineLength);

// A new autoreleased string of a fresh UUID: 36 characters, upper-case hex in
// groups of 8-4-4-4-12 joined by "-".
pf::String* stringWithNewUUID();
std::string newUUIDText();

// True when every byte is a digit 0-9 (an empty text too).
bool oauthtwitter_isNumeric(std::string_view text);
