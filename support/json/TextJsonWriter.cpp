#include "support/json/TextJsonWriter.h"

#include "platform/foundation/Format.h"

#include <algorithm>
#include <cmath>

using namespace pf;

String* TextJsonWriter::stringWithObject(Object* value) {
    if (!dynamic_cast<Dictionary*>(value) && !dynamic_cast<Array*>(value)) {
        clearErrorTrace();
        addErrorWithCode(4, "Not valid type for JSON");
        return nullptr;
    }
    return stringWithFragment(value);
}

String* TextJsonWriter::stringWithFragment(Object* value) {
    clearErrorTrace();
    depth_ = 0;
    std::string out;
    out.reserve(128);
    if (!appendValue(value, out)) return nullptr;
    return autoreleaseNew(new String(std::move(out)));
}

String* TextJsonWriter::indent() const {
    std::string s;
    appendIndent(s);
    return String::create(s);
}

void TextJsonWriter::appendIndent(std::string& out) const {
    out += '\n';
    out.append(2 * static_cast<size_t>(depth_), ' ');
}

bool TextJsonWriter::appendValue(Object* value, std::string& out) {
    if (auto* dict = dynamic_cast<Dictionary*>(value)) return appendDictionary(dict, out);
    if (auto* array = dynamic_cast<Array*>(value)) return appendArray(array, out);
    if (auto* string = dynamic_cast<String*>(value)) {
        appendString(string->str(), out);
        return true;
    }
    if (auto* number = dynamic_cast<Number*>(value)) {
        if (number->isBool()) {
            out += number->boolValue() ? "true" : "false";
            return true;
        }
        double d = number->doubleValue();
        if (std::isnan(d) || std::isinf(d)) {  // JSON has no text for these
            addErrorWithCode(1, format("JSON serialisation not supported for %@", static_cast<Object*>(number)));
            return false;
        }
        out += number->stringText();
        return true;
    }
    if (dynamic_cast<Null*>(value)) {
        out += "null";
        return true;
    }
    if (auto* proxy = dynamic_cast<TextJsonProxy*>(value)) {
        // A proxy counts as a level, so one that answers itself cannot loop.
        if (!enterNesting()) return false;
        bool ok = appendValue(proxy->proxyForJson(), out);
        leaveNesting();
        return ok;
    }
    addErrorWithCode(1, format("JSON serialisation not supported for %s", value ? value->className() : "nil"));
    return false;
}

bool TextJsonWriter::appendArray(Array* array, std::string& out) {
    if (!enterNesting()) return false;
    out += '[';
    bool first = true;
    for (Object* element : *array) {
        if (!first) out += ',';
        first = false;
        if (humanReadable_) appendIndent(out);
        if (!appendValue(element, out)) {
            leaveNesting();
            return false;
        }
    }
    leaveNesting();
    if (humanReadable_ && !array->empty()) appendIndent(out);
    out += ']';
    return true;
}

bool TextJsonWriter::appendDictionary(Dictionary* dict, std::string& out) {
    if (!enterNesting()) return false;
    out += '{';
    const char* separator = humanReadable_ ? " : " : ":";
    std::vector<Dictionary::Entry> entries;
    entries.reserve(dict->count());
    for (auto e : *dict) entries.push_back(e);
    if (sortKeys_) {
        std::stable_sort(entries.begin(), entries.end(), [](const Dictionary::Entry& a, const Dictionary::Entry& b) {
            auto* x = dynamic_cast<String*>(a.key);
            auto* y = dynamic_cast<String*>(b.key);
            if (x && y) return x->compare(y) < 0;
            return x != nullptr && y == nullptr;  // keys that are not strings go last, and fail there
        });
    }
    bool first = true;
    for (const auto& entry : entries) {
        if (!first) out += ',';
        first = false;
        if (humanReadable_) appendIndent(out);
        auto* key = dynamic_cast<String*>(entry.key);
        if (!key) {
            addErrorWithCode(1, "JSON object key must be string");
            leaveNesting();
            return false;
        }
        appendString(key->str(), out);
        out += separator;
        if (!appendValue(entry.value, out)) {
            addErrorWithCode(1, format("Unsupported value for key %@ in object", static_cast<Object*>(key)));
            leaveNesting();
            return false;
        }
    }
    leaveNesting();
    if (humanReadable_ && !dict->empty()) appendIndent(out);
    out += '}';
    return true;
}

void TextJsonWriter::appendString(const std::string& text, std::string& out) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b != '"' && b != '\\') continue;
        out.append(text, run, i - run);
        run = i + 1;
        switch (b) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += hex[b >> 4];
                out += hex[b & 0xF];
        }
    }
    out.append(text, run, std::string::npos);
    out += '"';
}
