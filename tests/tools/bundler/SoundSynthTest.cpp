// The sound synthesizer of the bundle tool: loop lengths, envelopes, glides
// and repeats, the description checks, and the files the tool writes.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/AudioFile.h"
#include "tests/tools/bundler/ToolTestSupport.h"
#include "tools/bundler/AtlasSpec.h"
#include "tools/bundler/SoundSpec.h"

namespace fs = std::filesystem;
using namespace bundler;

namespace {

// Tests the synthesizer in two ways. The SoundSynth tests parse a description from text, render it
// in memory and measure the samples, with rms for loudness and zeroCrossings for pitch. The
// SoundBundle tests run the tool as a process on temporary folders, then judge its exit status,
// its output and the files it leaves. Within one such test the runs share folders and stamp, so
// each run depends on what the ones before it did.
SoundSpec onlySound(const std::string& json) {
    SoundSheet sheet = parseSoundsText(json, "sounds/test.json");
    EXPECT_EQ(sheet.sounds.size(), 1u);
    return sheet.sounds.at(0);
}

// Root mean square over the samples from `from` up to but not including `to`, which must not lie
// past the end. An empty range gives 0 instead of a division by zero.
double rms(const std::vector<float>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

// Counts changes of sign, with 0 taken as positive. A tone crosses twice in each cycle, so 200 Hz
// over a tenth of a second gives about 40.
int zeroCrossings(const std::vector<float>& s, size_t from, size_t to) {
    int n = 0;
    for (size_t i = from + 1; i < to; ++i) n += (s[i - 1] < 0) != (s[i] < 0);
    return n;
}

// 97 beats per minute: a beat is not a whole number of frames at 22050 Hz.
const char* kLoop = R"({"rate": 22050, "sounds": {"LOOP.caf": {"tempo": 97, "peak": 0.8, "tracks": [
    {"wave": "square", "duty": 0.25, "notes": "C5 E5:1.5 - | G5+C6:2 A4:0.5 -:0.5"},
    {"wave": "triangle", "notes": "C3:2 G2:1.5 | C3:3"},
    {"wave": "noise", "decay": 30, "notes": "x:0.5 -:0.5 x:2 | x:3.5"}]}}})";

TEST(SoundSynth, ALoopIsExactlyItsBeatsLongAndSilentAtItsSeam) {
    const SoundSpec loop = onlySound(kLoop);
    ASSERT_TRUE(loop.isMusic());
    // Each of the three tracks adds up to this. The first has 1 + 1.5 + 1 beats before the bar and
    // 2 + 0.5 + 0.5 after it.
    EXPECT_DOUBLE_EQ(loop.beats, 6.5);
    // Rounded once over the whole loop: 88654.64 becomes 88655 frames. A beat is about 13639.18
    // frames, so rounding each beat by itself would drift away from this.
    const long long expected = std::llround(6.5 * 60.0 / 97.0 * 22050.0);
    EXPECT_EQ(soundFrames(loop), expected);

    const std::vector<float> s = renderSound(loop);
    ASSERT_EQ(s.size(), size_t(expected));
    float loudest = 0;
    for (float x : s) loudest = std::max(loudest, std::abs(x));
    // "peak" sets the loudest sample of the finished mix, whatever the number of tracks sounding
    // together.
    EXPECT_NEAR(loudest, 0.8f, 1e-4f);
    // Keeps a single loud sample in an otherwise silent loop from passing the peak check.
    EXPECT_GT(rms(s, 0, s.size()), 0.05);
    // Every note fades in and out within its own length, so the end joins the start.
    EXPECT_LT(std::abs(s.front()), 0.01f);
    EXPECT_LT(std::abs(s.back()), 0.01f);
    // Rendering is repeatable (the bundle is rewritten only when it changes).
    EXPECT_EQ(renderSound(loop), s);
}

