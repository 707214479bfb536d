// libsndfile, loaded on the first call into it rather than when the program
// starts: with the codec libraries it brings in (FLAC, Vorbis, Opus, MPEG) it
// costs a noticeable part of a start, and no sound file is read before the
// first frame. The functions this program calls are defined here under the
// library's own names and forward to its.
//
// When the library cannot be loaded, files fail to open as files of a kind it
// does not know (sf_open null, sf_error SF_ERR_UNRECOGNISED_FORMAT), and that
// is logged once.

#include <sndfile.h>

#include "platform/foundation/SharedLibrary.h"

#define KL_SNDFILE_FUNCTIONS(X) \
    X(sf_close)                 \
    X(sf_command)               \
    X(sf_error)                 \
    X(sf_open)                  \
    X(sf_read_raw)              \
    X(sf_readf_short)           \
    X(sf_seek)

namespace {

KL_LAZY_LIBRARY(SoundFile, soundFile, "libsndfile.so.1", KL_SNDFILE_FUNCTIONS)

}  // namespace

extern "C" {

SNDFILE* sf_open(const char* path, int mode, SF_INFO* info) {
    const SoundFile& l = soundFile();
    return l.loaded ? l.sf_open(path, mode, info) : nullptr;
}

int sf_error(SNDFILE* file) {
    const SoundFile& l = soundFile();
    return l.loaded ? l.sf_error(file) : SF_ERR_UNRECOGNISED_FORMAT;
}

int sf_close(SNDFILE* file) {
    const SoundFile& l = soundFile();
    return l.loaded ? l.sf_close(file) : 0;
}

int sf_command(SNDFILE* file, int command, void* data, int size) {
    const SoundFile& l = soundFile();
    return l.loaded ? l.sf_command(file, command, data, size) : 0;
}

sf_count_t sf_seek(SNDFILE* file, sf_count_t frames, int whence) {
    const SoundFile& l = soundFile();
    return l.loaded ? l.sf_seek(file, frames, whence) : -1;
}

sf_count_t sf_read_raw(SNDFILE* file, void* out, sf_count_t bytes) {
    const SoundFile& l = soundFile();
    return l.loaded ? l.sf_read_raw(file, out, bytes) : 0;
}

sf_count_t sf_readf_short(SNDFILE* file, short* out, sf_count_t frames) {
    const SoundFile& l = soundFile();
    return l.loaded ? l.sf_readf_short(file, out, frames) : 0;
}

}  // extern "C"
