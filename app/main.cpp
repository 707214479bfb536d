// The kesklunge executable: parses the command line, checks the game data and
// runs the application.
#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/AppDelegate.h"
#include "app/RewardsDemo.h"
#include "engine/core/director/CCDirector.h"
#include "platform/audio/DefaultDevice.h"
#include "platform/foundation/Allocator.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/Application.h"
#include "platform/ui/web/MediaPlugins.h"
#include "services/ads/CrossBanner.h"

namespace {

// The file every built bundle holds; without it the folder is not game data.
constexpr const char* kBundleMarker = "StageData.txt";

// Empty when the bundle folder holds game data, else why not.
std::string bundleProblem(const std::string& folder) {
    // The checks go from the folder itself to its contents, so the text names the first thing that
    // is wrong.
    bool isDirectory = false;
    if (!pf::fileExists(folder, &isDirectory)) return "the folder does not exist";
    if (!isDirectory) return "it is not a folder";
    // Opened only to prove that the folder can be read. Without this, a folder closed to the user
    // would be reported as lacking the marker file.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::string("the folder cannot be read: ") + std::strerror(errno);
    ::closedir(dir);
    if (!pf::fileExists(folder + "/" + kBundleMarker)) return std::string("it has no ") + kBundleMarker;
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    // Comes ahead of the first strings and options that main allocates.
    pf::tuneAllocator();
    // The C library's name for the program without its directory, used to begin the error
    // messages.
    const char* program = program_invocation_short_name;
    pf::RunOptions options;
    std::string message;
    bool help = false;
    // The stage numbers are the game's own; the stage select's banners read differently from 5 on.
    const std::string helpIndent(27, ' ');
    // The first row is indented here and startStageList indents the others by the same 27 spaces,
    // so all ten line up under the help text.
    const std::string stageHelp = "open straight into stage N (1-10) instead of the logo, by the\n" + helpIndent +
                                  "game's numbers (the stage select's words beside them):\n" + helpIndent +
                                  AppDelegate::startStageList(helpIndent.size());
    // Each handler takes the option's text and returns false with the error filled in to refuse
    // it. Accepted values go straight into process-wide settings, where the launch code finds them
    // without being handed the options.
    const std::vector<pf::ExtraOption> gameOptions = {
        {"--stage", "N", stageHelp,
         [](const std::string& value, std::string& error) {
             char* end = nullptr;
             const long n = std::strtol(value.c_str(), &end, 10);
             // The number must use up the whole text: "7" passes, "7x" stops at the x, and "0" and
             // "11" are outside the range.
             if (value.empty() || *end || n < 1 || n > AppDelegate::kLastStartStage) {
                 error = "needs a stage number from 1 to 10, not \"" + value + "\"";
                 return false;
             }
             AppDelegate::setStartStage(static_cast<int>(n));
             return true;
         }},
        {"--services", "URL",
         "the online services under this base URL (as kl-standin prints it) instead of the configured ones",
         [](const std::string& value, std::string& error) {
             // An empty value is refused even where the directory accepts it, so the option cannot
             // be given without a URL.
             if (pf::ServiceDirectory::shared().setServicesBase(value) && !value.empty()) return true;
             error = "needs an http or https base URL, not \"" + value + "\"";
             return false;
         }},
        {"--rewards-demo", "",
         "open a rewards session, unlock an achievement and show its reward's banner and page (with --services)",
         [](const std::string&, std::string&) {
             kl::setRewardsDemo(true);
             return true;
         }},
        {"--ad-page-seconds", "S",
         "give an ad's page S seconds (1-3600) to load before it counts as no ad (default " +
             std::to_string(int(CrossBanner::kPageLoadTimeout)) + ")",
         [](const std::string& value, std::string& error) {
             char* end = nullptr;
             const long s = std::strtol(value.c_str(), &end, 10);
             // Here 3600 passes and 3601 does not. A number too large for long comes back from
             // strtol as the largest long, which the upper bound refuses too.
             if (value.empty() || *end || s < 1 || s > 3600) {
                 error = "needs a whole number of seconds from 1 to 3600, not \"" + value + "\"";
                 return false;
             }
             CrossBanner::sharedCrossBanner()->setPageLoadTimeout(double(s));
             return true;
         }},
        {"--services-ca", "FILE", "trust the https servers this certificate authority (PEM) signed",
         [](const std::string& value, std::string& error) {
             // A mistyped path is reported while the options are read, not at the first https
             // connection.
             if (!pf::fileExists(value)) {
                 error = "cannot read " + value;
                 return false;
             }
             pf::URLConnection::setDefaultCAFile(value);
             return true;
         }},
    };
    // False means stop, for one of two reasons. Help that was asked for goes to standard output
    // with status 0; a wrong option goes to standard error with status 2.
    if (!pf::parseRunOptions(argc, argv, options, message, help, gameOptions)) {
        if (help) {
            std::fputs(message.c_str(), stdout);
            return 0;
        }
        std::fprintf(stderr, "%s: %s\n", program, message.c_str());
        return 2;
    }
    const std::string bundle = pf::Bundle::main().resourcePath();
    // Checked before the application opens anything. Status 1 tells missing game data apart from
    // the 2 of a wrong option.
    if (const std::string problem = bundleProblem(bundle); !problem.empty()) {
        std::fprintf(stderr,
                     "%s: no game data in %s (%s)\n"
                     "Build it with scripts/build.sh (or ./run), or set KL_BUNDLE to a built bundle folder.\n",
                     program, bundle.c_str(), problem.c_str());
        return 1;
    }
    // Before any thread starts: the environment the web engine's processes inherit.
    pf::confineMediaPlugins();
    // Temporary files of saves and downloads that a killed run left behind.
    pf::removeStaleTemporaryFilesIn(pf::dataDirectory());
    // The sound device opens while the window, GL and the first screen are set up.
    pf::openDefaultAudioDeviceInBackground();
    int status;
    {
        // The inner block ends the delegate's life before the director is purged. Its destructor
        // may still call the shared director's end(), so the purge has to come afterwards.
        AppDelegate delegate;
        status = pf::applicationMain(options, &delegate);
    }
    CCDirector::purgeSharedDirector();
    return status;
}
