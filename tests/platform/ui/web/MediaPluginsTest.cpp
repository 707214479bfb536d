// The web view's media framework as the game runs it (see MediaPlugins.h).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Files.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/ui/web/MediaPlugins.h"
#include "platform/ui/web/WebView.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/RunLoopWait.h"
#include "tests/helpers/SmallDisk.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"
#include "tests/platform/net/LoopbackServer.h"
#include "tests/platform/ui/web/ConfinedMedia.h"
#include "tests/platform/ui/web/WatchedFifo.h"

namespace {

constexpr double kMediaPageWait = 90;  // seconds

class MediaPageEnds : public pf::WebViewDelegate {
public:
    int finishes = 0;
    void webViewDidFinishLoad(pf::WebView*) override { ++finishes; }
};

// A web view, made with the first page (the process's first web view makes
// the folder of links).
class MediaPluginsTest : public testing::Test {
protected:
    void TearDown() override {
        web.reset();
        pf::ServiceDirectory::shared().reset();
    }
    bool waitFor(const std::function<bool()>& done) { return kl::runLoopUntil(done, kMediaPageWait); }
    bool loadPage(const std::string& html, const std::string& base) {
        if (!web) {
            web = pf::make<pf::WebView>(CGRectMake(0, 0, 320, 240));
            web->setDelegate(&ends);
        }
        const int before = ends.finishes;
        web->loadHTMLString(html, pf::URL::URLWithString(base));
        return waitFor([&] { return ends.finishes > before; });
    }
    std::string run(const std::string& script) { return web->stringByEvaluatingJavaScriptFromString(script); }

    pf::Ref<pf::WebView> web;
    MediaPageEnds ends;
};

std::string bigEndian32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string atom(const char* type, const std::string& body) {
    return bigEndian32(uint32_t(8 + body.size())) + type + body;
}

// A QuickTime reference movie: no media of its own, only a data reference
// (rmra > rmda > rdrf, of type "url ") to `location`.
std::string referenceMovie(const std::string& location) {
    const std::string reference =
        bigEndian32(0) + "url " + bigEndian32(uint32_t(location.size() + 1)) + location + '\0';
    return atom("ftyp", "qt  " + bigEndian32(0) + "qt  ") +
           atom("moov", atom("rmra", atom("rmda", atom("rdrf", reference))));
}

// Reference movies served by the services, and made by the page itself as
// blob: and data: URLs, name RTSP and ICY streams at another host and at
// another port of the services' host, and a FIFO as a file and a pushed
// file: no connection arrives and the FIFO is never opened.
TEST_F(MediaPluginsTest, ReferenceMoviesLeadNowhere) {
    auto silent = [](const kl::ScriptedRequest&) { return kl::ScriptedReply{}; };
    kl::ScriptedServer otherHost(silent, "127.0.0.2"), otherPort(silent);
    kl::TempDir scratch("kl-media-references");
    kltest::WatchedFifo watched(scratch.file("fifo"));
    ASSERT_TRUE(watched.ok()) << std::strerror(errno);
    const std::string& fifo = watched.path();
    auto fifoOpened = [&] { return watched.opened(); };
    std::vector<std::string> locations;
    for (const char* scheme : {"rtsp", "icy"})
        for (const kl::ScriptedServer* s : {&otherHost, &otherPort})
            locations.push_back(std::string(scheme) + s->url("/x").substr(4));
    for (const char* scheme : {"file", "pushfile"}) locations.push_back(std::string(scheme) + "://" + fifo);

    kltest::LoopbackServer services([&](const kltest::HttpRequest& r) {
        kltest::HttpReply reply;
        const size_t i = std::strtoul(r.target.c_str() + 1, nullptr, 10);
        if (r.target.ends_with(".mov") && i < locations.size()) {
            reply.headers = {{"Content-Type", "video/quicktime"}};
            reply.body = referenceMovie(locations[i]);
        } else {
            reply.status = 404;
        }
        return reply;
    });
    ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(services.url("/")));
    // For each location a video element of the services' movie, one of a blob
    // of the page's own bytes and one of a data URL; each ends in 'metadata'
    // or 'error'.
    std::string movies;
    for (const std::string& l : locations)
        movies += std::string(movies.empty() ? "'" : ",'") + pf::crypto::base64Encode(referenceMovie(l)) + "'";
    const std::string page =
        "<body><script>var ended={},count=0;function play(u,key){var v=document.createElement('video');"
        "v.preload='auto';v.addEventListener('loadedmetadata',function(){ended[key]='metadata'});"
        "v.addEventListener('error',function(){ended[key]=ended[key]||'error'});"
        "v.src=u;document.body.appendChild(v);count++;}"
        "[" +
        movies +
        "].forEach(function(m,i){play('/'+i+'.mov','s'+i);play('data:video/quicktime;base64,'+m,'d'+i);"
        "var bytes=Uint8Array.from(atob(m),function(c){return c.charCodeAt(0)});"
        "play(URL.createObjectURL(new Blob([bytes],{type:'video/quicktime'})),'b'+i);});</script></body>";
    ASSERT_TRUE(loadPage(page, services.url("/")));
    std::string state;
    waitFor([&] {
        state = run("Object.keys(ended).length+'/'+count");
        return fifoOpened() || otherHost.connections() || otherPort.connections() ||
               (!state.empty() && state.substr(0, state.find('/')) == state.substr(state.find('/') + 1));
    });
    EXPECT_EQ(otherHost.connections(), 0);
    EXPECT_EQ(otherPort.connections(), 0);
    EXPECT_FALSE(fifoOpened()) << "the FIFO was opened";
    // No demuxer takes such a movie.
    EXPECT_EQ(run("Object.keys(ended).filter(function(k){return ended[k]=='error'}).length+'/'+count"),
              std::to_string(3 * locations.size()) + "/" + std::to_string(3 * locations.size()))
        << run("JSON.stringify(ended)");
    EXPECT_EQ(run("1 + 2"), "3");
}

