// The pasteboard: values per type in a file that outlasts the program, the
// change notification, and changes written by someone else.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Pasteboard.h"
#include "tests/helpers/TempDir.h"

namespace {

class PasteboardTest : public testing::Test {
protected:
    void SetUp() override {
        pf::Pasteboard::setStorageDirectory(dir.path());
        token = pf::NotificationCenter::defaultCenter().addObserver(
            pf::PasteboardChangedNotification, nullptr, [this](pf::Notification* n) {
                std::string entry;
                for (const char* key : {pf::PasteboardChangedTypesAddedKey, pf::PasteboardChangedTypesRemovedKey}) {
                    auto* types = n->userInfo() ? pf::cast<pf::Array>(n->userInfo()->objectForKey(key)) : nullptr;
                    entry += key == pf::PasteboardChangedTypesAddedKey ? "+" : " -";
                    for (size_t i = 0; types && i < types->count(); ++i)
                        entry += pf::cast<pf::String>(types->objectAtIndex(i))->str() + ",";
                }
                posts.push_back(entry);
            });
    }
    void TearDown() override {
        pf::NotificationCenter::defaultCenter().removeObserver(token);
        pf::Pasteboard::setStorageDirectory({});
    }
    kl::TempDir dir{"kl-pasteboard"};
    pf::ObserverToken token = 0;
    std::vector<std::string> posts;
};

TEST_F(PasteboardTest, ValuesReplaceEachOtherAreAnnouncedAndOutlastTheProgram) {
    pf::Pasteboard* general = pf::Pasteboard::generalPasteboard();
    EXPECT_EQ(general->string(), "");
    general->setString("1234567");
    const std::vector<uint8_t> bytes{'i', 'd', 0, 7};
    general->setData(pf::make<pf::Data>(bytes), "kesklunge.id");
    EXPECT_EQ(general->string(), "");  // setting a value replaces the contents
    ASSERT_NE(general->dataForPasteboardType("kesklunge.id"), nullptr);
    EXPECT_EQ(general->dataForPasteboardType("kesklunge.id")->vector(), bytes);
    EXPECT_EQ(general->changeCount(), 2);
    EXPECT_EQ(posts, (std::vector<std::string>{"+text, -", "+kesklunge.id, -text,"}));

    // A new run reads what the last one left.
    pf::Pasteboard::setStorageDirectory(dir.path());
    pf::Pasteboard* again = pf::Pasteboard::generalPasteboard();
    EXPECT_EQ(again->pasteboardTypes(), std::vector<std::string>{"kesklunge.id"});
    EXPECT_EQ(again->dataForPasteboardType("kesklunge.id")->vector(), bytes);
    EXPECT_EQ(pf::Pasteboard::pasteboardWithName("never made", false), nullptr);
}

TEST_F(PasteboardTest, AChangeWrittenElsewhereIsPickedUpAndADamagedFileIsEmpty) {
    pf::Pasteboard* board = pf::Pasteboard::pasteboardWithName("shared", true);
    board->setString("first");
    posts.clear();
    // Another program writes the same pasteboard.
    pf::Pasteboard::setStorageDirectory(dir.path());
    pf::Pasteboard::pasteboardWithName("shared", true)->setString("8765432");
    pf::Pasteboard::setStorageDirectory(dir.path());
    board = pf::Pasteboard::pasteboardWithName("shared", true);
    posts.clear();
    board->checkForChanges();  // nothing new since it was read
    EXPECT_TRUE(posts.empty());
    EXPECT_EQ(board->string(), "8765432");

    // Another program's write shows as a new modification time; two writes in one
    // tick of the file system's clock would share one, so it is set here.
    const auto written = std::filesystem::last_write_time(dir.file("shared.plist"));
    { std::ofstream(dir.file("shared.plist")) << "not a property list"; }
    std::filesystem::last_write_time(dir.file("shared.plist"), written + std::chrono::seconds(1));
    board->checkForChanges();
    EXPECT_EQ(board->string(), "");
    EXPECT_EQ(posts, std::vector<std::string>{"+ -text,"});
    board->setString("again");  // and it is written anew
    pf::Pasteboard::setStorageDirectory(dir.path());
    EXPECT_EQ(pf::Pasteboard::pasteboardWithName("shared", false)->string(), "again");
}

}  // namespace
