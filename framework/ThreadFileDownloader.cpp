/*
 * Counts and logs every start request, returning a new autoreleased object each time; the count
 * never goes down.
 */
#include "framework/ThreadFileDownloader.h"

#include "platform/foundation/Log.h"

namespace {
int gStarted = 0;
}

ThreadFileDownloader* ThreadFileDownloader::threadFileDownloader() {
    ++gStarted;
    pf::logf("stand-in: start-up downloader started");
    return pf::autoreleaseNew(new ThreadFileDownloader());
}

int ThreadFileDownloader::startedCount() { return gStarted; }
