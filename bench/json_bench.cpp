// Reading speed of both JSON libraries against RapidJSON's DOM parse, on the
// same 1 MB and 10 MB documents made of data-table rows. Each iteration builds
// and frees the whole tree; the bytes/second column is the MB/s figure.
#include "support/cjson/CJSONDeserializer.h"
#include "support/json/TextJSON.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <string>

using namespace pf;

namespace {

// {"StageData":[{row},{row},...]} with numbers and strings, about `bytes` long.
const std::string& document(size_t bytes) {
    static std::string docs[2];
    std::string& doc = docs[bytes > (2u << 20) ? 1 : 0];
    if (!doc.empty()) return doc;
    static const char* themes[] = {"forest", "cave", "sky", "sea", "desert"};
    doc = "{\"StageData\":[\n";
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

void setBytes(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_TextJsonParser(benchmark::State& state) {
    const std::string& doc = document(static_cast<size_t>(state.range(0)) << 20);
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
    const std::string& doc = document(static_cast<size_t>(state.range(0)) << 20);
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
    const std::string& doc = document(static_cast<size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse(doc.data(), doc.size());
        if (d.HasParseError()) state.SkipWithError("RapidJSON failed");
        benchmark::DoNotOptimize(d);
    }
    setBytes(state, doc.size());
}

}  // namespace

BENCHMARK(BM_TextJsonParser)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CJSONDeserializer)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonDom)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
