// Short strings and decimal numbers met while reading one JSON document, found
// again by their text: the rows of a table repeat their keys and many of their
// values, and both kinds are immutable, so one object serves every repeat.
//
// The cache holds no references. What it names stays alive in the tree being
// built until the read ends or something is released (a failure, or an object
// dropping a repeated key); the reader calls forget() then.
#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <string_view>
#include <vector>

class JsonValueCache {
public:
    // Sizes the cache for a document of this many bytes and forgets the last one.
    void begin(size_t documentBytes);
    // Forgets what was met so far.
    void forget();
    // Forgets all and shares nothing until the next begin().
    void end();
    // A new reference (+1) to a String of the text, which must be valid UTF-8.
    pf::String* string(std::string_view text);
    // A new reference (+1) to a decimal Number of the text, or nullptr when it
    // is not a number (see Number::newDecimalNumber).
    pf::Number* decimal(std::string_view text);

private:
    struct Slot {
        pf::Object* value = nullptr;
        size_t hash = 0;
        uint32_t generation = 0;  // valid while it is generation_
        bool number = false;
    };
    template <class T>
    T* shared(std::string_view text, bool number);

    std::vector<Slot> slots_;
    size_t mask_ = 0;  // slots used in this document, less one
    uint32_t generation_ = 0;
    bool open_ = false;
};
