// What the JSON readers share while they build a tree of values.
//
// A stack of the values (and keys) of the open arrays and objects, each owned
// (+1), from which the containers are made once they close.
//
// A cache of short strings and decimal numbers, found again by their text: the
// rows of a table repeat their keys and many of their values, and both kinds
// are immutable, so one object serves every repeat. The cache holds no
// references: what it names stays alive in the tree being built, and anything
// released before the tree is done makes it forget all.
//
// The values of a large document come from a ValueArena.
#pragma once

#include "platform/foundation/Value.h"
#include "platform/foundation/ValueArena.h"

#include <cstdint>
#include <string_view>
#include <vector>

class JsonTreeBuilder {
public:
    // Sizes the cache for a document of this many bytes and forgets the last one.
    void begin(size_t documentBytes);
    // Forgets what was met so far.
    void forget();
    // Forgets all and shares nothing until the next begin().
    void end();

    size_t stackSize() const { return stack_.size(); }
    // Takes over one reference.
    void push(pf::Object* value) { stack_.push_back(value); }
    // Releases the stacked values from base up and drops them.
    void releaseFrom(size_t base);
    // A new container (+1) of the values stacked from base up, which it takes
    // over. Keys and values alternate for a dictionary; a repeated key keeps
    // its first place and the last value.
    pf::Array* newArray(size_t base);
    pf::Dictionary* newDictionary(size_t base);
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

    std::vector<pf::Object*> stack_;
    pf::ValueArena arena_;  // open between begin() and end() for large documents
    std::vector<Slot> slots_;
    size_t mask_ = 0;  // slots used in this document, less one
    uint32_t generation_ = 0;
    bool open_ = false;
};
