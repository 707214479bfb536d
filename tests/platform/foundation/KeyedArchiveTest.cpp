#include "platform/foundation/Files.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/PropertyList.h"
#include "tests/platform/foundation/FoundationTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace pf;

namespace {

// A custom class as the game's pattern records are: object fields, scalars and a point.
class TestPattern : public Object, public Coding {
public:
    PF_CLASS(TestPattern)
    Ref<String> info;
    Ref<Array> reference;
    float speed = 0;
    int level = 0;
    CGPoint origin;
    bool enabled = false;
    Ref<Object> link;

    void encodeWithCoder(KeyedArchiver& c) override {
        c.encodeObject(info, "info");
        c.encodeObject(reference, "reference");
        c.encodeFloat(speed, "speed");
        c.encodeInt(level, "level");
        c.encodeCGPoint(origin, "origin");
        c.encodeBool(enabled, "enabled");
        if (link) c.encodeObject(link, "link");
    }
    bool initWithCoder(KeyedUnarchiver& c) override {
        info = c.decodeObjectOfClass<String>("info");
        reference = c.decodeObjectOfClass<Array>("reference");
        speed = c.decodeFloatForKey("speed");
        level = c.decodeIntForKey("level");
        origin = c.decodeCGPointForKey("origin");
        enabled = c.decodeBoolForKey("enabled");
        link = c.decodeObjectForKey("link");
        return level >= 0;  // a negative level refuses the record
    }
};

class KeyedArchive : public testing::Test {
protected:
    void SetUp() override { KeyedUnarchiver::registerClass<TestPattern>("TestPattern"); }
};

TEST_F(KeyedArchive, ReadsTheLayoutWithSharedReferences) {
    Error* error = nullptr;
    auto* root = cast<Array>(KeyedUnarchiver::unarchiveObjectWithFile(kltest::fixture("archive.xml.plist"), &error));
    ASSERT_NE(root, nullptr) << (error ? error->localizedDescription() : "");
    ASSERT_EQ(root->count(), 3u);
    auto* a = cast<TestPattern>(root->objectAtIndex(0));
    auto* b = cast<TestPattern>(root->objectAtIndex(1));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->info->str(), "shared note");
    EXPECT_EQ(a->info.get(), b->info.get());
    EXPECT_EQ(a->reference.get(), b->reference.get());
    EXPECT_TRUE(a->reference->isEqual(Array::arrayWithObjects({Number::numberWithInt(1), Number::numberWithInt(2)})));
    EXPECT_FLOAT_EQ(a->speed, 1.5f);
    EXPECT_EQ(a->level, 3);
    EXPECT_EQ(a->origin, CGPointMake(10, 20));
    EXPECT_TRUE(a->enabled);
    EXPECT_EQ(b->level, 4);
    EXPECT_FALSE(b->enabled);
    auto* d = cast<Dictionary>(root->objectAtIndex(2));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->objectForKey("note"), a->info.get());
    EXPECT_DOUBLE_EQ(cast<Date>(d->objectForKey("when"))->timeIntervalSince1970(), 978307200.0 + 86400.0);
}

