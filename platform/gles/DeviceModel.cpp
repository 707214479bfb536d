#include "platform/gles/DeviceModel.h"

#include <cstdlib>

#include "platform/gles/Device.h"

namespace pf {

namespace {

struct Model {
    const char* identifier;
    const char* name;
    int speed;
    bool ads;
};

// Machine identifiers with a model name and speed class of their own. The
// device we run on reports its own identifier, which takes the default row:
// its name is the identifier, speed class 3, ads allowed.
constexpr Model kModels[] = {
    {"i386", "Simulator", 0, true},
    {"x86_64", "Simulator", 0, true},
};

}  // namespace

DeviceModel deviceModel(const std::string& machineId) {
    for (const Model& m : kModels) {
        if (machineId == m.identifier) return {m.name, m.speed, m.ads};
    }
    return {machineId, 3, true};
}

DeviceModel deviceModel() { return deviceModel(device().machineModel); }

float systemVersion() { return std::strtof(device().systemVersion.c_str(), nullptr); }

}  // namespace pf
