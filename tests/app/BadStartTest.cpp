// Starting the kesklunge executable the ways people do: each bad start ends
// with its exit status and a first line that says what is wrong; a headless
// run ends by itself; a stop signal runs the terminate path once.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/helpers/HostileFiles.h"
#include "tests/helpers/TempDir.h"
#include "tools/standin/Standin.h"

namespace {

struct Outcome {
    int status = -1;  // exit status, or 128 + N after signal N
    std::string out;
    std::string err;
    std::string cameInstead;  // a line that said the stop would not come, when one did
    std::string firstLine() const { return err.substr(0, err.find('\n')); }
    size_t count(const std::string& text) const {
        size_t n = 0;
        for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++n;
        return n;
    }
};

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Environment changes for one run: a value sets, nullopt unsets.
using Env = std::map<std::string, std::optional<std::string>>;

class Program {
public:
    explicit Program(const kl::TempDir& scratch) : scratch_(scratch) {}

    // Starts the program; a non-empty `stopOnceExists` stops it as soon as that file appears, a
    // non-empty `stopOnceSaid` as soon as the program has written that text to its standard error:
    // by `stop`, given the program's process, or else by SIGTERM. Should it write a text of
    // `wontCome` first, that text is the outcome's `cameInstead` and the program is killed at once.
    Outcome run(const std::vector<std::string>& args, const Env& env = {}, const std::string& stopOnceExists = "",
                const std::string& stopOnceSaid = "", const std::function<void(pid_t)>& stop = nullptr,
                const std::vector<std::string>& wontCome = {}) const {
        const std::string errFile = scratch_.file("stderr");
        const std::string outFile = scratch_.file("stdout");
        // Nothing of an earlier run may be read as this one's.
        std::filesystem::remove(errFile);
        std::filesystem::remove(outFile);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // No display and data kept out of the home folder unless a case says otherwise.
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::unsetenv("SDL_VIDEODRIVER");
            ::setenv("XDG_DATA_HOME", scratch_.file("data").c_str(), 1);
            ::setenv("ALSOFT_DRIVERS", "null", 1);
            for (const auto& [name, value] : env) {
                if (value)
                    ::setenv(name.c_str(), value->c_str(), 1);
                else
                    ::unsetenv(name.c_str());
            }
            ::dup2(::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            ::dup2(::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            std::vector<char*> argv{const_cast<char*>(KL_APP_EXE)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(KL_APP_EXE, argv.data());
            ::_exit(127);
        }
        Outcome r;
        if (pid < 0) return r;
        const auto start = std::chrono::steady_clock::now();
        bool stopped = false;
        int raw = 0;
        while (::waitpid(pid, &raw, WNOHANG) == 0) {
            const auto elapsed = std::chrono::steady_clock::now() - start;
            const std::string err = readText(errFile);
            const bool said = !stopOnceSaid.empty() && err.find(stopOnceSaid) != std::string::npos;
            if (!stopped && !said)
                for (const std::string& text : wontCome)
                    if (err.find(text) != std::string::npos) r.cameInstead = text;
            if (!r.cameInstead.empty()) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &raw, 0);
                break;
            }
            if (!stopped && (said || (!stopOnceExists.empty() && std::filesystem::exists(stopOnceExists)))) {
                if (stop)
                    stop(pid);
                else
                    ::kill(pid, SIGTERM);
                stopped = true;
            }
            if (elapsed > std::chrono::seconds(600)) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &raw, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
        r.err = readText(errFile);
        r.out = readText(outFile);
        return r;
    }

private:
    const kl::TempDir& scratch_;
};

class BadStart : public testing::Test {
protected:
    kl::TempDir scratch{"kl-start"};
    Program program{scratch};

    // What the game logs when the reward's page will not open or show: the alert of a failed
    // page, the rewards client's error, the page closed.
    const std::vector<std::string> noRewardPage = {"pf: alert \"", "rewards demo: error",
                                                   "rewards demo: page of reward 1 closed"};

