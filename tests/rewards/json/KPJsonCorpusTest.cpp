// The inputs of tests/data/json (the fuzzers' seeds and kept crashers) through
// the rewards client's reader and the text library's: each input reads or
// fails cleanly, what reads writes and reads back equal, and an input that
// both readers take reads the same in both.
#include "rewards/json/KP_CJSONDeserializer.h"
#include "rewards/json/KP_CJSONSerializer.h"
#include "support/json/TextJSON.h"
#include "tests/helpers/TestData.h"
#include "tests/helpers/ValueDump.h"

#include <gtest/gtest.h>

using namespace pf;

namespace {

TEST(KPJsonCorpus, BothReadersHandleEveryInput) {
    auto files = kl::testDataFiles("json", ".json");
    ASSERT_FALSE(files.empty());
    int agreed = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        AutoreleasePool pool;
        const std::string text = kl::readFileBytes(file);

        Error* error = nullptr;
        Object* ours =
            KP_CJSONDeserializer::deserializer()->deserialize(Data::dataWithBytes(text.data(), text.size()), &error);
        EXPECT_TRUE(ours || error || text.find("null") != std::string::npos);
        if (ours) {
            Data* bytes = KP_CJSONSerializer::serializer()->serializeObject(ours, &error);
            ASSERT_NE(bytes, nullptr) << error->description();
            EXPECT_TRUE(ours->isEqual(KP_CJSONDeserializer::deserializer()->deserialize(bytes, &error)))
                << bytes->view();
        }

        Ref<TextJsonParser> parser = make<TextJsonParser>();
        parser->setMaxDepth(0);
        Object* theirs = parser->fragmentWithString(text);
        EXPECT_TRUE(theirs || parser->errorTrace());
        if (theirs) {
            Ref<TextJsonWriter> writer = make<TextJsonWriter>();
            writer->setMaxDepth(0);
            String* again = writer->stringWithFragment(theirs);
            ASSERT_NE(again, nullptr);
            EXPECT_TRUE(theirs->isEqual(parser->fragmentWithString(again->str()))) << again->str();
        }
        if (ours && theirs) {
            EXPECT_TRUE(ours->isEqual(theirs)) << jsontest::dump(ours) << "\n" << jsontest::dump(theirs);
            ++agreed;
        }
    }
    EXPECT_GT(agreed, 0);
}

}  // namespace
