/*
 * Converts between property-list bytes or files and trees of foundation objects, with libplist
 * doing the parsing and serializing. Reading checks the size, scans for NUL characters and bounds
 * the shape before libplist sees the bytes, then fromNode turns its nodes into objects, and the
 * result is returned autoreleased. Writing goes the other way: toNode builds a libplist tree,
 * which is serialized to Data and then stored. The recursive helpers report failure as null plus a
 * text in err, which the public functions wrap in an Error.
 */
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace pf {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, the origin of property-list dates.

struct Node {
    // The root of an owned tree. plist_free frees the children with it, so a node already attached
    // to a parent must not be held here as well.
    plist_t p = nullptr;
    explicit Node(plist_t n = nullptr) : p(n) {}
    ~Node() {
        if (p) plist_free(p);
    }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Hands the tree to the caller and disarms the destructor; toNode uses it once a container is
    // complete.
    plist_t release() {
        plist_t n = p;
        p = nullptr;
        return n;
    }
};

// Earlier bytes end up higher: 01 02 gives 0x0102, or 258. Callers keep n at 8 or below, since a
// ninth byte would push the first one out of the result.
uint64_t readBigEndian(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// libplist aborts (assert) when a string or key holds a NUL character, so
// such input is refused before it is parsed. XML may not contain NUL at all;
// in the binary form every string object of the offset table is checked,
// wherever it points (the parser also reads objects inside the header).
// Other malformations are left to the parser.
bool hasNulInStrings(const uint8_t* d, size_t n) {
    // Anything without the binary signature is treated as text, where one zero byte anywhere is
    // enough to refuse it. That also refuses XML in UTF-16, whose ASCII characters each contain a
    // zero byte.
    if (n < 8 || std::memcmp(d, "bplist00", 8) != 0) return std::memchr(d, 0, n) != nullptr;
    if (n < 8 + 32) return false;
    // The last 32 bytes describe the file: the width of an offset at byte 6, the object count at 8
    // and the position of the offset table at 24.
    const uint8_t* trailer = d + n - 32;
    size_t offsetSize = trailer[6];
    uint64_t count = readBigEndian(trailer + 8, 8);
    uint64_t table = readBigEndian(trailer + 24, 8);
    size_t end = n - 32;
    // Dividing the space instead of multiplying the count avoids overflow with a huge count. With
    // end 100, table 90 and 2-byte offsets, at most 5 objects fit.
    if (offsetSize < 1 || offsetSize > 8 || table < 8 || table > end || count > (end - table) / offsetSize)
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t at = readBigEndian(d + table + i * offsetSize, offsetSize);
        if (at >= end) continue;
        uint8_t marker = d[at];
        unsigned type = marker >> 4;
        if (type != 0x5 && type != 0x6 && type != 0x7) continue;
        uint64_t length = marker & 0x0F;
        size_t start = static_cast<size_t>(at) + 1;
        // For example, 5F 10 14 is a string whose length follows: the low nibble of 10 is 0, so
        // the integer takes 1 byte, and 14 gives 20 characters. The text then starts 3 bytes after
        // the marker.
        if (length == 0x0F) {  // the length follows as an integer object
            if (start >= end || (d[start] >> 4) != 0x1) continue;
            size_t bytes = size_t{1} << (d[start] & 0x0F);
            // The width is a power of two up to 2^15, but more than 8 bytes would not fit the
            // 64-bit result.
            if (bytes > 8 || start + 1 + bytes > end) continue;
            length = readBigEndian(d + start + 1, bytes);
            start += 1 + bytes;
        }
        uint64_t size = type == 0x6 ? length * 2 : length;
        // The length is compared first because a huge one could wrap when doubled; once it is at
        // most end, neither the doubling nor the sum can overflow.
        if (length > end || start + size > end) continue;
        if (type == 0x6) {
            for (uint64_t k = 0; k < length; ++k) {
                // Type 6 has two bytes per character, and one zero byte is normal there: "A" is 00
                // 41. Only an aligned pair of zeros is a NUL character.
                if (d[start + 2 * k] == 0 && d[start + 2 * k + 1] == 0) return true;
            }
        } else if (std::memchr(d + start, 0, static_cast<size_t>(size))) {
            return true;
        }
    }
    return false;
}

// Reads an object count of a binary container marker at `at` (the low nibble,
// or an integer object after it when that is 0xF). Sets *first to the byte after it.
bool binaryCount(const uint8_t* d, size_t end, size_t at, uint64_t* count, size_t* first) {
    // A3 gives count 3 with *first one past the marker. AF 11 01 00 gives a 2-byte integer, so
    // count 256 and *first at + 4.
    uint64_t c = d[at] & 0x0F;
    size_t p = at + 1;
    if (c == 0x0F) {
        if (p >= end || (d[p] >> 4) != 0x1) return false;
        size_t bytes = size_t{1} << (d[p] & 0x0F);
        // p is known to be below end here, so the subtraction cannot go below zero.
        if (bytes > 8 || bytes > end - p - 1) return false;
        c = readBigEndian(d + p + 1, bytes);
        p += 1 + bytes;
    }
    *count = c;
    *first = p;
    return true;
}

// The reader recurses once per nesting level and expands a shared object once
// per reference, so a small file can exhaust the stack or the memory. This walk
// sees what the reader would build, without recursion and within the limits;
// the empty string when the shape is acceptable. Malformed tables are left to
// the parser.
std::string binaryShapeProblem(const uint8_t* d, size_t n) {
    if (n < 8 + 32) return {};
    const uint8_t* trailer = d + n - 32;
    const size_t offsetSize = trailer[6], refSize = trailer[7];
    const uint64_t count = readBigEndian(trailer + 8, 8), top = readBigEndian(trailer + 16, 8);
    const uint64_t table = readBigEndian(trailer + 24, 8);
    const size_t end = n - 32;
    // This limit covers the table itself; the walk below applies it again to visits, which can far
    // outnumber the table entries when objects are shared.
    if (count > kPropertyListMaxObjects) return "too many objects";
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || table < 8 || table > end ||
        count > (end - table) / offsetSize || top >= count)
        return {};
    // Returns 0 for a reference that leads nowhere usable. Real offsets start at 8, after the
    // signature, so 0 cannot be mistaken for one.
    auto offsetOf = [&](uint64_t ref) -> size_t {
        if (ref >= count) return 0;
        uint64_t at = readBigEndian(d + table + ref * offsetSize, offsetSize);
        return at >= 8 && at < end ? static_cast<size_t>(at) : 0;
    };
    // One container being walked. The stack holds the path from the root, so its size is the
    // nesting depth.
    struct Frame {
        size_t next;    // the next reference to follow
        uint64_t left;  // references still to follow
    };
    std::vector<Frame> stack;
    uint64_t nodes = 0;
    auto visit = [&](uint64_t ref) -> const char* {
        // Counts every visit, not every distinct object. If each array refers twice to the next
        // one, ten levels already give 1024 visits to the last, and the reader would build that
        // many objects.
        if (++nodes > kPropertyListMaxObjects) return "too many objects";
        size_t at = offsetOf(ref);
        if (!at) return nullptr;
        unsigned type = d[at] >> 4;
        // Other types hold no references, so having been counted is all they need.
        if (type != 0xA && type != 0xC && type != 0xD) return nullptr;
        uint64_t items = 0;
        size_t first = 0;
        if (!binaryCount(d, end, at, &items, &first)) return nullptr;
        // A dictionary has a key reference and a value reference per entry, so 3 entries give 6.
        // Doubling a huge count could wrap, which is why items is tested against end before refs
        // is used.
        uint64_t refs = type == 0xD ? 2 * items : items;
        if (items > end || refs > (end - first) / refSize) return nullptr;
        if (refs == 0) return nullptr;
        // Keeps the children of the deepest container at depth kPropertyListMaxDepth, the last one
        // fromNode accepts. It also ends a container that contains itself, as each round adds a
        // frame.
        if (stack.size() + 1 > static_cast<size_t>(kPropertyListMaxDepth)) return "nested too deeply";
        stack.push_back({first, refs});
        return nullptr;
    };
    if (const char* problem = visit(top)) return problem;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.left == 0) {
            stack.pop_back();
            continue;
        }
        // Finish with f before calling visit: a push there may reallocate the stack and leave f
        // dangling.
        uint64_t ref = readBigEndian(d + f.next, refSize);
        f.next += refSize;
        --f.left;
        if (const char* problem = visit(ref)) return problem;
    }
    return {};
}

