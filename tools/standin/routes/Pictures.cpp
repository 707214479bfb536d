// The maker's picture file server: any item picture asked for by its frame
// name, drawn here as a small framed tile whose colour comes from the name.
#include "tools/standin/Standin.h"
#include "tools/standin/routes/Routes.h"

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>

namespace standin {

namespace {

// A picture request is answered by drawing a tile in memory: tilePNG derives a colour from the
// name's hash, fills the raw rows, compresses them with zlib and wraps the result in PNG chunks.
// put32 writes the big-endian numbers that the chunks and the header need.
void put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

// The length counts the data alone, while the CRC covers type and data, so IEND has length 0 but
// still a CRC over its four letters.
void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

}  // namespace

std::string tilePNG(const std::string& name, int size) {
    size_t h = std::hash<std::string>()(name);
    // Each channel falls in 96 to 223, and the frame's third of it in 32 to 74, so the frame is
    // always darker.
    unsigned char rgb[3] = {static_cast<unsigned char>(96 + (h & 0x7f)),
                            static_cast<unsigned char>(96 + ((h >> 8) & 0x7f)),
                            static_cast<unsigned char>(96 + ((h >> 16) & 0x7f))};
    std::string raw;
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < size; ++x) {
            bool frame = x < 3 || y < 3 || x >= size - 3 || y >= size - 3;
            for (unsigned char c : rgb) raw.push_back(static_cast<char>(frame ? c / 3 : c));
        }
    }
    // compress needs room for the worst case and writes the true size back into packedSize;
    // without the later resize, padding would end up in IDAT.
    uLongf packedSize = compressBound(raw.size());
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
             raw.size());
    packed.resize(packedSize);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put32(header, static_cast<uint32_t>(size));
    put32(header, static_cast<uint32_t>(size));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

void addPictureRoutes(Standin& standin) {
    static const std::string prefix = "/file/kesk/fb_collection/";
    standin.addRoute("GET", prefix + "*", [](const Received& r) {
        std::string name = r.path.substr(prefix.size());
        // A name must be one path segment; an empty one is refused too.
        if (name.empty() || name.find('/') != std::string::npos) return Reply::notFound();
        return Reply::text(tilePNG(name, 64), "image/png");
    });
}

}  // namespace standin