TEST(SoundSynth, EffectsGlideRepeatAndEndWithTheirLastVoice) {
    const SoundSpec rise = onlySound(R"({"sounds": {"R.caf": {"voices": [
        {"wave": "sine", "freq": [200, 800], "length": 1.0}]}}})");
    const std::vector<float> r = renderSound(rise);
    // The description gives no rate, so 22050 is the default here, and the windows of 2205 frames
    // below are a tenth of a second each.
    ASSERT_EQ(r.size(), 22050u);
    // About 2 x 200 x 0.1 crossings at the start, 2 x 760 x 0.1 at the end.
    EXPECT_LT(zeroCrossings(r, 0, 2205), 60);
    EXPECT_GT(zeroCrossings(r, r.size() - 2205, r.size()), 130);

    const SoundSpec beeps = onlySound(R"({"sounds": {"B.caf": {"voices": [
        {"wave": "square", "freq": 880, "at": 0.1, "length": 0.1, "repeat": 3, "every": 0.5},
        {"wave": "noise", "length": 0.05, "lowpass": [4000, 500]}]}}})");
    const std::vector<float> b = renderSound(beeps);
    // The last of three beeps starts at 0.1 + 2 x 0.5 = 1.1 s and lasts 0.1 s, which makes 1.2 s
    // or 26460 frames. The noise is over after 0.05 s and does not count.
    EXPECT_EQ(b.size(), size_t(std::llround((0.1 + 0.5 * 2 + 0.1) * 22050)));
    for (double start : {0.1, 0.6, 1.1}) {
        const size_t from = size_t(start * 22050);
        // A beep has 2205 frames; the window leaves out both ends, where it fades.
        EXPECT_GT(rms(b, from + 200, from + 2000), 0.2) << start;  // a beep
        // The gap must be exactly zero, not just quiet. The window starts 95 frames after the
        // beep's end and closes well before the next one, 11025 frames after the last start. The
        // third beep is left out because the sound ends with it.
        if (start < 1) {
            EXPECT_EQ(rms(b, from + 2300, from + 6300), 0.0) << start;  // the gap after it
        }
    }
}

TEST(SoundSynth, AWrongDescriptionNamesTheSoundAndTheProblem) {
    // These two wrap a single voice or a list of tracks in an otherwise valid description, so the
    // fault under test is the only one.
    auto effect = [](const std::string& voice) { return R"({"sounds": {"FX.caf": {"voices": [)" + voice + "]}}}"; };
    auto loop = [](const std::string& tracks) {
        return R"({"sounds": {"BGM.caf": {"tempo": 120, "tracks": [)" + tracks + "]}}}";
    };
    struct Case {
        // An empty `problem` marks text that parses but renders to nothing.
        std::string json;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {R"({"sounds": )", "not valid JSON"},
        {R"({"rate": 22050})", "\"sounds\" is missing"},
        {R"({"rate": 1000, "sounds": {}})", "\"rate\" must lie from 8000 to 48000"},
        {R"({"sounds": {"FX.wav": {"voices": []}}})", "\"FX.wav\": a sound's name is its bundle file"},
        {R"({"sounds": {"FX.caf": {"voices": [], "tempo": 100}}})", "give either \"voices\""},
        {effect(R"({"wave": "sine", "length": 0.1})"), "\"FX.caf\": voice 0: \"freq\" is missing"},
        {effect(R"({"wave": "noise", "freq": 100, "length": 0.1})"), "noise takes no \"freq\""},
        {effect(R"({"wave": "organ", "freq": 100, "length": 0.1})"), "\"wave\" must be sine"},
        {effect(R"({"wave": "sine", "freq": [100], "length": 0.1})"), "\"freq\" must be a number or [from, to]"},
        {effect(R"({"wave": "sine", "freq": 100})"), "\"length\" is missing"},
        {effect(R"({"wave": "sine", "freq": 100, "length": 0.1, "volume": 2})"), "\"volume\" must lie from 0 to 1"},
        {effect(R"({"wave": "sine", "freq": 100, "length": 0.1, "duty": 0.3})"), "\"duty\" is for square waves"},
        {effect(R"({"wave": "sine", "freq": 100, "length": 0.1, "repeat": 3})"), "\"repeat\" needs \"every\""},
        {effect(R"({"wave": "sine", "freq": 100, "length": 0.1, "pitch": 3})"), "unknown key \"pitch\""},
        {loop(R"({"wave": "sine", "notes": "C4 H4"})"), "note \"H4\": pitches are written like C4"},
        {loop(R"({"wave": "sine", "notes": "C4:0"})"), "note \"C4:0\": the beats must be a number above 0"},
        {loop(R"({"wave": "sine", "notes": "x"})"), "hits (\"x\") are for noise tracks"},
        {loop(R"({"wave": "noise", "notes": "C4"})"), "noise tracks take hits"},
        {loop(R"({"wave": "sine", "notes": "C4 D4"}, {"wave": "sine", "notes": "C3"})"),
         "\"BGM.caf\": track 1: lasts 1 beats, track 0 lasts 2 beats"},
        {loop(R"({"wave": "sine", "notes": "- -"})"), ""},  // silent: refused when written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        if (c.problem.empty()) {
            // Silence is no parse error: renderSound returns an empty vector, and the tool turns
            // the sound down later, as the last SoundBundle test shows.
            EXPECT_TRUE(renderSound(onlySound(c.json)).empty());
            continue;
        }
        try {
            parseSoundsText(c.json, "sounds/bad.json");
            ADD_FAILURE() << "accepted";
        } catch (const BundleError& e) {
            const std::string what = e.what();
            // rfind with position 0 can match only at the start, so the message must begin with
            // the path.
            EXPECT_EQ(what.rfind("sounds/bad.json: ", 0), 0u) << what;
            EXPECT_NE(what.find(c.problem), std::string::npos) << what;
        }
    }
}

