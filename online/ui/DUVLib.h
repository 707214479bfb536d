// The promotion board's front: process-wide state (application id, server
// type, the board and tracking server lists, the delegate, the board's view
// controller) behind class methods, and the board server's addresses.
//
// The servers come from the service directory: the production board base is
// the service "PromotionBoard"; the test and staging bases are the same host
// on port 8080. Tracking reports go to "PromotionTrackingStaging" for the
// test and staging types and to "PromotionTracking" for production. A URL
// answered as "" means none (before initWithAppID, without servers, or for a
// server type outside 0..2).
#pragma once

#include <string>

namespace pf {
class View;
}
class DUVViewController;

// Told when the board starts to close.
class DUVGeneralDelegate {
public:
    virtual ~DUVGeneralDelegate() = default;
    virtual void duvViewWillClose() {}
};

class DUVLib {
public:
    DUVLib() = delete;

    enum ServerType { kServerTest = 0, kServerStaging = 1, kServerProduction = 2 };
    static constexpr int kPidBoardList = 2;
    static constexpr int kPidBoardReport = 66;
    static constexpr int kPidRowReport = 67;

    // Keeps the id, sets the server type to test and builds both server lists
    // anew; the delegate and the view controller stay.
    static void initWithAppID(const std::string& appId);
    static void initWithAppID(const std::string& appId, DUVGeneralDelegate* delegate);
    static void setServerType(int type);
    static int getServerType();

    // Shows the board over the key window (or in `superView`); the first call
    // makes the board's controller, later ones reuse it. The orientation is
    // not used.
    static void requestDUVView();
    static void requestDUVViewWithDelegate(DUVGeneralDelegate* delegate);
    static void requestDUVViewWithSuperView(pf::View* superView);
    static void requestDUVViewWithSuperView(pf::View* superView, int deviceOrientation);
    // Drops the view controller, the id and both lists (type and delegate stay).
    static void releaseAllStaticVariables();

    static std::string getAppID();
    static void setDUVDelegate(DUVGeneralDelegate* delegate);
    static DUVGeneralDelegate* getDUVDelegate();
    static DUVViewController* viewController();

    static std::string getServerUrl();
    static std::string getServerUrlWithServerType(int type);
    static std::string getServerUrlWithPid(int pid);
    static std::string getServerUrlWithPid(int pid, int type);
    static std::string getTrackingServerUrlWithPid(int pid);

    // "1.3.5".
    static std::string getVersion();
    // 2012-04-25 00:00 GMT as seconds since 1970.
    static double getDateOfLastUpdate();
    // The device interface's hardware address as "0A:1B:..."; the last one
    // found (at first "") when the interface has none.
    static std::string getMacAddress();
    // The machine identifier and a readable name for it.
    static std::string platform();
    static std::string platformString();
    static std::string platformString(const std::string& identifier);
};