// The plugins a page's media framework may load.
constexpr const char* kPluginsPagesMayLoad[] = {
    // the framework's own, in its library
    "staticelements",
    // those that demux, decode, convert and play
    "coreelements", "typefindfunctions", "playback", "app", "audioconvert", "audioresample", "volume", "audiofx",
    "autodetect", "pulseaudio", "alsa", "videoconvertscale", "videoconvert", "videoscale", "videofilter", "deinterlace",
    "opengl", "ogg", "vorbis", "opus", "theora", "vpx", "matroska", "wavparse", "audioparsers", "mpg123", "flac",
    "id3demux", "gio", "interleave", "audiomixer"};

// The media framework's plugins where the game found it: name -> file.
std::map<std::string, std::string> unconfinedPluginFiles() {
    std::map<std::string, std::string> files;
    for (const std::string& plugin : kltest::askMediaFramework(kltest::unconfinedMediaEnvironment(), "plugins")) {
        const size_t space = plugin.find(' ');
        files[plugin.substr(0, space)] = space == std::string::npos ? "" : plugin.substr(space + 1);
    }
    return files;
}

// That a framework's plugins (askMediaFramework's "plugins") are those pages
// may load, every one from `folder`.
void expectAllowedPluginsAlone(const std::vector<std::string>& plugins, const std::string& folder) {
    for (const std::string& plugin : plugins) {
        const std::string name = plugin.substr(0, plugin.find(' '));
        const std::string file = plugin.substr(std::min(plugin.size(), name.size() + 1));
        EXPECT_NE(std::find(std::begin(kPluginsPagesMayLoad), std::end(kPluginsPagesMayLoad), name),
                  std::end(kPluginsPagesMayLoad))
            << plugin;
        if (!file.empty()) {
            EXPECT_TRUE(!folder.empty() && file.starts_with(folder + "/")) << plugin;
        }
    }
}