// The tool itself: the files it writes, what it redoes, how it fails.
class SoundBundle : public testing::Test {
protected:
    // Runs the tool once and waits for it. Returns its exit status, or -1 if it did not end by
    // itself, for instance through a signal.
    int run(std::string* out = nullptr) {
        // The single quotes keep paths with spaces in one piece. Standard error is joined to
        // standard output after the redirection, so both land in the same file, which each run
        // overwrites.
        const std::string cmd = std::string("'") + KL_BUNDLER_EXE + "' --assets '" + assets.path() + "' --out '" +
                                scratch.file("bundle") + "' --stamp '" + scratch.file("stamp") + "' >'" +
                                scratch.file("out") + "' 2>&1";
        // std::system returns a wait status, not the exit code, hence the macros below.
        const int raw = std::system(cmd.c_str());
        if (out) *out = kltools::readText(scratch.file("out"));
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::string bundled(const std::string& rel) const { return scratch.file("bundle/" + rel); }

    kltools::TempDir assets;
    kltools::TempDir scratch;
};

TEST_F(SoundBundle, WritesDecodableFilesAndRedoesOnlyChangedDescriptions) {
    assets.write("sounds/music.json", kLoop);
    assets.write("sounds/fx.json", R"({"rate": 11025, "sounds": {
        "FX_A.caf": {"voices": [{"wave": "square", "freq": [300, 900], "length": 0.2}]},
        "FX_B.caf": {"voices": [{"wave": "noise", "length": 0.1, "decay": 20}]}}})");
    std::string out;
    ASSERT_EQ(run(&out), 0) << out;
    EXPECT_NE(out.find("sounds sounds/music.json (1 files)"), std::string::npos) << out;
    // The description is only a source and is not copied to the bundle.
    EXPECT_FALSE(fs::exists(bundled("sounds/music.json")));

    long status = -1;
    auto loop = pf::AudioFileDecoder::open(bundled("LOOP.caf"), &status);
    ASSERT_TRUE(loop) << status;
    EXPECT_EQ(loop->fileDataFormat().container, "caf");
    EXPECT_EQ(loop->fileDataFormat().bitsPerChannel, 16);
    EXPECT_EQ(loop->fileDataFormat().channelsPerFrame, 1);
    EXPECT_EQ(loop->fileDataFormat().sampleRate, 22050);
    // The same 88655 frames as in the in-memory test, so writing the file neither pads nor cuts
    // the loop.
    const int64_t frames = std::llround(6.5 * 60.0 / 97.0 * 22050.0);
    ASSERT_EQ(loop->lengthFrames(), frames);
    std::vector<int16_t> pcm(static_cast<size_t>(frames));
    // Goes in as the number of frames wanted and comes back as the number read. With one channel a
    // frame is one int16_t.
    int64_t n = frames;
    ASSERT_EQ(loop->read(&n, pcm.data()), pf::AudioFileOK);
    ASSERT_EQ(n, frames);
    int peak = 0;
    for (int16_t x : pcm) peak = std::max(peak, std::abs(int(x)));
    // The float peak of 0.8 becomes about 26214 in 16 bits; the margin of 2 allows for rounding.
    EXPECT_NEAR(peak, 0.8 * 32767, 2);

    auto fx = pf::AudioFileDecoder::open(bundled("FX_A.caf"), &status);
    ASSERT_TRUE(fx) << status;
    EXPECT_EQ(fx->fileDataFormat().sampleRate, 11025);
    // 0.2 s at this description's own rate of 11025.
    EXPECT_EQ(fx->lengthFrames(), 2205);

    // Nothing has changed since the first run, so the output must not mention sounds at all.
    ASSERT_EQ(run(&out), 0) << out;
    EXPECT_EQ(out.find("sounds"), std::string::npos) << out;

    // Only the time changes, not the content. Setting it five seconds ahead makes the change
    // visible however coarse the file system's clock is.
    fs::last_write_time(assets.file("sounds/fx.json"), fs::file_time_type::clock::now() + std::chrono::seconds(5));
    ASSERT_EQ(run(&out), 0) << out;
    EXPECT_NE(out.find("sounds sounds/fx.json (2 files)"), std::string::npos) << out;
    EXPECT_EQ(out.find("music.json"), std::string::npos) << out;

    // A sound no longer described leaves the bundle.
    assets.write("sounds/fx.json", R"({"sounds": {"FX_A.caf": {"voices": [
        {"wave": "sine", "freq": 440, "length": 0.1}]}}})");
    // FX_A is described anew and stays, while FX_B has lost its description and its file must go.
    ASSERT_EQ(run(&out), 0) << out;
    EXPECT_TRUE(fs::exists(bundled("FX_A.caf")));
    EXPECT_FALSE(fs::exists(bundled("FX_B.caf")));
}

