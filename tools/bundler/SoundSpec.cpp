/*
 * Turns a JSON description of sounds into a SoundSheet of plain values, or throws at the first
 * thing that breaks a rule. parseSounds loads the text and parseSoundsText walks it: sheet, then
 * sound, then voice or track, then timbre and notes. One SoundReader goes down through these
 * calls, and the guards from its at() name the place being read, so a message can point to one
 * voice of one sound. The renderer relies on limits set here, such as glide frequencies above 0, a
 * whole rate and loop tracks of equal length.
 */
#include "tools/bundler/SoundSpec.h"
#include "tools/bundler/SpecReader.h"

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <tuple>

#include "platform/foundation/Foundation.h"
#include "support/json/TextJSON.h"
#include "tools/bundler/AtlasSpec.h"

namespace bundler {

namespace {

// Limits each time in a description and, through parseVoice and parseSound, the length of a whole
// sound. That bounds the buffer renderSound allocates: at 48000 Hz, about 2.88 million frames.
constexpr double kMaxSeconds = 60;

// Walks the JSON tree, keeping the place being read for messages.
class SoundReader : public SpecReader {
public:
    explicit SoundReader(std::string file) : SpecReader(std::move(file)) {}

    // The number under `key` (fallback when absent), checked to lie in [lo, hi].
    double number(const pf::Dictionary* d, const char* key, double fallback, double lo, double hi) const {
        // The fallback is returned unchecked, so it may lie outside [lo, hi]. required() passes a
        // 0 that is never used, having made sure that the key exists.
        if (!has(d, key)) return fallback;
        const double v = numberValue(d->objectForKey(key), std::string("\"") + key + "\"");
        if (v < lo || v > hi) fail(rangeText(key, lo, hi));
        return v;
    }
    double required(const pf::Dictionary* d, const char* key, double lo, double hi) const {
        if (!has(d, key)) fail(std::string("\"") + key + "\" is missing");
        return number(d, key, 0, lo, hi);
    }
    // A number, or [from, to] for a glide; both ends checked.
    std::pair<double, double> range(const pf::Dictionary* d, const char* key, double lo, double hi) const {
        // Callers check has() first, as there is no fallback here. A plain number fills both ends,
        // so 440 becomes {440, 440}, a level glide. The ends are checked one by one and may fall
        // as well as rise: [800, 200] is accepted where both lie in range.
        const pf::Object* o = d->objectForKey(key);
        const std::string what = std::string("\"") + key + "\"";
        std::pair<double, double> r;
        if (auto* a = pf::cast<const pf::Array>(o)) {
            if (a->count() != 2) fail(what + " must be a number or [from, to]");
            r = {numberValue(a->objectAtIndex(0), what), numberValue(a->objectAtIndex(1), what)};
        } else {
            r.first = r.second = numberValue(o, what);
        }
        if (r.first < lo || r.first > hi || r.second < lo || r.second > hi) fail(rangeText(key, lo, hi));
        return r;
    }
    std::string string(const pf::Dictionary* d, const char* key) const {
        auto* s = pf::cast<pf::String>(d->objectForKey(key));
        if (!s) fail(std::string("\"") + key + "\" must be a string");
        return s->str();
    }

private:
    static std::string rangeText(const char* key, double lo, double hi) {
        std::ostringstream s;
        s << "\"" << key << "\" must lie from " << lo << " to " << hi;
        return s.str();
    }