// Runs this test again in a child behind `prefix` (see kl::startThisTestAgain);
// a failure of the test when the child's fails.
void expectChildPasses(const std::vector<std::string>& prefix, const char* variable, const std::string& value) {
    kl::TempDir scratch("kl-media-child");
    const pid_t child = kl::startThisTestAgain(prefix, variable, value, scratch.file("log"));
    ASSERT_GT(child, 0) << std::strerror(errno);
    const int status = kl::waitForChild(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << kl::readFileBytes(scratch.file("log"));
}

// env(1) and its arguments that start a child in the environment the suite
// found, with `more` set.
std::vector<std::string> unconfinedPrefix(const std::vector<std::string>& more = {}) {
    std::vector<std::string> prefix = {"env"};
    const std::vector<std::string> unconfined = kltest::unconfinedMediaEnvironment();
    prefix.insert(prefix.end(), unconfined.begin(), unconfined.end());
    prefix.insert(prefix.end(), more.begin(), more.end());
    return prefix;
}

std::string confinedFolder() {
    const char* folder = std::getenv("GST_PLUGIN_SYSTEM_PATH_1_0");
    return folder ? folder : "";
}

// The web engine's page processes this process started.
std::vector<pid_t> pageProcesses() {
    std::vector<pid_t> pages;
    DIR* proc = ::opendir("/proc");
    if (!proc) return pages;
    while (const dirent* e = ::readdir(proc)) {
        const pid_t pid = pid_t(std::atoi(e->d_name));
        if (pid <= 0) continue;
        // "pid (name) state parent ..."
        const std::string stat = kl::readFileBytes("/proc/" + std::to_string(pid) + "/stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        int parent = 0;
        if (stat.substr(open + 1, close - open - 1) == "WPEWebProcess" &&
            std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent) == 1 && parent == ::getpid())
            pages.push_back(pid);
    }
    ::closedir(proc);
    return pages;
}

// In a child that starts as the game does: the plugins its folder of links
// held before its first web view, "isomp4 file:soup file".
constexpr const char* kLeftoverPlugins = "KL_TEST_MEDIA_LEFTOVERS";

// A page that has played sound and video: the media framework of its
// process, asked in that process's environment, holds the allowed plugins
// alone, every one from the game's folder of links. So it does where that
// folder held others before (of an older game, or put there by hand): a
// plugin not on the list, an allowed name linked to another plugin, a folder
// of plugins and a link half made by a process gone.
TEST_F(MediaPluginsTest, PagesLoadTheAllowedPluginsAlone) {
    const char* leftovers = std::getenv(kLeftoverPlugins);
    if (!leftovers) {
        std::map<std::string, std::string> files = unconfinedPluginFiles();
        const std::string isomp4 = files["isomp4"], soup = files["soup"];
        ASSERT_FALSE(isomp4.empty() || soup.empty()) << "no isomp4 or soup plugin to leave behind";
        return expectChildPasses(unconfinedPrefix(), kLeftoverPlugins, isomp4 + ":" + soup);
    }
    const std::string links = confinedFolder();
    ASSERT_FALSE(links.empty()) << "no folder of links";
    const std::string isomp4(leftovers, std::strchr(leftovers, ':')), soup = std::strchr(leftovers, ':') + 1;
    ASSERT_TRUE(pf::createDirectories(links + "/more"));
    for (const auto& [target, link] : {std::pair{isomp4, "libgstisomp4.so"},
                                       {isomp4, "libgstplayback.so"},
                                       {soup, "more/libgstsoup.so"},
                                       {soup, "libgstogg.so.99999999.new"}})
        ASSERT_EQ(::symlink(target.c_str(), (links + "/" + link).c_str()), 0) << link << ": " << std::strerror(errno);

    kltest::LoopbackServer services([](const kltest::HttpRequest& r) {
        kltest::HttpReply reply;
        if (r.target == "/tone.ogg" || r.target == "/frames.webm") {
            reply.headers = {{"Content-Type", r.target == "/tone.ogg" ? "audio/ogg" : "video/webm"}};
            reply.body = kl::readFileBytes(kl::testDataPath("media" + r.target));
        } else {
            reply.status = 404;
        }
        return reply;
    });
    ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(services.url("/")));
    ASSERT_TRUE(
        loadPage("<audio id='a' preload='auto' src='/tone.ogg'></audio><video id='v' preload='auto' src='/frames.webm'>"
                 "</video><script>var seen={};['a','v'].forEach(function(id){var e=document.getElementById(id);"
                 "e.addEventListener('loadedmetadata',function(){seen[id]='metadata'});"
                 "e.addEventListener('error',function(){seen[id]='error'});});</script>",
                 services.url("/")));
    std::string seen;
    waitFor([&] {
        seen = run("JSON.stringify([seen.a||'',seen.v||''])");
        return seen.find("\"\"") == std::string::npos;
    });
    ASSERT_EQ(seen, "[\"metadata\",\"metadata\"]");

    const std::vector<pid_t> pages = pageProcesses();
    ASSERT_FALSE(pages.empty()) << "no page process found";
    for (pid_t page : pages) {
        SCOPED_TRACE("page process " + std::to_string(page));
        std::vector<std::string> environment = {"-i"};
        std::string folder;
        std::istringstream entries(kl::readFileBytes("/proc/" + std::to_string(page) + "/environ"));
        for (std::string entry; std::getline(entries, entry, '\0');) {
            environment.push_back(entry);
            if (entry.starts_with("GST_PLUGIN_SYSTEM_PATH_1_0=")) folder = entry.substr(entry.find('=') + 1);
        }
        const std::vector<std::string> plugins = kltest::askMediaFramework(environment, "plugins");
        expectAllowedPluginsAlone(plugins, folder);
        std::set<std::string> names;
        for (const std::string& plugin : plugins) names.insert(plugin.substr(0, plugin.find(' ')));
        for (const char* played : {"playback", "ogg", "vorbis", "matroska", "vpx"})
            EXPECT_TRUE(names.count(played)) << played;
    }
    // Nor is anything the framework would not load left there.
    DIR* dir = ::opendir(links.c_str());
    ASSERT_TRUE(dir);
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        struct stat st;
        EXPECT_TRUE(name == "." || name == ".." ||
                    (::lstat((links + "/" + name).c_str(), &st) == 0 && S_ISLNK(st.st_mode) && name.ends_with(".so")))
            << name;
    }
    ::closedir(dir);
}

