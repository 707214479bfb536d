// The kesklunge executable: parses the command line and runs the application.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Application.h"
#include "CCDirector.h"
#include "CCScene.h"
#include "EAGLView.h"
#include "View.h"

namespace {

// Until the game's own shell takes over, the application shows an empty scene
// through the engine's director.
class ShellDelegate : public pf::ApplicationDelegate {
public:
    bool didFinishLaunching(pf::Application* app, pf::Object*) override {
        window_ = pf::make<pf::Window>(pf::Screen::main().bounds());
        if (!CCDirector::setDirectorType(kCCDirectorTypeDisplayLink))
            CCDirector::setDirectorType(kCCDirectorTypeNSTimer);
        CCDirector* director = CCDirector::sharedDirector();
        EAGLView* view = EAGLView::viewWithFrame(window_->bounds(), kEAGLColorFormatRGB565, 0);
        if (!view) return false;
        director->setOpenGLView(view);
        director->enableRetinaDisplay(true);
        director->setDeviceOrientation(kCCDeviceOrientationPortrait);
        director->setAnimationInterval(1.0 / 60);
        controller_ = pf::make<pf::ViewController>();
        controller_->setView(view);
        window_->setRootViewController(controller_);
        window_->makeKeyAndVisible();
        director->runWithScene(CCScene::node());
        glClearColor(0.05f, 0.35f, 0.55f, 1.0f);
        return true;
    }
    void willResignActive(pf::Application*) override { CCDirector::sharedDirector()->pause(); }
    void didBecomeActive(pf::Application*) override { CCDirector::sharedDirector()->resume(); }
    void didEnterBackground(pf::Application*) override { CCDirector::sharedDirector()->stopAnimation(); }
    void willEnterForeground(pf::Application*) override { CCDirector::sharedDirector()->startAnimation(); }
    void didReceiveMemoryWarning(pf::Application*) override { CCDirector::sharedDirector()->purgeCachedData(); }
    void significantTimeChange(pf::Application*) override { CCDirector::sharedDirector()->setNextDeltaTimeZero(true); }
    void willTerminate(pf::Application*) override {
        if (controller_ && controller_->view()) controller_->view()->removeFromSuperview();
        controller_ = nullptr;
        window_ = nullptr;
        CCDirector::sharedDirector()->end();
    }

private:
    pf::Ref<pf::Window> window_;
    pf::Ref<pf::ViewController> controller_;
};

}  // namespace

int main(int argc, char** argv) {
    pf::RunOptions options;
    std::string message;
    bool help = false;
    if (!pf::parseRunOptions(argc, argv, options, message, help)) {
        std::fputs(message.c_str(), help ? stdout : stderr);
        if (!help) std::fputc('\n', stderr);
        return help ? 0 : 2;
    }
    if (!options.headless && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "No display found: running headless.\n");
        options.headless = true;
    }
    if (options.headless && options.frames == 0 && options.screenshotDir.empty()) options.frames = 600;
    if (options.seeded) std::srand(options.seed);
    ShellDelegate delegate;
    int status = pf::applicationMain(options, &delegate);
    CCDirector::purgeSharedDirector();
    return status;
}
