// The kesklunge executable: parses the command line and runs the application.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/AppDelegate.h"
#include "engine/core/director/CCDirector.h"
#include "platform/foundation/Allocator.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    pf::tuneAllocator();
    pf::RunOptions options;
    std::string message;
    bool help = false;
    const std::vector<pf::ExtraOption> gameOptions = {
        {"--stage", "N", "open straight into stage N (1-10) instead of the logo",
         [](const std::string& value, std::string& error) {
             char* end = nullptr;
             const long n = std::strtol(value.c_str(), &end, 10);
             if (value.empty() || *end || n < 1 || n > 10) {
                 error = "needs a stage number from 1 to 10, not \"" + value + "\"";
                 return false;
             }
             AppDelegate::setStartStage(static_cast<int>(n));
             return true;
         }},
    };
    if (!pf::parseRunOptions(argc, argv, options, message, help, gameOptions)) {
        std::fputs(message.c_str(), help ? stdout : stderr);
        if (!help) std::fputc('\n', stderr);
        return help ? 0 : 2;
    }
    if (!options.headless && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "No display found: running headless.\n");
        options.headless = true;
    }
    if (options.headless && options.frames == 0 && options.screenshotDir.empty()) options.frames = 600;
    int status;
    {
        AppDelegate delegate;
        status = pf::applicationMain(options, &delegate);
    }
    CCDirector::purgeSharedDirector();
    return status;
}
