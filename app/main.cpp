// The kesklunge executable: parses the command line and runs the application.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/AppDelegate.h"
#include "engine/core/director/CCDirector.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    pf::RunOptions options;
    std::string message;
    bool help = false;
    if (!pf::parseRunOptions(argc, argv, options, message, help)) {
        std::fputs(message.c_str(), help ? stdout : stderr);
        if (!help) std::fputc('\n', stderr);
        return help ? 0 : 2;
    }
    if (!options.headless && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "No display found: running headless.\n");
        options.headless = true;
    }
    if (options.headless && options.frames == 0 && options.screenshotDir.empty()) options.frames = 600;
    if (options.seeded) std::srand(options.seed);
    int status;
    {
        AppDelegate delegate;
        status = pf::applicationMain(options, &delegate);
    }
    CCDirector::purgeSharedDirector();
    return status;
}