    // A touch script tapping the reward banner's spot every 20 frames, until it comes and opens the page.
    std::string bannerTaps() {
        std::string taps;
        for (int frame = 30; frame < 100000; frame += 20)
            taps += std::to_string(frame) + " began 240 37\n" + std::to_string(frame + 2) + " ended 240 37\n";
        scratch.write("taps.txt", taps);
        return scratch.file("taps.txt");
    }
    // A process the program left behind, as it ended: "WPEWebProcess ended by signal 9".
    struct Left {
        pid_t pid;
        std::string end;
    };
    // Runs `run` as the parent of whatever the program leaves behind (a child
    // subreaper) and answers each process left, as it ended: waited for without
    // taking it, to read its name first.
    static std::vector<Left> leftBehind(const std::function<void()>& run) {
        if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return {{0, std::string("no subreaper: ") + std::strerror(errno)}};
        run();
        std::vector<Left> left;
        siginfo_t ended{};
        while (::waitid(P_ALL, 0, &ended, WEXITED | WNOWAIT) == 0) {
            std::string name = readText("/proc/" + std::to_string(ended.si_pid) + "/comm");
            if (!name.empty() && name.back() == '\n') name.pop_back();
            ::waitpid(ended.si_pid, nullptr, 0);
            left.push_back({ended.si_pid, name + (ended.si_code == CLD_EXITED ? " exited " : " ended by signal ") +
                                              std::to_string(ended.si_status)});
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        return left;
    }
    // The web engine's processes the game's log says it killed, by process id.
    static std::set<pid_t> killedByTheGame(const Outcome& r) {
        constexpr std::string_view kLine = "WebView: the web engine's ", kKilled = " did not end within 3 s: killed\n";
        std::set<pid_t> killed;
        for (size_t at = r.err.find(kKilled); at != std::string::npos; at = r.err.find(kKilled, at + 1)) {
            const size_t start = r.err.rfind(kLine, at);
            const size_t space = r.err.rfind(' ', at - 1);
            if (start != std::string::npos && space != std::string::npos && space > start)
                killed.insert(std::atoi(r.err.c_str() + space + 1));
        }
        return killed;
    }
    // What was left, each told with whether the game had killed it.
    static std::vector<std::string> told(const std::vector<Left>& left, const Outcome& r) {
        const std::set<pid_t> killed = killedByTheGame(r);
        std::vector<std::string> said;
        for (const Left& l : left)
            said.push_back(l.end + (killed.count(l.pid) ? " (killed by the game)" : " (not killed by the game)"));
        return said;
    }
};

TEST_F(BadStart, EachEndsWithItsStatusAndAFirstLineSayingWhatIsWrong) {
    scratch.write("touches/finger.txt", "5 began 10 10 x\n");
    scratch.write("touches/ok.txt", "5 began 10 10\n");
    scratch.write("a-file", "");
    std::filesystem::create_directories(scratch.file("empty-bundle"));
    const std::string fingerScript = scratch.file("touches/finger.txt");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Env env;
        int status;
        std::string firstLine;  // the first line starts with this
    };
    const Case cases[] = {
        {"window size with junk",
         {"--headless", "--window", "800x600junk"},
         {},
         2,
         "kesklunge: --window needs WIDTHxHEIGHT in pixels (1 to 16384 each, like 960x640), not \"800x600junk\""},
        {"empty screenshot frame",
         {"--headless", "--screenshot-frames", "1,,2"},
         {},
         2,
         "kesklunge: --screenshot-frames needs frame numbers from 1 separated by commas, not \"1,,2\""},
        {"trailing comma",
         {"--headless", "--screenshot-frames", "1,2,"},
         {},
         2,
         "kesklunge: --screenshot-frames needs frame numbers from 1 separated by commas, not \"1,2,\""},
        {"seed out of range",
         {"--headless", "--seed", "4294967296"},
         {},
         2,
         "kesklunge: --seed needs a whole number from 0 to 4294967295, not \"4294967296\""},
        {"negative seed",
         {"--headless", "--seed", "-1"},
         {},
         2,
         "kesklunge: --seed needs a whole number from 0 to 4294967295, not \"-1\""},
        {"no frames",
         {"--headless", "--frames", "0"},
         {},
         2,
         "kesklunge: --frames needs a whole number of frames from 1, not \"0\""},
        {"touches naming a folder",
         {"--headless", "--touches", scratch.file("touches")},
         {},
         2,
         "kesklunge: --touches: " + scratch.file("touches") + " is a folder, not a touch script"},
        {"touch with a word for a finger",
         {"--headless", "--touches", fingerScript},
         {},
         2,
         "kesklunge: --touches: " + fingerScript + ": line 1: the finger must be a whole number from 0, not \"x\""},
        {"missing touch script",
         {"--headless", "--touches", scratch.file("none.txt")},
         {},
         2,
         "kesklunge: --touches: cannot read " + scratch.file("none.txt") + ": No such file or directory"},
        {"option with no value", {"--headless", "--seed"}, {}, 2, "kesklunge: --seed needs a value"},
        {"unknown option", {"--fullscreen"}, {}, 2, "kesklunge: unknown option --fullscreen"},
        {"game option refused",
         {"--headless", "--stage", "11"},
         {},
         2,
         "kesklunge: --stage: needs a stage number from 1 to 10, not \"11\""},
        {"ad page time of none",
         {"--headless", "--ad-page-seconds", "0"},
         {},
         2,
         "kesklunge: --ad-page-seconds: needs a whole number of seconds from 1 to 3600, not \"0\""},
        {"services without a web address",
         {"--headless", "--services", "127.0.0.1:8080"},
         {},
         2,
         "kesklunge: --services: needs an http or https base URL, not \"127.0.0.1:8080\""},
        {"missing services authority",
         {"--headless", "--services-ca", scratch.file("none.pem")},
         {},
         2,
         "kesklunge: --services-ca: cannot read " + scratch.file("none.pem")},
        {"no display",
         {},
         {},
         1,
         "kesklunge: no display to open a window on (DISPLAY is not set); use --headless to run without one"},
        {"display that cannot be reached",
         {"--touches", scratch.file("touches/ok.txt")},
         {{"DISPLAY", ":7357"}},
         1,
         "kesklunge: cannot open a window on DISPLAY=:7357"},
        {"missing bundle",
         {"--headless"},
         {{"KL_BUNDLE", scratch.file("nowhere")}},
         1,
         "kesklunge: no game data in " + scratch.file("nowhere") + " (the folder does not exist)"},
        {"bundle that is a file",
         {"--headless"},
         {{"KL_BUNDLE", scratch.file("a-file")}},
         1,
         "kesklunge: no game data in " + scratch.file("a-file") + " (it is not a folder)"},
        {"folder that is not a bundle",
         {"--headless"},
         {{"KL_BUNDLE", scratch.file("empty-bundle")}},
         1,
         "kesklunge: no game data in " + scratch.file("empty-bundle") + " (it has no StageData.txt)"},
        {"frame log that cannot be written",
         {"--headless", "--frame-times", scratch.file("a-file/times.txt")},
         {},
         1,
         "kesklunge: cannot write the frame times to " + scratch.file("a-file/times.txt") + ": "},
        {"screenshot folder that cannot be made",
         {"--headless", "--screenshot-dir", scratch.file("a-file/shots")},
         {},
         1,
         "kesklunge: cannot write screenshots to " + scratch.file("a-file/shots") + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = program.run(c.args, c.env);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.firstLine().substr(0, c.firstLine.size()), c.firstLine) << r.err;
        EXPECT_EQ(r.count(c.firstLine), 1u) << r.err;  // said once
    }
    // The missing bundle's message says how to make one.
    const Outcome r = program.run({"--headless"}, {{"KL_BUNDLE", scratch.file("nowhere")}});
    EXPECT_NE(r.err.find("scripts/build.sh"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("KL_BUNDLE"), std::string::npos) << r.err;
}

TEST_F(BadStart, HelpNamesTheHeadlessLengthAndTheEnvironment) {
    const Outcome r = program.run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.empty()) << r.err;  // the text goes to standard output
    for (const char* text :
         {"headless: 600 frames", "--frame-times FILE", "KL_BUNDLE", "XDG_DATA_HOME", "ALSOFT_DRIVERS", "exit status",
          // --stage's numbers beside the stage select's words (the full list is checked against the banners)
          "  1  STAGE 1          PROLOGUE\n", "  5  SPECIAL          WINTER\n", "  7  STAGE 5          GUT INSTINCT\n",
          " 10  ENDLESS SPECIAL  RAINBOW\n"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
}

// Also: the temporary files that killed runs left in the data folder are gone
// after the next start, and the run's own saves leave none.
TEST_F(BadStart, AHeadlessRunStopsByItselfAndSavesOnce) {
    const std::vector<std::string> leftovers = {"data/kesklunge/preferences.plist.tmp.Q1w2E3",
                                                "data/kesklunge/Library/.tallyStored1_68.archive.tmp.Ab3dE9",
                                                "data/kesklunge/Documents/StageData.txt.tmp.000000",
                                                "data/kesklunge/Caches/NetHTTPRequestCache/x.html.tmp.zzzzzz"};
    for (const std::string& file : leftovers) scratch.write(file, "half a save");
    const std::string shots = scratch.file("shots");
    const Outcome r = program.run({"--headless", "--screenshot-dir", shots, "--screenshot-frames", "600,601"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(shots + "/frame_00600.png"));
    EXPECT_FALSE(std::filesystem::exists(shots + "/frame_00601.png"));
    EXPECT_EQ(r.count("game log basic record 4"), 1u) << r.err;
    // The sound devices are closed before the sound library ends.
    EXPECT_EQ(r.count("(EE)"), 0u) << r.err;
    EXPECT_TRUE(std::filesystem::exists(scratch.file("data/kesklunge/preferences.plist")));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.path()))
        EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
}

// A FIFO where the preferences go and a link to /dev/zero where the payment
// queue goes read as unreadable files: the run neither waits for a writer nor
// reads without end, and its save puts a regular file in place of the FIFO.
// The queue is read once the shop's RESTORE is touched.
TEST_F(BadStart, SpecialFilesInTheDataFolderReadAsUnreadable) {
    const std::string preferences = scratch.file("data/kesklunge/preferences.plist");
    std::filesystem::create_directories(scratch.file("data/kesklunge/store"));
    ASSERT_TRUE(kl::makeSpecialFile(kl::SpecialFile::Fifo, preferences));
    ASSERT_TRUE(kl::makeSpecialFile(kl::SpecialFile::LinkToDevZero, scratch.file("data/kesklunge/store/queue.txt")));
    // frame phase x y (points from the top left): the title's shop, then RESTORE
    scratch.write("touches/restore.txt", "240 began 73 81\n242 ended 73 81\n330 began 437 145\n332 ended 437 145\n");
    const Outcome r = program.run({"--headless", "--frames", "400", "--touches", scratch.file("touches/restore.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.count("payment queue restore completed"), 1u) << r.err;
    EXPECT_EQ(r.count("game log basic record 4"), 1u) << r.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(preferences))) << r.err;
}

// A data folder that cannot be made (its parent is a plain file: that stops
// root too) or a cache folder with a file in its place: the game plays on, says
// once that it cannot save, and ends the run normally. The reward road, whose
// page would be kept in that cache, goes on without it (stopped once the cache
// has said so: that is where it used to abort).
TEST_F(BadStart, AnUnwritableDataFolderNeitherStopsNorAbortsTheGame) {
    scratch.write("a-file", "");
    const Outcome plain =
        program.run({"--headless", "--frames", "120"}, {{"XDG_DATA_HOME", scratch.file("a-file/data")}});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.count("the game cannot save"), 1u) << plain.err;
    EXPECT_EQ(plain.count("game log basic record 4"), 1u) << plain.err;

    standin::Options options;
    options.https = false;
    standin::Standin server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    // A file where the cache's folder goes is moved aside (it is a cache) and
    // the cache works; only a data folder that cannot be written leaves it off.
    scratch.write("cache-in-the-way/kesklunge/Caches/NetHTTPRequestCache", "a file where the cache's folder goes");
    const struct {
        const char* home;
        const char* line;
    } cases[] = {{"a-file/data", "nothing is cached"}, {"cache-in-the-way", "moved aside"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home);
        const Outcome r =
            program.run({"--headless", "--frames", "1000000", "--services", server.httpBase(), "--rewards-demo"},
                        {{"XDG_DATA_HOME", scratch.file(c.home)}}, "", c.line);
        EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;  // the terminate path, not an abort
        EXPECT_EQ(r.count("stopped by signal 15"), 1u) << r.err;
        EXPECT_EQ(r.count(c.line), 1u) << r.err;
    }
    EXPECT_TRUE(std::filesystem::is_directory(scratch.file("cache-in-the-way/kesklunge/Caches/NetHTTPRequestCache")));
    EXPECT_TRUE(std::filesystem::exists(scratch.file("cache-in-the-way/kesklunge/preferences.plist")));
}

TEST_F(BadStart, WithoutASoundDeviceItSaysSoOnceAndPlaysOnSilent) {
    // OpenAL Soft offers no output when none of the drivers named exists.
    const std::string shots = scratch.file("shots");
    const Outcome r = program.run({"--headless", "--screenshot-dir", shots, "--screenshot-frames", "600"},
                                  {{"ALSOFT_DRIVERS", "none"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(shots + "/frame_00600.png"));
    EXPECT_EQ(r.count("no sound device, running silent"), 1u) << r.err;
    EXPECT_EQ(r.count("ERROR"), 0u) << r.err;
}

// Where nothing can play sound and the user chose no output, no device is
// opened: the audio library says nothing (not even at its most talkative) and
// only the game's line shows. A chosen output is opened as before: the wave
// driver named in a configuration gets the game's sound.
TEST_F(BadStart, WithNothingToPlayOnNoDeviceIsOpenedAndAChosenOutputStillPlays) {
    const Env nothingChosen = {{"ALSOFT_DRIVERS", std::nullopt},  {"ALSOFT_CONF", std::nullopt},
                               {"ALSOFT_LOGLEVEL", "3"},          {"PULSE_SERVER", std::nullopt},
                               {"PIPEWIRE_REMOTE", std::nullopt}, {"XDG_RUNTIME_DIR", scratch.file("run")},
                               {"HOME", scratch.file("home")},    {"XDG_CONFIG_HOME", std::nullopt}};
    const Outcome silent = program.run({"--headless", "--frames", "120"}, nothingChosen);
    EXPECT_EQ(silent.status, 0) << silent.err;
    if (silent.count("no sound device, running silent") == 0)
        GTEST_SKIP() << "this machine has a sound card or server:\n" << silent.err;
    EXPECT_EQ(silent.count("no sound device, running silent"), 1u) << silent.err;
    EXPECT_EQ(silent.count("(EE)"), 0u) << silent.err;
    EXPECT_EQ(silent.count("(WW)"), 0u) << silent.err;
    std::istringstream lines(silent.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("AL lib") == std::string::npos) continue;
        for (const char* opening : {"open", "Open", "playback", "Playback"})
            EXPECT_EQ(line.find(opening), std::string::npos) << line;
    }

    const std::string wave = scratch.file("out.wav");
    scratch.write("alsoft.conf", "[general]\ndrivers = wave\n[wave]\nfile = " + wave + "\n");
    Env waveChosen = nothingChosen;
    waveChosen["ALSOFT_DRIVERS"] = "wave";
    waveChosen["ALSOFT_CONF"] = scratch.file("alsoft.conf");
    waveChosen.erase("ALSOFT_LOGLEVEL");
    const Outcome played = program.run({"--headless", "--frames", "300"}, waveChosen);
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(played.count("no sound device"), 0u) << played.err;
    const std::string written = readText(wave);
    ASSERT_GT(written.size(), 44u) << played.err;  // more than the header
    EXPECT_NE(written.find_first_not_of('\0', 44), std::string::npos) << "only silence was written";
}

TEST_F(BadStart, SIGTERMWhileHeadlessRunsTheTerminatePathOnce) {
    // Sent once the main loop runs (its 30th frame is on disk), not at a guessed time:
    // a signal during a slow start-up would meet the default action instead.
    const std::string shots = scratch.file("shots");
    const Outcome r =
        program.run({"--headless", "--frames", "1000000", "--screenshot-dir", shots, "--screenshot-frames", "30"}, {},
                    shots + "/frame_00030.png");
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_EQ(r.count("stopped by signal 15"), 1u) << r.err;
    EXPECT_EQ(r.count("game log basic record 4"), 1u) << r.err;
}

// The processes the program `pid` started whose names start with "WPE".
std::vector<pid_t> engineChildren(pid_t pid) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string stat = readText(entry.path().string() + "/stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == pid && stat.compare(open + 1, 3, "WPE") == 0)
            found.push_back(std::atoi(entry.path().filename().c_str()));
    }
    return found;
}

// The cores in a list such as "0-3,6".
std::set<int> coresOf(const std::string& list) {
    std::set<int> cores;
    std::istringstream ranges(list);
    for (std::string range; std::getline(ranges, range, ',');) {
        const size_t dash = range.find('-');
        const int first = std::atoi(range.c_str()),
                  last = dash == std::string::npos ? first : std::atoi(range.c_str() + dash + 1);
        for (int core = first; core <= last; ++core) cores.insert(core);
    }
    return cores;
}

// Each thread of the processes `pids` that may run on a core not among
// `cores`, or runs below the normal priority, as "WPEWebProcess 12 thread 14
// (gmain) may run on 0-7" or "... runs at nice 19".
std::vector<std::string> threadsAmiss(const std::vector<pid_t>& pids, const std::set<int>& cores) {
    std::vector<std::string> amiss;
    for (pid_t pid : pids) {
        std::string name = readText("/proc/" + std::to_string(pid) + "/comm");
        name = name.substr(0, name.find('\n'));
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            const std::string dir = task.path().string();
            std::string thread = readText(dir + "/comm");
            thread = name + " " + std::to_string(pid) + " thread " + task.path().filename().string() + " (" +
                     thread.substr(0, thread.find('\n')) + ")";
            std::istringstream status(readText(dir + "/status"));
            for (std::string line; std::getline(status, line);) {
                constexpr std::string_view kAllowed = "Cpus_allowed_list:";
                if (!line.starts_with(kAllowed)) continue;
                const std::string list =
                    line.substr(std::min(line.size(), line.find_first_not_of(" \t", kAllowed.size())));
                const std::set<int> allowed = coresOf(list);
                if (!std::includes(cores.begin(), cores.end(), allowed.begin(), allowed.end()))
                    amiss.push_back(thread + " may run on " + list);
            }
            // "tid (name) state ppid ...": the nice value is the 17th field after the name.
            const std::string stat = readText(dir + "/stat");
            std::istringstream rest(stat.substr(std::min(stat.size(), stat.rfind(')') + 1)));
            const std::vector<std::string> fields{std::istream_iterator<std::string>(rest), {}};
            if (fields.size() > 16 && std::atoi(fields[16].c_str()) > 0)
                amiss.push_back(thread + " runs at nice " + fields[16]);
        }
    }
    return amiss;
}

// Whether process `pid` is still there and has not ended (it is no zombie).
bool running(pid_t pid) {
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Stopped by SIGTERM or SIGINT with the reward's page loading or showing, the
// game ends the web engine's processes before it ends itself: none outlives it
// to meet its end alone (one that did aborted now and then), and none aborts.
// The same with a page of 12 MB of pictures loading. Processes that cannot end
// (stopped by SIGSTOP as the signal comes) are killed after the game's wait,
// and none is left either; until then they may run on the cores the game
// started on, never on more, and no thread of theirs runs below the normal
// priority (such a thread, the last of a process to end, held up its end for
// seconds on busy cores). On a busy machine others may be killed too: the game
// says so, and what is left is told apart by it.
TEST_F(BadStart, StoppedWithARewardPageItEndsTheWebEngineFirst) {
    standin::Options options;
    options.https = false;
    standin::Standin server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    options.rewardPictureMegabytes = 12;
    standin::Standin bigPages(options);
    ASSERT_TRUE(bigPages.ok()) << bigPages.error();
    // The game starts on all but one of the test's cores, where it has three or more.
    cpu_set_t testCores;
    ASSERT_EQ(::sched_getaffinity(0, sizeof testCores, &testCores), 0) << std::strerror(errno);
    cpu_set_t gameCores = testCores;
    std::set<int> gameCoreList;
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &testCores)) gameCoreList.insert(core);
    if (gameCoreList.size() >= 3) {
        CPU_CLR(*gameCoreList.rbegin(), &gameCores);
        gameCoreList.erase(std::prev(gameCoreList.end()));
    }
    const struct {
        const char* stopAt;
        int signal;
        bool bigPage;
        bool engineStopped;
    } cases[] = {{"rewards demo: page of reward 1 opening", SIGTERM, false, false},
                 {"rewards demo: page of reward 1 shown", SIGTERM, false, false},
                 {"rewards demo: page of reward 1 shown", SIGINT, false, false},
                 {"rewards demo: page of reward 1 opening", SIGTERM, true, false},
                 {"rewards demo: page of reward 1 shown", SIGTERM, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stopAt) + ", signal " + std::to_string(c.signal) +
                     (c.bigPage ? ", a page of 12 MB" : "") +
                     (c.engineStopped ? ", the engine's processes stopped" : ""));
        const std::vector<std::string> args = {
            "--headless",     "--frames",  "1000000",   "--services", (c.bigPage ? bigPages : server).httpBase(),
            "--rewards-demo", "--touches", bannerTaps()};
        Outcome r;
        std::vector<pid_t> stopped;
        std::vector<std::string> amiss;
        ASSERT_EQ(::sched_setaffinity(0, sizeof gameCores, &gameCores), 0) << std::strerror(errno);
        const std::vector<Left> left = leftBehind([&] {
            r = program.run(
                args, {}, "", c.stopAt,
                [&](pid_t pid) {
                    if (c.engineStopped)
                        for (pid_t child : engineChildren(pid))
                            if (::kill(child, SIGSTOP) == 0) stopped.push_back(child);
                    ::kill(pid, c.signal);
                    // The stopped processes' threads, until the game ends them (or itself).
                    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(600);
                    while (std::any_of(stopped.begin(), stopped.end(), running) && running(pid) &&
                           std::chrono::steady_clock::now() < giveUp) {
                        for (const std::string& thread : threadsAmiss(stopped, gameCoreList))
                            if (std::find(amiss.begin(), amiss.end(), thread) == amiss.end()) amiss.push_back(thread);
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                },
                noRewardPage);
            // Any still there (not killed) may end now.
            for (pid_t child : stopped) ::kill(child, SIGCONT);
        });
        ::sched_setaffinity(0, sizeof testCores, &testCores);
        ASSERT_EQ(r.cameInstead, "") << r.err;
        EXPECT_EQ(r.status, 128 + c.signal) << r.err;
        EXPECT_EQ(r.count(c.stopAt), 1u) << r.err;
        EXPECT_EQ(told(left, r), std::vector<std::string>{}) << r.err;
        EXPECT_EQ(r.count("ERROR"), 0u) << r.err;
        if (c.engineStopped) {
            EXPECT_FALSE(stopped.empty());
            const std::set<pid_t> killed = killedByTheGame(r);
            for (pid_t pid : stopped) EXPECT_EQ(killed.count(pid), 1u) << "stopped: " << pid << "\n" << r.err;
            EXPECT_EQ(amiss, std::vector<std::string>{}) << r.err;
        }
    }
}

// The same when its window is closed with the reward's page showing (another
// program destroys the window). Run under Xvfb (app_web_end_window_xvfb).
TEST_F(BadStart, ClosingItsWindowWithARewardPageEndsTheWebEngineFirst) {
    const char* display = std::getenv("DISPLAY");
    if (!display) GTEST_SKIP() << "no display: run under Xvfb";
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    standin::Options options;
    options.https = false;
    standin::Standin server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    constexpr const char* kShown = "rewards demo: page of reward 1 shown";
    Outcome r;
    const std::vector<Left> left = leftBehind([&] {
        r = program.run(
            {"--window", "480x320", "--services", server.httpBase(), "--rewards-demo", "--touches", bannerTaps()},
            {{"DISPLAY", display}}, "", kShown,
            [](pid_t pid) {
                const std::string close =
                    "xdotool search --pid " + std::to_string(pid) + " --name Kesklunge windowclose";
                EXPECT_EQ(std::system(close.c_str()), 0);
            },
            noRewardPage);
    });
    ASSERT_EQ(r.cameInstead, "") << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.count(kShown), 1u) << r.err;
    EXPECT_EQ(r.count("game log basic record 4"), 1u) << r.err;
    EXPECT_EQ(told(left, r), std::vector<std::string>{}) << r.err;
    EXPECT_EQ(r.count("ERROR"), 0u) << r.err;
}

