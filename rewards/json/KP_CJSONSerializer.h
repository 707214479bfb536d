// The rewards client's JSON writer: compact UTF-8 JSON bytes from value
// objects (the second JSON library's writer), a writer that converts chosen
// values first, and bytes that are already JSON.
#pragma once

#include "support/cjson/CJSONSerializer.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

using KP_CJSONSerializer = CJSONSerializer;
inline constexpr const char* KP_CJSONSerializerErrorDomain = CJSONSerializerErrorDomain;

// Before a value is written, each test is asked for the name of a converter
// (empty: none). The first converter that answers a value wins: Data is
// written as the JSON bytes it holds, anything else by the plain writer.
// Values no test converts are written as they are. Containers' elements are
// filtered too.
class KP_CFilteringJSONSerializer : public CJSONSerializer {
public:
    PF_CLASS(KP_CFilteringJSONSerializer)
    using Test = std::function<std::string(pf::Object* object)>;
    // Answers the replacement (autoreleased) or nullptr.
    using Converter = std::function<pf::Object*(pf::Object* object)>;

    static KP_CFilteringJSONSerializer* serializer();

    std::vector<Test>& tests() { return tests_; }
    void setTests(std::vector<Test> tests) { tests_ = std::move(tests); }
    std::map<std::string, Converter>& convertersByName() { return converters_; }
    void setConvertersByName(std::map<std::string, Converter> converters) { converters_ = std::move(converters); }

protected:
    bool appendValue(pf::Object* object, std::string& out) override;

private:
    std::vector<Test> tests_;
    std::map<std::string, Converter> converters_;
};

// Bytes that are written into the JSON as they are.
class KP_CJSONSerializedData : public pf::Object, public CJSONDataRepresentable {
public:
    PF_CLASS(KP_CJSONSerializedData)
    explicit KP_CJSONSerializedData(pf::Data* data) : data_(data) {}  // initWithData
    pf::Data* data() const { return data_.get(); }
    pf::Data* JSONDataRepresentation() const override { return data_.get(); }

private:
    pf::Ref<pf::Data> data_;
};