// In a child started with variables of another's choosing that would widen
// what the framework loads: the file the planted plugin scanner makes when it
// runs.
constexpr const char* kWideningChild = "KL_TEST_MEDIA_WIDENING";

// Started with a registry trusted as found (a registry of every plugin planted
// where the game's goes), a plugin scanner of another's choosing, or a source
// ranked above all, the framework pages get holds the allowed plugins alone,
// never runs that scanner and keeps its own ranks.
TEST_F(MediaPluginsTest, VariablesOfAnothersChoosingWidenNothing) {
    if (const char* scannerRan = std::getenv(kWideningChild)) {
        const char* registry = std::getenv("GST_REGISTRY_1_0");
        ASSERT_TRUE(registry && *registry);
        std::vector<std::string> planting = kltest::defaultMediaEnvironment();
        planting.push_back(std::string("GST_REGISTRY_1_0=") + registry);
        ASSERT_FALSE(kltest::askMediaFramework(planting, "plugins").empty());
        ASSERT_TRUE(pf::linkMediaPlugins());
        expectAllowedPluginsAlone(kltest::askMediaFramework({}, "plugins"), confinedFolder());
        for (const std::string& element : kltest::askMediaFramework({}, "ranks"))
            EXPECT_FALSE(element.ends_with(" 4242")) << element;
        EXPECT_FALSE(pf::fileExists(scannerRan)) << "the planted scanner ran";
        return;
    }
    kl::TempDir scratch("kl-media-widening");
    const std::string scanner = scratch.file("scanner"), ran = scratch.file("scanner-ran");
    scratch.write("scanner", "#!/bin/sh\n: > '" + ran + "'\nexit 1\n");
    ASSERT_EQ(::chmod(scanner.c_str(), 0755), 0);
    const std::vector<std::string> cases[] = {
        {"GST_REGISTRY_UPDATE=no"},
        {"GST_PLUGIN_SCANNER_1_0=" + scanner, "GST_PLUGIN_SCANNER=" + scanner, "GST_PLUGIN_FEATURE_RANK=giosrc:4242"}};
    for (const std::vector<std::string>& variables : cases) {
        SCOPED_TRACE(variables.front());
        expectChildPasses(unconfinedPrefix(variables), kWideningChild, ran);
    }
}

// In a child in a user and mount namespace of its own: isomp4's file.
constexpr const char* kKeptFolderChild = "KL_TEST_MEDIA_KEPT_FOLDER";