TEST_F(KeyedArchive, NestedValuesRoundTripInThePhoneLayout) {
    String* shared = String::create("shared text");
    auto* inner = Dictionary::create();
    inner->setObject(Array::create(), "empty");
    inner->setObject(Set::setWithArray(Array::arrayWithObjects({String::create("s1"), Number::numberWithInt(9)})),
                     "set");
    auto* list = Array::arrayWithObjects({shared, Number::numberWithInt(-3), Number::numberWithDouble(2.5),
                                          Number::numberWithBool(true), Data::dataWithBytes("\x00\x01", 2),
                                          Date::dateWithTimeIntervalSince1970(1330837567.5), Null::null(), inner,
                                          Number::decimalNumberWithString("0.25")});
    auto* root = Dictionary::create();
    root->setObject(list, "list");
    root->setObject(shared, "shared");
    root->setObject(shared, "again");

    Data* data = KeyedArchiver::archivedDataWithRootObject(root);
    ASSERT_NE(data, nullptr);
    auto* back = cast<Dictionary>(KeyedUnarchiver::unarchiveObjectWithData(data));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isEqual(root)) << back->description();
    EXPECT_EQ(back->objectForKey("shared"), back->objectForKey("again"));
    EXPECT_EQ(back->objectForKey("shared"), back->arrayForKey("list")->objectAtIndex(0));

    // The outer layout, read as a plain property list.
    PropertyListFormat format{};
    auto* plist = cast<Dictionary>(propertyListFromData(data, nullptr, &format));
    ASSERT_NE(plist, nullptr);
    EXPECT_EQ(format, PropertyListFormat::Binary);
    EXPECT_EQ(plist->stringForKey("$archiver")->str(), "NSKeyedArchiver");
    EXPECT_EQ(plist->numberForKey("$version")->intValue(), 100000);
    EXPECT_NE(cast<ArchiveUID>(plist->dictionaryForKey("$top")->objectForKey("root")), nullptr);
    Array* objects = plist->arrayForKey("$objects");
    EXPECT_TRUE(cast<String>(objects->objectAtIndex(0))->isEqualToString("$null"));
    int sharedCopies = 0;
    std::vector<std::string> classNames;
    for (Object* o : *objects) {
        if (o->isEqual(shared)) ++sharedCopies;
        if (auto* entry = cast<Dictionary>(o)) {
            if (String* name = entry->stringForKey("$classname")) classNames.push_back(name->str());
        }
    }
    EXPECT_EQ(sharedCopies, 1);
    for (const char* name :
         {"NSMutableDictionary", "NSMutableArray", "NSMutableSet", "NSMutableData", "NSDate", "NSNull"}) {
        EXPECT_NE(std::find(classNames.begin(), classNames.end(), name), classNames.end()) << name;
    }
    EXPECT_EQ(classNames.size(), 6u);  // each class entry once
}

TEST_F(KeyedArchive, CustomClassesKeepIdentityAndCycles) {
    auto a = make<TestPattern>();
    auto b = make<TestPattern>();
    a->info = String::create("note");
    a->reference = Array::arrayWithObjects({Number::numberWithInt(5)});
    a->origin = CGPointMake(1.5f, -2);
    a->level = 7;
    b->info = a->info;
    b->reference = a->reference;
    a->link = a.get();  // a cycle through a custom object
    b->link = a.get();
    kltest::TempDir dir;
    std::string path = dir.file("patterns.dat");
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(Array::arrayWithObjects({a, b}), path));
    a->link = nullptr;

    auto* root = cast<Array>(KeyedUnarchiver::unarchiveObjectWithFile(path));
    ASSERT_NE(root, nullptr);
    auto* qa = cast<TestPattern>(root->objectAtIndex(0));
    auto* qb = cast<TestPattern>(root->objectAtIndex(1));
    ASSERT_TRUE(qa && qb);
    EXPECT_EQ(qa->link.get(), qa);
    EXPECT_EQ(qb->link.get(), qa);
    EXPECT_EQ(qa->info.get(), qb->info.get());
    EXPECT_EQ(qa->reference.get(), qb->reference.get());
    EXPECT_EQ(qa->origin, CGPointMake(1.5f, -2));
    EXPECT_EQ(qa->level, 7);
    qa->link = nullptr;  // break the cycle so both are freed
}

