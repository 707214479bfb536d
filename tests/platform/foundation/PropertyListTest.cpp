#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "tests/helpers/HostileFiles.h"
#include "tests/platform/foundation/FoundationTestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <cstring>

#include <random>

using namespace pf;

namespace {

std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

TEST(PropertyList, XmlAndBinaryFixturesReadIntoTheSameTree) {
    Error* error = nullptr;
    PropertyListFormat xmlFormat{}, binFormat{};
    Object* xml = propertyListFromFile(kltest::fixture("values.xml.plist"), &error, &xmlFormat);
    ASSERT_NE(xml, nullptr) << error->localizedDescription();
    Object* bin = propertyListFromFile(kltest::fixture("values.binary.plist"), &error, &binFormat);
    ASSERT_NE(bin, nullptr) << error->localizedDescription();
    EXPECT_EQ(xmlFormat, PropertyListFormat::XML);
    EXPECT_EQ(binFormat, PropertyListFormat::Binary);
    EXPECT_TRUE(xml->isEqual(bin));

    for (Object* tree : {xml, bin}) {
        auto* d = cast<Dictionary>(tree);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->stringForKey("name")->str(), "Jelly & Hero \xF0\x9F\x98\x80");
        EXPECT_EQ(d->stringForKey("name")->length(), 15u);
        EXPECT_EQ(d->stringForKey("empty")->str(), "");
        EXPECT_EQ(d->numberForKey("count")->intValue(), 42);
        EXPECT_EQ(d->numberForKey("negative")->intValue(), -7);
        EXPECT_EQ(d->numberForKey("large")->longLongValue(), 9007199254740993LL);
        EXPECT_EQ(d->numberForKey("speed")->doubleValue(), 1.25);
        EXPECT_TRUE(d->numberForKey("on")->isBool());
        EXPECT_TRUE(d->numberForKey("on")->boolValue());
        EXPECT_FALSE(d->numberForKey("off")->boolValue());
        EXPECT_DOUBLE_EQ(cast<Date>(d->objectForKey("when"))->timeIntervalSince1970(), 1330837567.0);
        EXPECT_EQ(d->dataForKey("blob")->view(), std::string_view("\x00\x01\x02\xff", 4));
        Array* stages = d->arrayForKey("stages");
        ASSERT_EQ(stages->count(), 3u);
        auto* first = cast<Dictionary>(stages->objectAtIndex(0));
        EXPECT_EQ(first->numberForKey("stage")->intValue(), 1);
        EXPECT_EQ(first->stringForKey("rect")->str(), "{{0, 0}, {32, 16}}");
        EXPECT_EQ(cast<Array>(stages->objectAtIndex(1))->count(), 0u);
        EXPECT_EQ(cast<Dictionary>(stages->objectAtIndex(2))->count(), 0u);
        // The file's key order is kept.
        EXPECT_TRUE(cast<String>(d->allKeys()->firstObject())->isEqualToString("name"));
        EXPECT_TRUE(cast<String>(d->allKeys()->lastObject())->isEqualToString("stages"));
    }
}

TEST(PropertyList, SavesBackEqualInBothForms) {
    kltest::TempDir dir;
    Object* tree = propertyListFromFile(kltest::fixture("values.xml.plist"));
    ASSERT_NE(tree, nullptr);
    auto* extra = cast<Dictionary>(tree);
    extra->setObject(make<ArchiveUID>(12), "uid");
    extra->setObject(Number::numberWithFloat(0.1f), "float");
    extra->setObject(Number::decimalNumberWithString("2.50"), "decimal");
    for (auto format : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
        std::string path = dir.file(format == PropertyListFormat::XML ? "out.xml" : "out.bin");
        Error* error = nullptr;
        ASSERT_TRUE(writePropertyListToFile(tree, path, format, &error)) << error->localizedDescription();
        PropertyListFormat read{};
        Object* back = propertyListFromFile(path, &error, &read);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(read, format);
        EXPECT_TRUE(back->isEqual(tree)) << back->description();
        EXPECT_TRUE(cast<Dictionary>(back)->objectForKey("uid")->isEqual(make<ArchiveUID>(12)));
    }
    // Only the two files: no temporary file is left behind.
    EXPECT_EQ(listDir(dir.path()).size(), 2u);
    // Sub-second dates survive the binary form.
    Ref<Date> date = make<Date>(1330837567.25);
    Object* back = propertyListFromData(dataFromPropertyList(date, PropertyListFormat::Binary));
    ASSERT_NE(back, nullptr);
    EXPECT_DOUBLE_EQ(cast<Date>(back)->timeIntervalSince1970(), 1330837567.25);
}

