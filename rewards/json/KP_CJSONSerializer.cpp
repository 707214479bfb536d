/*
 * Offers each value to the tests in order and writes the first replacement a named converter
 * yields, or else the value itself.
 */
#include "rewards/json/KP_CJSONSerializer.h"

using namespace pf;

KP_CFilteringJSONSerializer* KP_CFilteringJSONSerializer::serializer() {
    return autoreleased<KP_CFilteringJSONSerializer>();
}

bool KP_CFilteringJSONSerializer::appendValue(Object* object, std::string& out) {
    for (const Test& test : tests_) {
        const std::string name = test ? test(object) : std::string();
        auto converter = converters_.find(name);
        if (name.empty() || converter == converters_.end() || !converter->second) continue;
        Object* converted = converter->second(object);
        if (!converted) continue;
        if (converted->valueKind() == ValueKind::Data) {
            // Appended without parsing or escaping, so the converter must supply complete, valid
            // JSON.
            out.append(static_cast<Data*>(converted)->view());
            return true;
        }
        return append(converted, out);
    }
    return append(object, out);
}
