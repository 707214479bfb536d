// Data tables: JSON text files "<name>.txt" whose top-level object holds, under
// the member named after the table, an array of rows (objects of column name ->
// number or string). ParsMgr reads each table once and caches it by name;
// JSONParser reads cells of a loaded table.
//
// Rows and column positions count from 1; an index below 1 is raised by one, so
// 0 reads as 1.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

class ParsMgr {
public:
    // The one instance, made on first use.
    static ParsMgr* sharedInstance();

    ParsMgr(const ParsMgr&) = delete;
    ParsMgr& operator=(const ParsMgr&) = delete;

    // The table of that name (a trailing ".txt" is ignored), or of the file at an
    // absolute path given without ".txt" (cached under its last component, so it
    // replaces a table of that name). A plain name is looked up in the bundle.
    // nullptr (logged, nothing cached) when the file is missing, is not JSON or
    // lacks an array under the table's name.
    pf::Array* getParsDict(std::string_view name);
    // The downloaded copy "<documents>/<name>.txt" when it exists, else the
    // bundle's table of that name.
    pf::Array* getParsDictPreferringDownload(std::string_view name);

    void removeAllParsDict();
    void removeParsDictWithKey(std::string_view name);
    // Drops the n-th cached table in the cache's key order (n below 1 reads as 1).
    void removeParsDictWithIndexValue(int n);
    pf::Array* getKeyArray() const;
    pf::Dictionary* showAllDict() const { return parsDictionary_; }

    static int convertZeroToOne(int n) { return n + 1; }

private:
    ParsMgr();
    pf::Ref<pf::Dictionary> parsDictionary_;
};

// Cell access on a loaded table (an array of row dictionaries). Every accessor
// answers nullptr / empty for a null table, a row or position outside the
// table, or a row that is not an object.
namespace JSONParser {

// The value of the named column in row y.
pf::Object* getValueWithKey(const pf::Array* table, std::string_view key, int y);
// The value at column position x of row y's own key list.
pf::Object* getValueWithPoint(const pf::Array* table, int x, int y);

enum class ValueClass { None, Number, String };
ValueClass getClassType(const pf::Array* table, int x, int y);

// Row 1's column names, and the one at position x.
pf::Array* getKeyArray(const pf::Array* table);
pf::String* getKeyString(const pf::Array* table, int x);

// Rows, and columns of row 1.
int getHeight(const pf::Array* table);
int getWidth(const pf::Array* table);

// Column x (named by row 1) of rows fromY to toY inclusive, in row order; rows
// past the end are left out. Empty when toY is before fromY.
pf::Array* getArrayWithRange(const pf::Array* table, int x, int fromY, int toY);
// Column x (named by row 1) of every row whose integer value v has
// minimum <= v <= maximum, in row order.
pf::Array* getArrayWithCondition(const pf::Array* table, int x, int minimum, int maximum);

inline int convertZeroToOne(int n) { return n + 1; }

// A cell as a number, as the phone reads one: numbers convert, strings are
// parsed, anything else (or nullptr) is 0.
int intValue(const pf::Object* value);
float floatValue(const pf::Object* value);

}  // namespace JSONParser
