// A headless run's report in the log, for scripted checks of what a mode
// shows: once a second of play a line "run: N s, score S, lives L/M" with the
// mode's own measure after it (the juice level, the chaser's gap), and a line
// when the hero reaches the goal and when the run is over. Window runs log none.
#pragma once

class BasicGameET;

class RunReport {
public:
    // After the game screen's tick of `dt` seconds.
    void tick(BasicGameET* game, float dt);
    // A new run: the clock starts again.
    void reset();

private:
    float playTime_ = 0;
    int secondsReported_ = 0;
    int lastState_ = -1;
};
