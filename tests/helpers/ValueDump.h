// A compact, type-tagged dump of a value tree and
// the messages of an error trace.
#pragma once

#include "platform/foundation/Value.h"

#include <string>
#include <string_view>
#include <vector>

namespace jsontest {

// {k:v,...} objects (in order), [..] arrays, "text" strings (control bytes
// as \xNN), D<exact text> decimals, I/U signed and unsigned integers,
// true/false booleans, null, and <Class> for anything else.
inline void dump(const pf::Object* o, std::string& out) {
    if (!o) {
        out += "nil";
    } else if (auto* d = dynamic_cast<const pf::Dictionary*>(o)) {
        out += '{';
        bool first = true;
        for (auto e : *d) {
            if (!first) out += ',';
            first = false;
            dump(e.key, out);
            out += ':';
            dump(e.value, out);
        }
        out += '}';
    } else if (auto* a = dynamic_cast<const pf::Array*>(o)) {
        out += '[';
        for (size_t i = 0; i < a->count(); ++i) {
            if (i) out += ',';
            dump(a->objectAtIndex(i), out);
        }
        out += ']';
    } else if (auto* s = dynamic_cast<const pf::String*>(o)) {
        out += '"';
        for (unsigned char c : s->str()) {
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
        out += '"';
    } else if (auto* n = dynamic_cast<const pf::Number*>(o)) {
        switch (n->kind()) {
            case pf::Number::Kind::Bool: out += n->boolValue() ? "true" : "false"; break;
            case pf::Number::Kind::Decimal:
                out += 'D';
                out += n->decimalText();
                break;
            case pf::Number::Kind::Int: out += "I" + n->stringText(); break;
            case pf::Number::Kind::UInt: out += "U" + n->stringText(); break;
            default: out += "F" + n->stringText();
        }
    } else if (dynamic_cast<const pf::Null*>(o)) {
        out += "null";
    } else {
        out += std::string("<") + o->className() + ">";
    }
}

inline std::string dump(const pf::Object* o) {
    std::string out;
    dump(o, out);
    return out;
}

inline std::vector<std::string> messages(const pf::Array* trace) {
    std::vector<std::string> out;
    if (trace) {
        for (pf::Object* e : *trace) out.push_back(static_cast<pf::Error*>(e)->localizedDescription());
    }
    return out;
}

// A data table as the game ships them: the member named after the table holds the rows.
inline std::string sampleTable() {
    return R"({"StageData":[
  {"Index":1,"Name":"Sugar Forest","Speed":7.5,"JellyScore":120,"Bonus":-20,"Theme":"forest","Rate":0.05},
  {"Index":2,"Name":"Cocoa \"Cave\"","Speed":8.25,"JellyScore":150,"Bonus":0,"Theme":"cave\/dark","Rate":1e-2},
  {"Index":3,"Name":"Caf\u00e9 Sky","Speed":9,"JellyScore":9007199254740993,"Bonus":-1.50,"Theme":"sky\tline","Rate":2E3}
]})";
}

}  // namespace jsontest
