/*
 * Each test gets a fresh director and view but shares the process's EGL context. drawScene leads
 * to the present hook, which reads the pixels back into shot_, and the two comparison functions
 * work on such copies. TearDown resets process-wide state so that one test's settings don't reach
 * the next.
 */
#include "tests/engine/fx/FxTestSupport.h"

#include <algorithm>
#include <cstdlib>

#include "engine/core/base/CCScheduler.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/textures/CCTextureCache.h"
#include "engine/core/touch/CCTouchDispatcher.h"
#include "platform/gles/Device.h"
#include "tests/helpers/GLTest.h"

namespace klfx {

void DirectorTest::SetUp() {
    ASSERT_TRUE(pf::egl::isInitialized() || pf::egl::initHeadless());
    clock_ = std::make_unique<pf::ScopedManualClock>(100.0);
    ccSetContentScaleFactor(1);
    director_ = CCDirector::sharedDirector();
    view_ = EAGLView::viewWithFrame(CGRectMake(0, 0, width_, height_), kEAGLColorFormatRGBA8);
    ASSERT_NE(view_, nullptr);
    director_->setOpenGLView(view_);
    view_->layoutIfNeeded();
    director_->setDepthTest(false);
    // The hook captures this, so it must not fire once the fixture is gone.
    view_->layer()->setPresentHook([this](int w, int h) { shot_ = kl::readPixels(0, 0, w, h); });
}

void DirectorTest::TearDown() {
    director_->end();
    CCDirector::purgeSharedDirector();
    CCScheduler::purgeSharedScheduler();
    CCTextureCache::purgeSharedTextureCache();
    CCTouchDispatcher::sharedDispatcher()->setDispatchEvents(true);
    pf::device() = pf::DeviceFacts{};
    ccSetContentScaleFactor(1);
    // Released last, so the purges above still run on manual time.
    clock_.reset();
}

void DirectorTest::frame() {
    (*clock_)->advance(1.0 / 60);
    director_->drawScene();
}

int maxDifference(const pf::RGBAImage& a, const pf::RGBAImage& b) {
    // 256 is above the largest byte difference, 255, so mismatched sizes can't pass as close.
    if (a.width != b.width || a.height != b.height) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return worst;
}

int countDifferent(const pf::RGBAImage& a, const pf::RGBAImage& b, int tolerance) {
    if (a.width != b.width || a.height != b.height) return a.width * a.height + b.width * b.height;
    int count = 0;
    for (size_t i = 0; i < a.pixels.size(); i += 4) {
        bool bad = false;
        // A difference equal to the tolerance passes; a pixel counts once however many channels
        // differ.
        for (size_t c = 0; c < 3; ++c) bad |= std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])) > tolerance;
        count += bad;
    }
    return count;
}

}  // namespace klfx
