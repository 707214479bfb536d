// What the machine identifier and system version of the device facts tell the
// clients: the readable model name, its speed class, whether interstitial ads
// may be shown on it, and the system version as a number.
#pragma once

#include <string>

namespace pf {

struct DeviceModel {
    std::string name;
    int speed = 3;  // 0 (slowest) to 3
    bool ads = true;
};

// The model of a machine identifier ("hw.machine"). Identifiers without a row
// of their own are named by themselves, with speed class 3 and ads allowed.
DeviceModel deviceModel(const std::string& machineId);
// The model of device().machineModel.
DeviceModel deviceModel();
// device().systemVersion read as a number ("5.1" -> 5.1).
float systemVersion();

}  // namespace pf
