// q7_dbrecgen: turns the record descriptions of the fast-file content
// (src/database/records/*.rec) into C++: the record structures with checks
// of every size and offset, the record loaders (Load_<Record>), the
// reference walkers (Mark_<Record>) and the fast-file writer's emitters
// (Save_<Record>). One description drives all four, so the loader, the walk
// and the writer cannot disagree about a layout.
//
// Usage: q7_dbrecgen ENGINE_DIR WRITER_DIR FILE.rec...
//   ENGINE_DIR/database/records/db_records.h      structures, declarations
//   ENGINE_DIR/database/records/<family>_load.cpp loaders and walkers
//   ENGINE_DIR/database/records/db_records_dispatch.cpp
//   WRITER_DIR/ff_records_save.h, <family>_save.cpp, ff_records_dispatch.cpp,
//   ff_records_info.h and .cpp (member tables for records written from text)
// A file is rewritten only when its text changes.
//
// Description format (one file per record family; '#' starts a comment):
//
//   include HEADER                a header the loaders need (hooks, helpers,
//                                 hand-written companion types); included at
//                                 the end of db_records.h
//   saveinclude HEADER            the same for the writer's emitters
//   asset TYPE STRUCT             the header structure of an asset type that
//                                 no description (yet) describes: references
//                                 to it are typed STRUCT*, the loader refuses
//                                 a non-null one, the walker walks it through
//                                 the type table
//   record NAME size=N [asset=TYPE] [block=B] [headeralign=A] [extern=HEADER]
//          [cursor] [nesting=N]
//     MEMBER...
//   end
//
// The members are listed in stream order: the order in which the loader
// visits them, which is the order in which their data follows the record in
// the stream (not always the order of their offsets). Bytes no member names
// are kept as padding and copied as stored. Record options:
//   asset=TYPE      the record is the header of asset type TYPE ("rawfile"):
//                   a reference loader Load_NAMERef, the dispatch entry, the
//                   type's walker and the writer's reference emitter
//   block=B         after reading its own bytes the loader pushes block B
//                   and pops it after the last member
//   headeralign=A   alignment of the header after a reference (default 4)
//   extern=HEADER   the structure is hand-written in HEADER (another
//                   subsystem's, so there is one definition); its offsets are
//                   checked against a packed mirror that the generated code
//                   reads it through, since the stream may place it at any
//                   4-aligned address
//   cursor          while the record is processed (loaded, walked, written)
//                   DBCursor<NAME>::current points at it; a description
//                   names its members as NAME.member (implied by such a use)
//   nesting=N       how deep the record may nest in itself while loading
//                   (default DB_MAX_RECORD_NESTING); for records whose
//                   stored chains are as long as their content (a linked
//                   list followed in the stream)
// A record that can contain itself (through references, arrays, unions)
// refuses to nest deeper than its nesting limit while loading.
//
// Member kinds (OFFSET NAME first unless said otherwise; n=N makes N of
// them in a row):
//   u8 i8 u16 i16 u32 i32 u64 i64 f32 f64   plain values
//   raw OFFSET NAME n=N                     N bytes copied as stored
//   string                                  text member (null, follows, or
//                                           an encoded offset)
//   scrstr                                  script-string index
//   ref OFFSET NAME TYPE                    asset reference to type TYPE
//   fxname                                  an effect named by a text member:
//                                           once loaded, the "fx" asset of
//                                           that name (default allowed)
//   sndname                                 a sound named through an 8-byte
//                                           cell holding its text (shared
//                                           like an array of one string):
//                                           once loaded, the "sound" asset
//                                           of that name (default allowed)
//   embed OFFSET NAME RECORD                sub-record in place
//   zoneindex OFFSET NAME                   u16 the loader sets to the index
//                                           of the zone being loaded
//   handle OFFSET NAME [RECORD]             an 8-byte slot a hook fills
//                                           (typed RECORD*, default void*);
//                                           cleared before the record's
//                                           members are processed, so no
//                                           stored value survives
//   ptr OFFSET NAME TYPE                    a TYPE* that custom code loads
//   array OFFSET NAME ELEM count=EXPR       pointer to EXPR elements; ELEM
//       [shared|alias] [align=A] [block=B]  is a record, a plain kind, char,
//       [savecount=EXPR] [n=N] [early]      string, scrstr or ref:TYPE;
//                                           ptr:RECORD or ptr:PLAIN makes
//                                           the array one of pointers, each
//                                           to one element (elemalign=A)
//       shared: the pointer may be an encoded offset to earlier data (only
//         to data placed as the same kind when the elements hold pointers,
//         script strings or sub-records);
//       alias: the pointer may also hold the alias marker (an alias slot is
//         taken) and an encoded offset names such a slot;
//       block=B: pushed around the data;
//       savecount: how the writer counts, when the loader asks another
//         subsystem (EXPR of the loader then holds @FUNC);
//       n=N: N pointers in a row, each to its own EXPR elements;
//       early: (records) the elements may be named by shared pointers
//         while they are still being processed: their own members may
//         point at each other (track segments linking to the segments of
//         their array, loops included)
//   tail OFFSET NAME RECORD count=EXPR      EXPR records that follow the
//                                           record at once (OFFSET is the
//                                           record's size); read with it,
//                                           processed at this place
//   union OFFSET NAME select=EXPR           members in place chosen by EXPR:
//     case V[,V...] MEMBER | CALL             one member per alternative at
//     default MEMBER | CALL                   the union's offset, and calls;
//   end                                     no default: nothing to do
//   call [followed(MEMBER)] C++EXPRESSION   a hook called at this place (only
//                                           when MEMBER's data followed; for
//                                           an array in a block of its own
//                                           or with an alias slot, right
//                                           after its data was read, before
//                                           the slot is filled and the block
//                                           popped); member names stand for the
//                                           record's members, RECORD.member
//                                           for a cursor's, record for the
//                                           record; loader only
//   post C++EXPRESSION                      a hook called after the
//                                           record's block was popped
//   custom load=FUNC save=FUNC [mark=FUNC]  hand-written code at this place:
//          [textnull]                       FUNC(record), FUNC(w, record,
//                                           at), FUNC(record) -> bool;
//                                           textnull (also on ptr): records
//                                           built from text may leave what
//                                           it writes null (else they have
//                                           no text form)
// EXPR (counts and selections): + - * / over member names, numbers,
// RECORD.member (a cursor's member), @FUNC (FUNC(record) of hand-written
// code), sum(MEMBER,EXPR) (the sum of the first EXPR values of an array
// member), (EXPR) and (EXPR CMP EXPR ? EXPR : EXPR) with CMP one of
// == != < <= > >=. Arithmetic saturates: an overflowing or negative count
// is as good as endless and the stream refuses it.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A plain value's name in the descriptions beside its C++ type and its width in bytes. The width
// does three jobs: memberSize multiplies it by n, memberAlign asks for offsets that are multiples
// of it, and writerInfo puts it in the member tables as plainSize.
struct Plain {
  const char* kind;
  const char* ctype;
  int size;
};
// The first letter of a kind carries meaning elsewhere: isIntegerMember and sum() take a leading
// 'f' for a float, and writerInfo stores the letter itself. "char" is special: writerInfo turns it
// into 'i', and parseMember accepts it as an array element but not as a member.
constexpr Plain PLAIN_KINDS[] = {
    {"u8", "uint8_t", 1},   {"i8", "int8_t", 1},   {"u16", "uint16_t", 2}, {"i16", "int16_t", 2},
    {"u32", "uint32_t", 4}, {"i32", "int32_t", 4}, {"u64", "uint64_t", 8}, {"i64", "int64_t", 8},
    {"f32", "float", 4},    {"f64", "double", 8},  {"char", "char", 1},
};

// Null means the word is no plain kind; parseMember relies on that to try the other kinds, and to
// take an unknown array element for a record's name. memberSize, memberAlign and declaration
// dereference the result unchecked, because Member::plain is filled just with names that were
// found here.
const Plain* findPlain(const std::string& kind) {
  for (const Plain& p : PLAIN_KINDS)
    if (kind == p.kind) return &p;
  return nullptr;
}

// A new kind needs a place in each switch over Kind, as their defaults differ: memberSize takes an
// unlisted kind for 0 bytes, membersNeedLoad says it needs a loader, membersNeedMark says it needs
// no walker, and saveMember writes nothing for it.
enum class Kind { PLAIN, RAW, STRING, SCRSTR, REF, BYNAME, EMBED, ZONEINDEX, HANDLE, PTR, ARRAY, TAIL, UNION, CALL, CUSTOM };
// The order matters: writerInfo uses the enumerator's number as an index into its ELEMS names, so
// a new element kind has to go in at the same place in both.
enum class Elem { PLAIN, STRING, SCRSTR, REF, RECORD };

// Alternative and Member contain each other. A std::vector member may be declared while its
// element type is still incomplete, which lets Alternative come first.
struct Member;

// One branch of a union's switch. parseFile compares the values of each new line with those of the
// branches it has, so two lines labelled "case 3" become two members of one branch, such as an
// array and the call that follows it.
struct Alternative {
  std::vector<long long> values;  // empty: the default
  std::vector<Member> members;
};

// One parsed line of a record. Which fields count depends on kind; the others keep the defaults
// given here. The expressions in count, saveCount and select stay text until expr() turns them
// into C++, since the records they name may not have been read yet.
struct Member {
  Kind kind = Kind::PLAIN;
  // Stays -1 for calls and custom code, which occupy no bytes. The checks sort and compare the
  // offsets of members that pass isLayout, so the -1 does not reach them.
  int offset = -1;
  std::string name;
  std::string plain;   // PLAIN: kind; ARRAY of PLAIN: element kind
  // For raw members this is the number of bytes, for other kinds a number of members in a row:
  // "string 16 names n=3" covers the 24 bytes from offset 16 to 40.
  int n = 1;
  std::string type;    // REF, BYNAME, ARRAY of REF: asset type; HANDLE/PTR: pointee
  bool nameCell = false;  // BYNAME: the text lies behind an 8-byte cell
  std::string record;  // EMBED, TAIL, ARRAY of RECORD
  Elem elem = Elem::PLAIN;
  bool elemPtr = false;  // ARRAY: of pointers to one element each
  // Alignment of each element behind a pointer array (elemalign=); align below is that of the
  // array of pointers itself.
  int elemAlign = 1;
  std::string count;
  std::string saveCount;
  bool shared = false;
  bool alias = false;
  bool early = false;  // ARRAY: elements shareable while processed
  int align = 1;
  // -1 means no block is pushed. parseInt refuses negative numbers, so a description cannot write
  // this value by accident.
  int block = -1;
  std::string select;              // UNION
  std::vector<Alternative> alts;   // UNION
  std::string text;                // CALL
  std::string followed;            // CALL
  bool afterBlock = false;         // CALL: a "post" line, after the record's block
  std::string loadFn, saveFn, markFn;  // CUSTOM
  bool textNull = false;               // CUSTOM, PTR: null in records built from text
  // Kept for the messages of the later checks, which run after all files were read, when the line
  // itself is gone.
  int line = 0;
};

// One "record ... end" block. size is what the description claims: checkRecord holds the members
// against it and the generated static_asserts hold the C++ structure against it. family is the
// stem of the description file and decides which _load.cpp and _save.cpp receive the record's
// functions.
struct Record {
  std::string name;
  std::string family;
  int size = 0;
  std::string asset;
  int block = -1;
  int headerAlign = 4;
  std::string externHeader;
  bool cursor = false;
  int nesting = 0;  // 0: DB_MAX_RECORD_NESTING
  std::vector<Member> members;  // stream order
  int line = 0;
};

// Records stay in the order they were read, and the position is used as a number in the output:
// shareKind adds it to the share kinds, and FF_RECORDS lists the records in this same order.
// References into the vector hold once parsing is over, as nothing is added after that.
std::vector<Record> g_records;
// Holds indices and not pointers, because g_records moves its elements when it grows while files
// are still being parsed.
std::map<std::string, size_t> g_byName;
std::map<std::string, size_t> g_byAsset;
// Header structures of asset types no record describes.
std::map<std::string, std::string> g_declaredAssets;
// Vectors keep the order of the description lines, so a header that builds on an earlier one is
// still included after it.
std::vector<std::string> g_includes, g_saveIncludes;
// The file name that fail() prints. parseFile sets it to the path, and checkRecord sets it again
// to the record's family plus ".rec", so that messages from the later checks name the description
// the record came from.
std::string g_file;

// Ends the program with status 1 at the first mistake, so callers need no error path of their own.
// The [[noreturn]] is also what lets assetStruct end in a call of fail() with no return after it.
[[noreturn]] void fail(int line, const std::string& message) {
  std::fprintf(stderr, "%s:%d: %s\n", g_file.c_str(), line, message.c_str());
  std::exit(1);
}

// Base 0 lets a description write 24 or 0x18 for the same offset; a leading 0 means octal, so 010
// is 8. The whole word has to be a number, and negative ones are refused, which keeps -1 free as
// the mark for "not given" in Member and Record.
int parseInt(const std::string& text, int line) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end || v < 0 || v > 0x7FFFFFFF) fail(line, "not a number: '" + text + "'");
  return static_cast<int>(v);
}

// Words end at white space, so an expression has to be written without spaces: in "count=a * b"
// the option would be "count=a", with "*" and "b" as words of their own.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// "rawfile" becomes ASSET_TYPE_RAWFILE. The cast to unsigned char is needed because std::toupper
// is undefined for negative char values. The result is text: whether such an enumerator exists
// shows when the generated code is compiled.
std::string assetEnum(const std::string& type) {
  std::string e = "ASSET_TYPE_";
  for (char c : type) e += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return e;
}

