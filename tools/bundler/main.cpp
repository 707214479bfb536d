// kl_bundler: builds the game's bundle from the sources in assets/.
//
//   kl_bundler --assets DIR --out DIR [--stamp FILE] [--font FILE[=PACKAGE]]... [--info KEY=VALUE]...
//
// Exits 1 with a message naming the file and the problem when an asset is
// wrong, 2 on a bad command line.
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/foundation/Object.h"
#include "tools/bundler/AtlasSpec.h"
#include "tools/bundler/Bundler.h"

int main(int argc, char** argv) {
    bundler::BundleOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            std::cerr << "kl_bundler: " << arg << " needs a value\n";
            return 2;
        }
        const std::string value = argv[++i];
        if (arg == "--assets") {
            options.assetsDir = value;
        } else if (arg == "--out") {
            options.outDir = value;
        } else if (arg == "--stamp") {
            options.stampFile = value;
        } else if (arg == "--font") {
            // FILE, or FILE=PACKAGE: the Debian package to name when FILE is missing.
            const size_t eq = value.rfind('=');
            if (eq != std::string::npos && value.find('/', eq) == std::string::npos)
                options.fonts.push_back({value.substr(0, eq), value.substr(eq + 1)});
            else
                options.fonts.push_back({value, ""});
        } else if (arg == "--info") {
            // KEY=VALUE: a string set in the bundle's Info.plist.
            const size_t eq = value.find('=');
            if (eq == std::string::npos || eq == 0) {
                std::cerr << "kl_bundler: --info needs KEY=VALUE, not " << value << "\n";
                return 2;
            }
            options.info.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        } else {
            std::cerr << "kl_bundler: unknown option " << arg << "\n";
            return 2;
        }
    }
    if (options.assetsDir.empty() || options.outDir.empty()) {
        std::cerr << "usage: kl_bundler --assets DIR --out DIR [--stamp FILE] [--font FILE[=PACKAGE]]... "
                     "[--info KEY=VALUE]...\n";
        return 2;
    }
    std::error_code ec;
    options.toolFile = std::filesystem::read_symlink("/proc/self/exe", ec).string();

    pf::AutoreleasePool pool;
    try {
        bundler::buildBundle(options, std::cout);
    } catch (const std::exception& e) {
        std::cerr << "kl_bundler: error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
