// File lookup: relative resource names become paths inside the application
// bundle and, on high-resolution screens and tablets, the paths of their "-hd"
// variants when those exist (ball.png -> ball-hd.png, map.pvr.ccz ->
// map-hd.pvr.ccz). Path functions never fail: an unmatched path comes back as given.
#pragma once

#include <string>

class CCFileUtils {
public:
    CCFileUtils() = delete;

    // A relative path is looked up in the main bundle (the last component in the
    // directory given by the rest); an absolute or unknown one is kept. The
    // result then goes through getDoubleResolutionImage.
    static std::string fullPathFromRelativePath(const std::string& relPath);
    // At content scale 2 or on a tablet: the "-hd" variant of the path when that
    // file exists, else the path.
    static std::string getDoubleResolutionImage(const std::string& path);
    // The "-hd" variant's path whether or not it exists; "" when "-hd" files
    // are not preferred here or the path is already one.
    static std::string doubleResolutionCandidate(const std::string& path);
};

// Reads a whole file into a new malloc'ed buffer (owned by the caller). Returns
// the length, or -1 with *out = nullptr when the file cannot be read.
long ccReadFileIntoMemory(const char* path, unsigned char** out);

// The texture-cache key of a path: at content scale 2, a "-hd" right before the
// extension of the last component is removed (a-hd.png -> a.png, map-hd.pvr.ccz
// -> map.pvr.ccz); anything else is returned unchanged.
std::string ccStripHighResSuffix(const std::string& path);
