// String-table lookups.
#include "core/stringtable.h"

#include <cstring>

#include "core/com_assets.h"
#include "core/error.h"
#include "core/text/com_string.h"

namespace {

// The gate to run before cellAt, which checks nothing itself. A row of -1, the searches' "not
// found", fails here too, so it can be passed on to the cell readers as it is.
bool hasCell(const StringTable* table, int32_t row, int32_t column) {
  return table && table->values && row >= 0 && row < table->rowCount && column >= 0 && column < table->columnCount;
}

const StringTableCell& cellAt(const StringTable* table, int32_t row, int32_t column) {
  // The row is widened before the multiplication so that a large table's cell number cannot
  // overflow 32 bits. With 3 columns, row 2 column 1 is cell 7.
  return table->values[static_cast<int64_t>(row) * table->columnCount + column];
}

// A column the searches cannot read: below 0 or not below the count.
void checkColumn(const StringTable* table, int32_t column) {
  if (column < 0 || column >= table->columnCount)
    Com_Error(ERR_DROP, "Unable to compare against column number %i - there are only %i columns", column,
              table->columnCount);
}

bool rowMatches(const StringTable* table, int32_t row, int32_t column, int32_t hash, const char* value) {
  const StringTableCell& cell = cellAt(table, row, column);
  // The stored hash rejects nearly all other rows without touching their text; the text comparison
  // then settles collisions. Both ignore case, so "AB" finds "ab".
  return cell.hash == hash && cell.string && !I_stricmp(cell.string, value);
}

// The first-column text the prefix searches compare.
const char* firstCell(const StringTable* table, int32_t row) {
  if (!hasCell(table, row, 0)) return "";
  const char* text = cellAt(table, row, 0).string;
  return text ? text : "";
}

// Calls test(prefix, length) for each prefix of the list in order until it
// answers true; answers whether one did.
template <typename Test>
bool anyPrefix(const char* list, Test test) {
  for (const char* p = list;;) {
    const char* end = std::strchr(p, ';');
    // The last prefix has no ';' behind it and runs to the terminator. "ab;;c" gives lengths 2, 0
    // and 1.
    const int32_t length = static_cast<int32_t>(end ? end - p : std::strlen(p));
    if (test(p, length)) return true;
    if (!end) return false;
    // After a trailing ';' this points at the terminator, so the next round tests one more, empty
    // prefix.
    p = end + 1;
  }
}

bool prefixMatches(const char* text, const char* prefix, int32_t length) {
  return length == 0 || I_strnicmp(text, prefix, length) == 0;
}

}  // namespace

// Worked example: "ab" and "AB" both give 97, then 97 * 31 + 98 = 3105. The sum is kept unsigned
// because signed overflow would be undefined.
int32_t StringTable_HashString(const char* text) {
  uint32_t h = 0;
  if (!text) return 0;
  for (const char* p = text; *p; ++p) {
    // Plain char may be unsigned on some platforms; the cast makes a byte such as 0xE9 count as
    // -23 everywhere, which the hashes stored with the asset depend on.
    int32_t c = static_cast<signed char>(*p);
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    h = h * 31 + static_cast<uint32_t>(c);
  }
  return static_cast<int32_t>(h);
}

void StringTable_GetAsset(const char* name, const StringTable** table) {
  const ComAssetHooks& hooks = Com_GetAssetHooks();
  *table = hooks.findStringTable ? hooks.findStringTable(name) : nullptr;
}

int32_t StringTable_GetColumnCount(const StringTable* table) { return table ? table->columnCount : 0; }
int32_t StringTable_GetRowCount(const StringTable* table) { return table ? table->rowCount : 0; }

const char* StringTable_GetColumnValueForRow(const StringTable* table, int32_t row, int32_t column) {
  if (!hasCell(table, row, column)) return "";
  const char* text = cellAt(table, row, column).string;
  return text ? text : "";
}

