/*
 * Checks how the probe decides whether opening a sound output is worthwhile. Each case starts from
 * an empty scratch folder, plants files there or sets fields of the places, and then asks whether
 * outputs were chosen, whether one was found, and whether to open. Since every path points into
 * the scratch folder, the sound setup of the machine running the tests does not affect the result.
 */
#include "platform/audio/SoundOutputProbe.h"

#include <gtest/gtest.h>
#include <functional>

#include "tests/helpers/TempDir.h"

namespace {

// Every place in an empty scratch folder: nothing there until a case adds it.
pf::SoundOutputPlaces placesIn(const kl::TempDir& dir) {
    // The server flag and the driver list keep their defaults, which the first case relies on to
    // mean that nothing is set.
    pf::SoundOutputPlaces p;
    p.cardList = dir.file("proc/asound/cards");
    p.deviceDir = dir.file("dev/snd");
    p.ossDevice = dir.file("dev/dsp");
    p.soundConfigs = {dir.file("etc/asound.conf"), dir.file("home/.asoundrc")};
    p.serverSockets = {dir.file("run/pulse/native"), dir.file("run/pipewire-0")};
    p.openalConfigs = {dir.file("etc/openal/alsoft.conf"), dir.file("home/.alsoftrc")};
    return p;
}

TEST(SoundOutputProbe, OpensOnlyWhereThereIsSomethingToPlayOnOrTheUserChoseTheOutputs) {
    struct Case {
        const char* what;
        // Receives both the folder and the places, because some signs are files and others are
        // plain fields.
        std::function<void(const kl::TempDir&, pf::SoundOutputPlaces&)> set;
        bool chosen;
        bool found;
    };
    // Device names are told apart by their ending: pcmC0D0p, for playback, counts as an output,
    // while pcmC0D0c, for capture, does not.
    const Case cases[] = {
        {"nothing at all", [](auto&, auto&) {}, false, false},
        {"ALSA without a card",
         [](auto& d, auto&) {
             // The list and two device nodes exist here, so finding those paths is not enough:
             // neither shows a card.
             d.write("proc/asound/cards", "--- no soundcards ---\n");
             d.write("dev/snd/timer", "");
             d.write("dev/snd/seq", "");
         },
         false, false},
        {"a card in ALSA's list",
         [](auto& d, auto&) {
             // A card in the list is enough by itself; no device node is planted here.
             d.write("proc/asound/cards",
                     " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
                     "                      HDA Intel PCH at 0xf7f10000 irq 32\n");
         },
         false, true},
        {"a playback node", [](auto& d, auto&) { d.write("dev/snd/pcmC0D0p", ""); }, false, true},
        {"a capture node only", [](auto& d, auto&) { d.write("dev/snd/pcmC0D0c", ""); }, false, false},
        {"an OSS device", [](auto& d, auto&) { d.write("dev/dsp", ""); }, false, true},
        {"an ALSA configuration", [](auto& d, auto&) { d.write("home/.asoundrc", "pcm.!default null\n"); }, false,
         true},
        {"a PulseAudio socket", [](auto& d, auto&) { d.write("run/pulse/native", ""); }, false, true},
        {"a PipeWire socket", [](auto& d, auto&) { d.write("run/pipewire-0", ""); }, false, true},
        {"a server named", [](auto&, auto& p) { p.serverNamed = true; }, false, true},
        {"ALSOFT_DRIVERS", [](auto&, auto& p) { p.openalDrivers = "wave"; }, true, false},
        {"ALSOFT_DRIVERS empty", [](auto&, auto& p) { p.openalDrivers = " "; }, false, false},
        {"drivers in a configuration",
         [](auto& d, auto&) { d.write("home/.alsoftrc", "[general]\n  drivers = wave\n[wave]\nfile = out.wav\n"); },
         true, false},
        {"drivers commented out or left empty",
         [](auto& d, auto&) {
             // None of these is a choice: a comment, an empty value, and a different key that
             // merely begins with the same word.
             d.write("etc/openal/alsoft.conf", "[general]\n#drivers = pulse,alsa\ndrivers =\ndrivers-x = 1\n");
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, or a card planted by one would still be found by the next.
        kl::TempDir dir("kl-sound-probe");
        pf::SoundOutputPlaces places = placesIn(dir);
        c.set(dir, places);
        EXPECT_EQ(pf::soundOutputsChosen(places), c.chosen);
        EXPECT_EQ(pf::soundOutputFound(places), c.found);
        // Either reason is enough: with ALSOFT_DRIVERS set to wave nothing is found, yet the
        // output is worth opening because the user chose it.
        EXPECT_EQ(pf::soundOutputWorthOpening(places), c.chosen || c.found);
    }
}

}  // namespace
