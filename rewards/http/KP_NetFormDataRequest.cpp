/*
 * Collects form fields and files and turns them into the body of an HTTP request, which uses POST
 * unless the method is changed. The add and set methods only queue entries in two lists guarded by
 * prop_; no body text is made at that point. buildPostBody later writes the lists out as
 * URL-encoded or multipart text, and a queued file forces multipart. Entries have to be queued
 * before that call, as the body is written from the lists as they are then.
 */
#include "rewards/http/KP_NetFormDataRequest.h"

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Files.h"
#include "rewards/http/KP_NetHTTPRequestPrivate.h"

#include <algorithm>

namespace kp {

KP_NetFormDataRequest* KP_NetFormDataRequest::requestWithURL(pf::URL* url) {
    return pf::createWith<KP_NetFormDataRequest>([&](KP_NetFormDataRequest* r) { return r->initWithURL(url); });
}

bool KP_NetFormDataRequest::initWithURL(pf::URL* url) {
    if (!KP_NetHTTPRequest::initWithURL(url)) return false;
    postFormat_ = KP_NetPostFormatURLEncoded;
    stringEncoding_ = kEncodingUTF8;
    setRequestMethod("POST");
    return true;
}

void KP_NetFormDataRequest::addPostValue(std::string_view value, std::string_view key) {
    std::lock_guard l(prop_);
    // Tells buildPostBody that there is a form to write. Repeated keys are kept as separate
    // entries, in the order they were added.
    hasPostData_ = true;
    postData_.push_back({std::string(key), std::string(value)});
}

void KP_NetFormDataRequest::addPostValue(pf::Object* value, std::string_view key) {
    addPostValue(value ? value->description() : std::string("(null)"), key);
}

void KP_NetFormDataRequest::setPostValue(std::string_view value, std::string_view key) {
    {
        std::lock_guard l(prop_);
        // Every entry with the key goes, and the new one joins at the end: setting "a" on a, b, a
        // leaves b, a. The inner block releases prop_ before addPostValue locks it again.
        std::erase_if(postData_, [&](const Value& v) { return v.key == key; });
    }
    addPostValue(value, key);
}

void KP_NetFormDataRequest::setPostValue(pf::Object* value, std::string_view key) {
    setPostValue(value ? value->description() : std::string("(null)"), key);
}

void KP_NetFormDataRequest::addFile(const std::string& path, std::string_view key) { addFile(path, "", "", key); }

void KP_NetFormDataRequest::addFile(const std::string& path, std::string fileName, std::string contentType,
                                    std::string_view key) {
    bool isDirectory = false;
    // A folder at the path is reported with the same error as a missing file.
    if (!pf::fileExists(path, &isDirectory) || isDirectory)
        failWithError(requestError(KP_NetInternalErrorWhileBuildingRequestType, "No file exists at " + path));
    // An empty name is replaced by the last component of the path. An empty type is looked up for
    // the file, with the generic binary type as the fallback when the lookup gives nothing.
    if (fileName.empty()) fileName = pf::path::lastPathComponent(path);
    if (contentType.empty()) contentType = mimeTypeForFileAtPath(path);
    if (contentType.empty()) contentType = "application/octet-stream";
    std::lock_guard l(prop_);
    hasFileData_ = true;
    // The null data pointer marks an entry whose content is taken from the path when the body is
    // built, so the file must still be there then.
    fileData_.push_back({std::string(key), fileName, contentType, path, nullptr});
}

void KP_NetFormDataRequest::setFile(const std::string& path, std::string_view key) { setFile(path, "", "", key); }

void KP_NetFormDataRequest::setFile(const std::string& path, std::string fileName, std::string contentType,
                                    std::string_view key) {
    {
        std::lock_guard l(prop_);
        std::erase_if(fileData_, [&](const File& f) { return f.key == key; });
    }
    addFile(path, std::move(fileName), std::move(contentType), key);
}

void KP_NetFormDataRequest::addData(pf::Data* data, std::string_view key) { addData(data, "file", "", key); }

void KP_NetFormDataRequest::addData(pf::Data* data, std::string fileName, std::string contentType,
                                    std::string_view key) {
    if (contentType.empty()) contentType = "application/octet-stream";
    std::lock_guard l(prop_);
    hasFileData_ = true;
    fileData_.push_back({std::string(key), std::move(fileName), std::move(contentType), {}, data});
}

void KP_NetFormDataRequest::setData(pf::Data* data, std::string_view key) { setData(data, "file", "", key); }

void KP_NetFormDataRequest::setData(pf::Data* data, std::string fileName, std::string contentType,
                                    std::string_view key) {
    {
        std::lock_guard l(prop_);
        std::erase_if(fileData_, [&](const File& f) { return f.key == key; });
    }
    addData(data, std::move(fileName), std::move(contentType), key);
}

std::vector<KP_NetFormDataRequest::Value> KP_NetFormDataRequest::postData() const {
    std::lock_guard l(prop_);
    return postData_;
}

std::vector<KP_NetFormDataRequest::File> KP_NetFormDataRequest::fileData() const {
    std::lock_guard l(prop_);
    return fileData_;
}

// With a file queued it returns false and leaves *out untouched. Pass a null out to ask only
// whether the fields can be used.
bool KP_NetFormDataRequest::oauthPostBodyParameters(std::vector<Value>* out) const {
    std::lock_guard l(prop_);
    if (!fileData_.empty()) return false;
    if (out) *out = postData_;
    return true;
}

void KP_NetFormDataRequest::buildPostBody() {
    // A second pass would append the whole form to the body again.
    if (haveBuiltPostBody_) return;
    if (hasPostData_ || hasFileData_) {
        // Chosen before the first part is appended, as the builders below start adding content at
        // once.
        if (!fileData().empty()) setShouldStreamPostDataFromDisk(true);
        if (postFormat() == KP_NetPostFormatURLEncoded)
            buildURLEncodedPostBody();
        else
            buildMultipartFormDataPostBody();
    }
    KP_NetHTTPRequest::buildPostBody();
}

std::string KP_NetFormDataRequest::encodeURL(std::string_view text) const {
    // Everything but letters, digits and "-._" is escaped (the reserved
    // characters and "~" included), byte by byte in the form's encoding.
    std::string bytes(text);
    if (stringEncoding() == kEncodingISOLatin1) {
        std::string latin;
        for (size_t i = 0; i < bytes.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c < 0x80) {
                latin += static_cast<char>(c);
            } else if ((c & 0xE0) == 0xC0 && i + 1 < bytes.size()) {
                // Joins a two-byte UTF-8 sequence into one code point and steps over its second
                // byte: C3 A9 ("é") gives 3 * 64 + 41 = 233, the single Latin-1 byte E9.
                unsigned cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(bytes[++i]) & 0x3F);
                // One character above U+00FF empties the whole result, not just its own place: C4
                // 80 gives 256 and ends here.
                if (cp > 0xFF) return {};
                latin += static_cast<char>(cp);
            } else {
                return {};  // not representable
            }
        }
        bytes = latin;
    }
    return percentEscape(bytes, "-._");
}

