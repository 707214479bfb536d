/*
 * Sends the promotion board's usage reports as form posts and logs the replies. The static report
 * builders gather ordered pairs, mostly from DUVLib, and pass them to the one shared sender. That
 * sender keeps a single connection and a single reply buffer, so a new report takes the place of
 * the one before it. The connection callbacks fill the buffer, log it and let the connection go.
 */
#include "online/ui/DUVDataTrackingRequest.h"

#include "online/ui/DUVLib.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/ui/URLSchemes.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>

DUVDataTrackingRequest* DUVDataTrackingRequest::getInstance() {
    static std::mutex lock;
    static DUVDataTrackingRequest* instance = nullptr;
    // The lock covers both the test and the creation, so two first callers cannot each make an
    // instance.
    std::lock_guard guard(lock);
    if (!instance) instance = new DUVDataTrackingRequest();  // lives until the process ends
    return instance;
}

void DUVDataTrackingRequest::sendTrackingWithPID(int pid, const Pairs& pairs) {
    std::string body;
    for (const auto& [key, value] : pairs) {
        // The separator goes before each pair except the first: (A, 1) and (B, 2) become
        // "A=1&B=2".
        if (!body.empty()) body += '&';
        body += key + "=" + value;
    }
    pf::logf("%s\nPID : %i\nDictionary : %s\n\n", "DUVDataTrackingRequest::sendTrackingWithPID", pid, body.c_str());
    // Frees the URL, request and body made below at return; the connection is held by its own
    // reference.
    pf::AutoreleasePool pool;
    const std::string address = DUVLib::getTrackingServerUrlWithPid(pid);
    pf::URL* url = address.empty() ? nullptr : pf::URL::URLWithString(address);
    connection_ = nullptr;
    if (!url) return;  // no tracking server: the report goes nowhere
    pf::URLRequest* request =
        pf::URLRequest::requestWithURL(url, pf::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 30);
    request->setHTTPMethod("POST");
    request->setHTTPBody(pf::autoreleaseNew(new pf::Data(body.data(), body.size())));
    request->setMaximumBodyLength(kMaxReplyBytes);
    connection_ = pf::URLConnection::connectionWithRequest(request, this);
    if (connection_) receivedData_.clear();
}

void DUVDataTrackingRequest::connectionDidReceiveData(pf::URLConnection*, pf::Data* data) {
    receivedData_.append(reinterpret_cast<const char*>(data->bytes()), data->length());
}

void DUVDataTrackingRequest::connectionDidFailWithError(pf::URLConnection* connection, pf::Error*) {
    // A late callback from a replaced connection must not drop the newer one, hence the
    // comparison.
    if (connection == connection_) connection_ = nullptr;
}

void DUVDataTrackingRequest::connectionDidFinishLoading(pf::URLConnection* connection) {
    pf::logf("%s\nreturnString : %s", "DUVDataTrackingRequest::connectionDidFinishLoading", receivedData_.c_str());
    receivedData_.clear();
    if (connection == connection_) connection_ = nullptr;
}

std::string DUVDataTrackingRequest::timestamp() {
    char text[32];
    // The clock counts in seconds, so 1.5 becomes "1500". The cast cuts off fractions of a
    // millisecond.
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(pf::clock().wallTime() * 1000.0));
    return text;
}

void DUVDataTrackingRequest::sendBoardReport(int type) {
    // The pairs are sent in the order written here.
    getInstance()->sendTrackingWithPID(DUVLib::kPidBoardReport, {{"APPID", DUVLib::getAppID()},
                                                                 {"MAC", DUVLib::getMacAddress()},
                                                                 {"TYPE", std::to_string(type)},
                                                                 {"TIMESTAMP", timestamp()},
                                                                 {"VERSION", DUVLib::getVersion()}});
}

void DUVDataTrackingRequest::sendRowButtonReport(const std::string& gameName, const std::string& launchURL) {
    getInstance()->sendTrackingWithPID(DUVLib::kPidRowReport, {{"APPID", DUVLib::getAppID()},
                                                               {"MAC", DUVLib::getMacAddress()},
                                                               {"GAME", gameName},
                                                               {"TYPE", pf::canOpenURL(launchURL) ? "0" : "1"},
                                                               {"TIMESTAMP", timestamp()},
                                                               {"VERSION", DUVLib::getVersion()}});
}