// The same bound for the XML form, on its elements: the value tree sits two
// elements below the document (<plist>, then the value), and a key one more.
std::string xmlShapeProblem(const char* s, size_t n) {
    // A value that fromNode sees at depth 0 is the second open element, so one at the maximum
    // depth is at maximum + 2, and a key inside it at maximum + 3.
    const int maxDepth = kPropertyListMaxDepth + 3;
    int depth = 0;
    uint64_t nodes = 0;
    std::string_view text(s, n);
    size_t i = 0;
    // Moves i past the closing text, or to the end of the input when it is missing, which ends the
    // loop.
    auto skipPast = [&](std::string_view close) {
        size_t at = text.find(close, i);
        i = at == std::string_view::npos ? n : at + close.size();
    };
    while ((i = text.find('<', i)) != std::string_view::npos) {
        std::string_view rest = text.substr(i);
        // Comments and CDATA must be tested before the plain "<!" case, which would match them too
        // and stop at the first ">" inside their text.
        if (rest.starts_with("<!--")) {
            skipPast("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            skipPast("]]>");
        } else if (rest.starts_with("<?")) {
            skipPast("?>");
        } else if (rest.starts_with("<!")) {
            skipPast(">");
        } else if (rest.starts_with("</")) {
            --depth;
            skipPast(">");
        } else {
            size_t close = text.find('>', i);
            if (close == std::string_view::npos) break;
            if (++nodes > kPropertyListMaxObjects) return "too many objects";
            if (depth + 1 > maxDepth) return "nested too deeply";
            // A self-closing element such as <array/> has no end tag to lower the depth again, so
            // it counts as a node but not as a level.
            if (text[close - 1] != '/') ++depth;
            i = close + 1;
        }
    }
    return {};
}

