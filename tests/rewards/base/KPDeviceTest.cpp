#include "rewards/base/KPDevice.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/helpers/ValueDump.h"
#include "tests/helpers/TempDir.h"

#include <gtest/gtest.h>

#include <regex>

using namespace pf;

namespace {

TEST(KPDevice, DigestsOfStrings) {
    EXPECT_EQ(KPString::stringFromSHA1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(KPString::stringFromMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(KPString::stringFromMD5(""), "");
    EXPECT_EQ(KPString::stringFromMD5(std::string_view("abc\0def", 7)), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(KPDevice, IdentifiersComeFromTheLinkAddress) {
    const uint8_t bytes[6] = {0x00, 0x1a, 0x2b, 0xc3, 0xd4, 0xef};
    EXPECT_EQ(KPDevice::formatMacAddress(bytes), "00:1A:2B:C3:D4:EF");
    const std::string mac = KPDevice::macAddress();
    if (mac.empty()) {  // a machine with the loopback alone
        EXPECT_EQ(KPDevice::uniqueGlobalDeviceIdentifier(), "");
        EXPECT_EQ(KPDevice::uniqueDeviceIdentifier(), "");
        return;
    }
    EXPECT_TRUE(std::regex_match(mac, std::regex("([0-9A-F]{2}:){5}[0-9A-F]{2}"))) << mac;
    EXPECT_EQ(KPDevice::uniqueGlobalDeviceIdentifier(), KPString::stringFromSHA1(mac));
    EXPECT_EQ(KPDevice::uniqueDeviceIdentifier(), KPString::stringFromSHA1(mac + KPDevice::bundleIdentifier()));
    EXPECT_NE(KPDevice::uniqueDeviceIdentifier(), KPDevice::uniqueGlobalDeviceIdentifier());
}

TEST(KPDevice, InstallationIdIsMadeOnceAndKept) {
    kl::ScopedDataHome home;
    const std::string first = KPApplication::installationID();
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}"))) << first;
    EXPECT_EQ(KPApplication::installationID(), first);
    UserDefaults::resetStandardUserDefaults();  // as at the next start
    EXPECT_EQ(KPApplication::installationID(), first);
    EXPECT_EQ(UserDefaults::standard().stringForKey("_kp_installationID")->str(), first);
    EXPECT_NE(KPApplication::generateUUID(), KPApplication::generateUUID());
}

TEST(KPDevice, UrlPathsAndQueries) {
    URL* url = URL::URLWithString("perk://destroyview/a/b/?a=1&b&c=2=3&d=%20x&a=4");
    EXPECT_EQ(KPURL::pathArray(url), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(jsontest::dump(KPURL::queryDictionary(url)), "{\"a\":\"4\",\"d\":\"%20x\"}");
    EXPECT_EQ(jsontest::dump(KPURL::explodeString("a=1&b&c=2=3", "=", "&")), "{\"a\":\"1\"}");
    EXPECT_EQ(jsontest::dump(KPURL::queryDictionary(URL::URLWithString("perk://x"))), "{}");
    EXPECT_TRUE(KPURL::pathArray(URL::URLWithString("perk://x/")).empty());
}

}  // namespace
