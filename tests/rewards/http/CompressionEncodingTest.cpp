/*
 * Checks gzip compression, Base64 and URL escaping, header parsing, session credentials, upload
 * throttling and reachability against fixed expected values. The compression tests share a fixture
 * that supplies an autorelease pool; the other tests open their own. Strings go in through bytes()
 * and come back through text(), so a null result can be compared like any other. The inflate
 * limit, the credential store and the bandwidth limit are static, so a test that changes one puts
 * it back before it ends.
 */
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "rewards/http/KP_NetDataCompressor.h"
#include "rewards/http/KP_NetEncoding.h"
#include "rewards/http/KP_NetHTTPRequest.h"
#include "rewards/http/KP_Reachability.h"
#include "tests/helpers/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>

using namespace kp;

namespace {

// The length comes from size(), not from a terminator, so random input with zero bytes in it goes
// in whole.
pf::Data* bytes(const std::string& s) { return pf::Data::dataWithBytes(s.data(), s.size()); }
// Null turns into "<null>", so a failed call shows up as a mismatch instead of a crash, and
// differs from empty data, which gives "".
std::string text(const pf::Data* d) {
    return d ? std::string(reinterpret_cast<const char*>(d->bytes()), d->length()) : "<null>";
}

class CompressionTest : public ::testing::Test {
protected:
    pf::AutoreleasePool pool;
};

TEST_F(CompressionTest, RoundTripsAtEverySizeAndIncompressibleInput) {
    // The fixed seed makes the "random" inputs the same on each run, so a failure at some size can
    // be repeated.
    std::mt19937 rng(7);
    // Tiny inputs and random bytes are where a buffer sized from half the
    // input is too small.
    for (size_t n : {1u, 2u, 3u, 17u, 1000u, 70000u}) {
        std::string random(n, 0), repeated(n, 'a');
        for (char& c : random) c = static_cast<char>(rng());
        for (const std::string& in : {random, repeated}) {
            pf::Error* e = nullptr;
            pf::Data* z = KP_NetDataCompressor::compressData(bytes(in), &e);
            ASSERT_NE(z, nullptr) << n;
            // 0x1F 0x8B is the gzip signature: the output must be gzip, not a bare zlib stream.
            EXPECT_EQ(z->bytes()[0], 0x1F);
            EXPECT_EQ(z->bytes()[1], 0x8B);
            EXPECT_EQ(text(KP_NetDataDecompressor::uncompressData(z, &e)), in);
        }
    }
    // Empty input gives null but sets no error, so null alone does not tell a caller that
    // compression failed.
    pf::Error* e = nullptr;
    EXPECT_EQ(KP_NetDataCompressor::compressData(pf::Data::create(), &e), nullptr);
    EXPECT_EQ(e, nullptr);
}

TEST_F(CompressionTest, InflatesZlibAndRejectsPlainOrTruncatedData) {
    std::string plain(3000, 'z');
    // compress() reads size as the room available and writes back the bytes used. Without the
    // resize below, the stream would carry leftover zero bytes.
    uLongf size = compressBound(plain.size());
    std::string zlibbed(size, 0);
    compress(reinterpret_cast<Bytef*>(zlibbed.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
             plain.size());
    zlibbed.resize(size);
    EXPECT_EQ(text(KP_NetDataDecompressor::uncompressData(bytes(zlibbed), nullptr)), plain);

    pf::Error* e = nullptr;
    EXPECT_EQ(KP_NetDataDecompressor::uncompressData(bytes("not compressed at all"), &e), nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code(), 11);
    // -3 is zlib's Z_DATA_ERROR: the text has no valid zlib or gzip header.
    EXPECT_EQ(e->localizedDescription(), "Decompression of data failed with code -3");

    pf::Data* z = KP_NetDataCompressor::compressData(bytes(plain), nullptr);
    e = nullptr;
    // A gzip stream ends with an eight-byte trailer, checksum then length. Cutting four bytes
    // leaves the deflated body whole, so this passes only if the decompressor insists on reaching
    // the end of the stream.
    EXPECT_EQ(KP_NetDataDecompressor::uncompressData(pf::Data::dataWithBytes(z->bytes(), z->length() - 4), &e),
              nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code(), 11);
}

TEST_F(CompressionTest, InflationIsBounded) {
    // 64 MB of zeros compress to about 64 KB.
    std::string zeros(64u << 20, 0);
    pf::Data* z = KP_NetDataCompressor::compressData(bytes(zeros), nullptr);
    ASSERT_NE(z, nullptr);
    // 1 MiB against 64 MiB of output. The limit is static, so it is restored before the ASSERT
    // below, which would leave the test early on failure and keep the small limit for later tests.
    KP_NetDataDecompressor::setMaxInflatedLength(1u << 20);
    pf::Error* e = nullptr;
    EXPECT_EQ(KP_NetDataDecompressor::uncompressData(z, &e), nullptr);
    KP_NetDataDecompressor::setMaxInflatedLength(KP_NetDataDecompressor::kDefaultMaxInflatedLength);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code(), 11);
}

TEST_F(CompressionTest, FilesConvertInChunksAndAlwaysFinish) {
    kl::TempDir dir("kpzip");
    // An empty file converts both ways, unlike empty data in memory. 262144 is exactly 256 KiB and
    // 300000 runs 37856 bytes past it.
    for (size_t n : {0u, 262144u, 300000u}) {
        std::string in(n, 0);
        // The pattern repeats every 251 bytes, a prime, so it does not line up with power-of-two
        // buffers and a lost or repeated block changes the result.
        for (size_t i = 0; i < n; ++i) in[i] = static_cast<char>(i * 31 % 251);
        pf::writeFileAtomically(dir.file("in"), in.data(), in.size());
        pf::Error* e = nullptr;
        ASSERT_TRUE(KP_NetDataCompressor::compressDataFromFile(dir.file("in"), dir.file("in.gz"), &e)) << n;
        ASSERT_TRUE(KP_NetDataDecompressor::uncompressDataFromFile(dir.file("in.gz"), dir.file("out"), &e)) << n;
        EXPECT_EQ(text(pf::readFile(dir.file("out"))), in) << n;
    }
    pf::Error* e = nullptr;
    EXPECT_FALSE(KP_NetDataCompressor::compressDataFromFile(dir.file("missing"), dir.file("dest"), &e));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->localizedDescription(), "Compression of " + dir.file("missing") + " failed the file does not exist");
    // The destination is left behind empty even though the call failed, so its presence says
    // nothing about success.
    EXPECT_TRUE(pf::fileExists(dir.file("dest")));
    EXPECT_EQ(pf::fileSize(dir.file("dest")), 0);
}