TEST_F(KeyedArchive, ScalarsAndTypeMismatches) {
    KeyedArchiver archiver;
    archiver.encodeInt(-5, "int");
    archiver.encodeInt64(INT64_C(1) << 40, "big");
    archiver.encodeDouble(0.125, "double");
    archiver.encodeBool(true, "bool");
    archiver.encodeBytes("xyz", 3, "bytes");
    archiver.encodeCGRect(CGRectMake(1, 2, 3, 4), "rect");
    archiver.encodeCGSize(CGSizeMake(5, 6), "size");
    archiver.encodeObject(String::create("text"), "text");
    archiver.encodeObject(nullptr, "nothing");
    archiver.finishEncoding();
    ASSERT_NE(archiver.encodedData(), nullptr);

    kltest::LogCapture log;
    KeyedUnarchiver u(archiver.encodedData());
    ASSERT_TRUE(u.isValid());
    EXPECT_EQ(u.decodeIntForKey("int"), -5);
    EXPECT_EQ(u.decodeInt64ForKey("big"), INT64_C(1) << 40);
    EXPECT_DOUBLE_EQ(u.decodeDoubleForKey("double"), 0.125);
    EXPECT_TRUE(u.decodeBoolForKey("bool"));
    size_t length = 0;
    const uint8_t* bytes = u.decodeBytesForKey("bytes", &length);
    ASSERT_EQ(length, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), "xyz");
    EXPECT_EQ(u.decodeCGRectForKey("rect"), CGRectMake(1, 2, 3, 4));
    EXPECT_EQ(u.decodeCGSizeForKey("size"), CGSizeMake(5, 6));
    EXPECT_TRUE(u.containsValueForKey("nothing"));
    EXPECT_EQ(u.decodeObjectForKey("nothing"), nullptr);
    EXPECT_EQ(u.decodeIntForKey("missing"), 0);
    EXPECT_EQ(u.decodeObjectForKey("missing"), nullptr);
    EXPECT_TRUE(log.lines.empty());

    // Wrong types give zero or nullptr, each with a log line, and the archive stays usable.
    EXPECT_EQ(u.decodeIntForKey("text"), 0);
    EXPECT_EQ(u.decodeObjectForKey("int"), nullptr);
    EXPECT_EQ(u.decodeObjectOfClass<Array>("text"), nullptr);
    EXPECT_EQ(u.decodeInt32ForKey("big"), INT32_MAX);
    EXPECT_EQ(u.decodeBytesForKey("int", &length), nullptr);
    EXPECT_EQ(u.decodeCGPointForKey("int"), CGPointZero);
    EXPECT_EQ(log.lines.size(), 6u);
    EXPECT_FALSE(u.failed());
    EXPECT_EQ(u.decodeObjectOfClass<String>("text")->str(), "text");
}

TEST_F(KeyedArchive, RefusedAndUnarchivableObjects) {
    kltest::LogCapture log;
    auto bad = make<TestPattern>();
    bad->level = -1;
    auto good = make<TestPattern>();
    auto* back = cast<Array>(KeyedUnarchiver::unarchiveObjectWithData(
        KeyedArchiver::archivedDataWithRootObject(Array::arrayWithObjects({bad, good}))));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->count(), 1u);  // the refused record is left out
    Error* error = nullptr;
    EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(bad), &error),
              nullptr);
    EXPECT_EQ(error, nullptr);

    // Objects that cannot be archived make the whole archive fail.
    struct Plain : Object {
        PF_CLASS(Plain)
    };
    EXPECT_EQ(KeyedArchiver::archivedDataWithRootObject(Array::arrayWithObjects({make<Plain>()})), nullptr);
    EXPECT_TRUE(log.contains("cannot archive an object of class Plain"));
}

