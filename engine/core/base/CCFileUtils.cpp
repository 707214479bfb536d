/*
 * Turns resource names into file paths, swaps in a "-hd" variant where one is preferred and
 * exists, and reads whole files into memory. A lookup runs from the bundle search to the building
 * of a candidate name and then to a check on disk, falling back to the path it had at each step.
 * Stripping the suffix goes the other way and works on the text alone, without touching the disk.
 */
#include "engine/core/base/CCFileUtils.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/core/base/ccMacros.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/gles/Device.h"

namespace {

constexpr std::string_view kHighResSuffix = "-hd";

bool isDoubleExtension(const std::string& ext) { return ext == "ccz" || ext == "gz"; }

// Splits P into (P without its extension, the extension) where "ccz" and "gz"
// take the extension before them along (map.pvr.ccz -> map, pvr.ccz).
void splitExtension(const std::string& path, std::string& base, std::string& ext) {
    ext = pf::path::pathExtension(path);
    base = pf::path::deletingPathExtension(path);
    if (isDoubleExtension(ext)) {
        const std::string inner = pf::path::pathExtension(base);
        // With nothing before it, "ccz" or "gz" stands alone: map.ccz gives (map, ccz).
        if (!inner.empty()) {
            ext = inner + "." + ext;
            base = pf::path::deletingPathExtension(base);
        }
    }
}

}  // namespace

std::string CCFileUtils::fullPathFromRelativePath(const std::string& relPath) {
    std::string fullPath;
    if (!pf::path::isAbsolute(relPath)) {
        const std::string file = pf::path::lastPathComponent(relPath);
        const std::string dir = pf::path::deletingLastPathComponent(relPath);
        // The type is left empty because the file name still carries its extension.
        fullPath = pf::Bundle::main().pathForResource(file, "", dir);
    }
    // Still empty for an absolute path or when the bundle has no match.
    if (fullPath.empty()) fullPath = relPath;
    return getDoubleResolutionImage(fullPath);
}

std::string CCFileUtils::doubleResolutionCandidate(const std::string& path) {
    if (ccContentScaleFactor() != 2.0f && !pf::device().isTablet) return "";
    std::string base, ext;
    splitExtension(path, base, ext);
    // A "-hd" anywhere in the last component's name counts, so ball-hd-2.png gets no candidate;
    // one in a directory name does not.
    if (pf::path::lastPathComponent(pf::path::deletingPathExtension(path)).find(kHighResSuffix) != std::string::npos)
        return "";
    std::string candidate = base;
    candidate += kHighResSuffix;
    if (!ext.empty()) candidate += "." + ext;
    return candidate;
}

std::string CCFileUtils::getDoubleResolutionImage(const std::string& path) {
    const std::string candidate = doubleResolutionCandidate(path);
    if (candidate.empty()) return path;
    bool isDirectory = false;
    if (pf::fileExists(candidate, &isDirectory) && !isDirectory) return candidate;
    return path;
}

long ccReadFileIntoMemory(const char* path, unsigned char** out) {
    if (!out) return -1;
    *out = nullptr;
    if (!path) return -1;
    FILE* f = pf::openFileStreamForReading(path);
    if (!f) return -1;
    long size = -1;
    // A failed seek leaves size at -1, the value ftell also returns on failure, so one test below
    // covers both.
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return -1;
    }
    // malloc(0) may return null, so an empty file gets one byte and succeeds with length 0 and a
    // buffer to free.
    auto* buffer = static_cast<unsigned char*>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
    if (!buffer) {
        std::fclose(f);
        return -1;
    }
    const size_t read = size > 0 ? std::fread(buffer, 1, static_cast<size_t>(size), f) : 0;
    std::fclose(f);
    // A short read counts as failure; *out is still null here.
    if (read != static_cast<size_t>(size)) {
        std::free(buffer);
        return -1;
    }
    *out = buffer;
    return size;
}

std::string ccStripHighResSuffix(const std::string& path) {
    if (ccContentScaleFactor() != 2.0f) return path;
    const size_t slash = path.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string last = path.substr(start);
    std::string base, ext;
    splitExtension(last, base, ext);
    // The length test comes first because the unsigned subtraction would wrap for a base shorter
    // than the suffix.
    if (base.size() < kHighResSuffix.size() ||
        std::string_view(base).substr(base.size() - kHighResSuffix.size()) != kHighResSuffix)
        return path;
    std::string result = path;
    // For img/a-hd.png, start is 4 and base is "a-hd", so 3 characters go from index 4 + 4 - 3 =
    // 5, leaving img/a.png.
    result.erase(start + base.size() - kHighResSuffix.size(), kHighResSuffix.size());
    return result;
}
