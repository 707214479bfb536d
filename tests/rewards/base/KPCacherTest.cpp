#include "rewards/base/KPCacher.h"
#include "rewards/base/KPRewardItem.h"
#include "rewards/base/KPUtil.h"
#include "tests/helpers/ValueDump.h"
#include "tests/helpers/TempDir.h"

#include "platform/foundation/Files.h"

#include <gtest/gtest.h>

using namespace pf;

namespace {

TEST(KPCacher, FilesLiveUnderDocuments) {
    kl::ScopedDataHome home;
    EXPECT_EQ(KPCacher::cacheDirectory("notification_bg.png"), documentsDirectory() + "/notification_bg.png");
    EXPECT_EQ(KPCacher::getFileContents("notification_layout.json"), nullptr);

    ASSERT_TRUE(KPCacher::setFile("notification_layout.json", Data::dataWithBytes("{}", 2)));
    EXPECT_EQ(KPCacher::getFileContents("notification_layout.json")->view(), "{}");
    EXPECT_TRUE(KPCacher::removeFile("notification_layout.json"));
    EXPECT_TRUE(KPCacher::removeFile("notification_layout.json"));  // already gone: no error
    EXPECT_EQ(KPCacher::getFileContents("notification_layout.json"), nullptr);
}

TEST(KPCacher, ArchivesReadBackAndCorruptOnesMiss) {
    kl::ScopedDataHome home;
    Dictionary* dict = Dictionary::create();
    dict->setObject(String::create("x"), "a");
    ASSERT_TRUE(KPCacher::setFileDictionary("d", dict));
    ASSERT_TRUE(KPCacher::setFileArray("l", Array::arrayWithObjects({String::create("y")})));
    EXPECT_EQ(jsontest::dump(KPCacher::getFileDictionary("d")), "{\"a\":\"x\"}");
    EXPECT_EQ(jsontest::dump(KPCacher::getFileArray("l")), "[\"y\"]");
    EXPECT_EQ(KPCacher::getFileArray("d"), nullptr);  // another kind of object
    EXPECT_EQ(KPCacher::getFileDictionary("missing"), nullptr);

    for (std::string_view junk : {std::string_view("bplist00\xff\xff\xff"), std::string_view(""),
                                  std::string_view("<?xml version=\"1.0\"?><plist><dict><key>")}) {
        ASSERT_TRUE(KPCacher::setFile("d", Data::dataWithBytes(junk.data(), junk.size())));
        EXPECT_EQ(KPCacher::getFileDictionary("d"), nullptr);
    }
}

TEST(KPCacher, ImagesArePngUnderImages) {
    kl::ScopedDataHome home;
    Image* image = Image::imageWithRGBA(2, 1, {255, 0, 0, 255, 0, 0, 255, 128}, true);
    ASSERT_TRUE(KPCacher::setFileImage("icon.png", image));
    EXPECT_TRUE(fileExists(documentsDirectory() + "/images/icon.png"));
    Image* back = KPCacher::getFileImage("icon.png");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pixels(), image->pixels());
    ASSERT_TRUE(KPCacher::setFile("images/icon.png", Data::dataWithBytes("\x89PNG\r\n", 6)));
    EXPECT_EQ(KPCacher::getFileImage("icon.png"), nullptr);
    EXPECT_EQ(KPCacher::getFileImage("none.png"), nullptr);
}

TEST(KPCacher, ResourceVersionDecidesAnUpdate) {
    kl::ScopedDataHome home;
    Ref<KPCacher> cacher = make<KPCacher>();
    EXPECT_EQ(cacher->resourcePath(), documentsDirectory() + "/resources");
    EXPECT_TRUE(cacher->updateResource("http://127.0.0.1/r.zip", "1.2"));
    cacher->setCurrentResourceVersion(String::create("1.2"));
    EXPECT_FALSE(cacher->updateResource("http://127.0.0.1/r.zip", "1.2"));
    EXPECT_FALSE(cacher->updateResource("http://127.0.0.1/r.zip", "1.1"));
    EXPECT_TRUE(cacher->updateResource("http://127.0.0.1/r.zip", "1.3"));
}

TEST(KPModels, ReadTheSessionRecords) {
    struct Case {
        Object *id, *completed, *redeemed;
        const char* description;
    } cases[] = {
        {String::create("first"), Number::numberWithBool(true), Number::numberWithBool(false),
         "KPAchievement: identifier=first completed=YES redeemed=NO"},
        {String::create("a2"), String::create("1"), nullptr, "KPAchievement: identifier=a2 completed=YES redeemed=NO"},
        {Number::numberWithInt(7), nullptr, Number::numberWithInt(1),
         "KPAchievement: identifier=7 completed=NO redeemed=YES"},
        {nullptr, Null::null(), Null::null(), "KPAchievement: identifier= completed=NO redeemed=NO"},
    };
    for (const auto& c : cases) {
        Dictionary* record = Dictionary::create();
        if (c.id) record->setObject(c.id, "id");
        if (c.completed) record->setObject(c.completed, "completed");
        if (c.redeemed) record->setObject(c.redeemed, "redeemed");
        Ref<KPAchievement> achievement = make<KPAchievement>();
        ASSERT_TRUE(achievement->initWithDictionary(record));
        EXPECT_EQ(achievement->description(), c.description);
    }
    Ref<KPLeaderboard> board = make<KPLeaderboard>();
    Dictionary* record = Dictionary::create();
    record->setObject(String::create("lb"), "id");
    board->initWithDictionary(record);
    board->setRedeemed(true);
    EXPECT_EQ(board->description(), "KPLeaderboard: identifier=lb completed=NO redeemed=YES");
}

class Target : public Object {
public:
    void done(Object*) {}
    void failed(Object*) {}
};

TEST(KPUtil, SelectorsTravelAsTheirNames) {
    String* name = KPUtil::valueForSelector(callfuncO_selector(Target::done));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->str(), "Target::done");
    KPUtil::valueForSelector(callfuncO_selector(Target::failed));
    EXPECT_EQ(KPUtil::getSelectorFromValue<void (Object::*)(Object*)>(name), callfuncO_selector(Target::done));
    EXPECT_FALSE(KPUtil::getSelectorFromValue<void (Object::*)(Object*)>(String::create("Target::unknown")));
}

}  // namespace
