// The game log as the end of a run reaches it; the online game log registers
// itself with globalData::setGameLog.
#pragma once

#include <string>
#include <utility>
#include <vector>

class GameResultLog {
public:
    virtual ~GameResultLog() = default;
    // The id of the module the run ended in.
    virtual void setDeadPosModule(int moduleId) = 0;
    // Sends record `pid`: the game head, these fields in order, the run's death
    // statistics and the tail.
    virtual void sendGameRecord(int pid, const std::vector<std::pair<std::string, long>>& fields) = 0;
};
