/*
 * Compiles JSON pattern files into four keyed archives. parseFile() checks each file by itself and
 * adds its entries, by id, to one shared Collected. Once all files are in, parsePatternTexts()
 * checks that ids have no gaps, merges equal jelly drawings and checks references, which may cross
 * files. From then on an id is also an index into the PatternSet's vectors, and the records refer
 * to each other by that index. writePatterns() wraps the specs in Record classes and archives one
 * table per file.
 */
#include "tools/bundler/PatternSpec.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/foundation/Files.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/KeyedArchive.h"
#include "support/json/TextJSON.h"
#include "tools/bundler/SpecReader.h"

namespace bundler {

namespace {

constexpr size_t kSlots = 24;
constexpr size_t kTiles = 6;
constexpr int kMaxRows = 8;  // heights 0-7
constexpr const char* kTypeCodes = "012345AGORVY";

// --- Reading ---

std::string stringValue(const SpecReader& r, const pf::Dictionary* d, const char* key, bool required) {
    // An optional key that is absent gives an empty string, but one that is present with another
    // type is still an error.
    const pf::Object* o = d->objectForKey(key);
    if (!o) {
        if (required) r.fail(std::string("\"") + key + "\" is missing");
        return {};
    }
    auto* s = pf::cast<const pf::String>(o);
    if (!s) r.fail(std::string("\"") + key + "\" must be a string");
    return s->str();
}

// Takes the value rather than a key, so it serves array elements as well as dictionary entries; a
// null value is reported as missing. Both bounds are inclusive. 2.0 is accepted and 2.5 is not,
// and the range is checked before the cast so that the value is known to fit an int.
int intValue(const SpecReader& r, const pf::Object* o, const std::string& what, int lo, int hi) {
    if (!o) r.fail(what + " is missing");
    const double v = r.numberValue(o, what);
    if (v != std::floor(v) || v < lo || v > hi)
        r.fail(what + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
    return static_cast<int>(v);
}

// There is no default: the key must be present. Zero is refused and 10 is accepted, with the check
// made on the double before it is narrowed.
float floatValue(const SpecReader& r, const pf::Dictionary* d, const char* key) {
    const pf::Object* o = d->objectForKey(key);
    if (!o) r.fail(std::string("\"") + key + "\" is missing");
    const double v = r.numberValue(o, std::string("\"") + key + "\"");
    if (v <= 0 || v > 10) r.fail(std::string("\"") + key + "\" must be above 0 and at most 10");
    return static_cast<float>(v);
}

// A jelly drawing: rows from the highest down to height 0; one mark per column.
JellySpec parseJelly(const SpecReader& r, const pf::Array* rows) {
    if (rows->count() < 1 || rows->count() > kMaxRows) r.fail("a jelly pattern has 1 to 8 rows");
    // A slot without a mark keeps height '0' and type 'X'. As 'X' is not among kTypeCodes, the
    // type string alone tells an empty slot from a jelly at height 0.
    JellySpec j{std::string(kSlots, '0'), std::string(kSlots, 'X'), {}};
    // Remembers the columns already used. The result holds one height and one type per slot, so a
    // second mark in a column would overwrite the first.
    std::string seen(kSlots, ' ');
    // Height of the first row. With three rows it is 2, so the rows get heights 2, 1 and 0; the
    // limit of eight rows keeps a height to one digit.
    const int top = static_cast<int>(rows->count()) - 1;
    for (size_t i = 0; i < rows->count(); ++i) {
        auto* s = pf::cast<const pf::String>(rows->objectAtIndex(i));
        if (!s) r.fail("rows must be strings");
        std::string marks;
        // Spaces are dropped before counting, so a row can be spaced into groups for reading
        // without shifting its columns.
        for (char c : s->str())
            if (c != ' ') marks += c;
        // Must come before the loop below, which indexes `marks` up to kSlots.
        if (marks.size() != kSlots)
            r.fail("row " + std::to_string(i + 1) + " has " + std::to_string(marks.size()) + " marks, not 24");
        for (size_t col = 0; col < kSlots; ++col) {
            const char c = marks[col];
            if (c == '.') continue;
            if (std::string_view(kTypeCodes).find(c) == std::string_view::npos)
                r.fail(std::string("unknown jelly mark '") + c + "' (use '.' or one of " + kTypeCodes + ")");
            if (seen[col] != ' ') r.fail("slot " + std::to_string(col + 1) + " has two marks");
            seen[col] = c;
            j.heights[col] = static_cast<char>('0' + (top - static_cast<int>(i)));
            j.types[col] = c;
        }
    }
    return j;
}

// What all files have defined so far. The maps are ordered by id, and both checkDense() and the
// building of the final vectors depend on that order.
struct Collected {
    // Jelly drawings stay with their platform here, because their index in the shared table is
    // known only after equal ones are merged.
    std::map<int, std::pair<PlatformSpec, std::vector<JellySpec>>> platforms;
    std::map<int, ModuleSpec> modules;
    std::map<int, StageSpec> stages;
    std::map<int, std::string> platformFile, moduleFile, stageFile;  // where each id was defined
};

// emplace() does not replace an existing entry, so on a clash it->second still names the file that
// came first. Platforms, modules and stages have separate owner maps, so platform 3 and module 3
// can coexist.
int claimId(SpecReader& r, const pf::Dictionary* d, std::map<int, std::string>& owners, const std::string& file) {
    const int id = intValue(r, d->objectForKey("id"), "\"id\"", 0, 9999);
    auto [it, added] = owners.emplace(id, file);
    if (!added) r.fail("id " + std::to_string(id) + " is defined again (first in " + it->second + ")");
    return id;
}

// Each of the three sections is optional, so a file may hold stages only. References to patterns
// and modules are checked for range here but not for existence, since the target may be in a file
// not yet read.
void parseFile(const std::string& text, const std::string& name, Collected& out) {
    SpecReader r(name);
    pf::Ref<TextJSON> json = pf::make<TextJSON>();
    pf::Error* error = nullptr;
    pf::Object* root = json->objectWithString(text, &error);
    if (!root) r.fail("not valid JSON: " + (error ? error->localizedDescription() : std::string("unreadable")));
    const pf::Dictionary* top = r.dict(root, "the pattern file");
    r.allowKeys(top, {"platforms", "modules", "stages"});

    if (const pf::Object* list = top->objectForKey("platforms")) {
        const pf::Array* a = r.array(list, "\"platforms\"");
        for (size_t i = 0; i < a->count(); ++i) {
            // Messages give the position in the list, from 1, because the id has not been read yet
            // and may itself be at fault.
            auto place = r.at("platform " + std::to_string(i + 1));
            const pf::Dictionary* d = r.dict(a->objectAtIndex(i), "a platform pattern");
            r.allowKeys(d, {"id", "info", "tiles", "jellies"});
            const int id = claimId(r, d, out.platformFile, name);
            PlatformSpec p;
            p.info = stringValue(r, d, "info", false);
            p.tiles = stringValue(r, d, "tiles", true);
            if (p.tiles.size() != kTiles) r.fail("\"tiles\" must be six tile codes");
            for (char c : p.tiles)
                if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'E')))
                    r.fail(std::string("unknown tile code '") + c + "' (use 0-9 or A-E)");
            std::vector<JellySpec> jellies;
            if (const pf::Object* js = d->objectForKey("jellies")) {
                const pf::Array* ja = r.array(js, "\"jellies\"");
                for (size_t k = 0; k < ja->count(); ++k) {
                    auto jplace = r.at("jelly " + std::to_string(k + 1));
                    jellies.push_back(parseJelly(r, r.array(ja->objectAtIndex(k), "a jelly pattern")));
                }
            }
            // Cannot meet an existing key: claimId() has already refused a repeated id.
            out.platforms.emplace(id, std::make_pair(std::move(p), std::move(jellies)));
        }
    }
    if (const pf::Object* list = top->objectForKey("modules")) {
        const pf::Array* a = r.array(list, "\"modules\"");
        for (size_t i = 0; i < a->count(); ++i) {
            auto place = r.at("module " + std::to_string(i + 1));
            const pf::Dictionary* d = r.dict(a->objectAtIndex(i), "a module");
            r.allowKeys(d, {"id", "info", "gameSpeed", "bgSpeed", "theme", "platforms"});
            const int id = claimId(r, d, out.moduleFile, name);
            ModuleSpec m;
            m.info = stringValue(r, d, "info", false);
            m.gameSpeed = floatValue(r, d, "gameSpeed");
            m.bgSpeed = floatValue(r, d, "bgSpeed");
            m.theme = intValue(r, d->objectForKey("theme"), "\"theme\"", 1, 99);
            if (!r.has(d, "platforms")) r.fail("\"platforms\" is missing");
            const pf::Array* ps = r.array(d->objectForKey("platforms"), "\"platforms\"");
            // The weights must come to exactly 100: [[0, 60], [3, 40]] passes, while an empty list
            // sums to 0 and fails. A weight of 0 is allowed, and a pattern listed twice keeps both
            // of its pairs.
            int total = 0;
            for (size_t k = 0; k < ps->count(); ++k) {
                const pf::Array* pair = r.array(ps->objectAtIndex(k), "a [pattern, weight] pair");
                if (pair->count() != 2) r.fail("a [pattern, weight] pair has two numbers");
                const int pattern = intValue(r, pair->objectAtIndex(0), "a platform pattern", 0, 9999);
                const int weight = intValue(r, pair->objectAtIndex(1), "a weight", 0, 100);
                m.platforms.emplace_back(pattern, weight);
                total += weight;
            }
            if (total != 100) r.fail("the weights sum to " + std::to_string(total) + ", not 100");
            out.modules.emplace(id, std::move(m));
        }
    }
    if (const pf::Object* list = top->objectForKey("stages")) {
        const pf::Array* a = r.array(list, "\"stages\"");
        for (size_t i = 0; i < a->count(); ++i) {
            auto place = r.at("stage " + std::to_string(i + 1));
            const pf::Dictionary* d = r.dict(a->objectAtIndex(i), "a stage");
            r.allowKeys(d, {"id", "info", "stage", "startLife", "maxLife", "playTime", "hero", "modules"});
            const int id = claimId(r, d, out.stageFile, name);
            StageSpec s;
            s.info = stringValue(r, d, "info", false);
            s.stage = intValue(r, d->objectForKey("stage"), "\"stage\"", 1, 999);
            s.startLife = intValue(r, d->objectForKey("startLife"), "\"startLife\"", 1, 99);
            // startLife is the lower bound, so it has to be read first: startLife 3 with maxLife 2
            // is refused.
            s.maxLife = intValue(r, d->objectForKey("maxLife"), "\"maxLife\"", s.startLife, 99);
            s.playTime = intValue(r, d->objectForKey("playTime"), "\"playTime\"", 1, 3600);
            s.hero = intValue(r, d->objectForKey("hero"), "\"hero\"", 1, 2);
            if (!r.has(d, "modules")) r.fail("\"modules\" is missing");
            const pf::Array* ms = r.array(d->objectForKey("modules"), "\"modules\"");
            // Order and repeats are kept as written. An empty list passes.
            for (size_t k = 0; k < ms->count(); ++k)
                s.modules.push_back(intValue(r, ms->objectAtIndex(k), "a module", 0, 9999));
            out.stages.emplace(id, std::move(s));
        }
    }
}

