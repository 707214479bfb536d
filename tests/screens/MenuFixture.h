// The application started on a hand-driven clock, as the menu suites drive it:
// whole display refreshes, taps and drags at points of the display, and the
// index of the screen shown.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/AppDelegate.h"
#include "audio/sound/SoundManager.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/nodes/CCScene.h"
#include "framework/UiAniMaker.h"
#include "framework/V15ETMgr.h"
#include "framework/popupET.h"
#include "framework/state/globalData.h"
#include "game/effects/Effect.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ServicePanels.h"
#include "platform/ui/View.h"
#include "tests/helpers/GLTest.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/TestData.h"
#include "tests/helpers/app/HeadlessApp.h"

namespace kl {

class MenuFixture : public testing::Test {
protected:
    void SetUp() override {
        pf::Bundle::setMainResourcePath(kl::bundleDir());
        dataDir_ = std::filesystem::temp_directory_path() / ("kl-menus-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dataDir_);
        ::setenv("XDG_DATA_HOME", dataDir_.c_str(), 1);
        startApp();
    }
    void TearDown() override {
        stopApp();
        kl::removeScratchFolder(dataDir_);
    }
    // Hooks for suites with services of their own: before the program starts,
    // and once it and its delegate are gone.
    virtual void beforeStart() {}
    virtual void afterAppDestroyed() {}
    // A fresh start of the program on the same save folder.
    void startApp() {
        pf::UserDefaults::resetStandardUserDefaults();
        beforeStart();
        clock_ = std::make_unique<pf::ScopedManualClock>(10.0);
        AppDelegate::resetFlags();
        UiAniMaker::clearActive();
        pf::AlertView::dismissAll();
        popupET::setActive(false);
        delegate_ = std::make_unique<AppDelegate>();
        app_ = pf::Application::createHeadless(delegate_.get());
    }
    void stopApp() {
        pf::Application::purgeSharedApplication();
        delegate_.reset();
        afterAppDestroyed();
        // The menus' music runs on OpenAL: closed before the process ends.
        SoundManager::sharedSoundManager()->shutdownSoundManager();
        kl::purgeGameSingletons();
        clock_.reset();
    }
    // Display refreshes, as the main loop turns them: layout, then the run loop.
    void seconds(double s) { frames(static_cast<int>(s * 60 + 0.5)); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            if (pf::Window* key = pf::Window::keyWindow()) key->layoutIfNeeded();
            (*clock_)->advance(1.0 / 60);
            pf::RunLoop::main().runOnce(0);
        }
    }
    // Display refreshes until `done`, giving the web engine real time too;
    // false when `seconds` of real time pass first (a hang: the web engine's
    // processes may take minutes on a loaded machine).
    bool framesUntil(const std::function<bool()>& done, double seconds = 300) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // The indices of the screens of the running scene.
    static std::vector<int> screens() { return kl::runningScreens(); }
    static void reserve(int index) {
        V15ETMgr::sharedMgr()->addReserveListIndex(index);
        V15ETMgr::sharedMgr()->updateScene();
    }
    // A tap at a GL point (y up), as the finger would give it.
    void tap(float x, float y) {
        app_->injectTouch(0, pf::TouchPhase::Began, CGPointMake(x, 320 - y));
        app_->injectTouch(0, pf::TouchPhase::Ended, CGPointMake(x, 320 - y));
    }
    void drag(float fromX, float toX, int steps) {
        app_->injectTouch(0, pf::TouchPhase::Began, CGPointMake(fromX, 160));
        for (int i = 1; i <= steps; ++i) {
            frames(1);
            app_->injectTouch(0, pf::TouchPhase::Moved, CGPointMake(fromX + (toX - fromX) * i / steps, 160));
        }
        app_->injectTouch(0, pf::TouchPhase::Ended, CGPointMake(toX, 160));
    }

    std::filesystem::path dataDir_;
    std::unique_ptr<pf::ScopedManualClock> clock_;
    std::unique_ptr<AppDelegate> delegate_;
    pf::Application* app_ = nullptr;
};

// One frame's picture, as the screen shows it (platform views included).
inline pf::RGBAImage captureFrame(pf::Application* app, const std::function<void()>& step) {
    pf::RGBAImage image;
    app->mainDrawable()->setPresentHook([&image](int w, int h) {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        image = kl::readPixels(0, 0, std::min<int>(w, viewport[2]), std::min<int>(h, viewport[3]));
    });
    step();
    app->mainDrawable()->setPresentHook({});
    return image;
}

}  // namespace kl
