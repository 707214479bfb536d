/*
 * Writes small sound files into a temporary folder and reads them back through AudioFileReader and
 * AudioFileDecoder. The reader has to report the format as stored and hand out the raw bytes,
 * while the decoder has to turn the same data into 16-bit samples. Two of the tests walk the
 * kShapes table, which keeps the input for the writer next to the values the reader should give.
 * The last test feeds damaged files to both classes, and each open() must then return nothing and
 * set an error status.
 */
#include "platform/audio/AudioFile.h"
#include "tests/helpers/TestData.h"
#include "tests/helpers/audio/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace audiotest;

namespace {

// The name is also the file name. For a caf row the writer gets only channels, rate, frames and
// compressed, so the bit depth and byte order inside wav have no effect there.
struct Shape {
    const char* name;
    bool caf;
    WavShape wav;
    bool compressed;
    // What the plain reader reports.
    bool linearPCM;
    // 0 for compressed data, which has no fixed number of bits for a sample.
    int bits;
    bool bigEndian;
};

// The values in wav are channels, rate, bits, big-endian and frames. pcm.caf gives false for the
// byte order but expects big-endian, because writeCaf is not told an order.
const Shape kShapes[] = {
    {"le16.wav", false, {1, 22050, 16, false, 500}, false, true, 16, false},
    {"be16.wav", false, {2, 22050, 16, true, 500}, false, true, 16, true},
    {"pcm24.wav", false, {2, 44100, 24, false, 500}, false, true, 24, false},
    {"u8.wav", false, {2, 11025, 8, false, 500}, false, true, 8, false},
    {"six.wav", false, {6, 22050, 16, false, 500}, false, true, 16, false},
    {"pcm.caf", true, {2, 22050, 16, false, 500}, false, true, 16, true},
    {"alac6.caf", true, {6, 22050, 16, false, 500}, true, false, 0, false},
};

void writeShape(const std::string& path, const Shape& s) {
    if (s.caf)
        writeCaf(path, s.wav.channels, s.wav.rate, s.wav.frames, s.compressed);
    else
        writeWav(path, s.wav);
}

}  // namespace

TEST(AudioFileTest, ReaderDescribesStoredData) {
    TempDir tmp;
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(s.name);
        const std::string path = tmp.file(s.name);
        writeShape(path, s);
        // Starts as an error value, so the check for AudioFileOK shows that open() did set it.
        long status = -1;
        auto file = pf::AudioFileReader::open(path, &status);
        ASSERT_TRUE(file);
        EXPECT_EQ(status, pf::AudioFileOK);
        const pf::AudioStreamDescription& f = file->dataFormat();
        EXPECT_EQ(f.channelsPerFrame, s.wav.channels);
        EXPECT_EQ(f.sampleRate, s.wav.rate);
        EXPECT_EQ(f.linearPCM, s.linearPCM);
        EXPECT_EQ(f.bitsPerChannel, s.bits);
        EXPECT_EQ(f.isBigEndian, s.bigEndian);
        EXPECT_EQ(f.container, s.caf ? "caf" : "wav");
        EXPECT_EQ(file->lengthFrames(), s.wav.frames);
        // For le16.wav this is 500 * 1 * 16 / 8 = 1000 bytes, and for pcm24.wav 500 * 2 * 24 / 8 =
        // 3000. Compressed data reports 0.
        EXPECT_EQ(file->audioDataByteCount(), s.linearPCM ? s.wav.frames * s.wav.channels * s.bits / 8 : 0);
    }
}

TEST(AudioFileTest, ReaderHandsOutTheStoredBytes) {
    TempDir tmp;
    const std::string path = tmp.file("le16.wav");
    writeWav(path, {2, 22050, 16, false, 300});
    const std::vector<uint8_t> raw = readBytes(path);
    // The samples start after 44 bytes of header: 12 for RIFF and WAVE, 24 for the fmt chunk and 8
    // for the head of the data chunk.
    const std::vector<uint8_t> stored(raw.begin() + 44, raw.end());

    auto file = pf::AudioFileReader::open(path);
    ASSERT_TRUE(file);
    // The file holds 300 * 4 = 1200 bytes of sound and the buffer 16 more, so the reader has to
    // lower the count.
    std::vector<uint8_t> all(stored.size() + 16);
    // The count goes in as the room in the buffer and comes back as the bytes read, so it has to
    // be set again before each call.
    size_t n = all.size();
    ASSERT_EQ(file->readBytes(0, &n, all.data()), pf::AudioFileOK);
    all.resize(n);
    EXPECT_EQ(all, stored);

    // From a later frame, and past the end.
    std::vector<uint8_t> part(40);
    n = part.size();
    // A frame is 4 bytes here, two channels of 16 bits, so offset 400 is the start of frame 100.
    ASSERT_EQ(file->readBytes(400, &n, part.data()), pf::AudioFileOK);
    ASSERT_EQ(n, 40u);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), stored.begin() + 400));
    n = part.size();
    // Reading from exactly the end is not an error: the status is OK and the count is 0.
    EXPECT_EQ(file->readBytes(int64_t(stored.size()), &n, part.data()), pf::AudioFileOK);
    EXPECT_EQ(n, 0u);
    n = part.size();
    EXPECT_EQ(file->readBytes(3, &n, part.data()), pf::AudioFileBadParameter);  // not a frame boundary
}

