#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

#include <cstdint>

using pf::format;

namespace {

TEST(Format, PrintfConversionsAndObjects) {
    pf::Object* name = pf::String::create("hero");
    pf::Object* list = pf::Array::arrayWithObjects({pf::Number::numberWithInt(1), pf::String::create("two words")});
    pf::Object* none = nullptr;
    long long big = -9000000000LL;
    size_t size = 17;
    struct Case {
        std::string got;
        const char* want;
    } cases[] = {
        {format("%02d", 5), "05"},
        {format("%.2f", 3.14159), "3.14"},
        {format("%5s|%-5s|", "ab", "cd"), "   ab|cd   |"},
        {format("%x %X %08X", 255, 255, 0xBEEF), "ff FF 0000BEEF"},
        {format("%c%c", 'o', 'k'), "ok"},
        {format("%u", 4000000000u), "4000000000"},
        {format("%ld %lld", -7L, big), "-7 -9000000000"},
        {format("%zu %hhd %hu", size, 300, 70000), "17 44 4464"},
        {format("100%%"), "100%"},
        {format("%@ and %@", name, none), "hero and (null)"},
        {format("[%8@]", name), "[    hero]"},
        {format("[%-6@|%.2@]", name, name), "[hero  |he]"},
        {format("%@", list), "(\n    1,\n    \"two words\"\n)"},
        {format("%@%1d", pf::String::create("SaveDataScore"), 3), "SaveDataScore3"},
        {format("%*d|%.*f", 4, 7, 1, 2.25), "   7|2.2"},
        {format("%s", static_cast<const char*>(nullptr)), "(null)"},
        {format("%e", 12345.678), "1.234568e+04"},
        {format("%d %y", 1), "1 %y"},  // unknown conversion copied as is
        {format("trailing %"), "trailing %"},
        {format("%lc", static_cast<wint_t>(0x1F600)), "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

    int written = 0;
    EXPECT_EQ(format("a%nb", &written), "ab");
    EXPECT_EQ(written, 0);
}

TEST(Format, LongOutputAndStringFactory) {
    std::string long_(1000, 'x');
    EXPECT_EQ(format("<%s>", long_.c_str()), "<" + long_ + ">");
    pf::String* s = pf::String::stringWithFormat("%@:%d", pf::Number::numberWithDouble(0.5), 3);
    EXPECT_EQ(s->str(), "0.5:3");
}

TEST(Format, LoggedAddressesLoseTheirQueryAndFragment) {
    struct Case {
        const char* url;
        const char* logged;
    } cases[] = {
        {"https://h.example/dialog/feed?access_token=secret&x=1", "https://h.example/dialog/feed?..."},
        {"fb100://authorize#access_token=secret", "fb100://authorize#..."},
        {"http://127.0.0.1:80/page#frag?x", "http://127.0.0.1:80/page#..."},
        {"http://127.0.0.1/plain/path", "http://127.0.0.1/plain/path"},
        {"http://user:pass@127.0.0.1:8080/p?q=1", "http://...@127.0.0.1:8080/p?..."},
        {"http://127.0.0.1/mail@example", "http://127.0.0.1/mail@example"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(pf::loggableURL(c.url), c.logged) << c.url;
}

}  // namespace
