// String tables: the CSV-derived content tables that fast files carry
// ("stringtable" assets), looked up by row and column, by the value in a
// column, or by a row's kind prefix. Tables are read-only once loaded, so
// any thread may search them while their zone stays loaded.
//
// Row lookups answer -1 when nothing matches; text lookups answer "" (never
// null, except StringTable_LookupByName).
#pragma once

#include <cstdint>

// The stored layout (the fast-file loader fills these; records lie at
// 4-byte alignment in zone memory).
#pragma pack(push, 4)
struct StringTableCell {
  const char* string;  // may be null
  int32_t hash;        // StringTable_HashString of the text, stored with the asset
  uint8_t unused[4];
};
struct StringTable {
  const char* name;
  int32_t columnCount;
  int32_t rowCount;
  StringTableCell* values;  // row by row: cell = row * columnCount + column
};
#pragma pack(pop)
static_assert(sizeof(StringTableCell) == 16);
static_assert(sizeof(StringTable) == 24);

// The hash cells store: h = h * 31 + c over the bytes as signed 8-bit
// numbers with A to Z folded to lower case, wrapping in 32 bits; "" is 0.
int32_t StringTable_HashString(const char* text);

// The table of that name through the asset database (a default table
// stands in for a missing one); null until the database is up.
void StringTable_GetAsset(const char* name, const StringTable** table);
int32_t StringTable_GetColumnCount(const StringTable* table);
int32_t StringTable_GetRowCount(const StringTable* table);

// The cell's text; "" for a null table, a row or column outside the table,
// or a null cell text.
const char* StringTable_GetColumnValueForRow(const StringTable* table, int32_t row, int32_t column);

// Rows whose cell in the column equals value without regard to case (the
// stored hash first). A table without columns answers -1; a column outside
// the table (negative or not below the column count) is error code 1
// "Unable to compare against column number %i - there are only %i columns".
//
// Backward from startRow (the last row when startRow is not below the row
// count; -1 at once for a negative start) down to row 0: the first match.
int32_t StringTable_FindRowBackward(const StringTable* table, int32_t column, const char* value, int32_t startRow);
// Rows firstRow up to endRow - 1 (clipped to the table): the first match.
int32_t StringTable_FindRowInRange(const StringTable* table, int32_t column, const char* value, int32_t firstRow,
                                   int32_t endRow);
// From the last row, so that of several equal rows the last is found.
int32_t StringTable_LookupRowNumForValue(const StringTable* table, int32_t column, const char* value);
// The result column's text of the row StringTable_LookupRowNumForValue
// finds ("" for a null table or no match).
const char* StringTable_Lookup(const StringTable* table, int32_t compareColumn, const char* value,
                               int32_t resultColumn);
// As StringTable_Lookup on the named table; null when only a default stands
// for it.
const char* StringTable_LookupByName(const char* tableName, int32_t compareColumn, const char* value,
                                     int32_t resultColumn);

// Prefix lists are texts of prefixes separated by ";"; a prefix matches a
// first-column cell that begins with it without regard to case (an empty
// prefix matches every cell; a table without columns or a null text counts
// as "").
//
// The first row from startRow on whose first cell matches any prefix; -1
// for an empty list or a start outside the table.
int32_t StringTable_FindNextRowWithPrefix(const StringTable* table, int32_t startRow, const char* prefixList);
// The first row whose first cell matches a prefix (tried in list order)
// and equals value exactly (case-sensitive); a row whose first matching
// prefix does not lead to value is passed over. -1 when none.
int32_t StringTable_FindRowWithPrefixAndValue(const StringTable* table, const char* value, const char* prefixList);