TEST_F(KeyedArchive, HostileArchivesFailCleanly) {
    using Edit = std::function<void(Dictionary * root, Array * objects)>;
    auto uid = [](uint64_t v) { return make<ArchiveUID>(v); };
    auto entry = [](Array* objects, size_t i) { return cast<Dictionary>(objects->objectAtIndex(i)); };
    struct Case {
        const char* name;
        Edit edit;
        const char* log;
    } cases[] = {
        {"element UID out of range",
         [&](Dictionary*, Array* o) { entry(o, 1)->arrayForKey("NS.objects")->replaceObjectAtIndex(0, uid(999)); },
         "UID 999 is out of range"},
        {"root UID out of range",
         [&](Dictionary* r, Array*) { r->dictionaryForKey("$top")->setObject(uid(1u << 31), "root"); }, "out of range"},
        {"$class names a string", [&](Dictionary*, Array* o) { entry(o, 3)->setObject(uid(5), "$class"); },
         "is not a class entry"},
        {"$class names $null", [&](Dictionary*, Array* o) { entry(o, 3)->setObject(uid(0), "$class"); },
         "is not a class entry"},
        {"$class missing", [&](Dictionary*, Array* o) { entry(o, 3)->removeObjectForKey("$class"); },
         "has no \"$class\""},
        {"unknown class",
         [&](Dictionary*, Array* o) { entry(o, 4)->setObject(String::create("NoSuchClass"), "$classname"); },
         "unknown class name \"NoSuchClass\""},
        {"elements are not UIDs",
         [&](Dictionary*, Array* o) {
             entry(o, 6)->setObject(Array::arrayWithObjects({Number::numberWithInt(1)}), "NS.objects");
         },
         "not an object reference"},
        {"array containing itself",
         [&](Dictionary*, Array* o) { entry(o, 6)->setObject(Array::arrayWithObjects({uid(6)}), "NS.objects"); },
         "refers to itself"},
        {"cycle of plain values",
         [&](Dictionary*, Array* o) { entry(o, 6)->setObject(Array::arrayWithObjects({uid(1)}), "NS.objects"); },
         "refers to itself"},
        {"UID stored as an object", [&](Dictionary*, Array* o) { o->replaceObjectAtIndex(5, uid(5)); },
         "not an object"},
        {"array stored as an object", [&](Dictionary*, Array* o) { o->replaceObjectAtIndex(5, Array::create()); },
         "not an object"},
        {"unequal dictionary counts",
         [&](Dictionary*, Array* o) { entry(o, 11)->setObject(Array::arrayWithObjects({uid(13)}), "NS.keys"); },
         "unequal key and value counts"},
        {"date without time", [&](Dictionary*, Array* o) { entry(o, 15)->removeObjectForKey("NS.time"); }, "NS.time"},
        {"$objects missing", [&](Dictionary* r, Array*) { r->removeObjectForKey("$objects"); }, "not a keyed archive"},
        {"$top is not a dictionary", [&](Dictionary* r, Array*) { r->setObject(Array::create(), "$top"); },
         "not a keyed archive"},
        {"other archiver", [&](Dictionary* r, Array*) { r->setObject(String::create("Other"), "$archiver"); },
         "not a keyed archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutoreleasePool pool;
        auto* root = cast<Dictionary>(propertyListFromFile(kltest::fixture("archive.xml.plist")));
        ASSERT_NE(root, nullptr);
        c.edit(root, root->arrayForKey("$objects"));
        Data* data = dataFromPropertyList(root, PropertyListFormat::Binary);
        ASSERT_NE(data, nullptr);
        kltest::LogCapture log;
        Error* error = nullptr;
        EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithData(data, &error), nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(log.contains(c.log)) << (log.lines.empty() ? "(no log)" : log.lines.front());
    }
}

TEST_F(KeyedArchive, DamagedBytesNeverCrash) {
    Data* good = KeyedArchiver::archivedDataWithRootObject(
        Dictionary::dictionaryWithContentsOfFile(kltest::fixture("values.xml.plist")));
    ASSERT_NE(good, nullptr);
    kltest::LogCapture quiet;
    for (size_t n = 0; n < good->length(); n += 3) {
        EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithData(Data::dataWithBytes(good->bytes(), n)), nullptr);
    }
    std::mt19937 rng(11);
    for (int round = 0; round < 2000; ++round) {
        AutoreleasePool pool;
        Data* bytes = Data::dataWithBytes(good->bytes(), good->length());
        for (int k = 0; k < 2; ++k)
            bytes->mutableBytes()[rng() % bytes->length()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        KeyedUnarchiver::unarchiveObjectWithData(bytes);
    }
    Error* error = nullptr;
    EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithFile(kltest::fixture("no-such.dat"), &error), nullptr);
    EXPECT_NE(error, nullptr);
}

}  // namespace
