// String, type-test and string-table builtins. Texts they build go through
// one buffer of GSCR_MAX_STRING_RESULT bytes: a result that would need that
// many characters or more is a script error, never a truncated text.
//
// The first push of a result releases the arguments, so a builtin that
// pushes more than once, or pushes an argument's own string, holds a
// reference to the strings it still reads until it is done.
#include <cctype>
#include <cstring>

#include "core/com_assets.h"
#include "core/stringtable.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_pure.h"
#include "game/builtins/gscr_pure_local.h"
#include "script/scr_stringlist.h"

using gscr::fail;

namespace {

// Holds one reference to a canonical string for the builtin's duration.
class HeldString {
 public:
  explicit HeldString(ScrString s) : s_(s) { ScrString_AddRef(s_); }
  ~HeldString() { ScrString_RemoveRefToString(s_); }
  // A copy would release the same single reference a second time in its destructor, so copying is
  // ruled out.
  HeldString(const HeldString&) = delete;
  HeldString& operator=(const HeldString&) = delete;
  ScrString get() const { return s_; }
  const char* text() const { return ScrString_GetText(s_); }

 private:
  ScrString s_;
};

// A string table argument. Missing means absent or only a default standing
// for it; lookups that test it push nothing then.
struct TableArg {
  const StringTable* table = nullptr;
  bool missing = true;
};

// Reads the table argument and sets both fields. The table can be set while missing is true,
// namely when a default was loaded in its place, so callers choose which of the two to test.
TableArg tableArg(uint32_t index) {
  TableArg t;
  const char* name = Scr_GetString(index);
  const ComAssetHooks& hooks = Com_GetAssetHooks();
  // Without the hook there is no way to tell a default from a real table, and the table counts as
  // missing.
  t.missing = !hooks.isStringTableDefault || hooks.isStringTableDefault(name);
  StringTable_GetAsset(name, &t.table);
  if (!t.table) t.missing = true;
  return t;
}

// The first row of [firstRow, endRow) whose column holds value; -1 for none.
int32_t findRow(const StringTable* table, int32_t column, const char* value, int32_t firstRow, int32_t endRow) {
  return table ? StringTable_FindRowInRange(table, column, value, firstRow, endRow) : -1;
}

// The section called name: its header row and the row after its last;
// false when no header row has that name.
bool findSection(const StringTable* table, const char* name, const char* markers, int32_t* header, int32_t* end) {
  *header = table ? StringTable_FindRowWithPrefixAndValue(table, name, markers) : -1;
  // On this path end is left unwritten, so callers may read it only after a true result.
  if (*header < 0) return false;
  *end = StringTable_FindNextRowWithPrefix(table, *header + 1, markers);
  // The last section has no marker row after it and runs to the end of the table. With headers at
  // rows 0 and 5 of a 12-row table, the sections are [0, 5) and [5, 12).
  if (*end < 0) *end = StringTable_GetRowCount(table);
  return true;
}

// Pushes exactly one value. A negative row, the searches' answer for no match, becomes the empty
// string.
void pushCell(const StringTable* table, int32_t row, int32_t column, bool localized) {
  const char* text = row >= 0 ? StringTable_GetColumnValueForRow(table, row, column) : "";
  if (localized) Scr_AddIString(text);
  else Scr_AddString(text);
}

// The script can see two kinds of failure: a missing table pushes nothing, while a value that is
// not found pushes an empty string.
void tableLookup(bool localized) {
  if (!gscr::countAtLeast(4, "USAGE: TableLookup( <table>, <search column>, <value>, <result column> )")) return;
  const TableArg t = tableArg(0);
  const int32_t searchColumn = Scr_GetInt(1);
  const char* value = Scr_GetString(2);
  const int32_t resultColumn = Scr_GetInt(3);
  // This also covers a null table, since tableArg marks that as missing, so the row count below
  // has a table to read.
  if (t.missing) return;
  const int32_t row = findRow(t.table, searchColumn, value, 0, StringTable_GetRowCount(t.table));
  pushCell(t.table, row, resultColumn, localized);
}

}  // namespace

// ======== strings ========

void GScr_IsSubStr(ScrEntRef, uint32_t) {
  const char* text = Scr_GetString(0);
  const char* part = Scr_GetString(1);
  // An empty part is found in every text, so it gives 1.
  Scr_AddInt(std::strstr(text, part) != nullptr);
}

void GScr_StrEndsWith(ScrEntRef, uint32_t) {
  const char* text = Scr_GetString(0);
  const char* tail = Scr_GetString(1);
  const size_t textLength = std::strlen(text);
  const size_t tailLength = std::strlen(tail);
  // The length test must come first, or the subtraction would point before the text. For
  // "weapon_mp" and "_mp" the comparison starts at 9 - 3 = 6. An empty tail gives 1.
  Scr_AddInt(tailLength <= textLength && std::memcmp(text + textLength - tailLength, tail, tailLength) == 0);
}

