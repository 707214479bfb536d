/*
 * Keeps a list of remote files and refreshes their stored copies on request. URLs are added first
 * and become entries keyed by file name; download then walks the entries and hands each to the
 * shared fetch helper together with a check of the body. The lookups go through the same entries
 * and the same path builder, so they point at the place where download stores a file.
 */
#include "online/KLFileDownloader.h"

#include "online/FileFetch.h"
#include "online/ThreadFileDownloader.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Shared.h"
#include "platform/net/URL.h"
#include "support/json/TextJSON.h"

namespace {

constexpr const char* kLogPrefix = "KLFileDownloader :: ";

pf::SharedInstance<KLFileDownloader> gSharedKLFileDownloader;

// A null entry and a missing key both read as an empty string, so callers need no checks of their
// own.
std::string entryText(pf::Dictionary* entry, std::string_view key) {
    pf::String* s = entry ? entry->stringForKey(key) : nullptr;
    return s ? s->str() : std::string();
}

}  // namespace

KLFileDownloader::KLFileDownloader() : fileListDict_(pf::make<pf::Dictionary>()) {}

KLFileDownloader* KLFileDownloader::sharedKLFileDownloader() {
    return gSharedKLFileDownloader.get([] { return new KLFileDownloader(); });
}

// A path ending in "stage.txt" is listed under "stage" with extension "txt". The key leaves the
// extension out, so "stage.json" added later takes the place of "stage.txt". A null URL, as from
// text that does not parse, is ignored.
void KLFileDownloader::addFileToDownloadList(pf::URL* url) {
    if (!url) return;
    const std::string last = pf::path::lastPathComponent(url->path());
    const std::string name = pf::path::deletingPathExtension(last);
    pf::Dictionary* entry = pf::Dictionary::create();
    entry->setObject(url, "DownloadURL");
    entry->setObject(pf::String::create(name), "FileName");
    entry->setObject(pf::String::create(pf::path::pathExtension(last)), "FileExtension");
    fileListDict_->setObject(entry, name);
}

void KLFileDownloader::addFileToDownloadListWithString(std::string_view urlText) {
    pf::AutoreleasePool pool;
    addFileToDownloadList(pf::URL::URLWithString(urlText));
}

std::string KLFileDownloader::localPathOfEntry(pf::Dictionary* entry) {
    return pf::path::appendingPathComponent(pf::documentsDirectory(),
                                            entryText(entry, "FileName") + "." + entryText(entry, "FileExtension"));
}

int KLFileDownloader::download() {
    // Zero therefore means either no network or no file replaced; the two differ only in the log.
    if (!online::internetReachable(kLogPrefix)) return 0;
    pf::AutoreleasePool pool;
    // The entries as they are now: the list may change while files arrive.
    pf::Array* entries = fileListDict_->allValues();
    int replaced = 0;
    for (size_t i = 0; i < entries->count(); ++i) {
        auto* entry = pf::cast<pf::Dictionary>(entries->objectAtIndex(i));
        auto* url = entry ? pf::cast<pf::URL>(entry->objectForKey("DownloadURL")) : nullptr;
        const std::string name = entryText(entry, "FileName");
        const std::string extension = entryText(entry, "FileExtension");
        // The check captures this round's name and extension by reference, so it must not be kept
        // beyond the fetch call below.
        auto accept = [&](std::string_view body) { return readsAsExpected(body, name, extension); };
        if (online::fetchIntoFile(url, localPathOfEntry(entry), timeout_, kMaxFileBytes, accept, kLogPrefix))
            ++replaced;
    }
    return replaced;
}

pf::Dictionary* KLFileDownloader::entryForName(std::string_view name) const {
    std::string key(name);
    // Only "txt" is cut off: "stage.txt" and "stage" find the same entry, while "stage.json" is
    // looked up as it stands and does not find "stage".
    if (pf::path::pathExtension(key) == "txt") key = pf::path::deletingPathExtension(key);
    return fileListDict_->dictionaryForKey(key);
}

bool KLFileDownloader::isFileExisting(std::string_view name) const {
    pf::Dictionary* entry = entryForName(name);
    return entry && pf::fileExists(localPathOfEntry(entry));
}

std::string KLFileDownloader::getApsolutePathDownloadedFile(std::string_view name) const {
    pf::Dictionary* entry = entryForName(name);
    return entry ? localPathOfEntry(entry) : std::string();
}

bool KLFileDownloader::readsAsExpected(std::string_view body, const std::string& fileName,
                                       const std::string& extension) {
    // Comes before the checks by kind, so an empty body is refused even for extensions that are
    // otherwise accepted unread.
    if (body.empty()) return false;
    if (extension == "txt") return ThreadFileDownloader::readsAsTable(body, fileName);
    pf::AutoreleasePool pool;
    if (extension == "plist") return pf::propertyListFromData(body.data(), body.size()) != nullptr;
    if (extension == "json") {
        pf::String* text = pf::String::stringWithUTF8Bytes(body.data(), body.size());
        return text && JSONValue(text);
    }
    // Compares the eight signature bytes at the start; the image itself is not decoded.
    if (extension == "png") return body.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8));
    return true;
}
