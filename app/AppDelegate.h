// The application shell: builds the window, the GL view and the director,
// registers the fourteen screens, shows the logo screen, starts the outside
// clients and turns the application's lifecycle into the game's reactions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/View.h"

class FaceBookManager;

// Keeps the game in landscape: only orientations 3 and 4.
class RootViewController : public pf::ViewController {
public:
    PF_CLASS(RootViewController)
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    void willRotateToInterfaceOrientation(int orientation, double duration) override;
};

class AppDelegate : public pf::ApplicationDelegate {
public:
    AppDelegate();
    ~AppDelegate() override;

    bool didFinishLaunching(pf::Application* app, pf::Object* launchOptions) override;
    void willResignActive(pf::Application* app) override;
    void didBecomeActive(pf::Application* app) override;
    void didReceiveMemoryWarning(pf::Application* app) override;
    void didEnterBackground(pf::Application* app) override;
    void willEnterForeground(pf::Application* app) override;
    void willTerminate(pf::Application* app) override;
    void significantTimeChange(pf::Application* app) override;
    void didRegisterForRemoteNotifications(pf::Application* app, const std::vector<uint8_t>& deviceToken) override;
    void didFailToRegisterForRemoteNotifications(pf::Application* app, const std::string& error) override {}
    void didReceiveRemoteNotification(pf::Application* app, pf::Object* userInfo) override;
    bool handleOpenURL(pf::Application* app, const std::string& url) override;

    // The launch sequence proper.
    void tempApplicationDidFinishLaunching();
    void removeStartupFlicker() {}

    pf::Window* window() const { return window_; }
    RootViewController* viewController() const { return viewController_; }
    FaceBookManager* fbManager() const { return fbManager_; }

    // The process-wide notification flags.
    static bool notificationReceived();
    static bool notificationFresh();
    static bool wasInBackground();
    static void resetFlags();

    // A stage (1-10) the launch opens straight into instead of the logo; 0 for the logo.
    static void setStartStage(int stage);
    static constexpr int kLastStartStage = 10;
    // The stages by number, a line each with the words of its stage select
    // banner ("  7  STAGE 5          GUT INSTINCT"), each line after the first
    // indented by `indent` spaces more, for the usage text.
    static std::string startStageList(size_t indent = 0);

    // The 64 lower-case hex digits of a device token's first 32 bytes.
    static std::string tokenText(const std::vector<uint8_t>& token);

private:
    // The end of the launch, after the first frame: the game log's basic
    // record, the analytics and offer-wall clients, the downloader thread (and
    // with a start stage, the menus' sounds).
    static void startAfterFirstFrame(bool startStage);

    pf::Ref<pf::Window> window_;
    pf::Ref<RootViewController> viewController_;
    pf::Ref<FaceBookManager> fbManager_;
    int orientation_ = 3;
    bool terminated_ = false;
};