// Builds the object for a node and, recursively, its children. The root is at depth 0. A null
// result means failure, and a container abandoned halfway is released by its Ref.
Ref<Object> fromNode(plist_t node, int depth, std::string& err) {
    if (depth > kPropertyListMaxDepth) {
        err = "nested too deeply";
        return nullptr;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t v = 0;
            plist_get_bool_val(node, &v);
            return make<Number>(v != 0);
        }
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            // The top half of the unsigned range turns negative: 2^64 - 1 becomes -1. toNode
            // relies on this to write negative integers.
            return make<Number>(static_cast<long long>(v));  // stored as signed 64-bit
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(node, &v);
            return make<Number>(v);
        }
        case PLIST_STRING: {
            uint64_t len = 0;
            const char* s = plist_get_string_ptr(node, &len);
            return make<String>(std::string_view(s ? s : "", s ? static_cast<size_t>(len) : 0));
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // libplist counts from the 2001 origin, while Date is built here from seconds since
            // 1970, hence the added constant. Seconds 10 and microseconds 500000 mean 10.5 seconds
            // after the origin.
            return make<Date>(static_cast<double>(sec) + usec / 1.0e6 + kPropertyListReferenceDate);
        }
        case PLIST_DATA: {
            uint64_t len = 0;
            const char* bytes = plist_get_data_ptr(node, &len);
            return make<Data>(bytes, bytes ? static_cast<size_t>(len) : 0);
        }
        case PLIST_UID: {
            uint64_t v = 0;
            plist_get_uid_val(node, &v);
            return make<ArchiveUID>(v);
        }
        case PLIST_ARRAY: {
            auto array = make<Array>();
            uint32_t n = plist_array_get_size(node);
            for (uint32_t i = 0; i < n; ++i) {
                plist_t item = plist_array_get_item(node, i);
                if (!item) {
                    err = "missing array item";
                    return nullptr;
                }
                Ref<Object> child = fromNode(item, depth + 1, err);
                if (!child) return nullptr;
                array->addObject(child);
            }
            return array;
        }
        case PLIST_DICT: {
            // The XML form of a UID is a dictionary holding only "CF$UID".
            if (plist_dict_get_size(node) == 1) {
                plist_t uid = plist_dict_get_item(node, "CF$UID");
                // With any other kind of value under that key, the node is read as an ordinary
                // dictionary.
                if (uid && plist_get_node_type(uid) == PLIST_UINT) {
                    uint64_t v = 0;
                    plist_get_uint_val(uid, &v);
                    return make<ArchiveUID>(v);
                }
            }
            auto dict = make<Dictionary>();
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            if (!iter) return dict;
            // Becomes null on failure. The loop is left by break, not return, so that the iterator
            // is freed in one place below.
            Ref<Object> result = dict;
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, iter, &key, &value);
                if (!key) break;
                Ref<Object> child = value ? fromNode(value, depth + 1, err) : nullptr;
                if (!child) {
                    // err is already set when the nested call failed; it is still empty when the
                    // value itself was missing.
                    if (err.empty()) err = "missing dictionary value";
                    // libplist allocates a fresh key for each entry, so both this path and the
                    // normal one must free it.
                    std::free(key);
                    result = nullptr;
                    break;
                }
                dict->setObject(child, std::string_view(key));
                std::free(key);
            }
            std::free(iter);
            return result;
        }
        default: err = "unexpected node"; return nullptr;
    }
}

