// Shared fixtures of the framework tests: a scratch bundle folder, small atlas
// files (sheet PNG, frame list, animation description) and a GL test with the
// engine's and the framework's caches purged around it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/gles/Device.h"
#include "tests/helpers/GLTest.h"
#include "tests/helpers/TempDir.h"

namespace klfw {

using kl::TempBundle;

// Writes "<base>.png" (frames of w x h pixels side by side, each its own grey)
// and "<base>.plist" naming them in order. `suffix` (for example "-hd") goes
// between the base name and the extension of both files.
void writeAtlas(const std::string& dir, const std::string& base, const std::vector<std::string>& frames, int w = 4,
                int h = 4, const std::string& suffix = "");

struct AnimationSpec {
    float fps;
    std::vector<int> frameList;
};
// Writes "<file>" as an animation description.
void writeAniInfo(const std::string& path, const std::string& name, const std::vector<std::string>& frameList,
                  const std::vector<AnimationSpec>& animations);

// Restores the device facts when it goes.
class ScopedDevice {
public:
    ScopedDevice() : saved_(pf::device()) {}
    ~ScopedDevice() { pf::device() = saved_; }

private:
    pf::DeviceFacts saved_;
};

// Purges the framework's singletons and the engine caches they use.
void purgeCaches();

// A headless GL context for tests that load textures; caches purged around it.
class FrameworkGLTest : public kl::GLTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace klfw