// Returns the characters from start up to but not including end, or to the end of the text when
// end is left out. GetSubStr("abcdef", 1, 3) gives "bc", and an end at or before start gives "".
void GScr_GetSubStr(ScrEntRef, uint32_t) {
  const char* text = Scr_GetString(0);
  const int32_t start = Scr_GetInt(1);
  const int32_t end = Scr_GetNumParam() > 2 ? Scr_GetInt(2) : INT32_MAX;
  if (start < 0) {
    fail(va("GetSubStr: the start %d is negative", start));
    return;
  }
  // A start at or past the text's end gives "": never read beyond it.
  const size_t length = std::strlen(text);
  char buffer[GSCR_MAX_STRING_RESULT];
  uint32_t n = 0;
  // The end is compared as a signed 64-bit number. Cast to size_t, a negative end would become
  // huge and copy the whole rest instead of nothing.
  for (size_t i = size_t(start); i < length && int64_t(i) < int64_t(end); ++i) {
    // One byte stays free for the terminator, so the longest result is one character shorter than
    // the buffer.
    if (n == GSCR_MAX_STRING_RESULT - 1) {
      fail("GetSubStr: the result would be 1024 characters or more");
      return;
    }
    buffer[n++] = text[i];
  }
  buffer[n] = '\0';
  Scr_AddString(buffer);
}

// A text without anything to lower is returned as the argument's own string, not as a new one.
// That push is why the argument is held.
void GScr_ToLower(ScrEntRef, uint32_t) {
  const HeldString s(Scr_GetConstString(0));
  const char* text = s.text();
  char buffer[GSCR_MAX_STRING_RESULT];
  bool changed = false;
  uint32_t n = 0;
  for (;; ++n) {
    // Checked before the write and with the terminator counted: a text of 1023 characters puts its
    // terminator in the last byte and still passes.
    if (n == GSCR_MAX_STRING_RESULT) {
      fail("ToLower: the text is 1024 characters or more");
      return;
    }
    const char c = text[n];
    // tolower is defined only for unsigned char values and EOF, so a plain char above 127 could be
    // passed as an invalid negative number without the cast.
    buffer[n] = char(std::tolower(static_cast<unsigned char>(c)));
    // The test follows the copy, so the buffer is already terminated when the loop ends.
    if (!c) break;
    changed |= buffer[n] != c;
  }
  if (changed) Scr_AddString(buffer);
  else Scr_AddConstString(s.get());
}

// Each character of the second argument separates on its own, and runs of them yield no empty
// tokens: "a,,b" split at "," gives "a" and "b". Without delimiters the whole text is one token,
// and an empty text gives an empty array.
void GScr_StrTok(ScrEntRef, uint32_t) {
  const HeldString text(Scr_GetConstString(0));
  const HeldString delimiters(Scr_GetConstString(1));
  const char* delims = delimiters.text();
  char token[GSCR_MAX_STRING_RESULT];
  uint32_t n = 0;
  // This is the first push, and the loop still reads both arguments after it, so both are held
  // above.
  Scr_MakeArray();
  for (const char* p = text.text();; ++p) {
    const char c = *p;
    // The end of the text is handled like a delimiter, so that the last token is stored before the
    // loop ends.
    if (c == '\0' || std::strchr(delims, c)) {
      if (n > 0) {
        token[n] = '\0';
        Scr_AddString(token);
        // Moves the token just pushed into the array, so it has to follow each push.
        Scr_AddArray();
        n = 0;
      }
      if (c == '\0') break;
      continue;
    }
    // Tested only for characters that join a token, so a token of 1023 characters passes if a
    // delimiter or the end comes next.
    if (n == GSCR_MAX_STRING_RESULT - 1) {
      fail("StrTok: a token reaches 1024 characters");
      return;
    }
    token[n++] = c;
  }
}

void GScr_StrICmp(ScrEntRef, uint32_t) {
  const char *a, *b;
  // The first argument's type decides how both are read; the second is not tested here.
  switch (Scr_GetType(0)) {
    case VAR_STRING:
      a = Scr_GetString(0);
      b = Scr_GetString(1);
      break;
    case VAR_ISTRING:
      a = Scr_GetIString(0);
      b = Scr_GetIString(1);
      break;
    default: fail(va("StrICmp: %s is not a string", Scr_GetTypeName(0))); return;
  }
  const int32_t r = I_stricmp(a, b);
  // Scripts get exactly -1, 0 or 1, whatever size of difference the comparison returns.
  Scr_AddInt(r < 0 ? -1 : (r > 0 ? 1 : 0));
}

// ======== type tests ========

void GScr_IsVector(ScrEntRef, uint32_t) { Scr_AddInt(Scr_GetType(0) == VAR_VECTOR); }