// Ids must run 0, 1, 2, ... without gaps.
template <class T>
void checkDense(const std::map<int, T>& table, const char* what) {
    int expect = 0;
    // Keys come in ascending order, so the first mismatch is the lowest gap: ids 0, 1, 3 report 2
    // as missing. An empty table passes.
    for (const auto& entry : table) {
        if (entry.first != expect)
            throw BundleError(std::string("patterns: ") + what + " " + std::to_string(expect) +
                              " is missing (ids run from 0 without gaps)");
        ++expect;
    }
}

// --- Writing: records in the layout the game reads ---

pf::Array* intArray(const std::vector<int>& values) {
    pf::Array* a = pf::Array::create();
    for (int v : values) a->addObject(pf::Number::numberWithInt(v));
    return a;
}

// The part the four record types share: the indexes of the records it refers to, and a note. Each
// subclass calls this encodeWithCoder() first and then adds its own keys.
class Record : public pf::Object, public pf::Coding {
public:
    Record(std::vector<int> refs, const std::string& info) : refs_(intArray(refs)), info_(pf::String::create(info)) {}
    void encodeWithCoder(pf::KeyedArchiver& c) override {
        c.encodeObject(refs_.get(), "reference");
        c.encodeObject(info_.get(), "info");
    }
    // The tool only writes these records, so decoding is refused.
    bool initWithCoder(pf::KeyedUnarchiver&) override { return false; }

private:
    pf::Ref<pf::Array> refs_;
    pf::Ref<pf::String> info_;
};

