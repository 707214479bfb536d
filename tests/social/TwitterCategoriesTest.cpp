// Base64 with line feeds and the forgiving decoder, UUID strings and the PIN test.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/crypto/Crypto.h"
#include "social/TwitterCategories.h"

namespace {

// Checks Base64 in both directions, fresh UUID strings and a digits test. Encoder and decoder
// share one table of pairs, then each is tried alone where they are not mirror images: line feeds
// on one side, stray characters and missing padding on the other. This helper turns the decoded
// bytes into a string so that they compare with literals.
std::string decoded(std::string_view text) {
    const auto bytes = decodeBase64Forgiving(text);
    return std::string(bytes.begin(), bytes.end());
}

TEST(TwitterCategories, EncodingWithoutLinesIsStandardBase64) {
    // RFC 4648's vectors.
    const char* const cases[][2] = {{"", ""},
                                    {"f", "Zg=="},
                                    {"fo", "Zm8="},
                                    {"foo", "Zm9v"},
                                    {"foob", "Zm9vYg=="},
                                    {"fooba", "Zm9vYmE="},
                                    {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        const std::string in = c[0];
        // A line length of 0 means no line feeds at all.
        EXPECT_EQ(base64EncodingWithLineLength(in.data(), in.size(), 0), c[1]);
        EXPECT_EQ(decoded(c[1]), in);
    }
}

TEST(TwitterCategories, LinesBreakAfterTheGroupThatFillsThem) {
    const std::string sixty(60, 'x');
    // 60 bytes make 80 characters, exactly one full line. The feed follows a full line even when
    // nothing comes after it, hence 81.
    const std::string lines = base64EncodingWithLineLength(sixty.data(), sixty.size(), 80);
    EXPECT_EQ(lines.size(), 81u);
    EXPECT_EQ(lines.back(), '\n');
    // A length that is not a multiple of 4 gives lines of the next multiple.
    const std::string six(6, 'x');
    EXPECT_EQ(base64EncodingWithLineLength(six.data(), six.size(), 3), "eHh4\neHh4\n");
    EXPECT_EQ(base64EncodingWithLineLength(six.data(), six.size(), 5), "eHh4eHh4\n");
    const std::string seven(7, 'x');
    // Seven bytes make 12 characters: eight fill the first line, and the last four do not fill
    // theirs, so no feed ends the text.
    EXPECT_EQ(base64EncodingWithLineLength(seven.data(), seven.size(), 8), "eHh4eHh4\neA==");
    pf::Ref<pf::Data> data = pf::Data::dataWithBytes(sixty.data(), sixty.size());
    EXPECT_EQ(base64EncodingWithLineLength(data.get(), 0)->str().find('\n'), std::string::npos);
}

TEST(TwitterCategories, DecoderSkipsNoiseAndStopsAtPadding) {
    EXPECT_EQ(decoded("Zm9v\nYmFy"), "foobar");
    // The first "=" ends decoding, so a single one is enough and the rest of the text is ignored.
    EXPECT_EQ(decoded(" Zm 9v*Yg= =garbage"), "foob");
    // Groups left without padding are dropped.
    EXPECT_EQ(decoded("Zm9vYg"), "foo");
    EXPECT_EQ(decoded("Zm9vYmE"), "foo");
    // A lone character before "=" still gives a byte of its six bits.
    EXPECT_EQ(decoded("Zm9vZ="), std::string("foo") + char(('Z' - 'A') << 2));
    EXPECT_EQ(decoded("="), "");
    EXPECT_EQ(dataWithBase64EncodedString(nullptr)->length(), 0u);
    // The length is given because the expected bytes begin with a zero, which would end a plain
    // literal at once.
    EXPECT_EQ(dataWithBase64EncodedString(pf::String::create("AAEC"))->view(), std::string_view("\0\1\2", 3));
}

TEST(TwitterCategories, UUIDsAreFreshAndUpperCase) {
    const std::string a = stringWithNewUUID()->str(), b = stringWithNewUUID()->str();
    EXPECT_NE(a, b);
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(a, form)) << a;
}

TEST(TwitterCategories, DigitsOnly) {
    // Empty text passes, so a caller that needs a digit must check the length itself.
    EXPECT_TRUE(oauthtwitter_isNumeric(""));
    EXPECT_TRUE(oauthtwitter_isNumeric("0123456789"));
    EXPECT_FALSE(oauthtwitter_isNumeric("12a4"));
    EXPECT_FALSE(oauthtwitter_isNumeric("12 4"));
    EXPECT_FALSE(oauthtwitter_isNumeric("\xd9\xa1"));  // a non-ASCII digit
}

}  // namespace
