/*
 * Turns a tree of value objects into JSON text by recursion into one growing string. The two entry
 * points clear the error trace, then appendValue picks a writer by kind, and the array and
 * dictionary writers call it again for what they hold. A false result passes straight up, so
 * half-written text is dropped and the caller gets nullptr. The nesting level in depth_ is shared
 * state: each container enters it before its contents and must leave it on success and on failure
 * alike, since indentation is taken from it.
 */
#include "support/json/TextJsonWriter.h"

#include "platform/foundation/Format.h"

#include <algorithm>
#include <cmath>

using namespace pf;

namespace {

// A null pointer counts as Other, so callers can switch on the kind without a null test of their
// own.
ValueKind kindOf(const Object* value) { return value ? value->valueKind() : ValueKind::Other; }

}  // namespace

String* TextJsonWriter::stringWithObject(Object* value) {
    if (kindOf(value) != ValueKind::Dictionary && kindOf(value) != ValueKind::Array) {
        clearErrorTrace();
        addErrorWithCode(4, "Not valid type for JSON");
        return nullptr;
    }
    return stringWithFragment(value);
}

String* TextJsonWriter::stringWithFragment(Object* value) {
    clearErrorTrace();
    // Starts at level 0 whatever the call before left behind.
    depth_ = 0;
    std::string out;
    out.reserve(128);
    if (!appendValue(value, out)) return nullptr;
    return autoreleaseNew(new String(std::move(out), String::CheckedUtf8{}));  // made of valid strings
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
    switch (kindOf(value)) {
        case ValueKind::Dictionary: return appendDictionary(static_cast<Dictionary*>(value), out);
        case ValueKind::Array: return appendArray(static_cast<Array*>(value), out);
        case ValueKind::String: appendString(static_cast<String*>(value)->str(), out); return true;
        case ValueKind::Number: {
            auto* number = static_cast<Number*>(value);
            switch (number->kind()) {
                // Booleans are told apart by kind, not by value: a Bool holding 1 becomes true,
                // while an integer 1 goes on to its number text.
                case Number::Kind::Bool: out += number->boolValue() ? "true" : "false"; return true;
                case Number::Kind::Float:
                case Number::Kind::Double:
                    if (!std::isfinite(number->doubleValue())) {  // JSON has no text for these
                        addErrorWithCode(1, format("JSON serialisation not supported for %@", value));
                        return false;
                    }
                    break;
                default: break;
            }
            number->appendStringText(out);
            return true;
        }
        case ValueKind::Null: out += "null"; return true;
        default: break;
    }
    // Reached by kinds with no case above. A null value gives a null proxy from the cast and ends
    // in the error below as "nil".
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
    // The level is left before the closing line break, so the bracket lines up with the line that
    // opened it: a top-level array of 1 gives "[", then "  1", then "]". An empty array stays
    // "[]".
    leaveNesting();
    if (humanReadable_ && !array->empty()) appendIndent(out);
    out += ']';
    return true;
}

bool TextJsonWriter::appendDictionary(Dictionary* dict, std::string& out) {
    // Enters the level here; appendEntries leaves it on each of its paths.
    if (!enterNesting()) return false;
    out += '{';
    const char* separator = humanReadable_ ? " : " : ":";
    if (sortKeys_) {
        std::vector<Dictionary::Entry> entries;
        entries.reserve(dict->count());
        for (auto e : *dict) entries.push_back(e);
        // Two keys that are not strings compare as equal, which keeps the ordering valid for the
        // sort and leaves them in the dictionary's order.
        std::stable_sort(entries.begin(), entries.end(), [](const Dictionary::Entry& a, const Dictionary::Entry& b) {
            bool x = kindOf(a.key) == ValueKind::String, y = kindOf(b.key) == ValueKind::String;
            if (x && y) return static_cast<String*>(a.key)->compare(static_cast<String*>(b.key)) < 0;
            return x && !y;  // keys that are not strings go last, and fail there
        });
        return appendEntries(entries.begin(), entries.end(), dict->empty(), separator, out);
    }
    return appendEntries(dict->begin(), dict->end(), dict->empty(), separator, out);
}

template <class Iterator>
bool TextJsonWriter::appendEntries(Iterator begin, Iterator end, bool empty, const char* separator, std::string& out) {
    bool first = true;
    for (Iterator it = begin; it != end; ++it) {
        Dictionary::Entry entry = *it;
        if (!first) out += ',';
        first = false;
        if (humanReadable_) appendIndent(out);
        auto* key = kindOf(entry.key) == ValueKind::String ? static_cast<String*>(entry.key) : nullptr;
        if (!key) {
            addErrorWithCode(1, "JSON object key must be string");
            leaveNesting();
            return false;
        }
        appendString(key->str(), out);
        out += separator;
        if (!appendValue(entry.value, out)) {
            // Added after the inner error, so the trace grows from the cause outwards: a NaN under
            // "b" inside "a" records the NaN, then key "b", then key "a".
            addErrorWithCode(1, format("Unsupported value for key %@ in object", static_cast<Object*>(key)));
            leaveNesting();
            return false;
        }
    }
    leaveNesting();
    if (humanReadable_ && !empty) appendIndent(out);
    out += '}';
    return true;
}

// Copies stretches of plain bytes in one go; run marks the first byte not yet written. For a"b the
// quote at index 1 flushes "a", sets run to 2 and writes the escape, and the last append adds "b".
void TextJsonWriter::appendString(const std::string& text, std::string& out) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that UTF-8 bytes from 0x80 up pass through unchanged; as negative chars
        // they would test below 0x20 and be escaped.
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