// A jelly pattern is the end of the chain and refers to nothing, so its reference list is empty.
class JellyPatternObject : public Record {
public:
    PF_CLASS(JellyPatternObject)
    explicit JellyPatternObject(const JellySpec& j) : Record({}, j.info), j_(j) {}
    void encodeWithCoder(pf::KeyedArchiver& c) override {
        Record::encodeWithCoder(c);
        c.encodeObject(pf::String::create(j_.heights), "patternString");
        c.encodeObject(pf::String::create(j_.types), "itemType");
        // The description has no source for this list, so it is written empty, but the key is
        // present in each record.
        c.encodeObject(pf::Array::create(), "specialJelly");
    }

private:
    JellySpec j_;
};

// Its references are indexes into the jelly table, as assigned by parsePatternTexts(), not
// anything written in the JSON.
class PlatformPatternObject : public Record {
public:
    PF_CLASS(PlatformPatternObject)
    explicit PlatformPatternObject(const PlatformSpec& p) : Record(p.jellies, p.info), tiles_(p.tiles) {}
    void encodeWithCoder(pf::KeyedArchiver& c) override {
        Record::encodeWithCoder(c);
        c.encodeObject(pf::String::create(tiles_), "patternString");
    }

private:
    std::string tiles_;
};

// Splits pairs into one column: {{0, 60}, {3, 40}} gives {0, 3}, or {60, 40} when `second` is
// true. The order is kept, so the two columns still match by position.
std::vector<int> firsts(const std::vector<std::pair<int, int>>& pairs, bool second) {
    std::vector<int> out;
    for (const auto& [a, b] : pairs) out.push_back(second ? b : a);
    return out;
}

