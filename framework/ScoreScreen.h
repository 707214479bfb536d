// A screen that shows the last run's score when the run ends: the in-game
// interface fills it in before showing it.
#pragma once

class ScoreScreen {
public:
    virtual ~ScoreScreen() = default;
    virtual void setScore() = 0;
    virtual void setFontPos() = 0;
};