// Members, records and structures enter the generated C++ under the names given, so a name that
// cannot stand there is refused while its description line is still known.
bool isIdentifier(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// Calls and custom code occupy no bytes and have no name, so the offset checks, the name lookups
// and the structure text pass over them.
bool isLayout(const Member& m) { return m.kind != Kind::CALL && m.kind != Kind::CUSTOM; }

// ======== parsing ========

struct Words {
  // Entries that remain here matter: take() removes the options a kind understands, and what is
  // left afterwards is reported as unknown.
  std::map<std::string, std::string> opts;
  std::set<std::string> flags;
  std::vector<std::string> pos;
};

// Splits at the first '=' alone, so count=(semantic==11?1:size) gives the key "count" and the
// value "(semantic==11?1:size)". The flag words are a fixed list; a new flag has to be added here,
// or it counts as a positional word and upsets the argument counts.
Words classify(const std::vector<std::string>& w) {
  Words out;
  for (const std::string& word : w) {
    const size_t eq = word.find('=');
    if (eq != std::string::npos)
      out.opts[word.substr(0, eq)] = word.substr(eq + 1);
    else if (word == "shared" || word == "alias" || word == "cursor" || word == "early" || word == "textnull")
      out.flags.insert(word);
    else
      out.pos.push_back(word);
  }
  return out;
}

// Reads an option and removes it, so that the check for leftovers sees just what nobody asked for.
// An absent key and a key with nothing after its '=' both give an empty string, and callers treat
// both as not given.
std::string take(Words& w, const char* key) {
  auto it = w.opts.find(key);
  if (it == w.opts.end()) return std::string();
  std::string v = it->second;
  w.opts.erase(it);
  return v;
}

// A call line: "call [followed(NAME)] TEXT", TEXT taken as written.
Member parseCall(const std::string& rest, int line) {
  Member m;
  m.kind = Kind::CALL;
  m.line = line;
  std::string text = rest;
  const size_t start = text.find_first_not_of(" \t");
  text = start == std::string::npos ? "" : text.substr(start);
  if (text.rfind("followed(", 0) == 0) {
    const size_t close = text.find(')');
    if (close == std::string::npos) fail(line, "followed(MEMBER) without ')'");
    // "followed(" is nine characters long, so the name begins at index 9: in "followed(verts)
    // Hook()" the parenthesis closes at 14 and the 5 characters between are "verts".
    m.followed = text.substr(9, close - 9);
    if (!isIdentifier(m.followed)) fail(line, "followed() names a member");
    text = text.substr(close + 1);
    const size_t s = text.find_first_not_of(" \t");
    text = s == std::string::npos ? "" : text.substr(s);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == ';')) text.pop_back();
  // Trailing semicolons were cut because the generators write the final one themselves; a line of
  // nothing but blanks and semicolons is therefore empty by now.
  if (text.empty()) fail(line, "call without an expression");
  m.text = text;
  return m;
}

// One member line (its words after any "case"/"default" label).
Member parseMember(const std::string& rawRest, const std::vector<std::string>& w, int lineNo) {
  // Reached by a union label that has nothing after it, as in a bare "case 3".
  if (w.empty()) fail(lineNo, "empty member");
  // Calls leave before classify(), since C++ text may hold '=' and spaces and has to reach the
  // output unsplit. Both words are four letters long, hence the + 4.
  if (w[0] == "call" || w[0] == "post") {
    const size_t at = rawRest.find(w[0]);
    Member m = parseCall(rawRest.substr(at + 4), lineNo);
    m.afterBlock = w[0] == "post";
    if (m.afterBlock && !m.followed.empty()) fail(lineNo, "a post call runs unconditionally");
    return m;
  }
  Words words = classify(w);
  // Called once the kind has taken its options and flags. Whatever is left is a misspelling or
  // belongs to another kind, so "aling=4", or "shared" on a plain member, stops the run and is not
  // silently dropped.
  auto checkDone = [&]() {
    if (!words.opts.empty()) fail(lineNo, "unknown option '" + words.opts.begin()->first + "'");
    if (!words.flags.empty()) fail(lineNo, "flag '" + *words.flags.begin() + "' does not apply here");
  };
  Member m;
  m.line = lineNo;
  const std::string kind = words.pos[0];
  if (kind == "custom") {
    m.kind = Kind::CUSTOM;
    m.loadFn = take(words, "load");
    m.saveFn = take(words, "save");
    m.markFn = take(words, "mark");
    if (m.loadFn.empty() || m.saveFn.empty()) fail(lineNo, "custom load=FUNC save=FUNC [mark=FUNC]");
    if (words.pos.size() != 1) fail(lineNo, "custom takes only options");
    m.textNull = words.flags.erase("textnull") != 0;
    checkDone();
    return m;
  }
  // Custom code has returned by now, because it has neither offset nor name. From here on the
  // first three words are KIND OFFSET NAME, and args counts those beyond them.
  if (words.pos.size() < 3) fail(lineNo, "KIND OFFSET NAME ...");
  m.offset = parseInt(words.pos[1], lineNo);
  m.name = words.pos[2];
  if (!isIdentifier(m.name)) fail(lineNo, "bad member name '" + m.name + "'");
  if (const std::string n = take(words, "n"); !n.empty()) m.n = parseInt(n, lineNo);
  if (m.n < 1) fail(lineNo, "n must be at least 1");
  const size_t args = words.pos.size() - 3;
  if (findPlain(kind) && kind != "char") {
    m.kind = Kind::PLAIN;
    m.plain = kind;
    if (args) fail(lineNo, "a plain member takes no argument");
  } else if (kind == "raw") {
    m.kind = Kind::RAW;
    if (args) fail(lineNo, "raw OFFSET NAME n=N");
  } else if (kind == "string" || kind == "scrstr" || kind == "zoneindex") {
    m.kind = kind == "string" ? Kind::STRING : kind == "scrstr" ? Kind::SCRSTR : Kind::ZONEINDEX;
    if (args) fail(lineNo, kind + " takes no argument");
  } else if (kind == "ref") {
    m.kind = Kind::REF;
    if (args != 1) fail(lineNo, "ref OFFSET NAME TYPE");
    m.type = words.pos[3];
  } else if (kind == "fxname" || kind == "sndname") {
    m.kind = Kind::BYNAME;
    if (args) fail(lineNo, kind + " takes no argument");
    // Both name kinds share Kind::BYNAME. type selects the asset type and nameCell tells whether
    // the text hangs on the member itself or on an 8-byte cell; loadMember and saveMember choose
    // their function by it.
    m.type = kind == "fxname" ? "fx" : "sound";
    m.nameCell = kind == "sndname";
  } else if (kind == "embed") {
    m.kind = Kind::EMBED;
    if (args != 1) fail(lineNo, "embed OFFSET NAME RECORD");
    m.record = words.pos[3];
  } else if (kind == "handle") {
    m.kind = Kind::HANDLE;
    if (args > 1) fail(lineNo, "handle OFFSET NAME [RECORD]");
    if (args) m.type = words.pos[3];
  } else if (kind == "ptr") {
    m.kind = Kind::PTR;
    if (args != 1 || !isIdentifier(words.pos[3])) fail(lineNo, "ptr OFFSET NAME TYPE");
    m.type = words.pos[3];
    m.textNull = words.flags.erase("textnull") != 0;
  } else if (kind == "array" || kind == "tail") {
    m.kind = kind == "array" ? Kind::ARRAY : Kind::TAIL;
    if (args != 1) fail(lineNo, kind + " OFFSET NAME ELEM count=EXPR");
    std::string e = words.pos[3];
    // The prefix is cut off and the rest parsed like any other element, so "ptr:u16" gives elemPtr
    // with the plain element u16. A tail is not searched for the prefix: its element word is taken
    // whole as a record's name.
    if (m.kind == Kind::ARRAY && e.rfind("ptr:", 0) == 0) {
      m.elemPtr = true;
      e = e.substr(4);
      if (const std::string a = take(words, "elemalign"); !a.empty()) m.elemAlign = parseInt(a, lineNo);
    }
    if (m.kind == Kind::TAIL) {
      m.elem = Elem::RECORD;
      m.record = e;
    } else if (e == "string") {
      m.elem = Elem::STRING;
    } else if (e == "scrstr") {
      m.elem = Elem::SCRSTR;
    } else if (e.rfind("ref:", 0) == 0) {
      m.elem = Elem::REF;
      m.type = e.substr(4);
    } else if (findPlain(e)) {
      m.elem = Elem::PLAIN;
      m.plain = e;
    } else {
      // An element that is nothing else is taken for a record. It need not exist yet, since it may
      // be described further down or in another file; checkMembers looks it up once all files were
      // read.
      m.elem = Elem::RECORD;
      m.record = e;
    }
    if (m.elemPtr && m.elem != Elem::RECORD && m.elem != Elem::PLAIN) fail(lineNo, "ptr: arrays point at records or plain values");
    m.count = take(words, "count");
    if (m.count.empty()) fail(lineNo, kind + " without count");
    m.saveCount = take(words, "savecount");
    m.shared = words.flags.erase("shared") != 0;
    m.alias = words.flags.erase("alias") != 0;
    m.early = words.flags.erase("early") != 0;
    if (m.shared && m.alias) fail(lineNo, "an array is shared or aliased, not both");
    // Early sharing lets elements point at one another while they are processed, which needs
    // records stored in the array itself. Plain values have no members to point with, and in a
    // pointer array the records lie elsewhere.
    if (m.early && (m.elem != Elem::RECORD || m.elemPtr || m.alias || m.kind == Kind::TAIL))
      fail(lineNo, "only arrays of records are shared early");
    if (m.alias && (m.elem != Elem::PLAIN || m.elemPtr)) fail(lineNo, "only arrays of plain values are aliased");
    if (const std::string a = take(words, "align"); !a.empty()) m.align = parseInt(a, lineNo);
    if (const std::string b = take(words, "block"); !b.empty()) m.block = parseInt(b, lineNo);
    // A tail has no pointer: its records are read straight behind their record. So there is
    // nothing to share or alias, and no moment at which an alignment or a block of its own could
    // apply.
    if (m.kind == Kind::TAIL && (m.shared || m.alias || m.block >= 0 || m.align != 1 || m.n != 1))
      fail(lineNo, "a tail follows its record as it is");
  } else if (kind == "union") {
    m.kind = Kind::UNION;
    if (args) fail(lineNo, "union OFFSET NAME select=EXPR");
    m.select = take(words, "select");
    if (m.select.empty()) fail(lineNo, "union without select=");
    if (m.n != 1) fail(lineNo, "a union is one");
  } else {
    fail(lineNo, "unknown member kind '" + kind + "'");
  }
  // A power of two has a single bit set, so v & (v - 1) is 0: 8 & 7 is 0, while 12 & 11 is 8 and
  // is refused. The test for less than 1 is needed as well, because 0 would pass the bit test.
  if (m.align < 1 || (m.align & (m.align - 1)) || m.elemAlign < 1 || (m.elemAlign & (m.elemAlign - 1)))
    fail(lineNo, "alignment must be a power of two");
  checkDone();
  return m;
}

// Reads line by line with two pieces of state: current is the open record and openUnion the open
// union in it. Both point into vectors and stay valid because no record is added while one is
// open, and no member joins the record while its union is open.
void parseFile(const fs::path& path) {
  g_file = path.string();
  std::ifstream in(path);
  if (!in) fail(0, "cannot read");
  const std::string family = path.stem().string();
  std::string line;
  int lineNo = 0;
  Record* current = nullptr;
  Member* openUnion = nullptr;
  while (std::getline(in, line)) {
    ++lineNo;
    // Comments are cut off before anything else looks at the line, so a '#' cannot stand in the
    // C++ text of a call, not even between quotes.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::vector<std::string> w = split(line);
    if (w.empty()) continue;

    // While a union is open, each line is one of its alternatives and "end" closes the union; the
    // record around it needs an "end" of its own.
    if (openUnion) {
      if (w[0] == "end") {
        if (openUnion->alts.empty()) fail(lineNo, "a union without alternatives");
        openUnion = nullptr;
        continue;
      }
      Alternative alt;
      size_t labelEnd;
      if (w[0] == "default") {
        labelEnd = line.find("default") + 7;
      } else if (w[0] == "case" && w.size() >= 2) {
        // "case 1,4" gives the values 1 and 4. "default" leaves the list empty, which is how the
        // generators recognise the default branch.
        std::stringstream values(w[1]);
        std::string v;
        while (std::getline(values, v, ',')) alt.values.push_back(parseInt(v, lineNo));
        // The search starts behind the word "case" and stops at the first match, which is the
        // label: for "case 5 u32 5 x" the rest is " u32 5 x", although 5 occurs twice.
        labelEnd = line.find(w[1], line.find("case") + 4) + w[1].size();
      } else {
        fail(lineNo, "a union's lines begin with \"case V\" or \"default\"");
      }
      const std::string rest = line.substr(labelEnd);
      Member m = parseMember(rest, split(rest), lineNo);
      // hasTail, tailOf and the loop over post calls in familyLoad look at a record's direct
      // members, so one inside a union would be missed by them.
      if (m.kind == Kind::UNION || m.kind == Kind::TAIL || m.afterBlock) fail(lineNo, "no union, tail or post inside a union");
      if (isLayout(m) && m.offset != openUnion->offset) fail(lineNo, "an alternative lies at the union's offset");
      // Lines with the same label add to one alternative.
      Alternative* same = nullptr;
      // The whole lists of values are compared, so "case 1" does not join an earlier "case 1,2".
      for (Alternative& a : openUnion->alts)
        if (a.values == alt.values) same = &a;
      if (!same) {
        openUnion->alts.push_back(alt);
        same = &openUnion->alts.back();
      }
      same->members.push_back(m);
      continue;
    }

    if (w[0] == "include" || w[0] == "saveinclude") {
      if (current || w.size() != 2) fail(lineNo, w[0] + " HEADER, outside records");
      (w[0] == "include" ? g_includes : g_saveIncludes).push_back(w[1]);
      continue;
    }
    if (w[0] == "asset") {
      if (current || w.size() != 3 || !isIdentifier(w[2])) fail(lineNo, "asset TYPE STRUCT, outside records");
      g_declaredAssets[w[1]] = w[2];
      continue;
    }
    if (w[0] == "record") {
      if (current) fail(lineNo, "record inside record");
      Words words = classify(w);
      if (words.pos.size() != 2 || !isIdentifier(words.pos[1])) fail(lineNo, "record NAME size=N ...");
      // Names are unique across all files, because the lookups and the names of the generated
      // functions carry no family.
      if (g_byName.count(words.pos[1])) fail(lineNo, "record " + words.pos[1] + " described twice");
      Record r;
      r.name = words.pos[1];
      r.family = family;
      r.line = lineNo;
      const std::string size = take(words, "size");
      if (size.empty()) fail(lineNo, "record without size");
      r.size = parseInt(size, lineNo);
      r.asset = take(words, "asset");
      if (const std::string b = take(words, "block"); !b.empty()) r.block = parseInt(b, lineNo);
      if (const std::string a = take(words, "headeralign"); !a.empty()) r.headerAlign = parseInt(a, lineNo);
      r.externHeader = take(words, "extern");
      r.cursor = words.flags.erase("cursor") != 0;
      if (const std::string n = take(words, "nesting"); !n.empty()) r.nesting = parseInt(n, lineNo);
      if (!words.opts.empty()) fail(lineNo, "unknown option '" + words.opts.begin()->first + "'");
      if (!words.flags.empty()) fail(lineNo, "unknown flag on a record");
      if (!r.asset.empty()) {
        // One header per asset type, as each dispatch function has one case for it. The index
        // stored below is the place the record takes when it is pushed a few lines further on.
        if (g_byAsset.count(r.asset)) fail(lineNo, "two records for asset type " + r.asset);
        g_byAsset[r.asset] = g_records.size();
      }
      g_byName[r.name] = g_records.size();
      g_records.push_back(r);
      current = &g_records.back();
      continue;
    }
    if (w[0] == "end") {
      if (!current) fail(lineNo, "end without record");
      current = nullptr;
      continue;
    }
    if (!current) fail(lineNo, "member outside a record");
    current->members.push_back(parseMember(line, w, lineNo));
    if (current->members.back().kind == Kind::UNION) openUnion = &current->members.back();
  }
  // Asked at the end of each file, so neither a union nor a record can go on in the next one.
  if (openUnion) fail(lineNo, "union " + openUnion->name + " has no end");
  if (current) fail(lineNo, "record " + current->name + " has no end");
}

