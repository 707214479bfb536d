// libFuzzer target: the TMX map reader and the tiled map built from it. Each
// input is written to a scratch file, as maps are read from files.
#include "FuzzInput.h"
#include "engine/fx/CCTMXXMLParser.h"
#include "platform/foundation/Object.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzInputFile input(data, size, ".tmx");
    pf::AutoreleasePool pool;
    CCTMXMapInfo* map = CCTMXMapInfo::formatWithTMXFile(input.path());
    if (map) {
        // Touch what was read so that every GID is looked at.
        uint64_t sum = 0;
        for (const auto& layer : map->layers())
            for (uint32_t gid : layer->tiles_) sum += gid;
        for (const auto& tileset : map->tilesets()) sum += tileset->rectForGID(tileset->firstGid_ + 1).size.width > 0;
        (void)sum;
    }
    return 0;
}
