// The single entry point through which the screens post to Twitter: it
// composes the tweet (a score tweet, or a sign-in notice from the settings
// screen), records whether the call is a sign-in, keeps the settings screen's
// Twitter buttons in step and picks the sheet by system version: the system's
// tweet sheet from 5.0, the game's own tweet screen from 3.2, else an alert.
#pragma once

#include <string>

#include "platform/foundation/Object.h"
#include "platform/ui/View.h"

class TwitterHelper {
public:
    // Score -1: a sign-in started from the settings screen.
    static constexpr int kSignIn = -1;
    static constexpr const char* kStoreLink = "https://kl.example/kesklunge";

    // Made once, under a lock, and kept for the process.
    static TwitterHelper* sharedInstance();

    // The score itself is not used: the text takes the current run's score.
    // A null controller means the key window's root view controller.
    void presentSendTweetSheetOnViewController(pf::ViewController* viewController, int newHighScore);
    void presentSendTweetSheetOnViewController(pf::ViewController* viewController, const std::string& initialText);

    // The score tweet for a score.
    static std::string scoreTweet(int score);

    TwitterHelper(const TwitterHelper&) = delete;
    TwitterHelper& operator=(const TwitterHelper&) = delete;

private:
    TwitterHelper() = default;
};
