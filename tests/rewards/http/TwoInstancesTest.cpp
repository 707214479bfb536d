// Two game processes on one data folder: this one downloads pages (through the
// download cache) and saves in a loop; a second one starts over and over,
// sweeping the folder's temporary files as the game does at start, and saves
// to the same file. No write is lost and every file reads back whole.
#include "RequestFixture.h"

#include "platform/foundation/Files.h"
#include "rewards/http/KP_NetDownloadCache.h"
#include "tests/helpers/SmallDisk.h"
#include "tests/helpers/TempDir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace kp;
using namespace kptest;

namespace {

constexpr const char* kRoleVariable = "KL_SECOND_INSTANCE_DATA";

// A save record that shows whether it is whole: "<who> <n> <length>\n" and
// that many bytes of its letter.
std::string record(char who, int n) {
    const size_t length = 1000 + static_cast<size_t>(n % 50) * 97;
    return std::string(1, who) + " " + std::to_string(n) + " " + std::to_string(length) + "\n" +
           std::string(length, who);
}

bool wholeRecord(const std::string& text) {
    std::istringstream in(text);
    char who = 0;
    int n = -1;
    size_t length = 0;
    if (!(in >> who >> n >> length)) return false;
    return text == record(who, n);
}

const std::string& instancePage() {
    static const std::string body = patternText(200000);
    return body;
}

// The second instance: starts (finding its data folder and sweeping it) and
// saves, until the first one leaves a "stop" file.
int secondInstance(const std::string& data) {
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const std::string save = pf::documentsDirectory() + "/StageData.txt";
    int failed = 0;
    for (int i = 0; i < 1000000 && !pf::fileExists(data + "/stop"); ++i) {
        pf::removeStaleTemporaryFilesIn(pf::dataDirectory());
        if (i == 0 && ::write(3, "r", 1) != 1) return 2;
        if (i % 8 == 0) {
            const std::string text = record('B', i);
            if (!pf::writeFileAtomically(save, text.data(), text.size())) ++failed;
        }
    }
    std::printf("second instance: %d saves failed\n", failed);
    return failed == 0 ? 0 : 1;
}

class TwoInstancesTest : public RequestTest {};

TEST_F(TwoInstancesTest, NothingEitherWritesIsLost) {
    if (const char* data = std::getenv(kRoleVariable)) std::exit(secondInstance(data));

    kl::ScopedDataHome data;
    RawServer server([](const RawRequest&) { return reply(200, {}, instancePage()); });
    auto cache = pf::make<KP_NetDownloadCache>();
    cache->setStoragePath(pf::cachesDirectory() + "/NetHTTPRequestCache");
    const std::string destination = pf::cachesDirectory() + "/rewards/page.html";
    const std::string save = pf::documentsDirectory() + "/StageData.txt";
    const std::string progress = pf::libraryDirectory() + "/progress.txt";
    pf::createDirectories(pf::cachesDirectory() + "/rewards");

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t second = kl::startThisTestAgain({}, kRoleVariable, data.path(), data.file("second.log"), ready[1]);
    ::close(ready[1]);
    ASSERT_GT(second, 0);
    char byte = 0;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);

    int lost = 0, failed = 0, unreadable = 0;
    for (int i = 0; started && i < 120; ++i) {
        KP_NetHTTPRequest* r =
            KP_NetHTTPRequest::requestWithURL(url(server, "/page"), cache.get(), KP_NetCachePolicyNoRead);
        r->setDownloadDestinationPath(destination);
        RecordingDelegate d;
        if (!runToEnd(r, d)) {
            ADD_FAILURE() << "download " << i << " did not end";
            break;
        }
        if (r->error()) {
            if (failed++ == 0) ADD_FAILURE() << "download " << i << ": " << r->error()->localizedDescription();
        } else if (fileText(destination) != instancePage()) {
            ++lost;
        }
        const std::string mine = record('A', i);
        if (!pf::writeFileAtomically(progress, mine.data(), mine.size()) ||
            !pf::writeFileAtomically(save, mine.data(), mine.size()))
            ++failed;
        else if (fileText(progress) != mine)
            ++lost;
        if (!wholeRecord(fileText(save))) ++unreadable;
        pf::Data* cached = cache->cachedResponseDataForURL(r->url());
        if (cached && cached->view() != instancePage()) ++unreadable;
    }
    data.write("stop", "");
    int status = 0;
    while (::waitpid(second, &status, 0) < 0 && errno == EINTR) {
    }
    std::ifstream log(data.file("second.log"));
    std::stringstream secondLog;
    secondLog << log.rdbuf();
    ASSERT_TRUE(started) << secondLog.str();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << secondLog.str();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(unreadable, 0);
    // The last save written wins, whole.
    const std::string last = record('A', 1000);
    ASSERT_TRUE(pf::writeFileAtomically(save, last.data(), last.size()));
    EXPECT_EQ(fileText(save), last);
}

}  // namespace