void GScr_IsNumber(ScrEntRef, uint32_t) {
  const ScrValueType type = Scr_GetType(0);
  Scr_AddInt(type == VAR_FLOAT || type == VAR_INTEGER);
}

void GScr_IsArray(ScrEntRef, uint32_t) {
  // An array is one kind of pointer value, so the pointer type is asked only once the value is
  // known to be a pointer.
  Scr_AddInt(Scr_GetType(0) == VAR_POINTER && Scr_GetPointerType(0) == VAR_ARRAY);
}

void GScr_GetAnimName(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: GetAnimName( <animation> )")) return;
  if (Scr_GetType(0) != VAR_ANIMATION) {
    fail(va("GetAnimName: %s is not an animation", Scr_GetTypeName(0)));
    return;
  }
  // The returned text is not used. The call has to stay ahead of the next line, which reads the
  // same argument as a string.
  Scr_GetDebugString(0);
  const HeldString name(Scr_GetConstString(0));
  Scr_AddConstString(name.get());
}

// ======== string tables ========

void GScr_TableLookup(ScrEntRef, uint32_t) { tableLookup(false); }
void GScr_TableLookupIString(ScrEntRef, uint32_t) { tableLookup(true); }

// Searches backward, so of several matching rows the one nearest before the start is found. Unlike
// the cell lookups it pushes a number even without a table: -1.
void GScr_TableLookupRowNum(ScrEntRef, uint32_t) {
  const uint32_t count = Scr_GetNumParam();
  if (count != 3 && count != 4) {
    fail("USAGE: TableLookupRowNum( <table>, <search column>, <value> [, <start row>] )");
    return;
  }
  // A missing table is not tested: its default is searched.
  const TableArg t = tableArg(0);
  const int32_t searchColumn = Scr_GetInt(1);
  const char* value = Scr_GetString(2);
  const int32_t startRow = count == 4 ? Scr_GetInt(3) : -1;
  if (!t.table) {
    Scr_AddInt(-1);
    return;
  }
  // No start row, or any negative one, means searching from the end of the table.
  const int32_t from = startRow < 0 ? StringTable_GetRowCount(t.table) : startRow;
  Scr_AddInt(StringTable_FindRowBackward(t.table, searchColumn, value, from));
}

void GScr_TableLookupInRange(ScrEntRef, uint32_t) {
  if (!gscr::countAtLeast(6, "USAGE: TableLookupInRange( <table>, <search column>, <value>, <result column>, "
                             "<first row>, <end row> )"))
    return;
  const TableArg t = tableArg(0);
  const int32_t searchColumn = Scr_GetInt(1);
  const char* value = Scr_GetString(2);
  const int32_t resultColumn = Scr_GetInt(3);
  const int32_t firstRow = Scr_GetInt(4);
  const int32_t endRow = Scr_GetInt(5);
  if (t.missing) return;
  // The rows go to the search as the script gave them, with endRow itself left out. No match
  // pushes an empty string.
  pushCell(t.table, findRow(t.table, searchColumn, value, firstRow, endRow), resultColumn, false);
}

void GScr_TableLookupInSection(ScrEntRef, uint32_t) {
  if (!gscr::countAtLeast(6, "USAGE: TableLookupInSection( <table>, <search column>, <value>, <result column>, "
                             "<section>, <markers> )"))
    return;
  const TableArg t = tableArg(0);
  const int32_t searchColumn = Scr_GetInt(1);
  const char* value = Scr_GetString(2);
  const int32_t resultColumn = Scr_GetInt(3);
  const char* section = Scr_GetString(4);
  const char* markers = Scr_GetString(5);
  if (t.missing) return;
  int32_t header, end;
  // The search starts at the header row itself, so a value in the header can match. An unknown
  // section gives -1 and so an empty string, the same as a value that is not found.
  const int32_t row = findSection(t.table, section, markers, &header, &end)
                          ? findRow(t.table, searchColumn, value, header, end)
                          : -1;
  pushCell(t.table, row, resultColumn, false);
}

// Returns a two-element array: the header row, then the row after the section's last. A section
// from row 5 up to the next marker at row 12 gives 5 and 12.
void GScr_TableGetSectionRows(ScrEntRef, uint32_t) {
  if (!gscr::countAtLeast(3, "USAGE: TableGetSectionRows( <table>, <section>, <markers> )")) return;
  const TableArg t = tableArg(0);
  const char* section = Scr_GetString(1);
  const char* markers = Scr_GetString(2);
  if (t.missing) return;
  int32_t header, end;
  if (!findSection(t.table, section, markers, &header, &end)) {
    // An unknown section gives an empty string instead of an array, so a script has to check the
    // result before indexing it.
    Scr_AddString("");
    return;
  }
  Scr_MakeArray();
  Scr_AddInt(header);
  Scr_AddArray();
  Scr_AddInt(end);
  Scr_AddArray();
}