TEST(AudioFileTest, DecoderConvertsEveryShapeTo16Bit) {
    TempDir tmp;
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(s.name);
        const std::string path = tmp.file(s.name);
        writeShape(path, s);
        auto file = pf::AudioFileDecoder::open(path);
        ASSERT_TRUE(file);
        const pf::AudioStreamDescription client = file->clientDataFormat();
        EXPECT_EQ(client.bitsPerChannel, 16);
        EXPECT_EQ(client.channelsPerFrame, s.wav.channels);
        EXPECT_EQ(client.sampleRate, s.wav.rate);

        // There is room for 10 frames more than the file has, so a read that went past the end
        // would show in the returned count.
        std::vector<int16_t> pcm(size_t((s.wav.frames + 10) * s.wav.channels));
        int64_t frames = s.wav.frames + 10;
        ASSERT_EQ(file->read(&frames, pcm.data()), pf::AudioFileOK);
        ASSERT_EQ(frames, s.wav.frames);
        // The fixtures hold a 440 Hz sine of amplitude 0.5; 8-bit keeps ~1% of it.
        const auto expected = sine(440.0, s.wav.rate);
        const double tolerance = s.bits == 8 ? 300 : 2;
        // The samples of all channels lie side by side, so i * channels picks the first channel of
        // frame i, for example index 222 for frame 37 of six.wav.
        for (int64_t i = 0; i < frames; i += 37)
            ASSERT_NEAR(pcm[size_t(i * s.wav.channels)], expected(i, 0) * 32767.0, tolerance) << "frame " << i;
        frames = 8;
        ASSERT_EQ(file->read(&frames, pcm.data()), pf::AudioFileOK);
        EXPECT_EQ(frames, 0);  // the end

        // The position counts frames and not bytes, and seeking back must work after the end has
        // been reached.
        ASSERT_EQ(file->seek(100), pf::AudioFileOK);
        EXPECT_EQ(file->tell(), 100);
        frames = 1;
        ASSERT_EQ(file->read(&frames, pcm.data()), pf::AudioFileOK);
        EXPECT_NEAR(pcm[0], expected(100, 0) * 32767.0, tolerance);
    }
}

TEST(AudioFileTest, BadFilesGiveAnErrorNeverACrash) {
    TempDir tmp;
    // The cut rows copy these two files, so they must exist before the loop runs. Each row cuts
    // its own copy and leaves the good file whole.
    writeWav(tmp.file("good.wav"), {1, 22050, 16, false, 2000});
    writeCaf(tmp.file("good.caf"), 2, 22050, 2000);

    struct Bad {
        const char* name;
        std::function<void(const std::string&)> make;
        // The exact error to expect from the reader, or a negative value if any error will do.
        long status;
    };
    const Bad cases[] = {
        {"missing.wav", [](const std::string&) {}, pf::AudioFileNotFound},
        {"empty.wav", [](const std::string& p) { writeBytes(p, {}); }, pf::AudioFileUnknownFormat},
        {"random.wav", [](const std::string& p) { writeRandomBytes(p, 5000, 1); }, pf::AudioFileUnknownFormat},
        {"random.caf", [](const std::string& p) { writeRandomBytes(p, 5000, 2); }, pf::AudioFileUnknownFormat},
        {"header-cut.wav",
         [&](const std::string& p) {
             writeBytes(p, readBytes(tmp.file("good.wav")));
             // 30 bytes end inside the 44-byte header.
             truncateFile(p, 30);
         },
         pf::AudioFileMalformed},
        {"data-cut.wav",
         [&](const std::string& p) {
             writeBytes(p, readBytes(tmp.file("good.wav")));
             // The header is whole and promises 2000 * 2 = 4000 bytes of sound, but only 1500 - 44
             // = 1456 are left.
             truncateFile(p, 1500);
         },
         pf::AudioFileMalformed},
        {"data-cut.caf",
         [&](const std::string& p) {
             const std::vector<uint8_t> full = readBytes(tmp.file("good.caf"));
             writeBytes(p, full);
             // The cut is counted from the end, so the size of the header need not be known.
             truncateFile(p, full.size() - 3000);
         },
         pf::AudioFileMalformed},
        // A header without a total sample count: its length is unknown, not
        // the largest frame count there is.
        {"unknown-length.flac",
         [](const std::string& p) { writeBytes(p, readBytes(kl::testDataPath("audio/flac-unknown-length.flac"))); },
         pf::AudioFileUnsupportedData},
        {"riff-garbage.wav",
         [](const std::string& p) {
             // The RIFF size reads as 0x7fffffff, while the whole file has 12 + 200 = 212 bytes.
             std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0xff, 0xff, 0xff, 0x7f, 'W', 'A', 'V', 'E'};
             for (int i = 0; i < 200; ++i) b.push_back(uint8_t(i * 37));
             writeBytes(p, b);
         },
         -1},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.file(c.name);
        c.make(path);
        // Starts as OK, so a failing open() that forgot to set the status would be caught.
        long status = pf::AudioFileOK;
        EXPECT_FALSE(pf::AudioFileReader::open(path, &status));
        if (c.status >= 0) {
            EXPECT_EQ(status, c.status) << pf::audioFileStatusText(status);
        }
        EXPECT_NE(status, pf::AudioFileOK);
        // Set back to OK, or the error left by the reader would pass for one from the decoder. The
        // decoder needs to give some error, not a certain one.
        status = pf::AudioFileOK;
        EXPECT_FALSE(pf::AudioFileDecoder::open(path, &status));
        EXPECT_NE(status, pf::AudioFileOK);
    }
    long status = pf::AudioFileOK;
    // The path exists but is no file, and it must be reported in the same way as a missing one.
    EXPECT_FALSE(pf::AudioFileDecoder::open(tmp.path(), &status));  // a directory
    EXPECT_EQ(status, pf::AudioFileNotFound);
}
