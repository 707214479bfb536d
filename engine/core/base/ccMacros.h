// Engine-wide helpers: the engine's log and the content scale factor.
#pragma once

// Writes one engine log line, prefixed with "quillet: ".
void ccLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Points to pixels: 1 on ordinary screens, 2 on high-resolution screens and
// tablets. The director sets it; everything else only reads it.
namespace ccdetail {
extern float contentScaleFactor;
}
inline float ccContentScaleFactor() { return ccdetail::contentScaleFactor; }
void ccSetContentScaleFactor(float factor);

// Pi and degrees to radians, as floats.
inline constexpr float ccPi = 3.1415927f;
inline constexpr float ccDegreesToRadians = 0.017453292f;
