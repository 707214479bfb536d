/*
 * Keeps raw data, archived dictionaries and arrays, and PNG images as files below the Documents
 * folder, and compares resource versions. Both ways of writing end in one helper that makes the
 * parent folder first, and the two archive readers share another that loads the root object before
 * they check its type. Failures come back as false or nullptr, so callers have to test the result.
 */
#include "rewards/base/KPCacher.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Log.h"

#include <cstdlib>

using namespace pf;

namespace {

bool writeCreatingFolder(const std::string& path, const void* bytes, size_t length) {
    // A name may hold subfolders, as "images/" does, so the parent is made before the write. Its
    // outcome is not tested here; the write alone decides the answer.
    createDirectories(path::deletingLastPathComponent(path));
    Error* error = nullptr;
    if (writeFileAtomically(path, bytes, length, &error)) return true;
    logf("KPCacher: cannot write %s: %s", path.c_str(), error ? error->localizedDescription().c_str() : "");
    return false;
}

Object* unarchive(std::string_view name) {
    const std::string file = KPCacher::cacheDirectory(name);
    // A missing file leaves before the log line, so only an archive that exists and cannot be read
    // is reported.
    if (!fileExists(file)) return nullptr;
    Error* error = nullptr;
    Object* root = KeyedUnarchiver::unarchiveObjectWithFile(file, &error);
    if (!root)
        logf("KPCacher: %s is not a readable archive: %s", file.c_str(),
             error ? error->localizedDescription().c_str() : "");
    return root;
}

}  // namespace

KPCacher* KPCacher::sharedCacher() {
    static KPCacher* shared = new KPCacher();
    return shared;
}

std::string KPCacher::cacheDirectory(std::string_view name) {
    return path::appendingPathComponent(documentsDirectory(), name);
}

std::string KPCacher::resourceDirectory(std::string_view name) {
    return path::appendingPathComponent(Bundle::main().resourcePath(), name);
}

Data* KPCacher::getFileContents(std::string_view name) { return readFile(cacheDirectory(name)); }

bool KPCacher::setFile(std::string_view name, const Data* contents) {
    if (!contents) return false;
    return writeCreatingFolder(cacheDirectory(name), contents->bytes(), contents->length());
}

bool KPCacher::removeFile(std::string_view name) {
    const std::string file = cacheDirectory(name);
    // The pf:: prefix matters: the plain name would find this member function instead of the file
    // call.
    return !fileExists(file) || pf::removeFile(file);
}

// A null dictionary gives a null archive, which setFile refuses, so a file already stored under
// the name stays untouched.
bool KPCacher::setFileDictionary(std::string_view name, Dictionary* dictionary) {
    Data* archive = dictionary ? KeyedArchiver::archivedDataWithRootObject(dictionary) : nullptr;
    return setFile(name, archive);
}

bool KPCacher::setFileArray(std::string_view name, Array* array) {
    Data* archive = array ? KeyedArchiver::archivedDataWithRootObject(array) : nullptr;
    return setFile(name, archive);
}

Dictionary* KPCacher::getFileDictionary(std::string_view name) {
    Object* root = unarchive(name);
    auto* dictionary = dynamic_cast<Dictionary*>(root);
    // The cast is also null when the root is, so testing root limits this message to a readable
    // archive of another kind.
    if (root && !dictionary) logf("KPCacher: %s holds no dictionary", std::string(name).c_str());
    return dictionary;
}

Array* KPCacher::getFileArray(std::string_view name) {
    Object* root = unarchive(name);
    auto* array = dynamic_cast<Array*>(root);
    if (root && !array) logf("KPCacher: %s holds no array", std::string(name).c_str());
    return array;
}

bool KPCacher::setFileImage(std::string_view name, const Image* image) {
    std::vector<uint8_t> png;
    if (!image || !image->pngRepresentation(png)) return false;
    return writeCreatingFolder(cacheDirectory("images/" + std::string(name)), png.data(), png.size());
}

Image* KPCacher::getFileImage(std::string_view name) {
    const std::string file = cacheDirectory("images/" + std::string(name));
    if (!fileExists(file)) return nullptr;
    std::string error;
    Image* image = Image::imageWithContentsOfFile(file, &error);
    if (!image) logf("KPCacher: %s is not a readable image: %s", file.c_str(), error.c_str());
    return image;
}

std::string KPCacher::resourcePath() const { return cacheDirectory("resources"); }

bool KPCacher::updateResource(std::string_view, std::string_view version) {
    if (!currentResourceVersion_) return true;
    // With "1.5" current, "2.0" is due because 1.5 < 2.0, while "1.5" again is not.
    return std::strtod(currentResourceVersion_->utf8(), nullptr) < std::strtod(std::string(version).c_str(), nullptr);
}
