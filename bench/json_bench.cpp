// Reading and writing speed of both JSON libraries against RapidJSON's DOM, on
// three generated documents:
//   0  about 1 MB of data-table rows (numbers, escaped strings, booleans)
//   1  the same rows, about 10 MB
//   2  about 2 MB of map outlines: arrays of [longitude, latitude] pairs with
//      long decimals, the number-heavy case
// A read iteration builds and frees the whole tree; a write iteration writes
// a tree read once beforehand. The bytes/second column is the MB/s figure of
// the document's size.
//
// The trees are about ten times the size of their documents. By default the C
// heap gives its top back to the system after each tree is freed and faults
// it in again, page by page, under the next one, which on this machine costs
// more than the reading itself and grows faster than the document. The heap
// is therefore told to keep its memory, as a long-running program would be;
// RapidJSON runs under the same setting. It is told so when the first
// benchmark starts: the settings every benchmark program makes at start up
// (tune_allocator.cpp) would otherwise replace these, or not, by link order.
// bench_json_default_heap runs the same benchmarks under the C library's
// default settings, as a program that never tunes its heap: there the readers'
// value arena keeps a large document's memory from one read to the next.
#include "support/cjson/CJSONDeserializer.h"
#include "support/cjson/CJSONSerializer.h"
#include "support/json/TextJSON.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <string>

using namespace pf;