// Builds a node tree that the caller owns, or returns null with err set. A null object fails all
// the casts and reaches the final error, where it is named "nullptr".
plist_t toNode(const Object* o, int depth, std::string& err) {
    if (depth > kPropertyListMaxDepth) {
        err = "nested too deeply";
        return nullptr;
    }
    if (auto* s = dynamic_cast<const String*>(o)) return plist_new_string(s->utf8());
    if (auto* n = dynamic_cast<const Number*>(o)) {
        switch (n->kind()) {
            case Number::Kind::Bool: return plist_new_bool(n->boolValue() ? 1 : 0);
            // A negative value travels as its unsigned bit pattern: -1 is passed as 2^64 - 1, and
            // fromNode casts it back.
            case Number::Kind::Int: return plist_new_uint(static_cast<uint64_t>(n->longLongValue()));
            case Number::Kind::UInt:
                // Larger values would be read back as negative by fromNode, so they are refused.
                if (n->unsignedLongLongValue() > static_cast<uint64_t>(INT64_MAX)) {
                    err = "integer " + n->stringText() + " is too large";
                    return nullptr;
                }
                return plist_new_uint(n->unsignedLongLongValue());
            case Number::Kind::Float:
            case Number::Kind::Double: return plist_new_real(n->doubleValue());
            case Number::Kind::Decimal: {
                // Written as an integer only if the value survives conversion to 64 bits
                // unchanged. 5.0 becomes 5; 2.5 is not integral, and 1e30 is integral but differs
                // from its 64-bit form, so both are written as reals.
                Number whole(n->longLongValue());
                if (n->isIntegral() && n->compare(&whole) == 0)
                    return plist_new_uint(static_cast<uint64_t>(n->longLongValue()));
                return plist_new_real(n->doubleValue());
            }
        }
    }
    if (auto* d = dynamic_cast<const Data*>(o))
        return plist_new_data(reinterpret_cast<const char*>(d->bytes()), d->length());
    if (auto* date = dynamic_cast<const Date*>(o)) {
        double rel = date->timeIntervalSince1970() - kPropertyListReferenceDate;
        // Rounding down keeps the microseconds non-negative before the origin too: -0.25 becomes
        // second -1 plus 750000 microseconds.
        double sec = std::floor(rel);
        double usec = std::round((rel - sec) * 1.0e6);
        // Rounding can reach a full second: 1.9999999 gives 1000000 microseconds, which is carried
        // over to make second 2 and 0.
        if (usec >= 1.0e6) {
            sec += 1;
            usec -= 1.0e6;
        }
        // libplist takes 32-bit seconds, about 68 years either side of 2001. Written as a negated
        // range test so that NaN, for which each comparison is false, is refused as well.
        if (!(sec >= INT32_MIN && sec <= INT32_MAX)) {
            err = "date " + date->description() + " is out of range";
            return nullptr;
        }
        return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(usec));
    }
    if (auto* uid = dynamic_cast<const ArchiveUID*>(o)) return plist_new_uid(uid->value());
    if (auto* a = dynamic_cast<const Array*>(o)) {
        // Held in a Node so that a failing child frees the array along with the items already
        // appended. Appending passes ownership of the child to the array.
        Node array(plist_new_array());
        for (Object* item : *a) {
            plist_t child = toNode(item, depth + 1, err);
            if (!child) return nullptr;
            plist_array_append_item(array.p, child);
        }
        return array.release();
    }
    if (auto* d = dynamic_cast<const Dictionary*>(o)) {
        Node dict(plist_new_dict());
        for (auto e : *d) {
            // Property-list dictionaries have string keys only, so another key class fails the
            // whole write instead of being converted.
            auto* key = dynamic_cast<const String*>(e.key);
            if (!key) {
                err = "dictionary key of class " + std::string(e.key->className()) + " is not a string";
                return nullptr;
            }
            plist_t child = toNode(e.value, depth + 1, err);
            if (!child) return nullptr;
            plist_dict_set_item(dict.p, key->utf8(), child);
        }
        return dict.release();
    }
    err = std::string("a ") + (o ? o->className() : "nullptr") + " has no property-list form";
    return nullptr;
}

}  // namespace

