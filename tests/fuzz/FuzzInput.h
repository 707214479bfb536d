// Scratch files of the fuzz targets: a folder of this process under TMPDIR,
// removed at exit, and the input written to a file there for the readers that
// take a path.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Made on first use; removed with all it holds when the process exits. The
// first call registers the removal, so exit handlers registered after it (the
// libraries' own, which may still write there) run before it.
inline const std::string& fuzzScratchFolder() {
    // Never destroyed: the exit handler reads it after statics go.
    static const std::string& dir = *new std::string([] {
        const char* tmp = std::getenv("TMPDIR");
        std::string d = std::string(tmp && *tmp ? tmp : "/tmp") + "/kl-fuzz-" + std::to_string(::getpid());
        std::error_code ec;
        std::filesystem::create_directories(d, ec);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(fuzzScratchFolder(), ignored);
        });
        return d;
    }());
    return dir;
}

// The input as a file named with the extension the reader expects, removed
// again when this goes.
class FuzzInputFile {
public:
    FuzzInputFile(const uint8_t* data, size_t size, const std::string& extension)
        : path_(fuzzScratchFolder() + "/input" + extension) {
        if (FILE* f = std::fopen(path_.c_str(), "wb")) {
            if (size) std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
    }
    ~FuzzInputFile() { std::remove(path_.c_str()); }
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};