TEST(PropertyList, CorruptInputGivesAnError) {
    const char* bad[] = {
        "",
        "garbage",
        "bplist00",
        "bplist00\xd1\x01\x02",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><integer>1",
        "<plist version=\"1.0\"><array><string>x</array></plist>",
        "{ a = 1; }",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        Error* error = nullptr;
        EXPECT_EQ(propertyListFromData(text, strlen(text), &error), nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), PropertyListErrorDomain);
        EXPECT_EQ(error->code(), PropertyListReadCorruptError);
    }
    // A NUL inside a string or key (which the parser library would abort on) is refused.
    std::string xmlNul = "<plist version=\"1.0\"><dict><key>a_b</key><string>x</string></dict></plist>";
    xmlNul[xmlNul.find('_')] = '\0';
    Data* bin = readFile(kltest::fixture("values.binary.plist"));
    ASSERT_NE(bin, nullptr);
    std::string binNul(bin->view());
    size_t key = binNul.find("Tname");
    ASSERT_NE(key, std::string::npos);
    binNul[key + 2] = '\0';
    // A key whose offset points into the header: "l" opens a UTF-16 string
    // there, and one of its units is the NUL pair at 13.
    std::string headerKey("bplist00\xd1\x01\x02\x10\x07", 13);
    headerKey += std::string(14, '\0') + "\x08\x02\x0b";
    std::string trailer(32, '\0');
    trailer[6] = trailer[7] = 1;  // offset and reference sizes
    trailer[15] = 3;              // objects
    trailer[31] = 27;             // the offset table
    headerKey += trailer;
    for (const std::string& text : {xmlNul, binNul, headerKey}) {
        Error* error = nullptr;
        EXPECT_EQ(propertyListFromData(text.data(), text.size(), &error), nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), PropertyListReadCorruptError);
    }

    Error* error = nullptr;
    EXPECT_EQ(propertyListFromFile(kltest::fixture("no-such-file.plist"), &error), nullptr);
    EXPECT_EQ(error->code(), PropertyListFileError);
    EXPECT_EQ(Dictionary::dictionaryWithContentsOfFile(kltest::fixture("no-such-file.plist")), nullptr);
    // A file of the other container type is refused by the typed readers.
    EXPECT_EQ(Array::arrayWithContentsOfFile(kltest::fixture("values.xml.plist")), nullptr);
}

TEST(PropertyList, TruncatedOrDamagedBytesNeverCrash) {
    Data* bin = readFile(kltest::fixture("values.binary.plist"));
    Data* xml = readFile(kltest::fixture("values.xml.plist"));
    ASSERT_TRUE(bin && xml);
    // Each prefix is copied to a buffer of exactly its size, so reading past it is caught by sanitizers.
    for (size_t n = 0; n < bin->length(); ++n) {
        std::vector<uint8_t> part(bin->bytes(), bin->bytes() + n);
        EXPECT_EQ(propertyListFromData(part.data(), part.size()), nullptr) << n;
    }
    for (size_t n = 0; n < xml->length(); n += 7) {
        std::vector<uint8_t> part(xml->bytes(), xml->bytes() + n);
        propertyListFromData(part.data(), part.size());
    }
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes = bin->vector();
        for (int k = 0; k < 3; ++k) bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        AutoreleasePool pool;
        propertyListFromData(bytes.data(), bytes.size());
    }
}