bool ArchiveUID::isEqual(const Object* other) const {
    // The cast gives null for a null argument or another class, so both compare unequal.
    auto* u = dynamic_cast<const ArchiveUID*>(other);
    return u && u->value_ == value_;
}

std::string ArchiveUID::description() const { return "<UID " + std::to_string(value_) + ">"; }

Object* propertyListFromData(const void* bytes, size_t length, Error** error, PropertyListFormat* format) {
    // libplist takes a 32-bit length, so a longer buffer must be refused before the cast below
    // cuts it short.
    if (!bytes || length == 0 || length > UINT32_MAX) {
        setError(error, Error::errorWithDescription(PropertyListErrorDomain, PropertyListReadCorruptError,
                                                    length ? "property list too large" : "empty property list"));
        return nullptr;
    }
    const char* text = static_cast<const char*>(bytes);
    uint32_t len = static_cast<uint32_t>(length);
    if (hasNulInStrings(static_cast<const uint8_t*>(bytes), length)) {
        setError(error, Error::errorWithDescription(PropertyListErrorDomain, PropertyListReadCorruptError,
                                                    "malformed property list: a NUL character in text"));
        return nullptr;
    }
    // Both walks must come before the parse, since they bound the work and nesting the bytes can
    // demand. An empty string means no objection.
    std::string shape = plist_is_binary(text, len) ? binaryShapeProblem(static_cast<const uint8_t*>(bytes), length)
                                                   : xmlShapeProblem(text, length);
    if (!shape.empty()) {
        setError(error, Error::errorWithDescription(PropertyListErrorDomain, PropertyListReadCorruptError,
                                                    "malformed property list: " + shape));
        return nullptr;
    }
    Node root;
    // Leaves root.p null when the bytes cannot be parsed. Node frees the tree on every return
    // after this.
    plist_from_memory(text, len, &root.p);
    if (!root.p) {
        setError(error, Error::errorWithDescription(PropertyListErrorDomain, PropertyListReadCorruptError,
                                                    "not a property list, or a malformed one"));
        return nullptr;
    }
    std::string err;
    Ref<Object> tree = fromNode(root.p, 0, err);
    if (!tree) {
        setError(error, Error::errorWithDescription(PropertyListErrorDomain, PropertyListReadCorruptError,
                                                    "malformed property list: " + err));
        return nullptr;
    }
    // Set on success only; after a failure the caller's variable is untouched.
    if (format) *format = plist_is_binary(text, len) ? PropertyListFormat::Binary : PropertyListFormat::XML;
    // The Ref gives up its count on return, so a second one is added for the pool. A new tree goes
    // from 1 to 2, back to 1 on return, and to 0 when the pool drains.
    tree->retain();
    tree->autorelease();
    return tree.get();
}

Object* propertyListFromData(const Data* data, Error** error, PropertyListFormat* format) {
    // A null Data is passed on as no bytes and so reported as an empty property list.
    return propertyListFromData(data ? data->bytes() : nullptr, data ? data->length() : 0, error, format);
}

Object* propertyListFromFile(const std::string& path, Error** error, PropertyListFormat* format) {
    Error* readError = nullptr;
    Data* data = readFile(path, &readError);
    if (!data) {
        // A failed read gets the file error code, while a failed parse below keeps its own code
        // and has the path put before its message.
        setError(error, Error::errorWithDescription(PropertyListErrorDomain, PropertyListFileError,
                                                    readError->localizedDescription()));
        return nullptr;
    }
    Error* parseError = nullptr;
    Object* tree = propertyListFromData(data, &parseError, format);
    if (!tree) {
        setError(error, Error::errorWithDescription(PropertyListErrorDomain, parseError->code(),
                                                    path + ": " + parseError->localizedDescription()));
    }
    return tree;
}