// ======== lookups ========

const Record& recordNamed(const std::string& name, int line) {
  auto it = g_byName.find(name);
  if (it == g_byName.end()) fail(line, "no record named " + name);
  return g_records[it->second];
}

const Record* recordOfAssetOrNull(const std::string& type) {
  auto it = g_byAsset.find(type);
  return it == g_byAsset.end() ? nullptr : &g_records[it->second];
}

// The C++ structure of an asset type's header.
std::string assetStruct(const std::string& type, int line) {
  // A description goes before an "asset" line. Both may stand for one type as long as they name
  // the same structure, so such a line can remain after the type got its record.
  const Record* r = recordOfAssetOrNull(type);
  auto declared = g_declaredAssets.find(type);
  if (r && declared != g_declaredAssets.end() && declared->second != r->name)
    fail(line, "asset " + type + " is declared as " + declared->second + " but described as " + r->name);
  if (r) return r->name;
  if (declared != g_declaredAssets.end()) return declared->second;
  fail(line, "no record describes asset type " + type + " (declare it with \"asset TYPE STRUCT\")");
}

// Every member of a record, the union alternatives' included, with layout.
void forEachMember(const std::vector<Member>& members, const std::function<void(const Member&)>& fn) {
  for (const Member& m : members) {
    // A union is reported itself and then its alternatives' members, so a caller that collects
    // real fields has to skip Kind::UNION.
    fn(m);
    if (m.kind == Kind::UNION)
      for (const Alternative& a : m.alts) forEachMember(a.members, fn);
  }
}

// Finds members inside union alternatives too, because the generated union is anonymous and its
// fields are reached as record->name like any other. checkRecord refuses a name used twice, so the
// first match is the right one.
const Member* memberNamed(const Record& r, const std::string& name) {
  const Member* found = nullptr;
  forEachMember(r.members, [&](const Member& m) {
    if (!found && isLayout(m) && m.name == name) found = &m;
  });
  return found;
}

// Accepts null and answers false, so the result of memberNamed can be passed in unchecked. Members
// in a row are refused since an expression has no way to pick one of them.
bool isIntegerMember(const Member* m) {
  return m && m->kind == Kind::PLAIN && m->n == 1 && m->plain[0] != 'f';
}

// The bytes a member covers inside its record, by the stored format and not by the machine this
// runs on: pointers count 8, script-string indices 4. A tail counts 0, since it lies behind the
// record. checkRecord and structText both advance by this number, so they agree about the gaps.
int memberSize(const Member& m) {
  switch (m.kind) {
    case Kind::PLAIN: return findPlain(m.plain)->size * m.n;
    case Kind::RAW: return m.n;
    case Kind::STRING:
    case Kind::REF:
    case Kind::BYNAME:
    case Kind::HANDLE:
    case Kind::PTR:
    case Kind::ARRAY: return 8 * m.n;
    case Kind::SCRSTR: return 4 * m.n;
    case Kind::ZONEINDEX: return 2 * m.n;
    case Kind::EMBED: return recordNamed(m.record, m.line).size * m.n;
    case Kind::TAIL: return 0;
    // The alternatives share one place, so the union is as wide as its widest: a u32 beside an
    // array's pointer makes 8. Calls in an alternative add nothing.
    case Kind::UNION: {
      int size = 0;
      for (const Alternative& a : m.alts)
        for (const Member& x : a.members)
          if (isLayout(x)) size = std::max(size, memberSize(x));
      return size;
    }
    default: return 0;
  }
}

// A plain value has to lie at a multiple of its own width, so a u64 needs a multiple of 8, while a
// stored pointer may lie at any multiple of 4.
int memberAlign(const Member& m) {
  switch (m.kind) {
    case Kind::PLAIN: return findPlain(m.plain)->size;
    case Kind::STRING:
    case Kind::REF:
    case Kind::BYNAME:
    case Kind::HANDLE:
    case Kind::PTR:
    case Kind::ARRAY:
    case Kind::TAIL: return 4;  // 8-byte members lie at 4-aligned places
    case Kind::SCRSTR: return 4;
    case Kind::ZONEINDEX: return 2;
    // The place has to suit the strictest alternative: a u16 beside a string asks for 4.
    case Kind::UNION: {
      int a = 1;
      for (const Alternative& alt : m.alts)
        for (const Member& x : alt.members)
          if (isLayout(x)) a = std::max(a, memberAlign(x));
      return a;
    }
    default: return 1;  // the compiler checks embedded records
  }
}

// Looking at the direct members is enough, as parseFile refuses a tail inside a union.
bool hasTail(const Record& r) {
  for (const Member& m : r.members)
    if (m.kind == Kind::TAIL) return true;
  return false;
}

// ======== expressions ========
//
// Counts and selections are parsed into C++ that computes a saturating
// uint64_t from the record behind `var` (the loaders' and walkers' record,
// the writer's in-memory record).

struct ExprContext {
  const Record* record;
  int line;
  std::string var;
  // May be null, in which case uses are not noted. expr() passes g_cursorsUsed, and that is how
  // naming RECORD.member turns RECORD into a cursor.
  std::set<std::string>* cursorsUsed;  // records named as RECORD.member
};

// Recursive descent with one method per level of precedence: parseSum calls parseProduct, which
// calls parsePrimary, and a parenthesis begins again at parseSum. Each returns C++ text, so
// "a*b+1" becomes DB_AddCount(DB_MulCount(DB_CountOf(record->a), DB_CountOf(record->b)),
// uint64_t{1u}).
class ExprParser {
 public:
  ExprParser(const std::string& text, const ExprContext& c) : text_(text), c_(c) {}
  std::string parse() {
    std::string e = parseSum();
    skipSpace();
    // parseSum stops at the first thing it cannot use, so the position has to be at the end: for
    // "a b" it returns after a, and the b is reported here.
    if (pos_ != text_.size()) failHere("unexpected '" + text_.substr(pos_) + "'");
    return e;
  }
  // The names of the record's members the expression reads.
  const std::vector<std::string>& names() const { return names_; }

 private:
  [[noreturn]] void failHere(const std::string& what) { fail(c_.line, "in '" + text_ + "': " + what); }
  void skipSpace() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  // Moves past s when it comes next; otherwise nothing but blanks is skipped, so callers can try
  // one operator after another.
  bool eat(const std::string& s) {
    skipSpace();
    if (text_.compare(pos_, s.size(), s) == 0) {
      pos_ += s.size();
      return true;
    }
    return false;
  }
  std::string identifier() {
    skipSpace();
    size_t start = pos_;
    while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) ++pos_;
    const std::string id = text_.substr(start, pos_ - start);
    if (!isIdentifier(id)) failHere("a name was expected");
    return id;
  }
  std::string memberValue(const std::string& name) {
    const Member* m = memberNamed(*c_.record, name);
    if (!isIntegerMember(m)) failHere("'" + name + "' is not an integer member of " + c_.record->name);
    names_.push_back(name);
    return "DB_CountOf(" + c_.var + "->" + name + ")";
  }
  // Folds to the left: "a-b-c" becomes DB_SubCount(DB_SubCount(a, b), c). Calling parseSum for the
  // right side would give a-(b-c) instead.
  std::string parseSum() {
    std::string left = parseProduct();
    for (;;) {
      if (eat("+"))
        left = "DB_AddCount(" + left + ", " + parseProduct() + ")";
      else if (eat("-"))
        left = "DB_SubCount(" + left + ", " + parseProduct() + ")";
      else
        return left;
    }
  }
  // '*' and '/' stand on one level and go from left to right, so "a*b/4" multiplies before it
  // divides. Each side is a primary, which is why a sum as a factor needs parentheses.
  std::string parseProduct() {
    std::string left = parsePrimary();
    for (;;) {
      if (eat("*"))
        left = "DB_MulCount(" + left + ", " + parsePrimary() + ")";
      else if (eat("/"))
        left = "DB_DivCount(" + left + ", " + parsePrimary() + ")";
      else
        return left;
    }
  }
  std::string parsePrimary() {
    skipSpace();
    if (pos_ >= text_.size()) failHere("an operand was expected");
    const char c = text_[pos_];
    // Letters are taken along with the digits so that 0x20 reaches parseInt in one piece; it comes
    // out as uint64_t{32u}. Something like 3x is refused there as no number.
    if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t start = pos_;
      while (pos_ < text_.size() && std::isalnum(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      return "uint64_t{" + std::to_string(parseInt(text_.substr(start, pos_ - start), c_.line)) + "u}";
    }
    if (c == '(') {
      ++pos_;
      // After "(" it is not yet known whether this is a group or a condition; the sign behind the
      // first sum decides. "(n==2?4:m)" gives "(DB_CountOf(record->n) == uint64_t{2u} ?
      // uint64_t{4u} : DB_CountOf(record->m))". Comparisons are thus accepted inside parentheses
      // alone.
      std::string inner = parseSum();
      // The two-character signs stand before the one-character ones: if "<" were tried first, it
      // would take the front of "<=" and leave the "=" for parseSum to stumble over.
      static const char* const CMPS[] = {"==", "!=", "<=", ">=", "<", ">"};
      for (const char* cmp : CMPS) {
        if (!eat(cmp)) continue;
        const std::string right = parseSum();
        if (!eat("?")) failHere("'?' was expected");
        const std::string yes = parseSum();
        if (!eat(":")) failHere("':' was expected");
        const std::string no = parseSum();
        if (!eat(")")) failHere("')' was expected");
        return "(" + inner + " " + cmp + " " + right + " ? " + yes + " : " + no + ")";
      }
      if (!eat(")")) failHere("')' was expected");
      return inner;
    }
    if (c == '@') {
      ++pos_;
      // The function is called with the record pointer of the context. Neither its existence nor
      // its signature is known here; a wrong name shows when the generated code is compiled.
      const std::string fn = identifier();
      return "DB_CountOf(" + fn + "(" + c_.var + "))";
    }
    const std::string id = identifier();
    // "sum" is special just when a "(" follows, so a member of that name can still be read.
    if (id == "sum" && eat("(")) {
      const std::string array = identifier();
      const Member* m = memberNamed(*c_.record, array);
      if (!m || m->kind != Kind::ARRAY || m->elem != Elem::PLAIN || m->elemPtr || m->plain[0] == 'f')
        failHere("sum() adds the values of an array of integers");
      if (!eat(",")) failHere("sum(ARRAY,COUNT)");
      const std::string count = parseSum();
      if (!eat(")")) failHere("')' was expected");
      return "DB_SumCounts(" + c_.var + "->" + array + ", " + count + ")";
    }
    if (eat(".")) {
      const std::string field = identifier();
      const Record& other = recordNamed(id, c_.line);
      if (!isIntegerMember(memberNamed(other, field))) failHere(id + "." + field + " is not an integer member");
      // The other record is reached through its cursor, whose place is known at run time. The
      // generated text tests the pointer first and counts 0 when no such record is being
      // processed.
      if (c_.cursorsUsed) c_.cursorsUsed->insert(id);
      return "(DBCursor<" + id + ">::current ? DB_CountOf(DBCursor<" + id + ">::current->" + field +
             ") : uint64_t{0})";
    }
    return memberValue(id);
  }

  std::string text_;
  ExprContext c_;
  size_t pos_ = 0;
  std::vector<std::string> names_;
};

// Filled by expr() and callText() while checkRecord goes over the records, and read by isCursor.
// Nothing may ask isCursor or recordNeedsLoad before the last record was checked: a cursor named
// later would be missed, and g_loadMemo would keep the early answer.
std::set<std::string> g_cursorsUsed;

std::string expr(const std::string& text, const Record& r, int line, const std::string& var) {
  ExprParser p(text, ExprContext{&r, line, var, &g_cursorsUsed});
  return p.parse();
}