TEST(PropertyList, ValuesWithoutAPropertyListFormAreRefused) {
    Ref<Dictionary> numberKey = make<Dictionary>();
    numberKey->setObject(String::create("v"), Number::numberWithInt(1));
    Ref<Array> deep = make<Array>();
    Array* level = deep;
    for (int i = 0; i < kPropertyListMaxDepth + 5; ++i) {
        auto* next = Array::create();
        level->addObject(next);
        level = next;
    }
    Object* cases[] = {
        Null::null(),
        Set::create(),
        numberKey,
        Number::numberWithUnsignedLongLong(UINT64_MAX),
        Date::dateWithTimeIntervalSince1970(1.0e11),
        Array::arrayWithObjects({String::create("ok"), Set::create()}),
        deep,
    };
    for (Object* o : cases) {
        SCOPED_TRACE(o->className());
        for (auto format : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
            Error* error = nullptr;
            EXPECT_EQ(dataFromPropertyList(o, format, &error), nullptr);
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->code(), PropertyListWriteInvalidError);
        }
    }
    // Reading refuses nesting beyond the limit as well.
    std::string text = "<plist version=\"1.0\">";
    for (int i = 0; i < kPropertyListMaxDepth + 5; ++i) text += "<array>";
    for (int i = 0; i < kPropertyListMaxDepth + 5; ++i) text += "</array>";
    text += "</plist>";
    Error* error = nullptr;
    EXPECT_EQ(propertyListFromData(text.data(), text.size(), &error), nullptr);
    EXPECT_NE(error, nullptr);
}

std::string xmlNesting(int arrays, const std::string& leaf = "<integer>1</integer>") {
    std::string text = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">";
    for (int i = 0; i < arrays; ++i) text += "<array>";
    text += leaf;
    for (int i = 0; i < arrays; ++i) text += "</array>";
    return text + "</plist>";
}

// Shapes that would exhaust the parser's stack or memory are refused before
// it runs; the deepest and largest acceptable shapes still read.
TEST(PropertyList, NestingAndExpansionAreBoundedBeforeParsing) {
    std::string manyLeaves = "<plist><array>";
    for (uint64_t i = 0; i <= kPropertyListMaxObjects; ++i) manyLeaves += "<true/>";
    manyLeaves += "</array></plist>";
    struct Case {
        const char* name;
        std::string bytes;
        const char* problem;  // nullptr: reads
    } cases[] = {
        {"binary at the limit", kl::deepBinaryPlist(kPropertyListMaxDepth), nullptr},
        {"binary past the limit", kl::deepBinaryPlist(kPropertyListMaxDepth + 1), "nested too deeply"},
        {"binary 50000 deep", kl::deepBinaryPlist(50000), "nested too deeply"},
        {"binary of 100000 objects", kl::deepBinaryPlist(100000), "too many objects"},
        {"binary shared 12 times", kl::sharedBinaryPlist(12), nullptr},
        {"binary shared 60 times", kl::sharedBinaryPlist(60), "too many objects"},
        {"xml at the limit", xmlNesting(kPropertyListMaxDepth), nullptr},
        {"xml empty dict at the limit", xmlNesting(kPropertyListMaxDepth, "<dict/>"), nullptr},
        {"xml past the limit", xmlNesting(kPropertyListMaxDepth + 1), "nested too deeply"},
        {"xml 100000 deep", xmlNesting(100000), "nested too deeply"},
        {"xml too many values", manyLeaves, "too many objects"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error* error = nullptr;
        Object* tree = propertyListFromData(c.bytes.data(), c.bytes.size(), &error);
        if (!c.problem) {
            EXPECT_NE(tree, nullptr) << (error ? error->localizedDescription() : "");
            continue;
        }
        EXPECT_EQ(tree, nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), PropertyListReadCorruptError);
        EXPECT_NE(error->localizedDescription().find(c.problem), std::string::npos) << error->localizedDescription();
    }
}

}  // namespace