// The same file is overwritten for each fault, so every run meets just one of them.
TEST_F(SoundBundle, FailsOnABadOrSilentOrClashingSound) {
    std::string out;
    assets.write("sounds/bad.json", R"({"sounds": {"X.caf": {"voices": [{"wave": "sine", "length": 1}]}}})");
    EXPECT_EQ(run(&out), 1);
    EXPECT_NE(out.find("error: sounds/bad.json: \"X.caf\": voice 0: \"freq\" is missing"), std::string::npos) << out;

    assets.write("sounds/bad.json", R"({"sounds": {"X.caf": {"tempo": 100, "tracks": [
        {"wave": "sine", "notes": "- - - -"}]}}})");
    // Four rests make a valid track with nothing to hear, so this is refused after parsing.
    EXPECT_EQ(run(&out), 1);
    EXPECT_NE(out.find("error: sounds/bad.json: \"X.caf\": the sound is silent"), std::string::npos) << out;

    assets.write("sounds/bad.json", R"({"sounds": {"X.caf": {"voices": [{"wave": "noise", "length": 1}]}}})");
    assets.write("X.caf", "not a sound");
    // The sound itself is good now; the fault is that a plain asset would take the same name in
    // the bundle.
    EXPECT_EQ(run(&out), 1);
    EXPECT_NE(out.find("X.caf: makes \"X.caf\", which sounds/bad.json makes too"), std::string::npos) << out;
}

}  // namespace
