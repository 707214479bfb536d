// Facts about the device the game believes it runs on. One configuration serves
// the game and the tests: a phone in landscape, 480 x 320 points at scale 2.
#pragma once

#include <string>

namespace pf {

struct DeviceFacts {
    float pointsWide = 480;  // landscape canvas, points
    float pointsHigh = 320;
    float contentScale = 2;  // pixels per point
    std::string systemName = "PhoneOS";
    std::string systemVersion = "5.1";
    bool isTablet = false;
    bool statusBarHidden = true;
    std::string machineModel = "KL-Phone1,1";  // the "hw.machine" identifier
    std::string networkInterface = "eth0";     // whose link-layer address identifies the device

    int pixelsWide() const { return static_cast<int>(pointsWide * contentScale); }
    int pixelsHigh() const { return static_cast<int>(pointsHigh * contentScale); }
};

// The process-wide facts; tests may change them and restore afterwards.
DeviceFacts& device();

}  // namespace pf
