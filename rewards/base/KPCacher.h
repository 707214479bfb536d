// The rewards client's files under the application's Documents folder.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

class KPCacher : public pf::Object {
public:
    PF_CLASS(KPCacher)
    static KPCacher* sharedCacher();

    // "<Documents>/<name>" and "<bundle resources>/<name>".
    static std::string cacheDirectory(std::string_view name);
    static std::string resourceDirectory(std::string_view name);

    // nullptr when the file cannot be read.
    static pf::Data* getFileContents(std::string_view name);
    // Written through a temporary file and a rename; false on failure.
    static bool setFile(std::string_view name, const pf::Data* contents);
    // A missing file is no error.
    static bool removeFile(std::string_view name);
    // Keyed archives. Reading answers nullptr, with a log line, for a missing
    // file, a corrupt one or one that holds another kind of object.
    static bool setFileDictionary(std::string_view name, pf::Dictionary* dictionary);
    static bool setFileArray(std::string_view name, pf::Array* array);
    static pf::Dictionary* getFileDictionary(std::string_view name);
    static pf::Array* getFileArray(std::string_view name);
    // PNG files under "images/"; a corrupt one reads as nullptr.
    static bool setFileImage(std::string_view name, const pf::Image* image);
    static pf::Image* getFileImage(std::string_view name);

    // "<Documents>/resources".
    std::string resourcePath() const;
    const pf::String* currentResourceVersion() const { return currentResourceVersion_.get(); }
    void setCurrentResourceVersion(pf::String* version) { currentResourceVersion_ = version; }
    // Whether the resources of `version` are due: none are current, or the
    // current version compares lower (numerically). Nothing is downloaded here.
    bool updateResource(std::string_view source, std::string_view version);

private:
    pf::Ref<pf::String> currentResourceVersion_;
};