namespace {
// The writer's node tree of `plist`, or nullptr and *error.
plist_t writableNode(const Object* plist, Error** error) {
    std::string err;
    // A null plist skips the conversion and leaves err empty, which selects the "nothing to write"
    // message.
    plist_t root = plist ? toNode(plist, 0, err) : nullptr;
    if (!root) {
        if (err.empty()) err = "nothing to write";
        setError(error, Error::errorWithDescription(PropertyListErrorDomain, PropertyListWriteInvalidError, err));
    }
    return root;
}
}  // namespace

bool isWritablePropertyList(const Object* plist, Error** error) {
    // Does the full conversion and throws the nodes away, so the answer follows the same rules as
    // writing but costs as much as building the tree.
    Node root(writableNode(plist, error));
    return root.p != nullptr;
}

Data* dataFromPropertyList(const Object* plist, PropertyListFormat format, Error** error) {
    Node root(writableNode(plist, error));
    if (!root.p) return nullptr;
    char* out = nullptr;
    uint32_t len = 0;
    if (format == PropertyListFormat::Binary) {
        plist_to_bin(root.p, &out, &len);
    } else {
        plist_to_xml(root.p, &out, &len);
    }
    if (!out) {
        setError(error, Error::errorWithDescription(PropertyListErrorDomain, PropertyListWriteInvalidError,
                                                    "serialization failed"));
        return nullptr;
    }
    // A view into libplist's buffer, so it must not be used once out is freed.
    std::string_view bytes(out, len);
    if (format != PropertyListFormat::Binary) {
        // Drop the document-type line: readers don't need it, and it names an outside URL.
        size_t a = bytes.find("<!DOCTYPE");
        if (a != std::string_view::npos) {
            size_t b = bytes.find('>', a);
            if (b != std::string_view::npos) {
                std::string trimmed(bytes.substr(0, a));
                size_t rest = b + 1;
                // Takes the line break along with the declaration, so no blank line remains:
                // "a\n<!DOCTYPE x>\nb" becomes "a\nb".
                if (rest < bytes.size() && bytes[rest] == '\n') ++rest;
                trimmed.append(bytes.substr(rest));
                Data* data = Data::dataWithBytes(trimmed.data(), trimmed.size());
                plist_to_xml_free(out);
                return data;
            }
        }
    }
    // Reached for binary output, and for XML in which no complete document-type line was found.
    // The buffer goes back through the free function of its format.
    Data* data = Data::dataWithBytes(out, len);
    if (format == PropertyListFormat::Binary) {
        plist_to_bin_free(out);
    } else {
        plist_to_xml_free(out);
    }
    return data;
}

bool writePropertyListToFile(const Object* plist, const std::string& path, PropertyListFormat format, Error** error) {
    // Serializing comes first, so a tree that cannot be written fails before the file is touched.
    // In that case error has already been filled in.
    Data* data = dataFromPropertyList(plist, format, error);
    if (!data) return false;
    Error* writeError = nullptr;
    if (!writeFileAtomically(path, data, &writeError)) {
        setError(error, Error::errorWithDescription(PropertyListErrorDomain, PropertyListFileError,
                                                    writeError->localizedDescription()));
        return false;
    }
    return true;
}

// ----- file conveniences of the containers -----------------------------------------

Array* Array::arrayWithContentsOfFile(const std::string& path) {
    // Null covers both a failed read and a file whose top-level value is not an array; the reason
    // is not passed on.
    return dynamic_cast<Array*>(propertyListFromFile(path));
}

Dictionary* Dictionary::dictionaryWithContentsOfFile(const std::string& path) {
    // As for arrays, a readable file with another kind of root also gives null.
    return dynamic_cast<Dictionary*>(propertyListFromFile(path));
}

bool Array::writeToFile(const std::string& path) const {
    Error* error = nullptr;
    if (writePropertyListToFile(this, path, PropertyListFormat::XML, &error)) return true;
    // Each failing path of the writer sets the error, which this line relies on when it reads the
    // description.
    logf("Array: cannot write %s: %s", path.c_str(), error->localizedDescription().c_str());
    return false;
}

bool Dictionary::writeToFile(const std::string& path) const {
    Error* error = nullptr;
    if (writePropertyListToFile(this, path, PropertyListFormat::XML, &error)) return true;
    logf("Dictionary: cannot write %s: %s", path.c_str(), error->localizedDescription().c_str());
    return false;
}

}  // namespace pf
