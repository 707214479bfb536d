// Reading a JSON asset description: typed access that stops with the file and
// the place being read ("atlas.json: frames: logo.png: unknown key ...").
#pragma once

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "support/json/TextJSON.h"
#include "tools/bundler/AtlasSpec.h"  // BundleError

namespace bundler {

// The places entered form a stack that fail() prints between the file name and the problem. A
// failed check ends in fail(), which throws, so what dict(), array() or numberValue() returns has
// already passed its test.
class SpecReader {
public:
    explicit SpecReader(std::string file) : file_(std::move(file)) {}

    [[noreturn]] void fail(const std::string& problem) const {
        // Two nested places read, for example: sounds.json: "FX_JUMP.caf": voice 0: "length" is
        // missing.
        std::string msg = file_ + ": ";
        for (const std::string& w : where_) msg += w + ": ";
        throw BundleError(msg + problem);
    }

    // Enters a place for the lifetime of the returned guard.
    struct Place {
        SpecReader* r;
        // Takes off the newest place, so guards must end in the reverse order of their making, as
        // nested locals do. A copied guard would pop twice.
        ~Place() { r->where_.pop_back(); }
    };
    // Keep the guard in a named variable; a discarded one would leave the place at once.
    [[nodiscard]] Place at(std::string place) {
        where_.push_back(std::move(place));
        return {this};
    }

    const pf::Dictionary* dict(const pf::Object* o, const std::string& what) const {
        auto* d = pf::cast<const pf::Dictionary>(o);
        if (!d) fail(what + " must be an object");
        return d;
    }
    const pf::Array* array(const pf::Object* o, const std::string& what) const {
        auto* a = pf::cast<const pf::Array>(o);
        if (!a) fail(what + " must be an array");
        return a;
    }
    void allowKeys(const pf::Dictionary* d, std::initializer_list<const char*> keys) const {
        for (auto entry : *d) {
            const std::string key = static_cast<pf::String*>(entry.key)->str();
            bool ok = false;
            for (const char* k : keys) ok = ok || key == k;
            if (!ok) fail("unknown key \"" + key + "\"");
        }
    }
    bool has(const pf::Dictionary* d, const char* key) const { return d->objectForKey(key) != nullptr; }

    // The description's top-level object (autoreleased: parse inside a pool).
    const pf::Dictionary* topObject(const std::string& text) const {
        pf::Ref<TextJSON> json = pf::make<TextJSON>();
        pf::Error* error = nullptr;
        pf::Object* root = json->objectWithString(text, &error);
        // Falls back to a fixed word when the parser sets no error.
        if (!root) fail("not valid JSON: " + (error ? error->localizedDescription() : std::string("unreadable")));
        return dict(root, "the description");
    }

    double numberValue(const pf::Object* o, const std::string& what) const {
        auto* n = pf::cast<const pf::Number>(o);
        // A pf::Number can also hold a boolean, which must not pass as a number.
        if (!n || n->isBool()) fail(what + " must be a number");
        const double v = n->doubleValue();
        // NaN would slip through range tests of the form v < lo || v > hi, as both comparisons are
        // false for it.
        if (!std::isfinite(v)) fail(what + " must be a finite number");
        return v;
    }

private:
    std::string file_;
    std::vector<std::string> where_;
};

// The whole file; `displayName` names it when it cannot be read.
inline std::string readSpecFile(const std::string& path, const std::string& displayName) {
    // Binary mode keeps the bytes as they are, with no line-end translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BundleError(displayName + ": cannot be read");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace bundler
