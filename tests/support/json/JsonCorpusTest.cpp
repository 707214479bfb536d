// Replays the inputs kept in tests/data/json (crashers and odd cases found
// while fuzzing) through both readers, and checks that whatever reads back
// also survives a write and a second read unchanged.
#include "support/cjson/CJSONDeserializer.h"
#include "support/cjson/CJSONSerializer.h"
#include "support/json/TextJSON.h"
#include "tests/helpers/ValueDump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace pf;

namespace {

std::vector<std::filesystem::path> corpus() {
    const char* root = std::getenv("KL_TEST_DATA");
    std::filesystem::path dir = std::filesystem::path(root ? root : "tests/data") / "json";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(JsonCorpus, EveryInputIsHandledAndRoundTrips) {
    auto files = corpus();
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        AutoreleasePool pool;
        std::string text = readFile(file);

        Ref<TextJsonParser> parser = make<TextJsonParser>();
        parser->setMaxDepth(0);
        Object* value = parser->fragmentWithString(text);
        EXPECT_TRUE(value || parser->errorTrace());
        if (value) {
            Ref<TextJsonWriter> writer = make<TextJsonWriter>();
            writer->setMaxDepth(0);
            String* written = writer->stringWithFragment(value);
            ASSERT_NE(written, nullptr) << jsontest::dump(writer->errorTrace());
            EXPECT_TRUE(value->isEqual(parser->fragmentWithString(written->str()))) << written->str();
        }

        Error* error = nullptr;
        Object* value2 =
            CJSONDeserializer::deserializer()->deserialize(Data::dataWithBytes(text.data(), text.size()), &error);
        EXPECT_TRUE(value2 || error || text.find("null") != std::string::npos);
        if (value2) {
            Data* bytes = CJSONSerializer::serializer()->serializeObject(value2, &error);
            ASSERT_NE(bytes, nullptr) << error->description();
            EXPECT_TRUE(value2->isEqual(CJSONDeserializer::deserializer()->deserialize(bytes, &error)))
                << bytes->view();
        }
    }
}

}  // namespace