// Call text with member names replaced by the record's members and
// RECORD.member by a cursor's member (a default value without a cursor).
std::string callText(const std::string& text, const Record& r, int line) {
  // With a member count in the record and a record Mesh described, "Hook(record, count,
  // Mesh.flags)" becomes "Hook(record, record->count, ...)", the last argument reading flags
  // through DBCursor<Mesh>::current. Names that are neither, such as Hook, are copied unchanged
  // and left to the C++ compiler.
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Quoted text is copied unread, so a word in it that happens to be a member's name stays a
    // word.
    if (c == '"') {
      const size_t end = text.find('"', i + 1);
      if (end == std::string::npos) fail(line, "unterminated text in a call");
      out += text.substr(i, end - i + 1);
      i = end + 1;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t end = i;
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
      const std::string id = text.substr(i, end - i);
      // A name right behind '.' or "->" belongs to the object before it: in "record->surf->count"
      // the last word is left alone even when the record has a count of its own.
      const bool afterAccess = !out.empty() && (out.back() == '.' || (out.size() >= 2 && out.compare(out.size() - 2, 2, "->") == 0));
      if (!afterAccess && end < text.size() && text[end] == '.' && g_byName.count(id)) {
        size_t fieldEnd = end + 1;
        while (fieldEnd < text.size() && (std::isalnum(static_cast<unsigned char>(text[fieldEnd])) || text[fieldEnd] == '_'))
          ++fieldEnd;
        const std::string field = text.substr(end + 1, fieldEnd - end - 1);
        if (!memberNamed(recordNamed(id, line), field)) fail(line, id + " has no member " + field);
        g_cursorsUsed.insert(id);
        // Without a cursor the expression gives a value-initialised one of the member's type, such
        // as 0 or null, so the call still runs and no null pointer is followed.
        out += "(DBCursor<" + id + ">::current ? DBCursor<" + id + ">::current->" + field + " : decltype(DBCursor<" +
               id + ">::current->" + field + "){})";
        i = fieldEnd;
        continue;
      }
      if (!afterAccess && memberNamed(r, id))
        out += "record->" + id;
      else
        out += id;
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// ======== checks ========

int nameOffsetOf(const Record& r);

// Checks what needs the other records, so it runs after all files were read. assetStruct,
// recordNamed, expr and callText are called here for their failures, with the results thrown away;
// the last two also note the cursors they meet, so a new kind of expression has to be passed
// through here as well.
void checkMembers(const Record& r, const std::vector<Member>& members, bool inUnion) {
  for (const Member& m : members) {
    if (m.kind == Kind::REF || (m.kind == Kind::ARRAY && m.elem == Elem::REF)) assetStruct(m.type, m.line);
    // The writer writes the name the header holds.
    if (m.kind == Kind::BYNAME) {
      const Record* t = recordOfAssetOrNull(m.type);
      if (!t || nameOffsetOf(*t) < 0) fail(m.line, "naming " + m.type + " assets needs their described header with its name");
    }
    if (m.kind == Kind::EMBED || ((m.kind == Kind::ARRAY || m.kind == Kind::TAIL) && m.elem == Elem::RECORD)) {
      const Record& e = recordNamed(m.record, m.line);
      // Elements are stepped through by sizeof, which leaves the tail out, so a second one would
      // be looked for inside the first one's tail. The count has to be written as "1"; an
      // expression that works out to 1 is refused, since the text is compared.
      if (hasTail(e) && (m.kind != Kind::ARRAY || m.count != "1" || m.elemPtr))
        fail(m.line, e.name + " has a tail: only one of it can be pointed at");
    }
    if (m.kind == Kind::HANDLE && !m.type.empty()) recordNamed(m.type, m.line);
    if (m.kind == Kind::ARRAY || m.kind == Kind::TAIL) {
      expr(m.count, r, m.line, "record");
      if (!m.saveCount.empty()) expr(m.saveCount, r, m.line, "record");
      if (m.block >= 7) fail(m.line, "blocks are 0 to 6");
    }
    if (m.kind == Kind::UNION) {
      if (inUnion) fail(m.line, "unions do not nest");
      expr(m.select, r, m.line, "record");
      for (const Alternative& a : m.alts) {
        // Calls and custom code are not counted, so one alternative may hold an array together
        // with the hooks that follow it.
        int layouts = 0;
        for (const Member& x : a.members) layouts += isLayout(x);
        if (layouts > 1) fail(m.line, "one member per alternative");
        checkMembers(r, a.members, true);
      }
    }
    if (m.kind == Kind::CALL) {
      callText(m.text, r, m.line);
      if (!m.followed.empty()) {
        bool found = false;
        // The search covers the list the call itself stands in: inside an alternative it can name
        // an array of that alternative, but not one of the record around the union.
        for (const Member& x : members)
          if (x.kind == Kind::ARRAY && x.name == m.followed) found = true;
        if (!found) fail(m.line, "followed(" + m.followed + ") names no array before it here");
      }
    }
  }
}

void checkRecord(const Record& r) {
  g_file = r.family + ".rec";
  std::vector<const Member*> byOffset;
  for (const Member& m : r.members)
    if (isLayout(m)) byOffset.push_back(&m);
  // Members come in stream order, which may jump back and forth between offsets; overlaps can be
  // found by comparing neighbours just after sorting.
  std::sort(byOffset.begin(), byOffset.end(), [](const Member* a, const Member* b) { return a->offset < b->offset; });
  int end = 0;
  const Member* previous = nullptr;
  for (const Member* m : byOffset) {
    // end is the first byte behind the members so far: after a string at 8 it is 16, and a member
    // at 12 overlaps. A gap is accepted, and structText fills it with padding.
    if (m->offset < end) fail(m->line, m->name + " overlaps " + previous->name);
    if (m->offset % memberAlign(*m)) fail(m->line, m->name + " is not aligned to its width");
    // memberSize gives a tail 0 bytes, so one that begins at the record's size does not count as
    // running past it below.
    if (m->kind == Kind::TAIL && m->offset != r.size) fail(m->line, "a tail begins where its record ends");
    end = m->offset + memberSize(*m);
    previous = m;
  }
  if (end > r.size) fail(r.line, r.name + ": members run past the record's size");
  // Alternatives of one union need different names too, because in C++ they are fields of the same
  // structure through an anonymous union.
  std::set<std::string> names;
  forEachMember(r.members, [&](const Member& m) {
    if (isLayout(m) && !names.insert(m.name).second) fail(m.line, "member " + m.name + " named twice");
  });
  checkMembers(r, r.members, false);
  if (r.block >= 7) fail(r.line, "blocks are 0 to 6");
  if (r.headerAlign < 1 || (r.headerAlign & (r.headerAlign - 1))) fail(r.line, "bad header alignment");
  if (hasTail(r) && (!r.asset.empty() || !r.externHeader.empty())) fail(r.line, "a record with a tail is no header");
}

// ======== what each record needs ========

std::map<std::string, bool> g_loadMemo, g_markMemo;

bool recordNeedsLoad(const Record& r);
bool recordNeedsMark(const Record& r);
bool isRecursive(const Record& r);
bool isCursor(const Record& r);

// Plain and raw bytes are finished once the record was read, and a ptr is left to custom code. The
// default covers everything else, handles among it, because they have to be cleared. So a new kind
// asks for a loader until it is listed here.
bool membersNeedLoad(const std::vector<Member>& members) {
  for (const Member& m : members) {
    switch (m.kind) {
      case Kind::PLAIN:
      case Kind::RAW:
      case Kind::PTR: break;
      case Kind::EMBED:
        if (recordNeedsLoad(recordNamed(m.record, m.line))) return true;
        break;
      case Kind::UNION:
        for (const Alternative& a : m.alts)
          if (membersNeedLoad(a.members)) return true;
        break;
      default: return true;
    }
  }
  return false;
}

// Decides whether Load_X exists. Code that emits a call to it has to ask here first, and records
// without it are read as bytes alone. A block, a cursor or recursion calls for a loader even when
// the members by themselves would not.
bool recordNeedsLoad(const Record& r) {
  if (auto it = g_loadMemo.find(r.name); it != g_loadMemo.end()) return it->second;
  // The entry is made before the members are looked at, so that a record met again on the way
  // finds an answer and the search ends.
  g_loadMemo[r.name] = false;
  const bool needs = r.block >= 0 || isCursor(r) || isRecursive(r) || membersNeedLoad(r.members);
  return g_loadMemo[r.name] = needs;
}

// The walkers are after asset references and script strings, so a member counts when it is one or
// leads to one. Text, handles and ptr members do not count, and custom code does just when it
// names a mark function.
bool membersNeedMark(const std::vector<Member>& members) {
  for (const Member& m : members) {
    switch (m.kind) {
      case Kind::SCRSTR:
      case Kind::REF:
      case Kind::BYNAME: return true;
      case Kind::EMBED:
        if (recordNeedsMark(recordNamed(m.record, m.line))) return true;
        break;
      case Kind::ARRAY:
      case Kind::TAIL:
        if (m.elem == Elem::SCRSTR || m.elem == Elem::REF) return true;
        if (m.elem == Elem::RECORD && recordNeedsMark(recordNamed(m.record, m.line))) return true;
        break;
      case Kind::UNION:
        for (const Alternative& a : m.alts)
          if (membersNeedMark(a.members)) return true;
        break;
      case Kind::CUSTOM:
        if (!m.markFn.empty()) return true;
        break;
      default: break;
    }
  }
  return false;
}

bool recordNeedsMark(const Record& r) {
  if (auto it = g_markMemo.find(r.name); it != g_markMemo.end()) return it->second;
  g_markMemo[r.name] = false;
  return g_markMemo[r.name] = membersNeedMark(r.members);
}

// Records a member leads to while loading.
void edgesOf(const std::vector<Member>& members, std::vector<const Record*>& out) {
  // A reference is followed when a record describes its type; a merely declared type has no
  // members known here, so the path ends there. Assets named by text (fxname, sndname) add no edge
  // of this kind.
  for (const Member& m : members) {
    if (m.kind == Kind::EMBED || ((m.kind == Kind::ARRAY || m.kind == Kind::TAIL) && m.elem == Elem::RECORD))
      out.push_back(&recordNamed(m.record, m.line));
    if (m.kind == Kind::REF || (m.kind == Kind::ARRAY && m.elem == Elem::REF))
      if (const Record* t = recordOfAssetOrNull(m.type)) out.push_back(t);
    if (m.kind == Kind::UNION)
      for (const Alternative& a : m.alts) edgesOf(a.members, out);
  }
}

std::map<std::string, bool> g_recursiveMemo;

// Searches with a stack of its own. r is not put into seen at the start, so coming back to it is
// noticed: when A has an array of B and B a ref to A, B is popped, then A, and the answer is true.
// A record that merely leads into such a loop gets false, while those in the loop get their
// guards.
bool isRecursive(const Record& r) {
  if (auto it = g_recursiveMemo.find(r.name); it != g_recursiveMemo.end()) return it->second;
  std::set<std::string> seen;
  std::vector<const Record*> stack;
  edgesOf(r.members, stack);
  bool found = false;
  while (!stack.empty() && !found) {
    const Record* x = stack.back();
    stack.pop_back();
    if (x == &r) found = true;
    if (!seen.insert(x->name).second) continue;
    edgesOf(x->members, stack);
  }
  return g_recursiveMemo[r.name] = found;
}

bool isCursor(const Record& r) { return r.cursor || g_cursorsUsed.count(r.name); }

// Elements whose sharing is typed: the loader lets a shared pointer name
// only earlier data placed as the same kind, since the elements hold
// pointers, script strings or sub-record state that raw bytes must not fake.
bool typedElements(const Member& m) { return m.elemPtr || m.elem != Elem::PLAIN; }

// The kind number of an array's elements (0: untyped).
std::string shareKind(const Member& m) {
  // For an array of records the kind is a base plus the record's index in g_records, so arrays of
  // records 4 and 7 differ. The numbers shift when descriptions are added or reordered, so loader
  // files from different runs must not be mixed.
  if (!typedElements(m)) return "DB_SHARE_UNTYPED";
  if (m.elemPtr)
    return m.elem == Elem::RECORD ? "DB_SHARE_POINTERS + " + std::to_string(g_byName.at(m.record)) : "DB_SHARE_POINTERS";
  switch (m.elem) {
    case Elem::STRING: return "DB_SHARE_STRINGS";
    case Elem::SCRSTR: return "DB_SHARE_SCRIPT_STRINGS";
    case Elem::REF: return "DB_SHARE_REFS + uint32_t{" + assetEnum(m.type) + "}";
    case Elem::RECORD: return "DB_SHARE_RECORDS + " + std::to_string(g_byName.at(m.record));
    default: return "DB_SHARE_UNTYPED";
  }
}

// ======== C++ text ========

std::string elemCType(const Member& m) {
  // For a pointer array this is the type behind the pointers, not the pointer; callers use
  // sizeof(void*) themselves where the cells are meant.
  switch (m.elem) {
    case Elem::PLAIN: return findPlain(m.plain)->ctype;
    case Elem::STRING: return "const char*";
    case Elem::SCRSTR: return "ScrString";
    case Elem::REF: return assetStruct(m.type, m.line) + "*";
    case Elem::RECORD: return m.record;
  }
  return "";
}

// Writes sizeof(...) and leaves the number to the C++ compiler, so the size follows the structure,
// whose own static_assert ties it to the description.
std::string elemSize(const Member& m) { return "sizeof(" + elemCType(m) + ")"; }

std::string hex(int v) {
  char b[16];
  std::snprintf(b, sizeof(b), "0x%X", v);
  return b;
}

// Raw bytes become an array even when n is 1. A tail becomes an array without a bound, which adds
// nothing to sizeof, so the check of the record's size still holds. Unions are not declared here;
// structText writes them out.
std::string declaration(const Member& m) {
  std::string type, suffix;
  switch (m.kind) {
    case Kind::PLAIN: type = findPlain(m.plain)->ctype; break;
    case Kind::RAW: type = "uint8_t"; break;
    case Kind::STRING: type = "const char*"; break;
    case Kind::SCRSTR: type = "ScrString"; break;
    case Kind::REF:
    case Kind::BYNAME: type = assetStruct(m.type, m.line) + "*"; break;
    case Kind::EMBED: type = m.record; break;
    case Kind::ZONEINDEX: type = "uint16_t"; break;
    case Kind::HANDLE: type = (m.type.empty() ? std::string("void") : m.type) + "*"; break;
    case Kind::PTR: type = m.type + "*"; break;
    case Kind::ARRAY: type = elemCType(m) + (m.elemPtr ? "**" : "*"); break;
    case Kind::TAIL: return m.record + " " + m.name + "[];";
    default: break;
  }
  if (m.n > 1 || m.kind == Kind::RAW) suffix = "[" + std::to_string(m.n) + "]";
  return type + " " + m.name + suffix + ";";
}

std::string header(const std::string& what) {
  return "// " + what + "\n// Generated by q7_dbrecgen from src/database/records/*.rec; edit those instead.\n";
}

// A file with unchanged text keeps its time stamp, so a build has no reason to recompile what
// includes it. Reading and writing both use binary mode, so the bytes are compared as they are.
// The inner scope closes the input before the same path is opened for writing.
void writeIfChanged(const fs::path& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream old;
      old << in.rdbuf();
      if (old.str() == text) return;
    }
  }
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    std::fprintf(stderr, "q7_dbrecgen: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// Structures in an order where every embedded record comes first.
std::vector<const Record*> structOrder() {
  std::vector<const Record*> order;
  std::set<std::string> done, visiting;
  std::function<void(const Record&)> visit = [&](const Record& r) {
    if (done.count(r.name)) return;
    // done holds the records already placed, visiting those still waiting for their embedded ones.
    // Meeting a waiting one again means the structure would contain itself, which no size could
    // satisfy.
    if (visiting.count(r.name)) fail(r.line, r.name + " embeds itself");
    visiting.insert(r.name);
    forEachMember(r.members, [&](const Member& m) {
      // Arrays, references and handles are pointers, for which the forward declarations are
      // enough. A tail is an array of the record itself and needs the complete type, like an
      // embedded one.
      if (m.kind == Kind::EMBED || m.kind == Kind::TAIL) visit(recordNamed(m.record, m.line));
    });
    visiting.erase(r.name);
    done.insert(r.name);
    order.push_back(&r);
  };
  for (const Record& r : g_records) visit(r);
  return order;
}

// The name the generated code reads a record through: its own, or the
// packed mirror of a hand-written one.
std::string viewName(const Record& r) { return r.externHeader.empty() ? r.name : "dbrec::" + r.name; }

// Writes the members by offset, whatever their stream order, and fills each gap: with a u32 at 0
// and a string at 8, "uint8_t pad_0x4[4];" goes between them. The padding is what puts each member
// at its stored place, and the piece at the end brings sizeof up to the record's size.
std::string structText(const Record& r, const std::string& name) {
  std::ostringstream o;
  std::vector<const Member*> byOffset;
  for (const Member& m : r.members)
    if (isLayout(m)) byOffset.push_back(&m);
  std::sort(byOffset.begin(), byOffset.end(), [](const Member* a, const Member* b) { return a->offset < b->offset; });
  o << "struct " << name << " {\n";
  int at = 0;
  for (const Member* m : byOffset) {
    if (m->offset > at) o << "  uint8_t pad_" << hex(at) << "[" << (m->offset - at) << "];\n";
    if (m->kind == Kind::UNION) {
      o << "  union {  // " << m->name << ", chosen by " << m->select << "\n";
      for (const Alternative& a : m->alts)
        for (const Member& x : a.members)
          if (isLayout(x)) o << "    " << declaration(x) << "\n";
      o << "  };\n";
    } else if (m->kind != Kind::TAIL) {
      o << "  " << declaration(*m) << "\n";
    }
    at = m->offset + memberSize(*m);
  }
  if (r.size > at) o << "  uint8_t pad_" << hex(at) << "[" << (r.size - at) << "];\n";
  // Comes after the closing padding, because an array without a bound has to be the last member.
  for (const Member* m : byOffset)
    if (m->kind == Kind::TAIL) o << "  " << declaration(*m) << "  // follows the record\n";
  o << "};\n";
  return o.str();
}

// Lets the C++ compiler test the description. For a hand-written structure engineHeader calls this
// twice, for the mirror and for the structure itself, so moving a member on either side stops the
// build. A union has no name in C++, so the members of its alternatives are tested in its place.
std::string checksText(const Record& r, const std::string& name) {
  std::ostringstream o;
  o << "static_assert(sizeof(" << name << ") == " << r.size << ", \"" << r.name << " is " << r.size << " bytes\");\n";
  forEachMember(r.members, [&](const Member& m) {
    if (isLayout(m) && m.kind != Kind::UNION)
      o << "static_assert(offsetof(" << name << ", " << m.name << ") == " << hex(m.offset) << ");\n";
  });
  return o.str();
}

// Function parameter type and the line that views it.
std::string paramDecl(const Record& r, bool isConst, const std::string& param) {
  return std::string(isConst ? "const " : "") + r.name + "* " + param;
}
std::string viewLine(const Record& r, bool isConst, const std::string& param) {
  // Without a mirror the parameter is already called record and no line is written. With one,
  // record becomes a pointer to the mirror over the same bytes, so the member code needs no second
  // form.
  if (r.externHeader.empty()) return "";
  const std::string c = isConst ? "const " : "";
  return "  " + c + "auto* record = reinterpret_cast<" + c + viewName(r) + "*>(" + param + ");\n";
}
// A sub-record that is hand-written elsewhere is reached through the mirror
// the generated code walks; its load and save functions take the
// hand-written type.
std::string recordArg(const std::string& record, int line, const std::string& ptr, bool isConst) {
  const Record& target = recordNamed(record, line);
  if (target.externHeader.empty()) return ptr;
  return std::string("reinterpret_cast<") + (isConst ? "const " : "") + target.name + "*>(" + ptr + ")";
}

// viewLine declares a local called record for a hand-written structure, so the parameter itself
// takes another name there. Calls that need the hand-written type, such as custom functions and
// cursors, are given this one.
std::string paramName(const Record& r) { return r.externHeader.empty() ? "record" : "recordIn"; }

// ---- the engine header ----

void collectCustoms(const std::vector<Member>& members, const Record& r,
                    std::vector<std::pair<const Record*, const Member*>>& out) {
  // Each custom member is kept together with its record, because the prototypes written from this
  // list take a pointer to that record's type.
  for (const Member& m : members) {
    if (m.kind == Kind::CUSTOM) out.push_back({&r, &m});
    if (m.kind == Kind::UNION)
      for (const Alternative& a : m.alts) collectCustoms(a.members, r, out);
  }
}

// The order makes the header compile: forward declarations first, so that pointers can name any
// record; then the structures, embedded ones before those that hold them; then the functions; and
// the hooks' headers last, where the structures are complete.
std::string engineHeader() {
  std::ostringstream o;
  o << header("Records of the fast-file content: the stored layouts, their loaders and walkers.");
  o << "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\n#include \"database/db_asset_types.h\"\n"
       "#include \"script/scr_stringlist.h\"\n";
  // A set, so that a header named by several records is included once. It has to come before the
  // structures, as checksText measures the hand-written types.
  std::set<std::string> externs;
  for (const Record& r : g_records)
    if (!r.externHeader.empty()) externs.insert(r.externHeader);
  for (const std::string& h : externs) o << "#include \"" << h << "\"\n";
  o << "\n";
  for (const Record& r : g_records)
    if (r.externHeader.empty()) o << "struct " << r.name << ";\n";
  for (const auto& [type, name] : g_declaredAssets)
    if (!recordOfAssetOrNull(type)) o << "struct " << name << ";  // " << type << ", described nowhere yet\n";
  // Types named by ptr members that are neither records nor plain kinds would be unknown to the
  // header; a forward declaration is enough for a pointer to them.
  std::set<std::string> pointees;
  for (const Record& r : g_records)
    forEachMember(r.members, [&](const Member& m) {
      if (m.kind == Kind::PTR && !g_byName.count(m.type) && !findPlain(m.type)) pointees.insert(m.type);
    });
  for (const std::string& p : pointees) o << "struct " << p << ";\n";
  o << "\n";
  // The stream places records at 4-byte alignment (the format's), so no
  // record may ask for more than 4, whatever its 8-byte members want.
  o << "#pragma pack(push, 4)\n\n";
  for (const Record* r : structOrder()) {
    if (r->externHeader.empty()) {
      o << structText(*r, r->name) << checksText(*r, r->name) << "\n";
    } else {
      o << "// " << r->name << " is " << r->externHeader << "'s; the loaders read it through this mirror.\n";
      o << "namespace dbrec {\n" << structText(*r, r->name) << "}  // namespace dbrec\n";
      o << checksText(*r, "dbrec::" + r->name) << checksText(*r, r->name) << "\n";
    }
  }
  o << "#pragma pack(pop)\n\n";
  o << "// ======== loaders (database thread, inside a zone load) ========\n\n";
  for (const Record& r : g_records) {
    // Load_X is declared just for records with work to do, while the array loader exists for each
    // record without a tail: with nothing to process it still reads the bytes.
    if (recordNeedsLoad(r)) o << "void Load_" << r.name << "(" << r.name << "* record, bool atStreamStart);\n";
    if (!hasTail(r)) o << "void Load_" << r.name << "Array(" << r.name << "* records, bool atStreamStart, uint64_t count);\n";
    if (!r.asset.empty()) o << "void Load_" << r.name << "Ref(void* reference, bool atStreamStart);\n";
  }
  o << "\n// Loads the asset reference at *reference by its type's reference loader;\n"
       "// false when no record describes the type.\n"
       "bool DB_LoadDescribedAssetRef(XAssetType type, void* reference);\n"
       "// Whether a record describes the type's header, and that header's size.\n"
       "bool DB_IsDescribedAssetType(XAssetType type);\n"
       "uint32_t DB_GetDescribedHeaderSize(XAssetType type);\n\n";
  o << "// ======== reference walkers ========\n\n";
  for (const Record& r : g_records)
    if (recordNeedsMark(r)) o << "bool Mark_" << r.name << "(const void* record);\n";
  o << "\n// The walker of the type's header record, or null when it holds no\n"
       "// references and no script strings.\n"
       "XAssetRecordWalker DB_GetDescribedRecordWalker(XAssetType type);\n";
  std::vector<std::pair<const Record*, const Member*>> customs;
  for (const Record& r : g_records) collectCustoms(r.members, r, customs);
  if (!customs.empty()) {
    o << "\n// ======== hand-written parts of the loaders and walkers ========\n\n";
    // Several custom members may share one function. It is declared once, with the type of the
    // first record found using it.
    std::set<std::string> declared;
    for (const auto& [r, m] : customs) {
      if (declared.insert(m->loadFn).second) o << "void " << m->loadFn << "(" << r->name << "* record);\n";
      if (!m->markFn.empty() && declared.insert(m->markFn).second)
        o << "bool " << m->markFn << "(const " << r->name << "* record);\n";
    }
  }
  if (!g_includes.empty()) {
    o << "\n// What the loaders call besides the stream: hooks, helpers, companion types.\n";
    for (const std::string& h : g_includes) o << "#include \"" << h << "\"\n";
  }
  return o.str();
}

// ---- loaders ----

struct Emitter {
  const Record& r;
  std::ostringstream& o;
  int depth = 0;  // unique local names
};

// The branches of a union are member lists again, so loadMember calls back into this function.
void loadMembers(Emitter& e, const std::vector<Member>& members, const std::string& in);

std::string refLoad(const Member& m, const std::string& address) {
  // The false says that the reference's own 8 bytes are in memory already, read with the record or
  // array that holds them.
  if (const Record* t = recordOfAssetOrNull(m.type)) return "Load_" + t->name + "Ref(" + address + ", false);";
  return "DB_LoadUndescribedAssetRef(" + address + ");";
}

// The hooks ("call followed(NAME)") of an array whose data goes to a block
// of its own or to an alias slot: they run while that block is still
// pushed, right after the data was read and before the slot takes the
// address, so the data they are given has not been given up yet.
bool isInBlockHook(const std::vector<Member>& members, const Member& call, const Member** arrayOut = nullptr) {
  // False for an array with neither block nor alias slot, and for one with several pointers in a
  // row (n > 1); loadMember then writes the call at its own place in the list. arrayOut tells
  // loadMembers which array the hook belongs to.
  if (call.kind != Kind::CALL || call.followed.empty() || call.afterBlock) return false;
  for (const Member& x : members)
    if (x.kind == Kind::ARRAY && x.name == call.followed && x.n == 1 && (x.alias || x.block >= 0)) {
      if (arrayOut) *arrayOut = &x;
      return true;
    }
  return false;
}

// Writes one braced block, which keeps its count local, so a record can hold many arrays. For
// "array 8 verts Vert count=n shared align=4" it computes count, sets followed_verts from
// DB_LoadSharedArray(&record->verts, 4, sizeof(Vert), count, kind), and if that is true runs
// Load_Vert over the elements, where one exists, and registers the array.
void loadArray(Emitter& e, const Member& m, const std::string& in, const std::vector<const Member*>& hooks = {}) {
  std::ostringstream& o = e.o;
  const std::string field = "record->" + m.name;
  const std::string kind = shareKind(m);
  o << in << "{\n";
  const std::string in2 = in + "  ";
  o << in2 << "const uint64_t count = " << expr(m.count, e.r, m.line, "record") << ";\n";
  std::string member = "&" + field;
  std::string in3 = in2;
  // The count is worked out once, before the loop, and holds for each of the n pointers; block,
  // alias slot and hooks are handled anew in each round.
  if (m.n > 1) {
    o << in2 << "for (int slot = 0; slot < " << m.n << "; ++slot) {\n";
    member = "&" + field + "[slot]";
    in3 = in2 + "  ";
  }
  // Stays pushed while the elements are processed, so what they load falls under the same block
  // unless they push one of their own.
  if (m.block >= 0) o << in3 << "DB_PushStreamPos(" << m.block << ");\n";
  // The three ways differ in what they are told: an aliased or an inline array gets a number of
  // bytes, a shared one gets the element size and the count apart, with the share kind. Each
  // result says whether data followed, and the generated code tests that before it touches an
  // element.
  std::string call;
  if (m.alias) {
    o << in3 << "DBAssetRefLoad alias;\n";
    call = "DB_BeginAliasedArray(" + member + ", " + std::to_string(m.align) + ", DB_MulCount(count, " + elemSize(m) +
           "), &alias)";
  } else if (m.shared) {
    call = "DB_LoadSharedArray(" + member + ", " + std::to_string(m.align) + ", " +
           (m.elemPtr ? std::string("sizeof(void*)") : elemSize(m)) + ", count, " + kind + ")";
  } else {
    call = "DB_LoadInlinePointer(" + member + ", " + std::to_string(m.align) + ", DB_MulCount(count, " +
           (m.elemPtr ? std::string("sizeof(void*)") : elemSize(m)) + "))";
  }
  const std::string data = m.n > 1 ? field + "[slot]" : field;
  // Lines run when the data followed.
  std::vector<std::string> process;
  // A pointer array is loaded in two steps: its cells first, as one array aligned by align, then
  // the element of each cell, aligned by elemAlign. A cell for which no data followed is passed
  // over by the generated continue. Each element is registered as a record by itself, so a shared
  // pointer can name it.
  if (m.elemPtr) {
    const std::string size = elemSize(m);
    process.push_back("for (uint64_t i = 0; i < count; ++i) {");
    process.push_back("  if (!DB_LoadInlinePointer(&" + data + "[i], " + std::to_string(m.elemAlign) + ", " + size + ")) continue;");
    if (m.elem == Elem::RECORD) {
      // The pointers lie at 4-aligned places: read whole.
      process.push_back("  " + m.record + "* element = static_cast<" + m.record + "*>(DB_ReadPointer(&" + data + "[i]));");
      if (recordNeedsLoad(recordNamed(m.record, m.line))) process.push_back("  Load_" + m.record + "(element, false);");
      process.push_back("  DB_RegisterArray(element, " + size + ", 1, DB_SHARE_RECORDS + " +
                        std::to_string(g_byName.at(m.record)) + ");");
    }
    process.push_back("}");
  } else {
    // The elements' bytes came with the array, hence the false given to their loaders. Plain
    // elements are finished by that read and need no loop.
    switch (m.elem) {
      case Elem::PLAIN: break;
      case Elem::STRING: process.push_back("for (uint64_t i = 0; i < count; ++i) DB_LoadXString(&" + data + "[i]);"); break;
      case Elem::SCRSTR: process.push_back("for (uint64_t i = 0; i < count; ++i) Load_ScriptString(&" + data + "[i]);"); break;
      case Elem::REF: process.push_back("for (uint64_t i = 0; i < count; ++i) " + refLoad(m, "&" + data + "[i]")); break;
      case Elem::RECORD:
        if (recordNeedsLoad(recordNamed(m.record, m.line)))
          process.push_back("for (uint64_t i = 0; i < count; ++i) Load_" + m.record + "(" +
                            recordArg(m.record, m.line, "&" + data + "[i]", false) + ", false);");
        break;
    }
  }
  // Placed after its elements were processed, so that nothing can name an
  // array whose elements still hold their stored values; early arrays are
  // placed first, for elements that name each other.
  if (typedElements(m)) {
    const std::string line = "DB_RegisterArray(" + data + ", " + (m.elemPtr ? std::string("sizeof(void*)") : elemSize(m)) +
                             ", count, " + kind + ");";
    if (m.early)
      process.insert(process.begin(), line);
    else
      process.push_back(line);
  }
  // The flag is declared at the top of the generated function by declareFollowed, outside this
  // block, so that a call further down can still ask it.
  const std::string flag = "followed_" + m.name;
  if (process.empty()) {
    o << in3 << flag << " = " << call << ";\n";
  } else {
    o << in3 << "if ((" << flag << " = " << call << ")) {\n";
    for (const std::string& p : process) o << in3 << "  " << p << "\n";
    o << in3 << "}\n";
  }
  for (const Member* h : hooks) o << in3 << "if (" << flag << ") " << callText(h->text, e.r, h->line) << ";\n";
  // The alias slot is closed before the block is popped, the reverse of the order in which they
  // were opened.
  if (m.alias) o << in3 << "DB_EndAliasedArray(" << member << ", &alias);\n";
  if (m.block >= 0) o << in3 << "DB_PopStreamPos();\n";
  if (m.n > 1) o << in2 << "}\n";
  o << in << "}\n";
}

void loadMember(Emitter& e, const Member& m, const std::string& in) {
  std::ostringstream& o = e.o;
  const std::string field = "record->" + m.name;
  // A single member gives one statement, several in a row a loop over i. The address in at has the
  // matching form, "&record->x" or "&record->x[i]", so body and loop have to be built from the
  // same n.
  auto loop = [&](const std::string& body) {
    if (m.n == 1)
      o << in << body << "\n";
    else
      o << in << "for (int i = 0; i < " << m.n << "; ++i) " << body << "\n";
  };
  const std::string at = m.n == 1 ? "&" + field : "&" + field + "[i]";
  switch (m.kind) {
    case Kind::PLAIN:
    case Kind::RAW:
    case Kind::PTR:
    case Kind::HANDLE: return;  // handles were cleared before the members
    case Kind::STRING: loop("DB_LoadXString(" + at + ");"); return;
    case Kind::SCRSTR: loop("Load_ScriptString(" + at + ");"); return;
    case Kind::ZONEINDEX: loop(std::string(m.n == 1 ? field : field + "[i]") + " = DB_GetCurrentZoneIndex();"); return;
    case Kind::REF: loop(refLoad(m, at)); return;
    case Kind::BYNAME: loop(std::string(m.nameCell ? "Load_SndAliasListByName(" : "Load_FxEffectDefByName(") + at + ");"); return;
    // The sub-record's bytes arrived with the outer record, so its loader gets false and goes on
    // to the members. A sub-record with no loader needs no line at all.
    case Kind::EMBED:
      if (!recordNeedsLoad(recordNamed(m.record, m.line))) return;
      if (m.n == 1)
        o << in << "Load_" << m.record << "(" << recordArg(m.record, m.line, "&" + field, false) << ", false);\n";
      else
        o << in << "Load_" << m.record << "Array(" << recordArg(m.record, m.line, field, false) << ", false, " << m.n << ");\n";
      return;
    case Kind::ARRAY: loadArray(e, m, in); return;
    // tailCount is a local that familyLoad writes near the top of the same function, where the
    // tail's bytes are read.
    case Kind::TAIL:
      // Read with the record; the elements are processed here.
      if (recordNeedsLoad(recordNamed(m.record, m.line)))
        o << in << "for (uint64_t i = 0; i < tailCount; ++i) Load_" << m.record << "("
          << recordArg(m.record, m.line, "&" + field + "[i]", false) << ", false);\n";
      return;
    // The selecting value is worked out when the generated code reaches this place. A plain member
    // it names may lie anywhere in the record, as all the record's own bytes were read beforehand.
    // The labels are written as 3u, to go with the unsigned result of expr().
    case Kind::UNION: {
      o << in << "switch (" << expr(m.select, e.r, m.line, "record") << ") {\n";
      bool hasDefault = false;
      for (const Alternative& a : m.alts) {
        if (a.values.empty()) {
          o << in << "  default: {\n";
          hasDefault = true;
        } else {
          for (long long v : a.values) o << in << "  case " << v << "u:\n";
          o << in << "  {\n";
        }
        loadMembers(e, a.members, in + "    ");
        o << in << "    break;\n" << in << "  }\n";
      }
      if (!hasDefault) o << in << "  default:\n" << in << "    break;\n";
      o << in << "}\n";
      return;
    }
    case Kind::CALL:
      // Post calls are written by familyLoad, behind the line that pops the record's block.
      if (m.afterBlock) return;
      if (m.followed.empty())
        o << in << callText(m.text, e.r, m.line) << ";\n";
      else
        o << in << "if (followed_" << m.followed << ") " << callText(m.text, e.r, m.line) << ";\n";
      return;
    case Kind::CUSTOM: o << in << m.loadFn << "(" << (e.r.externHeader.empty() ? "record" : "recordIn") << ");\n"; return;
  }
}

// One flag per array, those in union branches included, all set to false before any member is
// loaded. This works because member names are unique within a record. The attribute covers arrays
// that no call asks about.
void declareFollowed(Emitter& e, const std::vector<Member>& members, const std::string& in) {
  forEachMember(members, [&](const Member& m) {
    if (m.kind == Kind::ARRAY) e.o << in << "[[maybe_unused]] bool followed_" << m.name << " = false;\n";
  });
}

// Follows the stream order with one exception: hooks that have to run inside their array's block
// are gathered and handed to loadArray, then passed over at their own place, so each is written
// once.
void loadMembers(Emitter& e, const std::vector<Member>& members, const std::string& in) {
  for (const Member& m : members) {
    if (m.kind == Kind::ARRAY) {
      std::vector<const Member*> hooks;
      for (const Member& c : members) {
        const Member* array = nullptr;
        if (isInBlockHook(members, c, &array) && array == &m) hooks.push_back(&c);
      }
      loadArray(e, m, in, hooks);
      continue;
    }
    if (isInBlockHook(members, m)) continue;
    loadMember(e, m, in);
  }
}

void clearHandles(std::ostringstream& o, const Record& r) {
  forEachMember(r.members, [&](const Member& m) {
    if (m.kind == Kind::HANDLE)
      o << "  std::memset(static_cast<void*>(&record->" << m.name << "), 0, sizeof(record->" << m.name << "));\n";
  });
}

const Member* tailOf(const Record& r) {
  for (const Member& m : r.members)
    if (m.kind == Kind::TAIL) return &m;
  return nullptr;
}

// The statements of a loader stand in a fixed order: read the record, read its tail, set up guard,
// cursor and block, clear the handles, process the members, pop the block, run the post calls.
// Guard and cursor are locals of the generated function, so both are still there when the post
// calls run.
std::string familyLoad(const std::string& family) {
  std::ostringstream o;
  o << header("Loaders and walkers of the " + family + " records.");
  o << "#include \"database/records/db_records.h\"\n\n#include <cstring>\n\n#include \"database/db_asset_names.h\"\n"
       "#include \"database/db_file.h\"\n#include \"database/db_load.h\"\n#include \"database/db_walk.h\"\n"
       "#include \"database/db_zone.h\"\n\n";
  for (const Record& r : g_records) {
    if (r.family != family) continue;
    const std::string param = paramName(r);
    if (recordNeedsLoad(r)) {
      o << "void Load_" << r.name << "(" << paramDecl(r, false, param) << ", bool atStreamStart) {\n";
      o << viewLine(r, false, param);
      o << "  Load_Stream(atStreamStart, record, sizeof(" << r.name << "));\n";
      if (const Member* t = tailOf(r)) {
        // The count can be worked out here because the record's own bytes were read by the line
        // before. The tail lies directly behind them, so it is read before a block is pushed or a
        // member brings its data.
        o << "  const uint64_t tailCount = " << expr(t->count, r, t->line, "record") << ";\n";
        o << "  Load_Stream(true, record->" << t->name << ", DB_MulCount(tailCount, sizeof(" << t->record << ")));\n";
      }
      // A nesting of 0 means the description gave none; the template argument is then left out and
      // its default applies.
      if (isRecursive(r))
        o << "  DBNestingGuard<" << r.name << (r.nesting ? ", " + std::to_string(r.nesting) : std::string()) << "> nesting;\n";
      if (isCursor(r)) o << "  DBCursorScope<" << r.name << "> cursor(" << param << ");\n";
      if (r.block >= 0) o << "  DB_PushStreamPos(" << r.block << ");\n";
      clearHandles(o, r);
      Emitter e{r, o};
      declareFollowed(e, r.members, "  ");
      loadMembers(e, r.members, "  ");
      if (r.block >= 0) o << "  DB_PopStreamPos();\n";
      for (const Member& m : r.members)
        if (m.kind == Kind::CALL && m.afterBlock) o << "  " << callText(m.text, r, m.line) << ";\n";
      o << "}\n\n";
    }
    // The records are read in one piece and then processed one by one with false, so the data they
    // bring lies behind the whole array and not between two records. Records with a tail would not
    // lie at even distances, so they get no such function.
    if (!hasTail(r)) {
      o << "void Load_" << r.name << "Array(" << r.name << "* records, bool atStreamStart, uint64_t count) {\n";
      o << "  Load_Stream(atStreamStart, records, DB_MulCount(count, sizeof(" << r.name << ")));\n";
      if (recordNeedsLoad(r)) o << "  for (uint64_t i = 0; i < count; ++i) Load_" << r.name << "(&records[i], false);\n";
      o << "}\n\n";
    }
    // The reference loader is where a header is read with true: its bytes have not come with
    // anything else. The asset is added after its members were loaded, and DB_EndAssetRef is
    // called whether or not a header followed.
    if (!r.asset.empty()) {
      o << "void Load_" << r.name << "Ref(void* reference, bool atStreamStart) {\n";
      o << "  DBAssetRefLoad load;\n";
      o << "  if (DB_BeginAssetRef(" << assetEnum(r.asset) << ", reference, atStreamStart, " << r.headerAlign
        << ", &load)) {\n";
      if (recordNeedsLoad(r))
        o << "    Load_" << r.name << "(static_cast<" << r.name << "*>(DB_ReadPointer(reference)), true);\n";
      else
        o << "    Load_Stream(true, DB_ReadPointer(reference), sizeof(" << r.name << "));\n";
      o << "    DB_AddXAsset(" << assetEnum(r.asset) << ", reference);\n";
      o << "  }\n  DB_EndAssetRef(" << assetEnum(r.asset) << ", reference, &load);\n}\n\n";
    }
  }
  // Walkers.
  std::function<void(const Record&, const std::vector<Member>&, const std::string&)> markMembers =
      [&](const Record& r, const std::vector<Member>& members, const std::string& in) {
        // In the generated walkers the first reference, sub-record or custom function that answers
        // false ends the walk with false; script strings are handed over without a test. The
        // members go in the same order as in the loader.
        for (const Member& m : members) {
          const std::string field = "record->" + m.name;
          // The helpers take a pointer to the first of n, so a single member is given by its
          // address and a row by its name, which turns into the same kind of pointer.
          const std::string address = m.n == 1 ? "&" + field : field;
          switch (m.kind) {
            case Kind::SCRSTR: o << in << "Mark_ScriptStringArray(" << address << ", " << m.n << ");\n"; break;
            case Kind::REF:
            case Kind::BYNAME:
              o << in << "if (!Mark_XAssetRefArray(" << assetEnum(m.type) << ", " << address << ", " << m.n
                << ")) return false;\n";
              break;
            case Kind::EMBED:
              if (recordNeedsMark(recordNamed(m.record, m.line)))
                o << in << "if (!Mark_RecordArray(Mark_" << m.record << ", " << address << ", " << m.n << ", sizeof("
                  << m.record << "))) return false;\n";
              break;
            case Kind::TAIL:
              if (recordNeedsMark(recordNamed(m.record, m.line)))
                o << in << "if (!Mark_RecordArray(Mark_" << m.record << ", " << field << ", DB_WalkCount("
                  << expr(m.count, r, m.line, "record") << "), sizeof(" << m.record << "))) return false;\n";
              break;
            case Kind::ARRAY: {
              const bool needs = m.elem == Elem::SCRSTR || m.elem == Elem::REF ||
                                 (m.elem == Elem::RECORD && recordNeedsMark(recordNamed(m.record, m.line)));
              // An array that leads to no reference and no script string leaves nothing in the
              // walker, so no call to a missing Mark_X can be written.
              if (!needs) break;
              const std::string count = "DB_WalkCount(" + expr(m.count, r, m.line, "record") + ")";
              std::string in2 = in;
              std::string data = field;
              if (m.n > 1) {
                o << in << "for (int slot = 0; slot < " << m.n << "; ++slot) {\n";
                in2 = in + "  ";
                data = field + "[slot]";
              }
              // Elements here are records, since the test above lets no plain pointer array
              // through. The cells are read with DB_ReadPointer, as in the loader, and a null cell
              // is skipped.
              if (m.elemPtr)
                o << in2 << "if (" << data << ")\n" << in2 << "  for (uint32_t i = 0; i < " << count << "; ++i)\n" << in2
                  << "    if (const void* element = DB_ReadPointer(&" << data << "[i]); element && !Mark_" << m.record
                  << "(element)) return false;\n";
              else if (m.elem == Elem::SCRSTR)
                o << in2 << "Mark_ScriptStringArray(" << data << ", " << count << ");\n";
              else if (m.elem == Elem::REF)
                o << in2 << "if (!Mark_XAssetRefArray(" << assetEnum(m.type) << ", " << data << ", " << count
                  << ")) return false;\n";
              else
                o << in2 << "if (!Mark_RecordArray(Mark_" << m.record << ", " << data << ", " << count << ", sizeof("
                  << m.record << "))) return false;\n";
              if (m.n > 1) o << in << "}\n";
              break;
            }
            case Kind::UNION: {
              // The union is wrapped in a list of one so that membersNeedMark looks through its
              // branches. When none has anything to walk, the whole switch is left out.
              if (!membersNeedMark({m})) break;
              o << in << "switch (" << expr(m.select, r, m.line, "record") << ") {\n";
              for (const Alternative& a : m.alts) {
                if (a.values.empty())
                  o << in << "  default: {\n";
                else {
                  for (long long v : a.values) o << in << "  case " << v << "u:\n";
                  o << in << "  {\n";
                }
                markMembers(r, a.members, in + "    ");
                o << in << "    break;\n" << in << "  }\n";
              }
              bool hasDefault = false;
              for (const Alternative& a : m.alts) hasDefault = hasDefault || a.values.empty();
              if (!hasDefault) o << in << "  default:\n" << in << "    break;\n";
              o << in << "}\n";
              break;
            }
            case Kind::CUSTOM:
              if (!m.markFn.empty())
                o << in << "if (!" << m.markFn << "(" << (r.externHeader.empty() ? "record" : "recordIn")
                  << ")) return false;\n";
              break;
            default: break;
          }
        }
      };
  for (const Record& r : g_records) {
    if (r.family != family || !recordNeedsMark(r)) continue;
    // Takes const void* so that the walkers of all records have one signature: the dispatch
    // returns them as XAssetRecordWalker, and Mark_RecordArray is handed them by name.
    o << "bool Mark_" << r.name << "(const void* p) {\n";
    if (r.externHeader.empty()) {
      o << "  const " << r.name << "* record = static_cast<const " << r.name << "*>(p);\n";
    } else {
      // recordIn is for custom mark functions and keeps the hand-written type; a record without
      // such a member leaves it unused, hence the attribute.
      o << "  [[maybe_unused]] const " << r.name << "* recordIn = static_cast<const " << r.name << "*>(p);\n";
      o << "  const auto* record = static_cast<const " << viewName(r) << "*>(p);\n";
    }
    // Counts and selections may name RECORD.member in the walker as they do in the loader, so the
    // cursor has to be set here as well.
    if (isCursor(r)) o << "  DBCursorScope<" << r.name << "> cursor(static_cast<const " << r.name << "*>(p));\n";
    markMembers(r, r.members, "  ");
    o << "  return true;\n}\n\n";
  }
  return o.str();
}

std::string engineDispatch() {
  std::ostringstream o;
  o << header("Dispatch by asset type to the described records.");
  o << "#include \"database/records/db_records.h\"\n\n";
  o << "bool DB_LoadDescribedAssetRef(XAssetType type, void* reference) {\n  switch (type) {\n";
  for (const Record& r : g_records)
    if (!r.asset.empty())
      o << "    case " << assetEnum(r.asset) << ":\n      Load_" << r.name << "Ref(reference, false);\n      return true;\n";
  o << "    default:\n      return false;\n  }\n}\n\n";
  // The size of a C++ structure is at least 1, so 0 is free to mean that no record describes the
  // type.
  o << "bool DB_IsDescribedAssetType(XAssetType type) { return DB_GetDescribedHeaderSize(type) != 0; }\n\n";
  o << "uint32_t DB_GetDescribedHeaderSize(XAssetType type) {\n  switch (type) {\n";
  for (const Record& r : g_records)
    if (!r.asset.empty()) o << "    case " << assetEnum(r.asset) << ": return sizeof(" << r.name << ");\n";
  o << "    default: return 0;\n  }\n}\n\n";
  o << "XAssetRecordWalker DB_GetDescribedRecordWalker(XAssetType type) {\n  switch (type) {\n";
  // A type whose record needs no walker gets no case and falls to the default, just like a type
  // without a description; callers see null for both.
  for (const Record& r : g_records)
    if (!r.asset.empty() && recordNeedsMark(r)) o << "    case " << assetEnum(r.asset) << ": return Mark_" << r.name << ";\n";
  o << "    default: return nullptr;\n  }\n}\n";
  return o.str();
}

// ---- the writer's emitters ----

std::string writerHeader() {
  // Each record gets an emitter, unlike the loaders, which exist where there is work. That is why
  // saveArray and saveMember write calls to Save_X without asking first.
  std::ostringstream o;
  o << header("Emitters of the fast-file writer, one per described record.");
  o << "#pragma once\n\n#include <cstdint>\n\n#include \"database/records/db_records.h\"\n\nclass FFWriter;\n\n";
  for (const Record& r : g_records) {
    o << "void Save_" << r.name << "(FFWriter& w, const " << r.name << "* record, uint64_t at, bool atStreamStart);\n";
    if (!r.asset.empty())
      o << "void Save_" << r.name << "Ref(FFWriter& w, uint64_t at, const " << r.name << "* header, bool alias);\n";
  }
  std::vector<std::pair<const Record*, const Member*>> customs;
  for (const Record& r : g_records) collectCustoms(r.members, r, customs);
  std::set<std::string> declared;
  for (const auto& [r, m] : customs)
    if (declared.insert(m->saveFn).second)
      o << "void " << m->saveFn << "(FFWriter& w, const " << r->name << "* record, uint64_t at);\n";
  o << "\n// Writes the asset reference stored at output offset `at` by its type's\n"
       "// emitter; false when no record describes the type.\n"
       "bool FF_SaveDescribedAssetRef(FFWriter& w, XAssetType type, uint64_t at, const void* header, bool alias);\n";
  if (!g_saveIncludes.empty()) {
    o << "\n";
    for (const std::string& h : g_saveIncludes) o << "#include \"" << h << "\"\n";
  }
  return o.str();
}

// References held by records and arrays are written with alias set to true; the dispatch function
// passes on whatever its own caller asked for.
std::string refSave(const Member& m, const std::string& at, const std::string& value) {
  if (const Record* t = recordOfAssetOrNull(m.type)) return "Save_" + t->name + "Ref(w, " + at + ", " + value + ", true);";
  return "w.saveUndescribedRef(" + assetEnum(m.type) + ", " + at + ", " + value + ");";
}

void saveMembers(const Record& r, const std::vector<Member>& members, std::ostringstream& o, const std::string& in);

// The counterpart of loadArray: the same block, the same alignment and the same order of elements,
// so that the output lies as the loader will read it. A change to the order of steps in one has to
// be made in the other.
void saveArray(const Record& r, const Member& m, std::ostringstream& o, const std::string& in) {
  const std::string field = "record->" + m.name;
  o << in << "{\n";
  const std::string in2 = in + "  ";
  o << in2 << "const uint64_t count = " << expr(m.saveCount.empty() ? m.count : m.saveCount, r, m.line, "record") << ";\n";
  // at is a place in the output, not an address: for a member at 0x18 and slot 2, "at + 0x18 + 8 *
  // uint64_t(slot)" is at + 40.
  std::string in3 = in2, data = field, at = "at + " + hex(m.offset);
  if (m.n > 1) {
    o << in2 << "for (int slot = 0; slot < " << m.n << "; ++slot) {\n";
    in3 = in2 + "  ";
    data = field + "[slot]";
    at += " + 8 * uint64_t(slot)";
  }
  if (m.block >= 0) o << in3 << "w.push(" << m.block << ");\n";
  const std::string size = m.elemPtr ? std::string("sizeof(void*)") : elemSize(m);
  // Both calls give the output offset of the data as a signed number. A negative one means there
  // are no elements to go through, which is why the loop below is guarded by data >= 0.
  if (m.alias)
    o << in3 << "const int64_t data = w.saveAliasedPointer(" << at << ", " << data << ", " << m.align
      << ", DB_MulCount(count, " << size << "));\n";
  else
    o << in3 << "const int64_t data = w.savePointer(" << at << ", " << data << ", " << (m.shared ? "true" : "false") << ", "
      << m.align << ", DB_MulCount(count, " << size << "));\n";
  // Shared pointers may name any element of an early array, at once.
  if (m.early) o << in3 << "w.shareElements(" << data << ", " << size << ", count);\n";
  std::string process;
  if (m.elemPtr) {
    // The cells lie 8 bytes apart in the output, so the pointer of element i is at data + 8 * i.
    // The false says that a single element is not written as shared, whatever the array itself is.
    process = "{\n" + in3 + "    const int64_t element = w.savePointer(uint64_t(data) + 8 * i, " + data + "[i], false, " +
              std::to_string(m.elemAlign) + ", " + elemSize(m) + ");\n";
    if (m.elem == Elem::RECORD)
      process += in3 + "    if (element >= 0) Save_" + m.record + "(w, " + data + "[i], uint64_t(element), false);\n";
    else
      process += in3 + "    (void)element;\n";
    process += in3 + "  }";
  } else {
    switch (m.elem) {
      // Plain values and script-string indices are complete once the array's bytes were written,
      // so they leave process empty.
      case Elem::PLAIN:
      case Elem::SCRSTR: break;
      case Elem::STRING: process = "w.saveString(uint64_t(data) + 8 * i, " + data + "[i]);"; break;
      case Elem::REF: process = refSave(m, "uint64_t(data) + 8 * i", data + "[i]"); break;
      case Elem::RECORD:
        process = "Save_" + m.record + "(w, " + recordArg(m.record, m.line, "&" + data + "[i]", true) +
                  ", uint64_t(data) + i * sizeof(" + m.record + "), false);";
        break;
    }
  }
  if (!process.empty())
    o << in3 << "if (data >= 0)\n" << in3 << "  for (uint64_t i = 0; i < count; ++i) " << process << "\n";
  else
    o << in3 << "(void)data;\n";
  if (m.block >= 0) o << in3 << "w.pop();\n";
  if (m.n > 1) o << in2 << "}\n";
  o << in << "}\n";
}

// The record's bytes are in the output before any of this runs. What is written here is the data
// behind its pointers, and each call gets the pointer's output place, at plus the member's offset,
// beside its value in memory. Calls fall to the default, as hooks belong to the loader.
void saveMember(const Record& r, const Member& m, std::ostringstream& o, const std::string& in) {
  const std::string field = "record->" + m.name;
  const std::string at = "at + " + hex(m.offset);
  switch (m.kind) {
    case Kind::STRING:
      if (m.n == 1)
        o << in << "w.saveString(" << at << ", " << field << ");\n";
      else
        o << in << "for (int i = 0; i < " << m.n << "; ++i) w.saveString(" << at << " + 8 * i, " << field << "[i]);\n";
      return;
    case Kind::REF:
      if (m.n == 1)
        o << in << refSave(m, at, field) << "\n";
      else
        o << in << "for (int i = 0; i < " << m.n << "; ++i) " << refSave(m, at + " + 8 * i", field + "[i]") << "\n";
      return;
    case Kind::BYNAME: {
      // checkMembers has refused such members unless the type has a described header with a name,
      // so the pointer is not null here and the offset below is not -1.
      const Record& t = *recordOfAssetOrNull(m.type);
      const std::string fn = m.nameCell ? "w.saveNameCell(" : "w.saveString(";
      // In memory the member points at an asset's header; the name is taken from there, at the
      // offset where that header keeps it, and is written in place of a reference.
      const std::string name = "FF_HeaderName(" + field + (m.n == 1 ? "" : "[i]") + ", " + hex(nameOffsetOf(t)) + ")";
      if (m.n == 1)
        o << in << fn << at << ", " << name << ");\n";
      else
        o << in << "for (int i = 0; i < " << m.n << "; ++i) " << fn << at << " + 8 * i, " << name << ");\n";
      return;
    }
    // One loop serves both forms: "(&record->x) + i" with a single round for one sub-record,
    // "(record->x) + i" for a row. The output place moves along by the same sizeof.
    case Kind::EMBED:
      o << in << "for (int i = 0; i < " << m.n << "; ++i) Save_" << m.record << "(w, "
        << recordArg(m.record, m.line, std::string("(") + (m.n == 1 ? "&" : "") + field + ") + i", true) << ", " << at
        << " + i * sizeof(" << m.record << "), false);\n";
      return;
    case Kind::ARRAY: saveArray(r, m, o, in); return;
    // Uses tailAt and not at, because familySave wrote the tail with a writeRecord call of its
    // own.
    case Kind::TAIL:
      o << in << "for (uint64_t i = 0; i < tailCount; ++i) Save_" << m.record << "(w, "
        << recordArg(m.record, m.line, "&" + field + "[i]", true) << ", tailAt + i * sizeof(" << m.record << "), false);\n";
      return;
    case Kind::UNION: {
      o << in << "switch (" << expr(m.select, r, m.line, "record") << ") {\n";
      bool hasDefault = false;
      for (const Alternative& a : m.alts) {
        if (a.values.empty()) {
          o << in << "  default: {\n";
          hasDefault = true;
        } else {
          for (long long v : a.values) o << in << "  case " << v << "u:\n";
          o << in << "  {\n";
        }
        saveMembers(r, a.members, o, in + "    ");
        o << in << "    break;\n" << in << "  }\n";
      }
      if (!hasDefault) o << in << "  default:\n" << in << "    break;\n";
      o << in << "}\n";
      return;
    }
    case Kind::CUSTOM: o << in << m.saveFn << "(w, " << (r.externHeader.empty() ? "record" : "recordIn") << ", at);\n"; return;
    default: return;  // plain, raw, handles, zone indices and script strings stand as the record holds them
  }
}

void saveMembers(const Record& r, const std::vector<Member>& members, std::ostringstream& o, const std::string& in) {
  for (const Member& m : members) saveMember(r, m, o, in);
}

std::string familySave(const std::string& family) {
  std::ostringstream o;
  o << header("Writer emitters of the " + family + " records.");
  o << "#include \"ff_records_save.h\"\n\n#include \"database/db_load.h\"\n#include \"ff_writer.h\"\n\n";
  for (const Record& r : g_records) {
    if (r.family != family) continue;
    const std::string param = paramName(r);
    o << "void Save_" << r.name << "(FFWriter& w, " << paramDecl(r, true, param) << ", uint64_t at, bool atStreamStart) {\n";
    o << viewLine(r, true, param);
    // With atStreamStart the record writes its own bytes and at becomes their place in the output.
    // Otherwise they were written as part of something larger, and the caller gives the place. The
    // loaders use the flag in the same sense.
    o << "  if (atStreamStart) at = w.writeRecord(record, sizeof(" << r.name << "));\n";
    if (const Member* t = tailOf(r)) {
      // The tail goes out right behind the record, before a block is pushed or a member writes its
      // data, which is where the loader reads it.
      o << "  const uint64_t tailCount = "
        << expr(t->saveCount.empty() ? t->count : t->saveCount, r, t->line, "record") << ";\n";
      o << "  const uint64_t tailAt = w.writeRecord(record->" << t->name << ", DB_MulCount(tailCount, sizeof(" << t->record
        << ")));\n";
    }
    if (isCursor(r)) o << "  DBCursorScope<" << r.name << "> cursor(" << param << ");\n";
    if (r.block >= 0) o << "  w.push(" << r.block << ");\n";
    saveMembers(r, r.members, o, "  ");
    if (r.block >= 0) o << "  w.pop();\n";
    // Marks both parameters as used, for records whose members give no statement that mentions
    // them.
    o << "  (void)w;\n  (void)at;\n}\n\n";
    if (!r.asset.empty()) {
      o << "void Save_" << r.name << "Ref(FFWriter& w, uint64_t at, const " << r.name << "* header, bool alias) {\n";
      // The 0 stands in for a place not yet known: with atStreamStart true, Save_X replaces it by
      // the one writeRecord returns. w.endAssetRef is called whether or not the header was
      // written, like its counterpart in the loader.
      o << "  if (w.beginAssetRef(" << assetEnum(r.asset) << ", at, header, " << r.headerAlign << ", alias)) Save_"
        << r.name << "(w, header, 0, true);\n";
      o << "  w.endAssetRef(" << assetEnum(r.asset) << ", header);\n}\n\n";
    }
  }
  return o.str();
}

// The header arrives without its type, and each case casts it to the structure of that asset type,
// so a caller has to pass a type and a header that belong together.
std::string writerDispatch() {
  std::ostringstream o;
  o << header("Dispatch of the writer's reference emitters by asset type.");
  o << "#include \"ff_records_save.h\"\n\n";
  o << "bool FF_SaveDescribedAssetRef(FFWriter& w, XAssetType type, uint64_t at, const void* header, bool alias) {\n"
       "  switch (type) {\n";
  for (const Record& r : g_records)
    if (!r.asset.empty())
      o << "    case " << assetEnum(r.asset) << ":\n      Save_" << r.name << "Ref(w, at, static_cast<const " << r.name
        << "*>(header), alias);\n      return true;\n";
  o << "    default:\n      (void)w;\n      (void)at;\n      (void)header;\n      (void)alias;\n      return false;\n  }\n}\n";
  return o.str();
}

// ---- the writer's member tables (records from text) ----

// The member at which an asset header keeps its name: a string named
// "name", in the record or in an embedded record at offset 0.
int nameOffsetOf(const Record& r) {
  // Takes the first match in stream order. Embedded records are searched at whatever offset they
  // lie, and the offsets add up: a record embedded at 8 with its name at 16 gives 24. A row of
  // embedded records (n > 1) is passed over.
  for (const Member& m : r.members) {
    if (m.kind == Kind::STRING && m.name == "name" && m.n == 1) return m.offset;
    if (m.kind == Kind::EMBED && m.n == 1) {
      const int inner = nameOffsetOf(recordNamed(m.record, m.line));
      if (inner >= 0) return m.offset + inner;
    }
  }
  // Means the record has no name; checkMembers refuses fxname and sndname when the header they
  // lead to gives this.
  return -1;
}

// True when the record has custom code or a ptr that is not marked textnull. A ptr counts too,
// since the member tables leave it out and nothing in them could describe what it points at.
bool hasCustom(const Record& r) {
  bool custom = false;
  forEachMember(r.members, [&](const Member& m) {
    custom = custom || ((m.kind == Kind::CUSTOM || m.kind == Kind::PTR) && !m.textNull);
  });
  return custom;
}

std::string writerInfoHeader() {
  std::ostringstream o;
  o << header("What the writer knows of each described record's members, to build records from text.");
  // The text goes out exactly as it stands. Its enumerators have to match the names writerInfo
  // prints as strings, and the order of the structures' fields has to match the order in which
  // writerInfo prints their values.
  o << R"(#pragma once

#include <cstdint>

enum FFMemberKind : uint8_t {
  FF_MEMBER_PLAIN,
  FF_MEMBER_RAW,
  FF_MEMBER_STRING,
  FF_MEMBER_SCRSTR,
  FF_MEMBER_REF,
  FF_MEMBER_EMBED,
  FF_MEMBER_ZONEINDEX,
  FF_MEMBER_HANDLE,
  FF_MEMBER_ARRAY,
  FF_MEMBER_TAIL,
  FF_MEMBER_BYNAME,  // an asset named by its text (refType): written as the name
};
enum FFElemKind : uint8_t { FF_ELEM_PLAIN, FF_ELEM_STRING, FF_ELEM_SCRSTR, FF_ELEM_REF, FF_ELEM_RECORD };

struct FFMemberInfo {
  const char* name;
  uint32_t offset;
  FFMemberKind kind;
  uint32_t n;           // members in a row (raw: bytes)
  char plain;           // plain values and plain elements: 'u', 'i' or 'f'; else 0
  uint8_t plainSize;    // their width in bytes
  int32_t record;       // embedded, tail and record elements: index in FF_RECORDS; else -1
  FFElemKind elem;      // arrays and tails
  bool elemPtr;         // arrays of pointers, each to one element
  int32_t refType;      // references, reference elements and named assets: the asset type; else -1
  const char* countMember;  // arrays and tails counted by one member alone: its name; else null
  uint32_t fixedCount;      // arrays of a constant count: it; else 0
};

struct FFRecordInfo {
  const char* name;
  const char* assetName;  // the asset type's name ("material"), or null
  uint32_t size;
  int32_t assetType;    // -1: no asset header
  int32_t nameOffset;   // headers: where the name pointer lies; else -1
  bool custom;          // holds members only hand-written code writes
  const FFMemberInfo* members;
  uint32_t memberCount;
};

extern const FFRecordInfo FF_RECORDS[];
extern const uint32_t FF_RECORD_COUNT;
// The record of that name, or of that asset type's header; null if none.
const FFRecordInfo* FF_FindRecordInfo(const char* name);
const FFRecordInfo* FF_FindAssetRecordInfo(int32_t assetType);
const FFRecordInfo* FF_FindAssetRecordInfoByName(const char* assetName);
)";
  return o.str();
}

std::string writerInfo() {
  std::ostringstream o;
  o << header("The writer's member tables of the described records.");
  o << "#include \"ff_records_info.h\"\n\n#include <cstring>\n\n#include \"database/db_asset_types.h\"\n\n";
  o << "namespace {\n\n";
  for (const Record& r : g_records) {
    o << "const FFMemberInfo MEMBERS_" << r.name << "[] = {\n";
    int count = 0;
    forEachMember(r.members, [&](const Member& m) {
      // A union is flattened: its alternatives appear as members of their own with the same
      // offset, and the union itself has no row. Custom code, calls and ptr members have none
      // either. The count written into FF_RECORDS further down has to use the same test.
      if (!isLayout(m) || m.kind == Kind::UNION || m.kind == Kind::PTR) return;
      static const char* const KINDS[] = {"FF_MEMBER_PLAIN", "FF_MEMBER_RAW",       "FF_MEMBER_STRING", "FF_MEMBER_SCRSTR",
                                          "FF_MEMBER_REF",   "FF_MEMBER_EMBED",     "FF_MEMBER_ZONEINDEX",
                                          "FF_MEMBER_HANDLE"};
      std::string kind;
      switch (m.kind) {
        case Kind::PLAIN: kind = KINDS[0]; break;
        case Kind::RAW: kind = KINDS[1]; break;
        case Kind::STRING: kind = KINDS[2]; break;
        case Kind::SCRSTR: kind = KINDS[3]; break;
        case Kind::REF: kind = KINDS[4]; break;
        case Kind::EMBED: kind = KINDS[5]; break;
        case Kind::ZONEINDEX: kind = KINDS[6]; break;
        case Kind::HANDLE: kind = KINDS[7]; break;
        case Kind::ARRAY: kind = "FF_MEMBER_ARRAY"; break;
        case Kind::TAIL: kind = "FF_MEMBER_TAIL"; break;
        case Kind::BYNAME: kind = "FF_MEMBER_BYNAME"; break;
        default: return;
      }
      const bool withElem = m.kind == Kind::ARRAY || m.kind == Kind::TAIL;
      // Empty for anything but plain members and arrays of plain elements. A u32 gives 'u' and 4,
      // an f64 gives 'f' and 8, and char gives 'i' and 1.
      const std::string plainKind = m.kind == Kind::PLAIN || (withElem && m.elem == Elem::PLAIN) ? m.plain : "";
      char plain = 0;
      int plainSize = 0;
      if (!plainKind.empty()) {
        plain = plainKind == "char" ? 'i' : plainKind[0];
        plainSize = findPlain(plainKind)->size;
      }
      int record = -1;
      // An index in g_records; it fits FF_RECORDS because that table is written from the same
      // vector in the same order.
      if (m.kind == Kind::EMBED || (withElem && m.elem == Elem::RECORD)) record = static_cast<int>(g_byName.at(m.record));
      static const char* const ELEMS[] = {"FF_ELEM_PLAIN", "FF_ELEM_STRING", "FF_ELEM_SCRSTR", "FF_ELEM_REF", "FF_ELEM_RECORD"};
      const std::string refType = m.kind == Kind::REF || m.kind == Kind::BYNAME || (withElem && m.elem == Elem::REF)
                                      ? "int32_t{" + assetEnum(m.type) + "}"
                                      : "-1";
      std::string countMember = "nullptr";
      if (withElem) {
        // The count is one member, or one member unless a condition holds
        // ("(semantic==11?1:pixelDataSize)").
        std::string c = m.count;
        // Takes the part between the last ':' and the closing parenthesis: in "(a==1?1:count)", 14
        // characters long, the colon is at 7, so the 5 characters from 8 on are "count".
        if (c.size() > 2 && c.front() == '(' && c.back() == ')' && c.find('?') != std::string::npos) {
          const size_t colon = c.rfind(':');
          if (colon != std::string::npos) c = c.substr(colon + 1, c.size() - colon - 2);
        }
        // A count such as "a*b" or "@Func" is no member's name and leaves nullptr, as does a
        // member of another record.
        if (isIntegerMember(memberNamed(r, c))) countMember = "\"" + c + "\"";
      }
      uint32_t fixedCount = 0;
      // Digits alone make a constant: "4" gives 4, while "2*2" and "0x4" give 0, which stands for
      // no fixed count. A tail keeps 0 too.
      if (m.kind == Kind::ARRAY && !m.count.empty() &&
          m.count.find_first_not_of("0123456789") == std::string::npos)
        fixedCount = static_cast<uint32_t>(parseInt(m.count, m.line));
      o << "    {\"" << m.name << "\", " << hex(m.offset) << ", " << kind << ", " << m.n << ", "
        << (plain ? std::string("'") + plain + "'" : std::string("0")) << ", " << plainSize << ", " << record << ", "
        << (withElem ? ELEMS[static_cast<int>(m.elem)] : "FF_ELEM_PLAIN") << ", " << (m.elemPtr ? "true" : "false") << ", "
        << refType << ", " << countMember << ", " << fixedCount << "u},\n";
      ++count;
    });
    // C++ has no arrays of length 0, so a record without listed members gets one filler row. Its
    // memberCount is still written as 0, so a reader that goes by the count does not look at it.
    if (!count) o << "    {nullptr, 0, FF_MEMBER_RAW, 0, 0, 0, -1, FF_ELEM_PLAIN, false, -1, nullptr, 0u},\n";
    o << "};\n";
  }
  o << "\n}  // namespace\n\nconst FFRecordInfo FF_RECORDS[] = {\n";
  for (const Record& r : g_records) {
    int count = 0;
    // Has to pick the same members as the rows of MEMBERS_X above; otherwise memberCount would
    // leave rows out or run past the table.
    forEachMember(r.members, [&](const Member& m) { count += isLayout(m) && m.kind != Kind::UNION && m.kind != Kind::PTR; });
    o << "    {\"" << r.name << "\", " << (r.asset.empty() ? std::string("nullptr") : "\"" + r.asset + "\"") << ", "
      << r.size << ", " << (r.asset.empty() ? "-1" : "int32_t{" + assetEnum(r.asset) + "}")
      << ", " << (r.asset.empty() ? -1 : nameOffsetOf(r)) << ", " << (hasCustom(r) ? "true" : "false") << ", MEMBERS_"
      << r.name << ", " << count << "},\n";
  }
  o << "};\nconst uint32_t FF_RECORD_COUNT = " << g_records.size() << ";\n\n";
  o << R"(const FFRecordInfo* FF_FindRecordInfo(const char* name) {
  for (uint32_t i = 0; i < FF_RECORD_COUNT; ++i)
    if (!std::strcmp(FF_RECORDS[i].name, name)) return &FF_RECORDS[i];
  return nullptr;
}

const FFRecordInfo* FF_FindAssetRecordInfo(int32_t assetType) {
  for (uint32_t i = 0; i < FF_RECORD_COUNT; ++i)
    if (FF_RECORDS[i].assetType == assetType) return &FF_RECORDS[i];
  return nullptr;
}

const FFRecordInfo* FF_FindAssetRecordInfoByName(const char* assetName) {
  for (uint32_t i = 0; i < FF_RECORD_COUNT; ++i)
    if (FF_RECORDS[i].assetName && !std::strcmp(FF_RECORDS[i].assetName, assetName)) return &FF_RECORDS[i];
  return nullptr;
}
)";
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  // At least one description is needed besides the two directories. Wrong usage ends with status
  // 2, a mistake in a description with 1.
  if (argc < 4) {
    std::fprintf(stderr, "usage: q7_dbrecgen ENGINE_DIR WRITER_DIR FILE.rec...\n");
    return 2;
  }
  const fs::path engineDir = fs::path(argv[1]) / "database" / "records";
  const fs::path writerDir = argv[2];
  std::vector<std::string> families;
  // All files are read before any check, since records may name one another across files. Their
  // order on the command line is still not without effect: it sets the records' indices and so the
  // share kinds.
  for (int i = 3; i < argc; ++i) {
    parseFile(argv[i]);
    families.push_back(fs::path(argv[i]).stem().string());
  }
  for (const Record& r : g_records) checkRecord(r);
  // Cursors named by descriptions are known once every record was checked;
  // the texts below depend on them.
  const std::string engine = engineHeader();
  // The engine header, the loaders and the emitters are complete in memory before the first file
  // is written, so a description that one of these steps refuses leaves the earlier output as it
  // was.
  std::vector<std::string> loads, saves;
  for (const std::string& f : families) {
    loads.push_back(familyLoad(f));
    saves.push_back(familySave(f));
  }
  writeIfChanged(engineDir / "db_records.h", engine);
  writeIfChanged(engineDir / "db_records_dispatch.cpp", engineDispatch());
  writeIfChanged(writerDir / "ff_records_save.h", writerHeader());
  writeIfChanged(writerDir / "ff_records_dispatch.cpp", writerDispatch());
  writeIfChanged(writerDir / "ff_records_info.h", writerInfoHeader());
  writeIfChanged(writerDir / "ff_records_info.cpp", writerInfo());
  // loads and saves were filled in the order of families, so index i belongs to the same family in
  // all three.
  for (size_t i = 0; i < families.size(); ++i) {
    writeIfChanged(engineDir / (families[i] + "_load.cpp"), loads[i]);
    writeIfChanged(writerDir / (families[i] + "_save.cpp"), saves[i]);
  }
  return 0;
}
