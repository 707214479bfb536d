// Feeds hostile indexes ("cacheInfo.plist") to the disk URL cache. Whatever it
// reads, every key it keeps names a file inside its folder, the usage it counts
// is no more than its kept sizes add up to, and trimming the store to nothing
// removes nothing outside the folder (nor the folder's own subfolders).
#include "FuzzInput.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "rewards/http/KP_DiskURLCache.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const std::string& scratch() {
    static const std::string& dir = []() -> const std::string& {
        pf::RunLoop::main();  // this thread is the main thread
        return fuzzScratchFolder();
    }();
    return dir;
}

void plant(const std::string& path) {
    pf::createDirectories(pf::path::deletingLastPathComponent(path));
    if (!pf::fileExists(path)) pf::writeFileAtomically(path, "keep", 4);
}

bool isPlainName(const pf::Object* key) {
    auto* text = dynamic_cast<const pf::String*>(key);
    if (!text) return false;
    const std::string& s = text->str();
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& root = scratch();
    const std::string folder = root + "/cache";
    const std::string outside = root + "/victim";
    const std::string inside = folder + "/sub/victim";
    plant(outside);
    plant(inside);
    pf::writeFileAtomically(folder + "/cacheInfo.plist", data, size);
    {
        pf::AutoreleasePool pool;
        kp::KP_DiskURLCache* cache = kp::KP_DiskURLCache::create(1 << 16, 1, folder);
        pf::Dictionary* info = cache->diskCacheInfo();
        uint64_t sum = 0;
        for (const char* part : {"accesses", "sizes"}) {
            pf::Dictionary* entries = info->dictionaryForKey(part);
            if (!entries) std::abort();
            for (auto [key, value] : *entries) {
                if (!isPlainName(key)) std::abort();
                if (auto* n = pf::cast<pf::Number>(value); n && part[0] == 's') sum += n->unsignedLongLongValue();
            }
        }
        if (cache->currentDiskUsage() > sum) std::abort();
        cache->balanceDiskUsage();
        cache->ioQueue()->waitUntilAllOperationsAreFinished();
    }
    pf::RunLoop::main().reset();
    if (!pf::fileExists(outside) || !pf::fileExists(inside)) std::abort();
    return 0;
}
