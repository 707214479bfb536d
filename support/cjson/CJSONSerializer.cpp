/*
 * Turns a tree of value objects into JSON text by appending to one string, which finish() hands
 * back as autoreleased Data. The public calls differ in where they enter: serializeObject starts
 * at the virtual appendValue, the typed calls go straight to the writer of their kind. Containers
 * send their elements back through appendValue, so a subclass sees nested values too. failure_ and
 * depth_ carry the reason and depth of a failure up to serializeObject, which words the error from
 * them.
 */
#include "support/cjson/CJSONSerializer.h"

#include "platform/foundation/Format.h"
#include "support/cjson/CJSONScanner.h"

#include <charconv>
#include <cmath>

using namespace pf;

namespace {

// Tells whether the digits fit 64 bits: signed after a minus sign, unsigned otherwise. from_chars
// reports a value out of range through ec, so "18446744073709551615" fits and
// "18446744073709551616" does not.
bool fitsInteger(const std::string& text) {
    const char* b = text.data();
    const char* e = b + text.size();
    if (!text.empty() && text[0] == '-') {
        long long v;
        return std::from_chars(b, e, v).ec == std::errc();
    }
    unsigned long long v;
    return std::from_chars(b, e, v).ec == std::errc();
}

}  // namespace

CJSONSerializer* CJSONSerializer::serializer() { return autoreleased<CJSONSerializer>(); }

// A null pointer is not valid. The cast is tried only for kind Other, where custom objects land.
bool CJSONSerializer::isValidJSONObject(Object* object) const {
    return object && (object->valueKind() != ValueKind::Other || dynamic_cast<CJSONDataRepresentable*>(object));
}

// Text written before a failure is dropped here, so a caller gets whole JSON or nullptr.
Data* CJSONSerializer::finish(bool ok, std::string& out) {
    if (!ok) return nullptr;
    return autoreleaseNew(new Data(out.data(), out.size()));
}

// Both members are reset first because a failed call leaves them as they stood.
Data* CJSONSerializer::serializeObject(Object* object, Error** error) {
    failure_ = Failure::None;
    depth_ = 0;
    std::string out;
    if (appendValue(object, out)) return finish(true, out);
    if (error) {
        std::string text;
        // depth_ stays where the failure happened, so 0 means the object itself was refused.
        if (failure_ == Failure::Unsupported && depth_ == 0) {
            // A null object gets here as well: append() treats it as kind Other and the cast to a
            // custom object fails.
            text = format("Cannot serialize data of type '%s'", object ? object->className() : "nil");
        } else if (failure_ == Failure::TooDeep) {
            // Too deep may mean a cycle, which cannot be described.
            text = format("Could not serialize object '%s'", object->className());
        } else {
            text = format("Could not serialize object '%@'", object);
        }
        *error = Error::errorWithDescription(CJSONSerializerErrorDomain, -1, text);
    }
    return nullptr;
}

Data* CJSONSerializer::serializeNull(Null* null, Error**) { return null ? Data::dataWithBytes("null", 4) : nullptr; }

Data* CJSONSerializer::serializeNumber(Number* number, Error**) {
    std::string out;
    return finish(number && appendNumber(number, out), out);
}

Data* CJSONSerializer::serializeString(String* string, Error**) {
    if (!string) return nullptr;
    std::string out;
    appendString(string->str(), out);
    return finish(true, out);
}

// Elements still pass through appendValue, but the array itself does not. depth_ must restart at
// 0, as an earlier failure may have left it raised.
Data* CJSONSerializer::serializeArray(Array* array, Error**) {
    depth_ = 0;
    std::string out;
    return finish(array && appendArray(array, out), out);
}

Data* CJSONSerializer::serializeDictionary(Dictionary* dict, Error**) {
    depth_ = 0;
    std::string out;
    return finish(dict && appendDictionary(dict, out), out);
}

