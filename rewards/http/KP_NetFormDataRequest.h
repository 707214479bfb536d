// A request that posts HTML-form data: named text values and named files or
// data blocks, written url-encoded or as multipart/form-data when the body is
// built just before sending.
#pragma once

#include "rewards/http/KP_NetHTTPRequest.h"

#include <string>
#include <vector>

namespace kp {

enum KP_NetPostFormat { KP_NetPostFormatMultipart = 0, KP_NetPostFormatURLEncoded = 1 };

class KP_NetFormDataRequest : public KP_NetHTTPRequest {
public:
    PF_CLASS(KP_NetFormDataRequest)
    struct Value {
        std::string key, value;
    };
    struct File {
        std::string key, fileName, contentType;
        std::string path;        // a file to copy, or
        pf::Ref<pf::Data> data;  // a data block
    };

    static KP_NetFormDataRequest* requestWithURL(pf::URL* url);
    bool initWithURL(pf::URL* url) override;

    void addPostValue(pf::Object* value, std::string_view key);
    void addPostValue(std::string_view value, std::string_view key);
    void setPostValue(pf::Object* value, std::string_view key);
    void setPostValue(std::string_view value, std::string_view key);
    void addFile(const std::string& path, std::string_view key);
    void addFile(const std::string& path, std::string fileName, std::string contentType, std::string_view key);
    void setFile(const std::string& path, std::string_view key);
    void setFile(const std::string& path, std::string fileName, std::string contentType, std::string_view key);
    void addData(pf::Data* data, std::string_view key);
    void addData(pf::Data* data, std::string fileName, std::string contentType, std::string_view key);
    void setData(pf::Data* data, std::string_view key);
    void setData(pf::Data* data, std::string fileName, std::string contentType, std::string_view key);

    std::vector<Value> postData() const;
    std::vector<File> fileData() const;
    int postFormat() const { return postFormat_.load(); }
    void setPostFormat(int format) { postFormat_.store(format); }
    unsigned stringEncoding() const { return stringEncoding_.load(); }
    void setStringEncoding(unsigned encoding) { stringEncoding_.store(encoding); }

    void buildPostBody() override;
    // nullptr-equivalent (false) when any file part is present; else the values.
    bool oauthPostBodyParameters(std::vector<Value>* out) const;
    // Percent escapes of form keys and values.
    std::string encodeURL(std::string_view text) const;

    pf::Object* copy() const override;

private:
    void buildMultipartFormDataPostBody();
    void buildURLEncodedPostBody();
    std::vector<Value> postData_;
    std::vector<File> fileData_;
    bool hasPostData_ = false, hasFileData_ = false;
    std::atomic<int> postFormat_{KP_NetPostFormatURLEncoded};
    std::atomic<unsigned> stringEncoding_{4};
};

}  // namespace kp