void KP_NetFormDataRequest::buildURLEncodedPostBody() {
    // This format has no place for file content. The stored format is changed as well, so
    // postFormat() afterwards reports what was really written.
    if (!fileData().empty()) {
        setPostFormat(KP_NetPostFormatMultipart);
        buildMultipartFormDataPostBody();
        return;
    }
    addRequestHeader("Content-Type",
                     "application/x-www-form-urlencoded; charset=" + ianaNameForEncoding(stringEncoding()));
    std::vector<Value> values = postData();
    // An "&" follows each pair but the last: a=1 and b=2 give "a=1&b=2".
    for (size_t i = 0; i < values.size(); ++i)
        appendPostString(encodeURL(values[i].key) + "=" + encodeURL(values[i].value) +
                         (i + 1 < values.size() ? "&" : ""));
}

void KP_NetFormDataRequest::buildMultipartFormDataPostBody() {
    // The header and the body must carry the same boundary, and the text must not occur inside a
    // part; the fresh UUID makes that practically impossible.
    std::string boundary = "0xKhTmLbOuNdArY-" + pf::crypto::uuidString();
    addRequestHeader("Content-Type", "multipart/form-data; charset=" + ianaNameForEncoding(stringEncoding()) +
                                         "; boundary=" + boundary);
    appendPostString("--" + boundary + "\r\n");
    // Both lists are copied before the loops, so the choice of separators matches the parts
    // written even if another thread queues an entry meanwhile.
    std::vector<Value> values = postData();
    std::vector<File> files = fileData();
    std::string separator = "\r\n--" + boundary + "\r\n";
    for (size_t i = 0; i < values.size(); ++i) {
        appendPostString("Content-Disposition: form-data; name=\"" + values[i].key + "\"\r\n\r\n");
        appendPostString(values[i].value);
        // A separator goes only between parts. With two fields and one file it follows both fields
        // but not the file, after which the closing delimiter comes.
        if (i + 1 < values.size() || !files.empty()) appendPostString(separator);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        appendPostString("Content-Disposition: form-data; name=\"" + files[i].key + "\"; filename=\"" +
                         files[i].fileName + "\"\r\n");
        appendPostString("Content-Type: " + files[i].contentType + "\r\n\r\n");
        if (files[i].data)
            appendPostData(files[i].data.get());
        else
            appendPostDataFromFile(files[i].path);
        if (i + 1 < files.size()) appendPostString(separator);
    }
    // The two hyphens after the boundary mark the end of the multipart body; the leading line
    // break belongs to the delimiter and not to the last part.
    appendPostString("\r\n--" + boundary + "--\r\n");
}

pf::Object* KP_NetFormDataRequest::copy() const {
    auto* r = new KP_NetFormDataRequest();
    r->initWithURL(url());
    copyTo(r);
    // Guards the lists of the source while they are read. The new request needs no lock, as no
    // other thread has it yet.
    std::lock_guard l(prop_);
    r->postData_ = postData_;
    r->fileData_ = fileData_;
    r->hasPostData_ = hasPostData_;
    r->hasFileData_ = hasFileData_;
    r->postFormat_.store(postFormat_.load());
    r->stringEncoding_.store(stringEncoding_.load());
    // initWithURL put "POST" on the new request, so a source changed to "PUT", for example, needs
    // its method set here.
    r->setRequestMethod(requestMethod());
    return r;
}

}  // namespace kp
