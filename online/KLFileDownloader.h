// A list of remote files, each downloaded into the documents folder under its
// own name and extension ("<FileName>.<FileExtension>"). One instance for the
// life of the process. A download replaces a stored file only with a good copy:
// status 200 and a body that reads as the file's kind (a ".txt" file as the
// data table of its name, a ".plist" as a property list, a ".json" as JSON, a
// ".png" as a PNG image, anything else when not empty); a failed fetch, an
// error page, garbage or a time-out keep the earlier copy.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace pf {
class URL;
}

class KLFileDownloader : public pf::Object {
public:
    PF_CLASS(KLFileDownloader)
    static constexpr double kDefaultTimeout = 10.0;
    // The listed files are data tables and small texts.
    static constexpr uint64_t kMaxFileBytes = 4u << 20;

    // The one instance, made on first use under a lock.
    static KLFileDownloader* sharedKLFileDownloader();

    // Lists a file under the last component of the URL's path without its
    // extension; a later URL with the same name replaces the earlier entry.
    void addFileToDownloadList(pf::URL* url);
    void addFileToDownloadListWithString(std::string_view urlText);

    // Fetches every listed file, blocking the calling thread (meant for a
    // background thread). Without a reachable network it fetches nothing and
    // logs it. Answers how many stored files were replaced.
    int download();

    // A "txt" extension is dropped from the name before the lookup; false
    // (resp. "") for a name not in the list.
    bool isFileExisting(std::string_view name) const;
    std::string getApsolutePathDownloadedFile(std::string_view name) const;

    // Whether a reply body reads as a file of that name and extension.
    static bool readsAsExpected(std::string_view body, const std::string& fileName, const std::string& extension);

    // File name -> entry ("DownloadURL", "FileName", "FileExtension").
    pf::Dictionary* fileListDict() const { return fileListDict_.get(); }
    double timeoutInterval() const { return timeout_; }
    void setTimeoutInterval(double seconds) { timeout_ = seconds; }

private:
    KLFileDownloader();
    pf::Dictionary* entryForName(std::string_view name) const;
    static std::string localPathOfEntry(pf::Dictionary* entry);

    pf::Ref<pf::Dictionary> fileListDict_;
    double timeout_ = kDefaultTimeout;
};
