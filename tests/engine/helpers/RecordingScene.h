// A scene that writes its lifecycle calls into a shared log, as
// "<name>.onEnter", "<name>.didFinish", "<name>.onExit" and "<name>.cleanup".
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/core/nodes/CCScene.h"

namespace kl {

class RecordingScene : public CCScene {
public:
    RecordingScene(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
    void onEnter() override {
        log_->push_back(name_ + ".onEnter");
        CCScene::onEnter();
    }
    void onEnterTransitionDidFinish() override {
        log_->push_back(name_ + ".didFinish");
        CCScene::onEnterTransitionDidFinish();
    }
    void onExit() override {
        log_->push_back(name_ + ".onExit");
        CCScene::onExit();
    }
    void cleanup() override {
        log_->push_back(name_ + ".cleanup");
        CCScene::cleanup();
    }
    bool isTransitionScene() const override { return transition_; }
    // Whether the director should take the scene for a transition.
    bool transition_ = false;

private:
    std::string name_;
    std::vector<std::string>* log_;
};

}  // namespace kl