// The kind decides the static_cast, so valueKind() must agree with the real class of the object.
// Null counts as Other and ends as Unsupported.
bool CJSONSerializer::append(Object* object, std::string& out) {
    switch (object ? object->valueKind() : ValueKind::Other) {
        case ValueKind::Null: out += "null"; return true;
        case ValueKind::Number: return appendNumber(static_cast<Number*>(object), out);
        case ValueKind::String: appendString(static_cast<String*>(object)->str(), out); return true;
        case ValueKind::Array: return appendArray(static_cast<Array*>(object), out);
        case ValueKind::Dictionary: return appendDictionary(static_cast<Dictionary*>(object), out);
        case ValueKind::Data: {
            // Bytes are written as the UTF-8 text they hold.
            auto* data = static_cast<Data*>(object);
            String* text = String::stringWithUTF8Bytes(data->bytes(), data->length());
            // Bytes that give no string fail the whole scan of the tree, not just this value.
            if (!text) {
                failure_ = Failure::Invalid;
                return false;
            }
            appendString(text->str(), out);
            return true;
        }
        case ValueKind::Other: break;
    }
    if (auto* custom = dynamic_cast<CJSONDataRepresentable*>(object)) {
        Data* bytes = custom->JSONDataRepresentation();
        if (!bytes) {
            failure_ = Failure::Invalid;
            return false;
        }
        // The bytes become part of the text around them, so they have to form one complete JSON
        // value.
        out.append(bytes->view());
        return true;
    }
    failure_ = Failure::Unsupported;
    return false;
}

// Booleans are Numbers too and must be picked out first, or they would be written as numbers.
bool CJSONSerializer::appendNumber(Number* number, std::string& out) {
    if (number->isBool()) {
        out += number->boolValue() ? "true" : "false";
        return true;
    }
    double d = number->doubleValue();
    if (std::isnan(d) || std::isinf(d)) {  // JSON has no text for these
        failure_ = Failure::Invalid;
        return false;
    }
    // Integers and decimals with a fraction are written as their own text. Only whole decimals go
    // on to the range check.
    if (!number->isDecimal() || !number->isIntegral()) {
        number->appendStringText(out);
        return true;
    }
    std::string text = number->stringText();
    if (!fitsInteger(text)) {
        // Written plainly, an integer beyond 64 bits would not read back; an
        // exponent keeps it a decimal: "1100...0" becomes "11e147".
        size_t zeros = text.size() - 1 - text.find_last_not_of('0');
        // The value is not zero here, so a nonzero digit is found. With no trailing zeros the
        // exponent is still added: "18446744073709551616" becomes "18446744073709551616e0".
        text = text.substr(0, text.size() - zeros) + "e" + std::to_string(zeros);
    }
    out += text;
    return true;
}

// The check comes before the increment, so 1024 nested containers pass and the next one fails.
// This also ends the walk through an array that contains itself.
bool CJSONSerializer::appendArray(Array* array, std::string& out) {
    if (depth_ >= CJSONNestingCeiling) {
        failure_ = Failure::TooDeep;
        return false;
    }
    // Undone only on success; the early return below leaves it raised, which tells serializeObject
    // that the failure was inside a container.
    ++depth_;
    out += '[';
    bool first = true;
    for (Object* element : *array) {
        if (!first) out += ',';
        first = false;
        if (!appendValue(element, out)) return false;
    }
    out += ']';
    --depth_;
    return true;
}

bool CJSONSerializer::appendDictionary(Dictionary* dict, std::string& out) {
    if (depth_ >= CJSONNestingCeiling) {
        failure_ = Failure::TooDeep;
        return false;
    }
    ++depth_;
    out += '{';
    bool first = true;
    for (auto entry : *dict) {
        if (!first) out += ',';
        first = false;
        // JSON allows only strings as keys, so any other kind fails the dictionary. Keys are
        // written directly and do not pass through appendValue.
        auto* key = entry.key->valueKind() == ValueKind::String ? static_cast<String*>(entry.key) : nullptr;
        if (!key) {
            failure_ = Failure::Invalid;
            return false;
        }
        appendString(key->str(), out);
        out += ':';
        if (!appendValue(entry.value, out)) return false;
    }
    out += '}';
    --depth_;
    return true;
}

// Copies stretches that need no escape in one go; run marks where the current stretch begins. For
// a/b the loop stops at index 1, appends "a", sets run to 2 and writes "\/", and the final append
// adds "b".
void CJSONSerializer::appendString(std::string_view text, std::string& out) {
    static const char hex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so bytes of multi-byte UTF-8 characters compare above 0x20 and are copied
        // unchanged.
        auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b != '"' && b != '\\' && b != '/') continue;
        out.append(text, run, i - run);
        run = i + 1;
        switch (b) {
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            case '"':
            case '\\':
            case '/':
                out += '\\';
                out += static_cast<char>(b);
                break;
            default:  // every other control byte
                out += "\\u00";
                out += hex[b >> 4];
                out += hex[b & 0xF];
        }
    }
    out.append(text, run, std::string_view::npos);
    out += '"';
}