TEST(EncodingTest, Base64AndURLEscapes) {
    pf::AutoreleasePool pool;
    struct Case {
        std::string in;
        std::string out;
    };
    // 48 bytes make 48 / 3 * 4 = 64 characters, one full line with no break after it. Byte 49
    // starts a second line: a CRLF, then four characters ending in "==".
    std::string line48(48, 'a'), line49(49, 'a');
    for (const Case& c : std::vector<Case>{{"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""}}) {
        EXPECT_EQ(base64EncodedString(bytes(c.in)), c.out);
        EXPECT_EQ(text(dataFromBase64String(c.out)), c.in);
    }
    EXPECT_EQ(base64EncodedString(bytes(line48)).size(), 64u);
    std::string wrapped = base64EncodedString(bytes(line49));
    EXPECT_EQ(wrapped.size(), 64u + 2u + 4u);
    EXPECT_EQ(wrapped.substr(64, 2), "\r\n");
    EXPECT_TRUE(wrapped.ends_with("=="));
    EXPECT_EQ(text(dataFromBase64String(wrapped + "\r\n")), line49);
    // Characters outside the alphabet are skipped, and nothing left to decode gives empty data,
    // not null.
    EXPECT_EQ(text(dataFromBase64String("!!! ???")), "");

    EXPECT_EQ(encodeForURL("a b+c"), "a%20b%2Bc");
    // The space and the literal plus both come out as "+", so this form cannot be reversed;
    // encodeForURL keeps them apart as %20 and %2B.
    EXPECT_EQ(encodeForURLReplacingSpacesWithPlus("a b+c"), "a+b+c");
    EXPECT_EQ(decodeFromURL("a+b"), "a b");
    EXPECT_EQ(encodeForURL("~-._!*'();:@&=$,/?#[]<>\"{}|\\`^%\xc3\xa9"),
              "~-._%21%2A%27%28%29%3B%3A%40%26%3D%24%2C%2F%3F%23%5B%5D%3C%3E%22%7B%7D%7C%5C%60%5E%25%C3%A9");
}

TEST(ServicesTest, DatesContentTypesAndExpiry) {
    pf::AutoreleasePool pool;
    double d = KP_NetHTTPRequest::dateFromRFC1123String("Thu, 01 Dec 1994 16:00:00 GMT");
    EXPECT_EQ(d, 786297600.0);
    // The weekday and the seconds may be missing.
    EXPECT_EQ(KP_NetHTTPRequest::dateFromRFC1123String("01 Dec 1994 16:00 GMT"), 786297600.0);
    EXPECT_TRUE(std::isnan(KP_NetHTTPRequest::dateFromRFC1123String("yesterday")));

    struct Case {
        std::string contentType, mime;
        unsigned encoding;
    };
    for (const Case& c : std::vector<Case>{{"text/html; charset=UTF-8", "text/html", 4},
                                           {"text/plain", "text/plain", 99},
                                           {"text/plain; charset=klingon", "text/plain", 99},
                                           {"text/plain; charset=iso-8859-1", "text/plain", 5}}) {
        std::string mime;
        // 99 is a marker the parser must leave alone when the charset is missing or unknown, so
        // callers set their default before the call.
        unsigned encoding = 99;
        KP_NetHTTPRequest::parseMimeType(&mime, &encoding, &c.contentType);
        EXPECT_EQ(mime, c.mime);
        EXPECT_EQ(encoding, c.encoding) << c.contentType;
    }
}

TEST(ServicesTest, SessionCredentialsPreferTheExactURL) {
    pf::AutoreleasePool pool;
    KP_NetHTTPRequest::clearSession();
    auto record = [](const std::string& url, const std::string& user) {
        auto* creds = pf::Dictionary::create();
        creds->setObject(pf::String::create(user), "Username");
        creds->setObject(pf::String::create("pw"), "Password");
        auto* r = pf::Dictionary::create();
        r->setObject(creds, "Credentials");
        r->setObject(pf::URL::URLWithString(url), "URL");
        KP_NetHTTPRequest::storeAuthenticationCredentialsInSessionStore(r);
    };
    // Storing order matters. No record matches /b exactly, and both port 81 records share its host
    // and port; the one stored first is expected. The port 82 record must not match either
    // request.
    record("http://h:81/other", "partial");
    record("http://h:81/a", "exact");
    record("http://h:82/a", "port");
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(pf::URL::URLWithString("http://h:81/a"));
    EXPECT_EQ(
        r->findSessionAuthenticationCredentials()->dictionaryForKey("Credentials")->stringForKey("Username")->str(),
        "exact");
    KP_NetHTTPRequest* p = KP_NetHTTPRequest::requestWithURL(pf::URL::URLWithString("http://h:81/b"));
    EXPECT_EQ(
        p->findSessionAuthenticationCredentials()->dictionaryForKey("Credentials")->stringForKey("Username")->str(),
        "partial");
    KP_NetHTTPRequest::clearSession();
    EXPECT_EQ(p->findSessionAuthenticationCredentials(), nullptr);
}

TEST(ServicesTest, UploadAllowanceFollowsTheWindow) {
    pf::ScopedManualClock clock(1.0e9);
    KP_NetHTTPRequest::measureBandwidthUsage();  // a new window starts now
    KP_NetHTTPRequest::setMaxBandwidthPerSecond(14800);
    EXPECT_TRUE(KP_NetHTTPRequest::isBandwidthThrottled());
    // A quarter of the limit may be read at once: 14800 / 4 = 3700. After 14000 bytes only 14800 -
    // 14000 = 800 remain, and at 15000 the result stops at 0 instead of wrapping below it.
    EXPECT_EQ(KP_NetHTTPRequest::maxUploadReadLength(), 3700u);
    KP_NetHTTPRequest::incrementBandwidthUsedInLastSecond(14000);
    EXPECT_EQ(KP_NetHTTPRequest::maxUploadReadLength(), 800u);
    KP_NetHTTPRequest::incrementBandwidthUsedInLastSecond(1000);
    EXPECT_EQ(KP_NetHTTPRequest::maxUploadReadLength(), 0u);
    // Over the limit: reads wait (20000 - 14800) / 14800 s past the window's end.
    KP_NetHTTPRequest::incrementBandwidthUsedInLastSecond(5000);
    KP_NetHTTPRequest::measureBandwidthUsage();
    // Zero switches throttling off, which also keeps the static limit from slowing later tests.
    KP_NetHTTPRequest::setMaxBandwidthPerSecond(0);
    EXPECT_FALSE(KP_NetHTTPRequest::isBandwidthThrottled());
    clock->advance(3.0);
    KP_NetHTTPRequest::recordBandwidthUsage();
}

TEST(ReachabilityTest, StatusFromFlags) {
    pf::AutoreleasePool pool;
    using namespace pf;
    KP_Reachability* internet = KP_Reachability::reachabilityForInternetConnection();
    KP_Reachability* wifi = KP_Reachability::reachabilityForLocalWiFi();
    ASSERT_TRUE(internet && wifi);
    const uint32_t R = kNetworkReachabilityFlagsReachable, W = kNetworkReachabilityFlagsIsWWAN,
                   T = kNetworkReachabilityFlagsTransientConnection, C = kNetworkReachabilityFlagsConnectionRequired,
                   D = kNetworkReachabilityFlagsConnectionOnDemand, DIR = kNetworkReachabilityFlagsIsDirect;
    struct Case {
        KP_Reachability* object;
        uint32_t flags;
        KP_NetworkStatus status;
    };
    // The same flags can mean different things. Transient plus connection required is unreachable
    // unless the WWAN flag is set; connection required with on demand still counts as WiFi. The
    // local WiFi object wants the direct flag, so reachable over WWAN is not enough for it.
    for (const Case& c : std::vector<Case>{{internet, R | W | T | C, KP_ReachableViaWWAN},
                                           {internet, R | T | C, KP_NotReachable},
                                           {internet, R, KP_ReachableViaWiFi},
                                           {internet, R | C | D, KP_ReachableViaWiFi},
                                           {internet, 0, KP_NotReachable},
                                           {wifi, R | W, KP_NotReachable},
                                           {wifi, R | DIR, KP_ReachableViaWiFi}})
        EXPECT_EQ(c.object->networkStatusForFlags(c.flags), c.status) << c.flags;
    EXPECT_TRUE(KP_Reachability::reachabilityWithHostName("example.org")
                    ->isEqual(KP_Reachability::reachabilityWithHostName("example.org")));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The bytes 0A 00 01 02 read as 10.0.1.2. s_addr is in network order, so without htonl a
    // little-endian machine would give 2.1.0.10.
    a.sin_addr.s_addr = htonl(0x0A000102);
    EXPECT_EQ(KP_Reachability::reachabilityWithAddress(&a)->key(), "10.0.1.2");
}

}  // namespace