namespace {

void keepHeap() {
#ifdef KL_BENCH_DEFAULT_HEAP
    return;
#endif
    static const bool kept = [] {
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        mallopt(M_TOP_PAD, 16 << 20);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the 10 MB buffers are reused too
        return true;
    }();
    (void)kept;
}

// {"StageData":[{row},{row},...]} with numbers and strings, about `bytes` long.
std::string tableDocument(size_t bytes) {
    static const char* themes[] = {"forest", "cave", "sky", "sea", "desert"};
    std::string doc = "{\"StageData\":[\n";
    char row[512];
    for (unsigned i = 0; doc.size() < bytes; ++i) {
        std::snprintf(row, sizeof row,
                      "%s{\"Index\":%u,\"Name\":\"Stage %u \\\"%s\\\"\",\"Speed\":%u.%02u,\"JellyScore\":%u,"
                      "\"Bonus\":-%u,\"Theme\":\"%s\",\"Rate\":%u.%ue-3,\"Unlock\":%s,\"Note\":\"caf\\u00e9 %u\"}",
                      i ? ",\n" : "", i, i, themes[i % 5], 5 + i % 7, i % 100, 100 + i * 7 % 1000, i % 50,
                      themes[(i + 2) % 5], i % 9 + 1, i % 10, i % 3 ? "true" : "false", i);
        doc += row;
    }
    doc += "\n]}\n";
    return doc;
}

// A feature collection of a few polygons, each a ring of points wandering
// around a centre, written with up to 15 decimals as measured coordinates are.
std::string outlineDocument(size_t bytes) {
    uint64_t seed = 0x2545F4914F6CDD1Dull;
    auto next = [&seed] {  // xorshift: the same document every run
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    std::string doc = "{\"type\":\"FeatureCollection\",\"features\":[";
    char point[96];
    for (int feature = 0; doc.size() < bytes; ++feature) {
        if (feature) doc += ',';
        doc += "{\"type\":\"Feature\",\"properties\":{\"name\":\"Outline ";
        doc += std::to_string(feature);
        doc += "\"},\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[";
        double lon = -140.0 + static_cast<double>(next() % 8000) / 100.0;
        double lat = 40.0 + static_cast<double>(next() % 3000) / 100.0;
        for (int i = 0; i < 20000; ++i) {
            lon += static_cast<double>(static_cast<int64_t>(next() % 2001) - 1000) * 1e-5;
            lat += static_cast<double>(static_cast<int64_t>(next() % 2001) - 1000) * 1e-5;
            int decimals = 13 + static_cast<int>(next() % 3);
            std::snprintf(point, sizeof point, "%s[%.*f,%.*f]", i ? "," : "", decimals, lon, decimals, lat);
            doc += point;
        }
        doc += "]]}}";
    }
    doc += "]}";
    return doc;
}

const std::string& document(int64_t which) {
    keepHeap();
    static const std::string docs[] = {tableDocument(1u << 20), tableDocument(10u << 20), outlineDocument(2u << 20)};
    return docs[which];
}

void setBytes(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// ----- reading ---------------------------------------------------------------------

void BM_TextJsonParser(benchmark::State& state) {
    const std::string& doc = document(state.range(0));
    Ref<TextJsonParser> parser = make<TextJsonParser>();
    for (auto _ : state) {
        AutoreleasePool pool;
        Object* table = parser->objectWithString(doc);
        if (!table) state.SkipWithError("TextJSON failed");
        benchmark::DoNotOptimize(table);
    }
    setBytes(state, doc.size());
}

void BM_CJSONDeserializer(benchmark::State& state) {
    const std::string& doc = document(state.range(0));
    Ref<Data> data = make<Data>(doc.data(), doc.size());
    Ref<CJSONDeserializer> deserializer = make<CJSONDeserializer>();
    for (auto _ : state) {
        AutoreleasePool pool;
        Error* error = nullptr;
        Object* table = deserializer->deserialize(data.get(), &error);
        if (!table) state.SkipWithError("CJSON failed");
        benchmark::DoNotOptimize(table);
    }
    setBytes(state, doc.size());
}

void BM_RapidJsonDom(benchmark::State& state) {
    const std::string& doc = document(state.range(0));
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse(doc.data(), doc.size());
        if (d.HasParseError()) state.SkipWithError("RapidJSON failed");
        benchmark::DoNotOptimize(d);
    }
    setBytes(state, doc.size());
}

// ----- writing ---------------------------------------------------------------------

void BM_TextJsonWriter(benchmark::State& state) {
    const std::string& doc = document(state.range(0));
    AutoreleasePool outer;
    Ref<Object> tree(make<TextJsonParser>()->objectWithString(doc));
    Ref<TextJsonWriter> writer = make<TextJsonWriter>();
    for (auto _ : state) {
        AutoreleasePool pool;
        String* text = writer->stringWithObject(tree.get());
        if (!text) state.SkipWithError("TextJSON failed");
        benchmark::DoNotOptimize(text);
    }
    setBytes(state, doc.size());
}

void BM_CJSONSerializer(benchmark::State& state) {
    const std::string& doc = document(state.range(0));
    AutoreleasePool outer;
    Ref<Data> data = make<Data>(doc.data(), doc.size());
    Ref<Object> tree(make<CJSONDeserializer>()->deserialize(data.get(), nullptr));
    Ref<CJSONSerializer> serializer = make<CJSONSerializer>();
    for (auto _ : state) {
        AutoreleasePool pool;
        Error* error = nullptr;
        Data* bytes = serializer->serializeObject(tree.get(), &error);
        if (!bytes) state.SkipWithError("CJSON failed");
        benchmark::DoNotOptimize(bytes);
    }
    setBytes(state, doc.size());
}

void BM_RapidJsonWriter(benchmark::State& state) {
    const std::string& doc = document(state.range(0));
    rapidjson::Document d;
    d.Parse(doc.data(), doc.size());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        if (!d.Accept(writer)) state.SkipWithError("RapidJSON failed");
        benchmark::DoNotOptimize(buffer.GetString());
    }
    setBytes(state, doc.size());
}

}  // namespace

#define JSON_DOCUMENTS DenseRange(0, 2)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_TextJsonParser)->JSON_DOCUMENTS;
BENCHMARK(BM_CJSONDeserializer)->JSON_DOCUMENTS;
BENCHMARK(BM_RapidJsonDom)->JSON_DOCUMENTS;
BENCHMARK(BM_TextJsonWriter)->JSON_DOCUMENTS;
BENCHMARK(BM_CJSONSerializer)->JSON_DOCUMENTS;
BENCHMARK(BM_RapidJsonWriter)->JSON_DOCUMENTS;

#undef JSON_DOCUMENTS
