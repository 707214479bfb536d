// The promotion board's one sender of tracking reports: a flat form of text
// pairs posted to the tracking URL of a page id. The answer is only logged and
// failures are dropped.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/net/URLConnection.h"

class DUVDataTrackingRequest : public pf::Object, public pf::URLConnectionDelegate {
public:
    // The tracking server answers a short acknowledgement.
    static constexpr uint64_t kMaxReplyBytes = 64 * 1024;
    PF_CLASS(DUVDataTrackingRequest)
    using Pairs = std::vector<std::pair<std::string, std::string>>;

    // Made on first use (under a lock) and never destroyed.
    static DUVDataTrackingRequest* getInstance();

    // Posts "k=v&k=v..." (unescaped, in the given order) to the tracking URL
    // of `pid`; with no tracking server the report goes nowhere.
    void sendTrackingWithPID(int pid, const Pairs& pairs);

    // The board's reports: shown (type 0) or closed (type 1), and a row's button.
    static void sendBoardReport(int type);
    static void sendRowButtonReport(const std::string& gameName, const std::string& launchURL);
    // Milliseconds since 1970 as text.
    static std::string timestamp();

    void connectionDidReceiveData(pf::URLConnection*, pf::Data* data) override;
    void connectionDidFailWithError(pf::URLConnection*, pf::Error*) override;
    void connectionDidFinishLoading(pf::URLConnection*) override;

private:
    DUVDataTrackingRequest() = default;
    std::string receivedData_;
    pf::Ref<pf::URLConnection> connection_;
};
