#include "online/ThreadFileDownloader.h"

#include "online/Reachability.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Value.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/net/URLConnection.h"
#include "support/json/TextJSON.h"

#include <atomic>

namespace {

std::atomic<bool> gActive{false};
std::atomic<bool> gComplete{false};
std::atomic<int> gStarted{0};

const char* const kTables[][2] = {
    {"Sale_List", "kesklunge/kesk/IAP/Sale_List.txt"},
    {"LifeMax_ShopEvent", "kesklunge/kesk/IAP/LifeMax_ShopEvent.txt"},
    {"StageSetting_INNERSPACE_Paid", "kesklunge/kesk_free/kesk_22/data/StageSetting_INNERSPACE_Paid.txt"},
};

}  // namespace

ThreadFileDownloader* ThreadFileDownloader::threadFileDownloader() {
    ++gStarted;
    gActive = true;
    gComplete = false;
    pf::Ref<ThreadFileDownloader> downloader = pf::make<ThreadFileDownloader>();
    pf::Thread::detachNewThread([downloader] { downloader->runDownloadThread(); }, "downloader");
    return static_cast<ThreadFileDownloader*>(downloader->retain()->autorelease());
}

bool ThreadFileDownloader::isComplete() { return gComplete; }
bool ThreadFileDownloader::isActive() { return gActive; }
int ThreadFileDownloader::startedCount() { return gStarted; }

void ThreadFileDownloader::runDownloadThread() {
    pf::AutoreleasePool pool;
    Reachability* internet = Reachability::reachabilityForInternetConnection();
    if (!internet || internet->currentReachabilityStatus() == NotReachable) {
        pf::logf("ThreadFileDownloader :: no network; the stored tables stay");
        return;
    }
    fileDownload();
}

void ThreadFileDownloader::fileDownload() {
    for (const auto& table : kTables) downloadTable(table[0], table[1]);
    gComplete = true;
    gActive = false;
}

std::string ThreadFileDownloader::localPath(const std::string& tableName) {
    return pf::path::appendingPathComponent(pf::documentsDirectory(), tableName + ".txt");
}

bool ThreadFileDownloader::readsAsTable(const std::string& body, const std::string& tableName) {
    pf::AutoreleasePool pool;
    pf::String* text = pf::String::stringWithUTF8Bytes(body.data(), body.size());
    pf::Object* value = text ? JSONValue(text) : nullptr;
    if (!value || value->valueKind() != pf::ValueKind::Dictionary) return false;
    pf::Object* rows = static_cast<pf::Dictionary*>(value)->objectForKey(tableName);
    return rows && rows->valueKind() == pf::ValueKind::Array;
}

bool ThreadFileDownloader::downloadTable(const std::string& tableName, const std::string& serverPath) {
    pf::AutoreleasePool pool;
    pf::URL* url = pf::ServiceDirectory::shared().URLForService("MakerWeb", serverPath);
    if (!url) return false;  // no server configured
    pf::URLRequest* request =
        pf::URLRequest::requestWithURL(url, pf::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, kTimeout);
    pf::URLResponse* response = nullptr;
    pf::Error* error = nullptr;
    pf::Data* data = pf::URLConnection::sendSynchronousRequest(request, &response, &error);
    if (!data || !response || response->statusCode() != 200) {
        pf::logf("ThreadFileDownloader :: %s not fetched (status %d); the stored copy stays", tableName.c_str(),
                 response ? response->statusCode() : 0);
        return false;
    }
    if (!readsAsTable(std::string(data->view()), tableName)) {
        pf::logf("ThreadFileDownloader :: %s does not read as the table; the stored copy stays", tableName.c_str());
        return false;
    }
    pf::createDirectories(pf::documentsDirectory());
    return pf::writeFileAtomically(localPath(tableName), data);
}