// The services' server takes connections and never answers, so every
// handshake with it hangs: the game's clients' and the web gate's for the
// Facebook dialog's page. The game ends cleanly all the same, stopped by
// SIGTERM and at the end of its frames. KL_EXIT_ROUNDS repeats both (the
// exits were tried 25 times each so).
TEST_F(BadStart, EndsCleanlyWhileItsServicesHandshakesHang) {
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // listens, accepts nothing
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, SOMAXCONN), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    standin::Standin authority;  // for its certificate authority alone
    ASSERT_TRUE(authority.ok()) << authority.error();
    // The settings, then Facebook CONNECT.
    scratch.write("taps.txt", "260 began 416 291\n262 ended 416 291\n340 began 146 245\n342 ended 146 245\n");
    auto args = [&](const char* frames) {
        return std::vector<std::string>{"--headless",
                                        "--frames",
                                        frames,
                                        "--touches",
                                        scratch.file("taps.txt"),
                                        "--services",
                                        "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/",
                                        "--services-ca",
                                        authority.caFile()};
    };
    constexpr const char* kDialogOpened = "reach it over TLS the game ends itself";
    const char* rounds = std::getenv("KL_EXIT_ROUNDS");
    for (int round = 0, count = rounds ? std::max(1, std::atoi(rounds)) : 1; round < count; ++round) {
        const Outcome stopped = program.run(args("1000000"), {}, "", kDialogOpened);
        EXPECT_EQ(stopped.status, 128 + SIGTERM) << stopped.err;
        EXPECT_EQ(stopped.count("game log basic record 4"), 1u) << stopped.err;
        const Outcome ended = program.run(args("420"));
        EXPECT_EQ(ended.status, 0) << ended.err;
        EXPECT_EQ(ended.count(kDialogOpened), 1u) << ended.err;
    }
    ::close(silent);
}

// At its end a headless game starts the analytics pause upload, and the
// services never answer it: the exit waits for it, aborts it and ends cleanly,
// with nothing the upload still reads freed under it (the headless clock among
// them; an AddressSanitizer build tells). KL_EXIT_ROUNDS repeats it.
TEST_F(BadStart, EndsCleanlyWhileItsPauseUploadWaitsOnTheServer) {
    standin::Standin services;
    ASSERT_TRUE(services.ok()) << services.error();
    standin::Script silent;
    silent.stall = true;
    services.script("/analytics/", silent);
    const char* rounds = std::getenv("KL_EXIT_ROUNDS");
    for (int round = 0, count = rounds ? std::max(1, std::atoi(rounds)) : 1; round < count; ++round) {
        const size_t before = services.received("/analytics/").size();
        const Outcome ended = program.run({"--headless", "--frames", "120", "--services", services.httpBase()});
        EXPECT_EQ(ended.status, 0) << ended.err;
        // The pause upload had reached the services when the game ended.
        EXPECT_GT(services.received("/analytics/").size(), before) << ended.err;
        services.releaseStalls();  // the stand-in's workers go back to work
    }
}

}  // namespace
