// This suite's web views play sound and video with the media framework
// confined as the game's are (pf::confineMediaPlugins): the suite confines
// itself before its first test. What the framework holds is asked of the
// framework itself, in a child process (this suite run again) with the
// environment of the process in question.
#pragma once

#include <string>
#include <vector>

namespace kltest {

// A child started with this variable set to a folder starts (is confined) on
// that data folder instead of a fresh one of its own.
inline constexpr const char* kMediaDataHomeVariable = "KL_TEST_MEDIA_HOME";

// The environment as the suite found it, before the confinement: arguments
// of env(1) that restore it in a child.
std::vector<std::string> unconfinedMediaEnvironment();

// Arguments of env(1) that leave the framework to its own defaults: none of
// its variables that the confinement sets or clears is set.
std::vector<std::string> defaultMediaEnvironment();

// Asks the media framework of a child started as env(1) with `environment`
// (from inside a test; a failure of the test when it cannot be asked):
// "sources", the URI schemes its sources serve, in lowercase; "plugins", its
// plugins as "name file"; "ranks", its elements as "name rank".
std::vector<std::string> askMediaFramework(const std::vector<std::string>& environment, const std::string& question);

}  // namespace kltest
