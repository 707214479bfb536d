// The engine's media rules are compiled once into the caches folder and
// loaded from there by later runs. Where they can be neither loaded nor
// compiled (the temporary folder the engine compiles through is full, or is
// no folder), pages play no sound or video, one line says why, and the game
// goes on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/net/ServiceDirectory.h"
#include "platform/ui/web/WebView.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/SmallDisk.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"
#include "tests/platform/net/LoopbackServer.h"
#include "tests/platform/ui/web/ConfinedMedia.h"

namespace {

// In the child: its temporary folder and its data folder.
constexpr const char* kRulesTemporaryFolder = "KL_TEST_RULES_TMPDIR";
constexpr const char* kRulesDataFolder = "KL_TEST_RULES_HOME";
// Whatever a child does, it has ended well before this (seconds).
constexpr int kRulesChildWait = 180;

struct ChildRun {
    bool skipped = false;
    bool exited = false;  // by itself, with status 0
    std::string log;
};

// Runs the current test again in a child whose temporary folder is `folder`
// (made a full tmpfs of its own first when `full`) and whose data folder is
// `dataFolder`; a child that has not ended by kRulesChildWait is killed.
ChildRun runWithTemporaryFolder(const std::string& folder, bool full, const std::string& dataFolder) {
    kl::TempDir scratch("kl-rules-child");
    const std::string script =
        "if [ \"$2\" = full ]; then mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 99; "
        "cat /dev/zero > \"$1/filler\" 2>/dev/null; fi; echo 'temporary folder ready'; "
        "export KL_TEST_RULES_TMPDIR=\"$1\"; shift 2; exec \"$@\"";
    // Started as the game starts: its media framework unconfined until it confines it.
    std::vector<std::string> prefix = {"env"};
    for (const std::string& argument : kltest::unconfinedMediaEnvironment()) prefix.push_back(argument);
    if (full) prefix.insert(prefix.end(), {"unshare", "-rm"});
    prefix.insert(prefix.end(), {"sh", "-c", script, "sh", folder, full ? "full" : "as-is"});
    ChildRun run;
    const pid_t child = kl::startThisTestAgain(prefix, kRulesDataFolder, dataFolder, scratch.file("log"));
    if (child < 0) {
        run.skipped = true;
        run.log = std::string("cannot start the child: ") + std::strerror(errno);
        return run;
    }
    bool ended = false;
    const int status = kl::waitForChild(child, kRulesChildWait, &ended);
    run.log = kl::readFileBytes(scratch.file("log"));
    run.skipped = run.log.find("temporary folder ready") == std::string::npos;
    run.exited = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The child's part: a page with a sound from the services. Prints what
// became of the sound.
void playAPageWithSound() {
    ::setenv("TMPDIR", std::getenv(kRulesTemporaryFolder), 1);
    ::setenv("XDG_DATA_HOME", std::getenv(kRulesDataFolder), 1);
    kltest::LoopbackServer media([](const kltest::HttpRequest& r) {
        kltest::HttpReply reply;
        reply.headers = {{"Content-Type", "audio/ogg"}};
        reply.body = kl::readFileBytes(kl::testDataPath("media/tone.ogg"));
        return reply;
    });
    ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(media.url("/")));
    struct Finish : pf::WebViewDelegate {
        int finishes = 0;
        void webViewDidFinishLoad(pf::WebView*) override { ++finishes; }
    } delegate;
    auto view = pf::make<pf::WebView>(CGRectMake(0, 0, 200, 100));
    view->setDelegate(&delegate);
    view->loadHTMLString(
        "<audio id='a' preload='auto' src='/tone.ogg'></audio><script>var a=document.getElementById('a'),seen='';"
        "if(typeof a.play!='function')seen='off';else{"
        "a.addEventListener('loadedmetadata',function(){seen='metadata'});"
        "a.addEventListener('error',function(){seen='error'});}</script>",
        pf::URL::URLWithString(media.url("/")));
    ASSERT_TRUE(kl::runLoopUntil([&] { return delegate.finishes > 0; }, 90));
    std::string seen;
    kl::runLoopUntil(
        [&] {
            seen = view->stringByEvaluatingJavaScriptFromString("seen");
            return !seen.empty();
        },
        90);
    std::printf("media: %s\n", seen.c_str());
    view->setDelegate(nullptr);
}

// No copy of the rules yet and a full temporary folder: no compile starts,
// the page loads and plays no sound, and one line says why.
TEST(WebMediaRules, AFullTemporaryFolderLeavesPagesSilentAndTheGameGoingOn) {
    if (std::getenv(kRulesDataFolder)) return playAPageWithSound();
    kl::TempDir scratch("kl-rules-full");
    ::mkdir(scratch.file("tmp").c_str(), 0700);
    ::mkdir(scratch.file("home").c_str(), 0700);
    const ChildRun run = runWithTemporaryFolder(scratch.file("tmp"), true, scratch.file("home"));
    if (run.skipped) GTEST_SKIP() << "no user and mount namespace with a tmpfs here (unshare -rm): " << run.log;
    EXPECT_TRUE(run.exited) << run.log;
    EXPECT_EQ(
        occurrences(run.log, "WebView: pages play no sound or video: the engine cannot compile its media rules (" +
                                 scratch.file("tmp") + " has less than 1 MiB free)"),
        1u)
        << run.log;
    EXPECT_NE(run.log.find("media: off"), std::string::npos) << run.log;
}

// A temporary folder that is a file is said to be one.
TEST(WebMediaRules, ATemporaryFolderThatIsAFileIsNamedSo) {
    if (std::getenv(kRulesDataFolder)) return playAPageWithSound();
    kl::TempDir scratch("kl-rules-file");
    scratch.write("tmp", "not a folder");
    ::mkdir(scratch.file("home").c_str(), 0700);
    const ChildRun run = runWithTemporaryFolder(scratch.file("tmp"), false, scratch.file("home"));
    ASSERT_FALSE(run.skipped) << run.log;
    EXPECT_TRUE(run.exited) << run.log;
    EXPECT_NE(run.log.find("the engine cannot compile its media rules (" + scratch.file("tmp") + " is not a folder)"),
              std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("media: off"), std::string::npos) << run.log;
}

// Rules compiled by an earlier run are loaded from the caches folder: pages
// play sound although the temporary folder is full.
TEST(WebMediaRules, ACopyCompiledBeforeServesAFullTemporaryFolder) {
    if (std::getenv(kRulesDataFolder)) return playAPageWithSound();
    kl::TempDir scratch("kl-rules-copy");
    ::mkdir(scratch.file("tmp").c_str(), 0700);
    ::mkdir(scratch.file("home").c_str(), 0700);
    // An earlier run, with room, compiles them.
    const ChildRun first = runWithTemporaryFolder(scratch.file("tmp"), false, scratch.file("home"));
    ASSERT_TRUE(first.exited) << first.log;
    ASSERT_NE(first.log.find("media: metadata"), std::string::npos) << first.log;
    const ChildRun run = runWithTemporaryFolder(scratch.file("tmp"), true, scratch.file("home"));
    if (run.skipped) GTEST_SKIP() << "no user and mount namespace with a tmpfs here (unshare -rm): " << run.log;
    EXPECT_TRUE(run.exited) << run.log;
    EXPECT_EQ(run.log.find("cannot compile"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("media: metadata"), std::string::npos) << run.log;
}

}  // namespace