int32_t StringTable_FindRowBackward(const StringTable* table, int32_t column, const char* value, int32_t startRow) {
  if (!value) value = "";
  const int32_t hash = StringTable_HashString(value);
  if (!table || table->columnCount <= 0) return -1;
  // Comes before the start row is looked at, so a bad column is reported even for a negative
  // start. It needs the table test above, as it reads columnCount.
  checkColumn(table, column);
  if (startRow < 0 || !table->values) return -1;
  // In a table without rows this makes startRow -1, the loop does not run and the answer is -1.
  if (startRow >= table->rowCount) startRow = table->rowCount - 1;
  for (int32_t row = startRow; row >= 0; --row)
    if (rowMatches(table, row, column, hash, value)) return row;
  return -1;
}

int32_t StringTable_FindRowInRange(const StringTable* table, int32_t column, const char* value, int32_t firstRow,
                                   int32_t endRow) {
  if (!value) value = "";
  const int32_t hash = StringTable_HashString(value);
  if (!table || table->columnCount <= 0) return -1;
  checkColumn(table, column);
  if (!table->values) return -1;
  // Both ends are clipped, so a range that is empty or wholly outside the table runs no loop and
  // answers -1.
  if (firstRow < 0) firstRow = 0;
  if (endRow > table->rowCount) endRow = table->rowCount;
  for (int32_t row = firstRow; row < endRow; ++row)
    if (rowMatches(table, row, column, hash, value)) return row;
  return -1;
}

int32_t StringTable_LookupRowNumForValue(const StringTable* table, int32_t column, const char* value) {
  // The row count is one past the last row; the backward search pulls it in to the last.
  return StringTable_FindRowBackward(table, column, value, table ? table->rowCount : 0);
}

const char* StringTable_Lookup(const StringTable* table, int32_t compareColumn, const char* value,
                               int32_t resultColumn) {
  if (!table) return "";
  const int32_t row = StringTable_LookupRowNumForValue(table, compareColumn, value);
  // A row of -1 needs no test here, since the cell reader turns it into "".
  return StringTable_GetColumnValueForRow(table, row, resultColumn);
}

const char* StringTable_LookupByName(const char* tableName, int32_t compareColumn, const char* value,
                                     int32_t resultColumn) {
  const ComAssetHooks& hooks = Com_GetAssetHooks();
  // Asked before the table is fetched, because the fetched pointer alone does not tell a default
  // from the real table. Without the hook the answer is null as well.
  if (!hooks.isStringTableDefault || hooks.isStringTableDefault(tableName)) return nullptr;
  const StringTable* table = nullptr;
  StringTable_GetAsset(tableName, &table);
  return StringTable_Lookup(table, compareColumn, value, resultColumn);
}

int32_t StringTable_FindNextRowWithPrefix(const StringTable* table, int32_t startRow, const char* prefixList) {
  // A start at or past the row count is not caught here; it falls through the loop to the same -1.
  if (!table || !prefixList || !prefixList[0] || startRow < 0) return -1;
  for (int32_t row = startRow; row < table->rowCount; ++row) {
    const char* text = firstCell(table, row);
    if (anyPrefix(prefixList, [&](const char* prefix, int32_t length) { return prefixMatches(text, prefix, length); }))
      return row;
  }
  return -1;
}

int32_t StringTable_FindRowWithPrefixAndValue(const StringTable* table, const char* value, const char* prefixList) {
  if (!table || !prefixList || !prefixList[0]) return -1;
  if (!value) value = "";
  for (int32_t row = 0; row < table->rowCount; ++row) {
    const char* text = firstCell(table, row);
    bool found = false;
    // The first prefix that matches decides the row.
    anyPrefix(prefixList, [&](const char* prefix, int32_t length) {
      if (!prefixMatches(text, prefix, length)) return false;
      // The whole cell is compared, prefix included: for prefix "a" and value "abc" the cell must
      // be "abc".
      found = I_strcmp(text, value) == 0;
      // True ends the prefix walk even if the value differed; found carries the real result, so
      // anyPrefix's own answer is ignored.
      return true;
    });
    if (found) return row;
  }
  return -1;
}