// The pairs are stored as two parallel lists: pattern ids under "reference" and weights under a
// key of their own. Entry i of one belongs to entry i of the other, so neither may be sorted or
// filtered alone.
class ModuleDataObject : public Record {
public:
    PF_CLASS(ModuleDataObject)
    explicit ModuleDataObject(const ModuleSpec& m) : Record(firsts(m.platforms, false), m.info), m_(m) {}
    void encodeWithCoder(pf::KeyedArchiver& c) override {
        Record::encodeWithCoder(c);
        c.encodeFloat(m_.gameSpeed, "_gameSpeed");
        c.encodeFloat(m_.bgSpeed, "_BGSpeed");
        c.encodeInt32(m_.theme, "_themeNumber");
        // The key strings are the archive's field names. They must match what the reader looks up
        // letter for letter, this spelling included.
        c.encodeObject(intArray(firsts(m_.platforms, true)), "_platformAppeareProb");
    }

private:
    ModuleSpec m_;
};

// References are module ids. "_stageNum" comes from the "stage" value and is independent of the
// record's own id, which is just its place in the table.
class StageDataObject : public Record {
public:
    PF_CLASS(StageDataObject)
    explicit StageDataObject(const StageSpec& s) : Record(s.modules, s.info), s_(s) {}
    void encodeWithCoder(pf::KeyedArchiver& c) override {
        Record::encodeWithCoder(c);
        c.encodeInt32(s_.stage, "_stageNum");
        c.encodeInt32(s_.startLife, "_startLife");
        c.encodeInt32(s_.maxLife, "_maxLife");
        c.encodeInt32(s_.playTime, "_playTime");
        c.encodeInt32(s_.hero, "_heroType");
    }

private:
    StageSpec s_;
};

