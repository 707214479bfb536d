// The device's accelerometer. The desktop has no sensor: readings reach the
// delegate only when something (a test, a script) hands them in.
#pragma once

namespace pf {

// One reading, in units of g, with the time it was taken (seconds).
struct Acceleration {
    double x = 0;
    double y = 0;
    double z = 0;
    double timestamp = 0;
};

class Accelerometer;

class AccelerometerDelegate {
public:
    virtual ~AccelerometerDelegate() = default;
    virtual void didAccelerate(Accelerometer* accelerometer, const Acceleration& acceleration) {}
};

class Accelerometer {
public:
    // The one accelerometer of the device.
    static Accelerometer& shared();

    // Not retained; nullptr stops the readings.
    AccelerometerDelegate* delegate() const { return delegate_; }
    void setDelegate(AccelerometerDelegate* delegate) { delegate_ = delegate; }

    // Hands a reading to the delegate, if any.
    void deliver(const Acceleration& acceleration);

private:
    Accelerometer() = default;
    AccelerometerDelegate* delegate_ = nullptr;
};

}  // namespace pf
