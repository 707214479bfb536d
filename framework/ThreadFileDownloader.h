// The start-up downloader of the remote data tables, as the application shell
// starts it. Until the downloader is built this stand-in only logs.
#pragma once

#include "platform/foundation/Object.h"

class ThreadFileDownloader : public pf::Object {
public:
    PF_CLASS(ThreadFileDownloader)
    static ThreadFileDownloader* threadFileDownloader();
    static int startedCount();
};