    std::string file_;
    std::vector<std::string> where_;
};

// A missing key, a value that is not a string and an unknown name each get their own message.
// fail() never returns, so no path leaves without a Wave.
Wave parseWave(const SoundReader& r, const pf::Dictionary* d) {
    if (!r.has(d, "wave")) r.fail("\"wave\" is missing");
    const std::string w = r.string(d, "wave");
    if (w == "sine") return Wave::Sine;
    if (w == "triangle") return Wave::Triangle;
    if (w == "square") return Wave::Square;
    if (w == "saw") return Wave::Saw;
    if (w == "noise") return Wave::Noise;
    r.fail("\"wave\" must be sine, triangle, square, saw or noise");
}

// The keys a voice and a track share: the timbre and the envelope.
void parseTimbre(const SoundReader& r, const pf::Dictionary* d, VoiceSpec& v) {
    // The wave comes first because the "duty" rule below depends on it. volume, attack and release
    // fall back to what `v` already holds, so a caller can preset them, as parseTrack does with
    // release; decay and duty fall back to fixed values.
    v.wave = parseWave(r, d);
    v.volume = r.number(d, "volume", v.volume, 0, 1);
    v.attack = r.number(d, "attack", v.attack, 0, kMaxSeconds);
    v.release = r.number(d, "release", v.release, 0, kMaxSeconds);
    v.decay = r.number(d, "decay", 0, 0, 1000);
    v.duty = r.number(d, "duty", 0.5, 0.05, 0.95);
    // Tests the key rather than the value, since v.duty holds 0.5 for the other waves too.
    if (r.has(d, "duty") && v.wave != Wave::Square) r.fail("\"duty\" is for square waves only");
    if (r.has(d, "vibrato")) {
        const pf::Array* a = r.array(d->objectForKey("vibrato"), "\"vibrato\"");
        if (a->count() != 2) r.fail("\"vibrato\" must be [rate in Hz, depth in semitones]");
        v.vibratoRate = r.numberValue(a->objectAtIndex(0), "\"vibrato\"");
        v.vibratoDepth = r.numberValue(a->objectAtIndex(1), "\"vibrato\"");
        // The rate must be above 0 because renderVoice takes a rate of 0 to mean no vibrato; a
        // depth of 0 is accepted.
        if (v.vibratoRate <= 0 || v.vibratoRate > 50 || v.vibratoDepth < 0 || v.vibratoDepth > 12)
            r.fail("\"vibrato\" must be a rate from 0 to 50 Hz and a depth from 0 to 12 semitones");
    }
    // Left out, both ends stay 0, which renderVoice takes as no filter. The minimum of 20 keeps a
    // given filter apart from that and the ratio lowpassTo / lowpassFrom finite.
    if (r.has(d, "lowpass")) std::tie(v.lowpassFrom, v.lowpassTo) = r.range(d, "lowpass", 20, 20000);
}

VoiceSpec parseVoice(const SoundReader& r, const pf::Dictionary* d) {
    // Checked before anything is read, so a misspelt optional key is reported instead of quietly
    // giving its default.
    r.allowKeys(d, {"wave", "freq", "at", "length", "volume", "attack", "release", "decay", "vibrato", "lowpass",
                    "duty", "repeat", "every"});
    VoiceSpec v;
    parseTimbre(r, d, v);
    if (v.wave == Wave::Noise) {
        if (r.has(d, "freq")) r.fail("noise takes no \"freq\"");
    } else {
        if (!r.has(d, "freq")) r.fail("\"freq\" is missing");
        // The minimum of 20 Hz also keeps the ratio freqTo / freqFrom, which renderVoice raises to
        // a power, finite and above 0.
        std::tie(v.freqFrom, v.freqTo) = r.range(d, "freq", 20, 12000);
    }
    v.at = r.number(d, "at", 0, 0, kMaxSeconds);
    v.length = r.required(d, "length", 0.001, kMaxSeconds);
    const double repeat = r.number(d, "repeat", 1, 1, 64);
    // Tested before the cast, which would cut 2.5 down to 2.
    if (repeat != std::floor(repeat)) r.fail("\"repeat\" must be a whole number");
    v.repeat = static_cast<int>(repeat);
    v.every = r.number(d, "every", 0, 0, kMaxSeconds);
    // An explicit "every" of 0 passes; the copies then sound on top of one another.
    if (v.repeat > 1 && !r.has(d, "every")) r.fail("\"repeat\" needs \"every\"");
    // The last copy starts every * (repeat - 1) after the first: at 1, every 0.5, repeat 4 and
    // length 2 end at 1 + 1.5 + 2 = 4.5 seconds.
    if (v.at + v.every * (v.repeat - 1) + v.length > kMaxSeconds) r.fail("the voice ends after 60 seconds");
    return v;
}

// "C4", "F#3", "Bb5" -> Hz (A4 = 440).
bool noteFrequency(const std::string& name, double& hz) {
    // Semitones above C. Octave numbers change at C, so A and B are the highest notes of their
    // octave, not the lowest.
    static const int kSemitone[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') return false;
    int semi = kSemitone[name[0] - 'A'];
    size_t i = 1;
    if (name[i] == '#') {
        ++semi;
        ++i;
    } else if (name[i] == 'b') {
        --semi;
        ++i;
    }
    // Exactly one digit must be left. The size test comes first, so "F#", which has no octave, is
    // refused before name[i] is looked at.
    if (i + 1 != name.size() || name[i] < '0' || name[i] > '8') return false;
    // MIDI numbering, where C4 is 60 and A4 is 69. Bb5 gives 12 * 6 + 10 = 82, 13 semitones above
    // A4, about 932.3 Hz. An accidental may cross the octave: Cb4 gives 59, the same as B3.
    const int midi = 12 * (name[i] - '0' + 1) + semi;
    hz = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
    return true;
}

// Whitespace-separated "PITCH[+PITCH...][:BEATS]", "x[:BEATS]" (a hit) or
// "-[:BEATS]" (a rest); "|" marks bars and is skipped. Returns the beats.
double parseNotes(const SoundReader& r, const std::string& text, bool noise, std::vector<NoteSpec>& notes) {
    std::istringstream in(text);
    // Where the next token starts. "C4:2 - E4" puts C4 at beat 0 and E4 at beat 3, and returns 4.
    double beat = 0;
    for (std::string token; in >> token;) {
        if (token == "|") continue;
        NoteSpec note;
        note.beat = beat;
        std::string pitch = token;
        const size_t colon = token.find(':');
        if (colon != std::string::npos) {
            pitch = token.substr(0, colon);
            const std::string len = token.substr(colon + 1);
            char* end = nullptr;
            note.beats = std::strtod(len.c_str(), &end);
            // strtod stops at the first character it cannot use, so *end catches "2x". Written as
            // !(beats > 0), the test refuses NaN as well.
            if (len.empty() || *end || !(note.beats > 0) || note.beats > 64)
                r.fail("note \"" + token + "\": the beats must be a number above 0");
        }
        // Comes before the rest is skipped: a rest adds no note but still takes its time.
        beat += note.beats;
        if (pitch == "-") continue;
        if (pitch == "x") {
            if (!noise) r.fail("note \"" + token + "\": hits (\"x\") are for noise tracks");
            // The single entry makes renderSound play the hit once; its value is not used for
            // noise.
            note.freqs.push_back(0);
        } else {
            if (noise) r.fail("note \"" + token + "\": noise tracks take hits (\"x\") and rests (\"-\")");
            // With <=, an empty last piece still gets its turn, so "C4+" and the empty pitch of
            // ":2" are refused rather than ignored.
            for (size_t start = 0; start <= pitch.size();) {
                size_t plus = pitch.find('+', start);
                if (plus == std::string::npos) plus = pitch.size();
                double hz = 0;
                if (!noteFrequency(pitch.substr(start, plus - start), hz))
                    r.fail("note \"" + token + "\": pitches are written like C4, F#3 or Bb5");
                note.freqs.push_back(hz);
                start = plus + 1;
            }
        }
        notes.push_back(std::move(note));
    }
    return beat;
}

// `beats` hands the track's length back to parseSound, which compares it with that of track 0.
TrackSpec parseTrack(SoundReader& r, const pf::Dictionary* d, double& beats) {
    r.allowKeys(d, {"wave", "volume", "attack", "release", "decay", "vibrato", "lowpass", "duty", "notes"});
    TrackSpec t;
    t.voice.release = 0.03;
    parseTimbre(r, d, t.voice);
    if (!r.has(d, "notes")) r.fail("\"notes\" is missing");
    beats = parseNotes(r, r.string(d, "notes"), t.voice.wave == Wave::Noise, t.notes);
    // Each note or rest adds more than 0 beats, so 0 means the text held nothing but blanks and
    // bars.
    if (beats <= 0) r.fail("\"notes\" is empty");
    return t;
}

SoundSpec parseSound(SoundReader& r, const std::string& file, const pf::Dictionary* d, int rate) {
    SoundSpec s;
    s.file = file;
    s.rate = rate;
    s.peak = r.number(d, "peak", s.peak, 0.05, 1);
    const bool effect = r.has(d, "voices"), music = r.has(d, "tempo");
    // Equal means that both or neither were given. A "tracks" beside "voices" is caught by
    // allowKeys just below.
    if (effect == music) r.fail("give either \"voices\" (an effect) or \"tempo\" and \"tracks\" (a loop)");
    if (effect) {
        r.allowKeys(d, {"voices", "peak"});
        const pf::Array* voices = r.array(d->objectForKey("voices"), "\"voices\"");
        if (voices->empty()) r.fail("\"voices\" is empty");
        size_t i = 0;
        for (pf::Object* o : *voices) {
            // The guard keeps the voice's number in messages until the end of this turn of the
            // loop.
            auto place = r.at("voice " + std::to_string(i++));
            s.voices.push_back(parseVoice(r, r.dict(o, "a voice")));
        }
        return s;
    }
    r.allowKeys(d, {"tempo", "tracks", "peak"});
    s.tempo = r.required(d, "tempo", 30, 300);
    if (!r.has(d, "tracks")) r.fail("\"tracks\" is missing");
    const pf::Array* tracks = r.array(d->objectForKey("tracks"), "\"tracks\"");
    if (tracks->empty()) r.fail("\"tracks\" is empty");
    size_t i = 0;
    for (pf::Object* o : *tracks) {
        auto place = r.at("track " + std::to_string(i));
        double beats = 0;
        s.tracks.push_back(parseTrack(r, r.dict(o, "a track"), beats));
        // Track 0 sets the loop's length. The others may differ by a tiny amount, since sums of
        // lengths such as 0.1 need not come out exactly equal in floating point.
        if (i == 0)
            s.beats = beats;
        else if (std::abs(beats - s.beats) > 1e-9) {
            std::ostringstream msg;
            msg << "lasts " << beats << " beats, track 0 lasts " << s.beats
                << " beats: a loop's tracks must be equally long";
            r.fail(msg.str());
        }
        ++i;
    }
    // Beats to seconds: 120 beats at tempo 120 last exactly 60 seconds and still pass.
    if (s.beats * 60 / s.tempo > kMaxSeconds) r.fail("the loop lasts more than 60 seconds");
    return s;
}

}  // namespace

SoundSheet parseSoundsText(const std::string& text, const std::string& displayName) {
    SoundReader r(displayName);
    // Keeps the autoreleased JSON tree alive until the return; the sheet takes strings and numbers
    // out of it and holds no pointer into it.
    pf::AutoreleasePool pool;
    const pf::Dictionary* top = r.topObject(text);
    r.allowKeys(top, {"rate", "sounds"});
    const double rate = r.number(top, "rate", 22050, 8000, 48000);
    if (rate != std::floor(rate)) r.fail("\"rate\" must be a whole number");
    if (!r.has(top, "sounds")) r.fail("\"sounds\" is missing");
    const pf::Dictionary* sounds = r.dict(top->objectForKey("sounds"), "\"sounds\"");
    if (sounds->empty()) r.fail("\"sounds\" is empty");

    SoundSheet sheet;
    sheet.source = displayName;
    for (auto entry : *sounds) {
        const std::string file = static_cast<pf::String*>(entry.key)->str();
        auto place = r.at("\"" + file + "\"");
        // writeSound joins the name to its output folder, so a slash is refused. The size test
        // refuses a bare ".caf".
        if (file.size() <= 4 || !file.ends_with(".caf") || file.find('/') != std::string::npos || file[0] == '.')
            r.fail("a sound's name is its bundle file, such as \"FX_JUMP.caf\"");
        sheet.sounds.push_back(parseSound(r, file, r.dict(entry.value, "a sound"), static_cast<int>(rate)));
    }
    return sheet;
}

SoundSheet parseSounds(const std::string& path, const std::string& displayName) {
    return parseSoundsText(readSpecFile(path, displayName), displayName);
}

}  // namespace bundler
