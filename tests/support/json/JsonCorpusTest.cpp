// Replays the inputs kept in tests/data/json (crashers and odd cases found
// while fuzzing) through both readers, and checks that whatever reads back
// also survives a write and a second read unchanged.
#include "support/cjson/CJSONDeserializer.h"
#include "support/cjson/CJSONSerializer.h"
#include "support/json/TextJSON.h"
#include "tests/helpers/TestData.h"
#include "tests/helpers/ValueDump.h"

#include <gtest/gtest.h>

using namespace pf;

namespace {

TEST(JsonCorpus, EveryInputIsHandledAndRoundTrips) {
    auto files = kl::testDataFiles("json", ".json");
    // With no files the loop would pass without checking anything.
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        // One pool per file releases the objects of that input before the next one is read.
        AutoreleasePool pool;
        std::string text = kl::readFileBytes(file);

        Ref<TextJsonParser> parser = make<TextJsonParser>();
        // 0 lifts the adjustable depth limit, so deep inputs run up to the fixed ceiling.
        parser->setMaxDepth(0);
        Object* value = parser->fragmentWithString(text);
        // JSON null reads as a Null object here, so a null pointer must come with a trace.
        EXPECT_TRUE(value || parser->errorTrace());
        if (value) {
            Ref<TextJsonWriter> writer = make<TextJsonWriter>();
            writer->setMaxDepth(0);
            String* written = writer->stringWithFragment(value);
            ASSERT_NE(written, nullptr) << jsontest::dump(writer->errorTrace());
            // Compares values, not texts, because the writer may spell a number differently from
            // the input.
            EXPECT_TRUE(value->isEqual(parser->fragmentWithString(written->str()))) << written->str();
        }

        Error* error = nullptr;
        Object* value2 =
            CJSONDeserializer::deserializer()->deserialize(Data::dataWithBytes(text.data(), text.size()), &error);
        // This reader may return a null pointer without an error, which is accepted only when the
        // text contains "null" somewhere.
        EXPECT_TRUE(value2 || error || text.find("null") != std::string::npos);
        if (value2) {
            Data* bytes = CJSONSerializer::serializer()->serializeObject(value2, &error);
            ASSERT_NE(bytes, nullptr) << error->description();
            // The written bytes must read back to an equal value through the same reader.
            EXPECT_TRUE(value2->isEqual(CJSONDeserializer::deserializer()->deserialize(bytes, &error)))
                << bytes->view();
        }
    }
}

}  // namespace
