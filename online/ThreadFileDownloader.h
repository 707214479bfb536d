// The start-up downloader: once per launch, on a thread of its own, refreshes
// the three remote data tables into the documents folder ("<name>.txt"), where
// the shop and the stage select look before their shipped copies. A stored
// table is replaced (atomically) only by a status-200 reply that reads as that
// table; an error page, garbage or a failed fetch keeps the old copy.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Object.h"

class ThreadFileDownloader : public pf::Object {
public:
    PF_CLASS(ThreadFileDownloader)
    // Marks a run active and starts it on a new thread; the caller keeps no reference.
    static ThreadFileDownloader* threadFileDownloader();
    // Every table attempted in this process.
    static bool isComplete();
    // A run was started and has not finished (stays set when the network was down).
    static bool isActive();

    // The run itself: nothing without a reachable network, else fileDownload().
    void runDownloadThread();
    void fileDownload();
    // Fetches one table; true when the stored copy was replaced.
    static bool downloadTable(const std::string& tableName, const std::string& serverPath);
    // Whether a reply body reads as the table of that name.
    static bool readsAsTable(std::string_view body, const std::string& tableName);
    // Where a downloaded table lies.
    static std::string localPath(const std::string& tableName);

    static int startedCount();

    static constexpr double kTimeout = 10.0;
    // A data table's text.
    static constexpr uint64_t kMaxTableBytes = 4u << 20;
};
