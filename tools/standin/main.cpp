// kl-standin: the service stand-in as a program, for trying the online
// features by hand (`kesklunge --services <its http base>`).
#include "tools/standin/Standin.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// Written by the signal handler and polled by main's loop. A volatile sig_atomic_t is what a
// handler may portably set while the main flow reads it.
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

void usage(FILE* to) {
    std::fprintf(to,
                 "usage: kl-standin [--bundle DIR] [--cert-dir DIR] [--no-https] [--hostile KIND]\n"
                 "                  [--ad-target URL] [--reward-pictures MB]\n"
                 "Serves the game's online services on 127.0.0.1, on ports it chooses, until\n"
                 "interrupted. Prints the http and https base URLs and the certificate\n"
                 "authority's file; every request is logged on standard error.\n"
                 "  --bundle DIR    the built bundle the tables come from (default $KL_BUNDLE,\n"
                 "                  else the build tree's bundle)\n"
                 "  --cert-dir DIR  where to write the test authority and server certificate\n"
                 "                  (default: a scratch folder removed at exit)\n"
                 "  --no-https      http only\n"
                 "  --hostile KIND  every request gets a hostile answer: endless, drip,\n"
                 "                  gzip-bomb, huge-length, redirect-host or redirect-file\n"
                 "  --ad-target URL the interstitial's link goes to URL, \"{host}\" in it\n"
                 "                  standing for the stand-in's host and port\n"
                 "  --reward-pictures MB  the reward's page shows MB megabytes of pictures\n"
                 "                  (three; 1 to 16)\n");
}

}  // namespace

int main(int argc, char** argv) {
    standin::Options options;
    standin::Hostile hostile = standin::Hostile::None;
    // An option that takes a value matches only when another argument follows it, so a trailing
    // "--bundle" falls through to the last branch and exits with 2.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--bundle" || arg == "--cert-dir") && i + 1 < argc) {
            (arg == "--bundle" ? options.bundleDir : options.certDir) = argv[++i];
        } else if (arg == "--hostile" && i + 1 < argc) {
            hostile = standin::hostileFromName(argv[++i]);
            // hostileFromName gives None for an unknown name, so None here means a bad argument,
            // not a request for normal answers.
            if (hostile == standin::Hostile::None) {
                usage(stderr);
                return 2;
            }
        } else if (arg == "--ad-target" && i + 1 < argc) {
            options.adTarget = argv[++i];
        } else if (arg == "--reward-pictures" && i + 1 < argc) {
            char* end = nullptr;
            const long megabytes = std::strtol(argv[++i], &end, 10);
            // An empty argument leaves end at its start, and "4x" leaves it on the "x"; both are
            // refused. A number too big for long is clamped by strtol and then fails the range
            // test, so the cast to int below loses nothing.
            if (*end != '\0' || end == argv[i] || megabytes < 1 || megabytes > 16) {
                usage(stderr);
                return 2;
            }
            options.rewardPictureMegabytes = int(megabytes);
        } else if (arg == "--no-https") {
            options.https = false;
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else {
            usage(stderr);
            return 2;
        }
    }
    standin::Standin server(options);
    // ok() looks at the http port alone, so a failed https listener has to be checked separately,
    // and only when https was wanted.
    if (!server.ok() || (options.https && server.httpsPort() == 0)) {
        std::fprintf(stderr, "kl-standin: %s\n", server.error().c_str());
        return 1;
    }
    // times keeps its default of -1, so the hostile answer doesn't run out after some number of
    // requests.
    if (hostile != standin::Hostile::None) server.script("/", {.hostile = hostile});
    std::printf("http %s\n", server.httpBase().c_str());
    if (options.https) std::printf("https %s\nca %s\n", server.httpsBase().c_str(), server.caFile().c_str());
    // Into a pipe stdout is block-buffered; without the flush, a program waiting for these URLs
    // would see nothing while the loop runs.
    std::fflush(stdout);

    // The handler only sets the flag, so main returns normally and the server's destructor stops
    // the listeners.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // Counts the requests already printed. received() returns the whole list each time, so with 3
    // logged and 5 received the loop prints indexes 3 and 4.
    size_t logged = 0;
    while (!gStop) {
        usleep(100 * 1000);
        auto all = server.received();
        for (; logged < all.size(); ++logged)
            std::fprintf(stderr, "%s %s %s%s%s (%zu bytes)\n", all[logged].scheme.c_str(), all[logged].method.c_str(),
                         all[logged].path.c_str(), all[logged].query.empty() ? "" : "?", all[logged].query.c_str(),
                         all[logged].body.size());
    }
    return 0;
}