// A folder of links that cannot be emptied (mounted read-only here): holding
// a plugin not on the list, or an allowed name linked to another plugin, it
// leaves media off, said in one line (not one a plugin it could not link);
// holding the allowed links alone, media play.
TEST_F(MediaPluginsTest, AFolderThatKeepsAnotherPluginLeavesMediaOff) {
    if (const char* isomp4 = std::getenv(kKeptFolderChild)) {
        const std::string links = confinedFolder();
        ASSERT_FALSE(links.empty());
        const struct {
            const char* what;
            bool linked;  // the allowed links are there
            const char* link;
            bool playable;
        } cases[] = {{"the allowed links alone", true, nullptr, true},
                     {"a plugin not on the list beside them", true, "libgstisomp4.so", false},
                     {"a plugin not on the list alone", false, "libgstisomp4.so", false},
                     {"an allowed name linked to another plugin", true, "libgstplayback.so", false}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            if (c.linked) {
                ASSERT_TRUE(pf::linkMediaPlugins());
            } else {
                std::error_code failed;
                std::filesystem::remove_all(links, failed);
                ASSERT_TRUE(pf::createDirectories(links));
            }
            if (c.link) {
                const std::string link = links + "/" + c.link;
                ::unlink(link.c_str());
                ASSERT_EQ(::symlink(isomp4, link.c_str()), 0) << std::strerror(errno);
            }
            ASSERT_EQ(::mount(links.c_str(), links.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
            ASSERT_EQ(::mount(nullptr, links.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
                << std::strerror(errno);
            {
                LogCapture log;
                EXPECT_EQ(pf::linkMediaPlugins(), c.playable);
                std::string lines;
                for (const std::string& line : log.lines) lines += line + "\n";
                EXPECT_EQ(log.lines.size(), c.playable ? 0u : 1u) << lines;
            }
            ASSERT_EQ(::umount2(links.c_str(), MNT_DETACH), 0) << std::strerror(errno);
        }
        return;
    }
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no user and mount namespace here (unshare -rm)";
    const std::string isomp4 = unconfinedPluginFiles()["isomp4"];
    ASSERT_FALSE(isomp4.empty()) << "no isomp4 plugin to leave there";
    std::vector<std::string> prefix = unconfinedPrefix();
    prefix.insert(prefix.begin(), {"unshare", "-rm"});
    expectChildPasses(prefix, kKeptFolderChild, isomp4);
}

// In a child started on the test's data folder: "hold" (a run that has its
// temporaries half made until it is killed) or "start".
constexpr const char* kStartChild = "KL_TEST_MEDIA_START";

// A start removes the registry and link temporaries of a run killed before
// its renames, and none while that run goes on; the registry and the links
// stay.
TEST_F(MediaPluginsTest, AStartRemovesTheTemporariesOfAKilledRunAlone) {
    if (const char* role = std::getenv(kStartChild)) {
        if (std::string_view(role) != "hold") return;
        const std::string registry = std::getenv("GST_REGISTRY_1_0"), links = confinedFolder();
        ASSERT_TRUE(pf::createDirectories(links));
        for (const std::string& file : {registry, registry + ".tmpAb12Cd"})
            ASSERT_TRUE(pf::writeFileAtomically(file, "registry", 8)) << file;
        for (const std::string& link :
             {std::string("libgstogg.so"), "libgstogg.so." + std::to_string(::getpid()) + ".new"})
            ASSERT_EQ(::symlink("/nowhere", (links + "/" + link).c_str()), 0) << std::strerror(errno);
        ASSERT_EQ(::write(3, "r", 1), 1);
        for (;;) ::pause();  // until killed
    }
    kl::TempDir home("kl-media-home");
    const std::string caches = home.file("kesklunge/Caches"), links = caches + "/MediaPlugins";
    const std::vector<std::string> prefix = {"env", std::string(kltest::kMediaDataHomeVariable) + "=" + home.path()};
    auto names = [](const std::string& folder) {
        std::set<std::string> found;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* e = ::readdir(dir))
                if (e->d_name[0] != '.') found.insert(e->d_name);
            ::closedir(dir);
        }
        return found;
    };
    auto mediaFiles = [&] {
        std::set<std::string> found;
        for (const std::string& name : names(caches))
            if (name.starts_with("MediaPlugins.registry")) found.insert(name);
        for (const std::string& name : names(links)) found.insert("MediaPlugins/" + name);
        return found;
    };

    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    pid_t holder = kl::startThisTestAgain(prefix, kStartChild, "hold", home.file("hold.log"), ready[1]);
    ::close(ready[1]);
    struct Killed {
        pid_t& pid;
        ~Killed() {
            if (pid > 0) ::kill(pid, SIGKILL), kl::waitForChild(pid);
        }
    } killed{holder};
    char byte = 0;
    const bool held = holder > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ASSERT_TRUE(held) << kl::readFileBytes(home.file("hold.log"));
    const std::set<std::string> made = mediaFiles();
    ASSERT_EQ(made.size(), 4u);

    expectChildPasses(prefix, kStartChild, "start");
    EXPECT_EQ(mediaFiles(), made) << "a start while the run goes on";
    ::kill(holder, SIGKILL);
    kl::waitForChild(std::exchange(holder, 0));
    expectChildPasses(prefix, kStartChild, "start");
    EXPECT_EQ(mediaFiles(), (std::set<std::string>{"MediaPlugins.registry", "MediaPlugins/libgstogg.so"}));
}

// Half a second of silent MP3 (mono MPEG-1 layer III at 128 kbit/s and
// 44.1 kHz) behind an ID3v2 tag, as most MP3s have one.
std::string taggedSilentMP3() {
    std::string mp3 = std::string("ID3\x04\0\0\0\0\0\x0a", 10) + std::string(10, '\0');  // a tag of padding
    const std::string frame = std::string("\xff\xfb\x90\xc0", 4) + std::string(413, '\0');
    for (int i = 0; i < 20; ++i) mp3 += frame;
    return mp3;
}

// With the allowed plugins alone, video of a MediaSource reaches its
// metadata, Web Audio decodes sound and plays it, and an MP3 behind a tag
// reaches its metadata.
TEST_F(MediaPluginsTest, MediaSourceWebAudioAndTaggedMP3Play) {
    kltest::LoopbackServer services([](const kltest::HttpRequest& r) {
        kltest::HttpReply reply;
        if (r.target == "/tone.ogg" || r.target == "/frames.webm") {
            reply.headers = {{"Content-Type", "application/octet-stream"}};
            reply.body = kl::readFileBytes(kl::testDataPath("media" + r.target));
        } else if (r.target == "/tagged.mp3") {
            reply.headers = {{"Content-Type", "audio/mpeg"}};
            reply.body = taggedSilentMP3();
        } else {
            reply.status = 404;
        }
        return reply;
    });
    ASSERT_TRUE(pf::ServiceDirectory::shared().setServicesBase(services.url("/")));
    ASSERT_TRUE(loadPage(
        "<body><script>var out={};function bytes(u){return fetch(u).then(function(r){return r.arrayBuffer()})}"
        "var type='video/webm; codecs=\"vp8\"';"
        "if(!MediaSource.isTypeSupported(type))out.source='unsupported';"
        "else bytes('/frames.webm').then(function(b){var m=new MediaSource(),v=document.createElement('video');"
        "v.preload='auto';v.addEventListener('loadedmetadata',function(){out.source=out.source||'metadata'});"
        "v.addEventListener('error',function(){out.source='error'});"
        "m.addEventListener('sourceopen',function(){var s=m.addSourceBuffer(type);"
        "s.addEventListener('updateend',function(){if(m.readyState=='open')m.endOfStream()});"
        "s.addEventListener('error',function(){out.source='append error'});s.appendBuffer(b);});"
        "v.src=URL.createObjectURL(m);document.body.appendChild(v);});"
        "var c=new AudioContext();"
        "bytes('/tone.ogg').then(function(b){return c.decodeAudioData(b)}).then(function(s){"
        "out.decoded=s.numberOfChannels+' channel, '+s.duration.toFixed(1)+' s';"
        "var p=c.createBufferSource();p.buffer=s;p.connect(c.destination);"
        "p.onended=function(){out.played=c.state};p.start(0,0,0.1);},"
        "function(e){out.decoded=out.played='error '+e});"
        "var a=new Audio();a.preload='auto';a.addEventListener('loadedmetadata',function(){out.tagged='metadata'});"
        "a.addEventListener('error',function(){out.tagged='error'});a.src='/tagged.mp3';</script></body>",
        services.url("/")));
    const std::string outcome = "[out.source,out.decoded,out.played,out.tagged]";
    waitFor([&] { return run(outcome + ".every(function(o){return o})?'all':''") == "all"; });
    EXPECT_EQ(run(outcome + ".join('; ')"), "metadata; 1 channel, 1.0 s; running; metadata");
}

}  // namespace