// R is the record class and must be constructible from S. Records are added in vector order, and
// that position is what the references in other tables mean, so nothing may be skipped or
// reordered here.
template <class R, class S>
void writeTable(const std::vector<S>& specs, const std::string& path) {
    pf::Ref<pf::Array> records = pf::Array::create();
    for (const S& s : specs) records->addObject(pf::make<R>(s).get());
    pf::KeyedArchiver archiver;
    archiver.encodeObject(records.get(), "patternMgr");
    // Encoding is closed before the data is asked for below.
    archiver.finishEncoding();
    pf::Error* error = nullptr;
    // When there is no encoded data the write is not attempted and `error` stays null, so the
    // message then carries no reason.
    if (!archiver.encodedData() || !pf::writeFileAtomically(path, archiver.encodedData(), &error))
        throw BundleError(path + ": cannot be written" +
                          (error ? ": " + error->localizedDescription() : std::string()));
}

}  // namespace

// Takes files directly in "patterns" only; a JSON file in a subfolder is not a source.
bool isPatternSource(const std::string& relativePath) {
    const std::filesystem::path p(relativePath);
    return p.parent_path() == "patterns" && p.extension() == ".json";
}

// writePatterns() picks these names by index, so their order is fixed: jellies, platforms,
// modules, stages.
std::vector<std::string> patternOutputs() {
    return {"JellyPattern.dat", "PlatformPattern.dat", "ModulePattern.dat", "StageData.dat"};
}

// All texts are parsed before the ids are checked, because a gap left by one file may be filled by
// another.
PatternSet parsePatternTexts(const std::vector<std::pair<std::string, std::string>>& texts) {
    Collected c;
    for (const auto& [text, name] : texts) parseFile(text, name, c);
    checkDense(c.platforms, "platform pattern");
    checkDense(c.modules, "module");
    checkDense(c.stages, "stage");

    PatternSet set;
    // Keyed by heights and types, without the note. If platforms 0 and 4 draw the same jellies,
    // one record is stored with the note "platform 0", and both platforms refer to its index.
    std::map<std::pair<std::string, std::string>, int> jellyIndex;  // the same drawing is stored once
    for (auto& [id, entry] : c.platforms) {
        PlatformSpec p = entry.first;
        for (JellySpec& j : entry.second) {
            auto [it, added] =
                jellyIndex.emplace(std::make_pair(j.heights, j.types), static_cast<int>(set.jellies.size()));
            if (added) {
                j.info = "platform " + std::to_string(id);
                set.jellies.push_back(j);
            }
            p.jellies.push_back(it->second);
        }
        set.platforms.push_back(std::move(p));
    }
    for (auto& [id, m] : c.modules) {
        // With ids free of gaps, being below the size is enough to prove that the pattern exists.
        // The platforms must therefore be complete before this loop starts.
        for (const auto& [pattern, weight] : m.platforms)
            if (pattern >= static_cast<int>(set.platforms.size()))
                throw BundleError("patterns: module " + std::to_string(id) + " names platform pattern " +
                                  std::to_string(pattern) + ", which is not defined");
        set.modules.push_back(m);
    }
    for (auto& [id, s] : c.stages) {
        // The same test against the modules, which the loop before has finished adding.
        for (int module : s.modules)
            if (module >= static_cast<int>(set.modules.size()))
                throw BundleError("patterns: stage " + std::to_string(id) + " names module " + std::to_string(module) +
                                  ", which is not defined");
        set.stages.push_back(s);
    }
    return set;
}

PatternSet parsePatterns(const std::vector<std::pair<std::string, std::string>>& sources) {
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& [path, name] : sources) {
        // Binary mode keeps the bytes as they are on disk, whatever the platform's line endings.
        std::ifstream in(path, std::ios::binary);
        if (!in) throw BundleError(name + ": cannot be read");
        std::stringstream ss;
        ss << in.rdbuf();
        texts.emplace_back(ss.str(), name);
    }
    return parsePatternTexts(texts);
}

// Each table is written on its own. If one fails, the exception leaves the tables before it
// already replaced, so the folder may then hold a mix of new and old.
void writePatterns(const PatternSet& set, const std::string& dir) {
    const std::vector<std::string> names = patternOutputs();
    writeTable<JellyPatternObject>(set.jellies, dir + "/" + names[0]);
    writeTable<PlatformPatternObject>(set.platforms, dir + "/" + names[1]);
    writeTable<ModuleDataObject>(set.modules, dir + "/" + names[2]);
    writeTable<StageDataObject>(set.stages, dir + "/" + names[3]);
}

}  // namespace bundler
