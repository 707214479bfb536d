/*
 * Fetches a fixed list of tables on a detached writer thread and stores each as a text file in the
 * documents directory. Starting a downloader resets the process-wide atomic flags that callers
 * poll; the thread checks the network, then takes the tables in order. Each fetch gets a check
 * that the body is JSON of the expected shape.
 */
#include "online/ThreadFileDownloader.h"

#include "online/FileFetch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Value.h"
#include "platform/net/ServiceDirectory.h"
#include "support/json/TextJSON.h"

#include <atomic>

namespace {

constexpr const char* kThreadDownloaderLogPrefix = "ThreadFileDownloader :: ";

std::atomic<bool> gActive{false};
std::atomic<bool> gComplete{false};
std::atomic<int> gStarted{0};

// Each row holds the table's name, used for both the local file and the JSON key, then its path on
// the server.
const char* const kTables[][2] = {
    {"Sale_List", "kesklunge/kesk/IAP/Sale_List.txt"},
    {"LifeMax_ShopEvent", "kesklunge/kesk/IAP/LifeMax_ShopEvent.txt"},
    {"StageSetting_INNERSPACE_Paid", "kesklunge/kesk_free/kesk_22/data/StageSetting_INNERSPACE_Paid.txt"},
};

}  // namespace

ThreadFileDownloader* ThreadFileDownloader::threadFileDownloader() {
    ++gStarted;
    // The flags are set before the thread starts; set afterwards, they could overwrite what a
    // quick thread had already reported.
    gActive = true;
    gComplete = false;
    pf::Ref<ThreadFileDownloader> downloader = pf::make<ThreadFileDownloader>();
    pf::Thread::detachNewWriterThread([downloader] { downloader->runDownloadThread(); }, "downloader");
    // The thread holds its own reference, so the caller may ignore the result.
    return static_cast<ThreadFileDownloader*>(downloader->retain()->autorelease());
}

bool ThreadFileDownloader::isComplete() { return gComplete; }
bool ThreadFileDownloader::isActive() { return gActive; }
int ThreadFileDownloader::startedCount() { return gStarted; }

void ThreadFileDownloader::runDownloadThread() {
    if (!online::internetReachable(kThreadDownloaderLogPrefix)) return;
    fileDownload();
}

void ThreadFileDownloader::fileDownload() {
    for (const auto& table : kTables) downloadTable(table[0], table[1]);
    // Means that the list was gone through, not that each table arrived: the results of
    // downloadTable aren't looked at.
    gComplete = true;
    gActive = false;
}

std::string ThreadFileDownloader::localPath(const std::string& tableName) {
    return pf::path::appendingPathComponent(pf::documentsDirectory(), tableName + ".txt");
}

bool ThreadFileDownloader::readsAsTable(std::string_view body, const std::string& tableName) {
    pf::AutoreleasePool pool;
    pf::String* text = pf::String::stringWithUTF8Bytes(body.data(), body.size());
    pf::Object* value = text ? JSONValue(text) : nullptr;
    // The kind must be known before the cast below. For "Sale_List", {"Sale_List": []} passes,
    // while a bare array or {"Sale_List": {}} is refused.
    if (!value || value->valueKind() != pf::ValueKind::Dictionary) return false;
    pf::Object* rows = static_cast<pf::Dictionary*>(value)->objectForKey(tableName);
    return rows && rows->valueKind() == pf::ValueKind::Array;
}

bool ThreadFileDownloader::downloadTable(const std::string& tableName, const std::string& serverPath) {
    pf::AutoreleasePool pool;
    pf::URL* url = pf::ServiceDirectory::shared().URLForService("MakerWeb", serverPath);
    if (!url) return false;  // no server configured
    return online::fetchIntoFile(
        url, localPath(tableName), kTimeout, kMaxTableBytes,
        [&](std::string_view body) { return readsAsTable(body, tableName); }, kThreadDownloaderLogPrefix);
}
