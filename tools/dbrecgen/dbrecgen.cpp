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
//   WRITER_DIR/ff_records_save.h, <family>_save.cpp, ff_records_dispatch.cpp
// A file is rewritten only when its text changes.
//
// Description format (one file per record family; '#' starts a comment):
//
//   record NAME size=N [asset=TYPE] [block=B] [headeralign=A] [extern=HEADER]
//     KIND OFFSET NAME [ARG] [key=value | flag]...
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
//   extern=HEADER   the structure is hand-written in HEADER; only its
//                   offsets are checked
// Member kinds:
//   u8 i8 u16 i16 u32 i32 u64 i64 f32 f64   plain values (n=N: an array)
//   raw OFFSET NAME n=N                     N bytes copied as stored
//   string OFFSET NAME                      text member (null, follows, or
//                                           an encoded offset); n=N for N
//   scrstr OFFSET NAME                      script-string index (n=N)
//   ref OFFSET NAME TYPE                    asset reference to type TYPE
//   embed OFFSET NAME RECORD                sub-record in place (n=N)
//   array OFFSET NAME ELEM count=EXPR       pointer to EXPR elements; ELEM
//       [shared] [align=A] [block=B]        is a record, a plain kind, char,
//                                           string, scrstr or ref:TYPE.
//                                           shared: the pointer may be an
//                                           encoded offset to earlier data;
//                                           block=B: pushed around the data
// EXPR is a sum of products of member names and integers
// ("columnCount*rowCount", "c0+3*c1").
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Plain {
  const char* kind;
  const char* ctype;
  int size;
};
constexpr Plain PLAIN_KINDS[] = {
    {"u8", "uint8_t", 1},   {"i8", "int8_t", 1},   {"u16", "uint16_t", 2}, {"i16", "int16_t", 2},
    {"u32", "uint32_t", 4}, {"i32", "int32_t", 4}, {"u64", "uint64_t", 8}, {"i64", "int64_t", 8},
    {"f32", "float", 4},    {"f64", "double", 8},  {"char", "char", 1},
};

const Plain* findPlain(const std::string& kind) {
  for (const Plain& p : PLAIN_KINDS)
    if (kind == p.kind) return &p;
  return nullptr;
}

enum class Kind { PLAIN, RAW, STRING, SCRSTR, REF, EMBED, ARRAY };
enum class Elem { PLAIN, STRING, SCRSTR, REF, RECORD };

struct Member {
  Kind kind;
  int offset;
  std::string name;
  std::string plain;     // PLAIN: kind name; ARRAY of PLAIN: element kind
  int n = 1;             // fixed count of PLAIN/RAW/STRING/SCRSTR/REF/EMBED
  std::string type;      // REF, ARRAY of REF: asset type name
  std::string record;    // EMBED, ARRAY of RECORD
  Elem elem = Elem::PLAIN;
  std::string count;     // ARRAY: expression
  bool shared = false;
  int align = 1;
  int block = -1;
  int line = 0;
};

struct Record {
  std::string name;
  std::string family;
  int size = 0;
  std::string asset;     // asset type name or ""
  int block = -1;
  int headerAlign = 4;
  std::string externHeader;
  std::vector<Member> members;  // stream order
  int line = 0;
};

std::vector<Record> g_records;
std::map<std::string, size_t> g_byName;
std::map<std::string, size_t> g_byAsset;
std::string g_file;

[[noreturn]] void fail(int line, const std::string& message) {
  std::fprintf(stderr, "%s:%d: %s\n", g_file.c_str(), line, message.c_str());
  std::exit(1);
}

int parseInt(const std::string& text, int line) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end || v < 0 || v > 0x7FFFFFFF) fail(line, "not a number: '" + text + "'");
  return static_cast<int>(v);
}

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

std::string assetEnum(const std::string& type) {
  std::string e = "ASSET_TYPE_";
  for (char c : type) e += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return e;
}

bool isIdentifier(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// ======== parsing ========

void parseFile(const fs::path& path) {
  g_file = path.string();
  std::ifstream in(path);
  if (!in) fail(0, "cannot read");
  const std::string family = path.stem().string();
  std::string line;
  int lineNo = 0;
  Record* current = nullptr;
  while (std::getline(in, line)) {
    ++lineNo;
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::vector<std::string> w = split(line);
    if (w.empty()) continue;
    std::map<std::string, std::string> opts;
    std::set<std::string> flags;
    std::vector<std::string> pos;
    for (const std::string& word : w) {
      const size_t eq = word.find('=');
      if (eq != std::string::npos)
        opts[word.substr(0, eq)] = word.substr(eq + 1);
      else if (word == "shared")
        flags.insert(word);
      else
        pos.push_back(word);
    }
    auto take = [&](const char* key) {
      auto it = opts.find(key);
      if (it == opts.end()) return std::string();
      std::string v = it->second;
      opts.erase(it);
      return v;
    };
    auto checkDone = [&]() {
      if (!opts.empty()) fail(lineNo, "unknown option '" + opts.begin()->first + "'");
    };

    if (pos[0] == "record") {
      if (current) fail(lineNo, "record inside record");
      if (pos.size() != 2 || !isIdentifier(pos[1])) fail(lineNo, "record NAME size=N ...");
      if (g_byName.count(pos[1])) fail(lineNo, "record " + pos[1] + " described twice");
      Record r;
      r.name = pos[1];
      r.family = family;
      r.line = lineNo;
      const std::string size = take("size");
      if (size.empty()) fail(lineNo, "record without size");
      r.size = parseInt(size, lineNo);
      r.asset = take("asset");
      if (const std::string b = take("block"); !b.empty()) r.block = parseInt(b, lineNo);
      if (const std::string a = take("headeralign"); !a.empty()) r.headerAlign = parseInt(a, lineNo);
      r.externHeader = take("extern");
      checkDone();
      if (!flags.empty()) fail(lineNo, "unknown flag on a record");
      if (!r.asset.empty()) {
        if (g_byAsset.count(r.asset)) fail(lineNo, "two records for asset type " + r.asset);
        g_byAsset[r.asset] = g_records.size();
      }
      g_byName[r.name] = g_records.size();
      g_records.push_back(r);
      current = &g_records.back();
      continue;
    }
    if (pos[0] == "end") {
      if (!current) fail(lineNo, "end without record");
      current = nullptr;
      continue;
    }
    if (!current) fail(lineNo, "member outside a record");
    if (pos.size() < 3) fail(lineNo, "KIND OFFSET NAME ...");

    Member m;
    m.line = lineNo;
    m.offset = parseInt(pos[1], lineNo);
    m.name = pos[2];
    if (!isIdentifier(m.name)) fail(lineNo, "bad member name '" + m.name + "'");
    if (const std::string n = take("n"); !n.empty()) m.n = parseInt(n, lineNo);
    if (m.n < 1) fail(lineNo, "n must be at least 1");
    const std::string& kind = pos[0];
    const size_t args = pos.size() - 3;
    if (findPlain(kind) && kind != "char") {
      m.kind = Kind::PLAIN;
      m.plain = kind;
      if (args) fail(lineNo, "a plain member takes no argument");
    } else if (kind == "raw") {
      m.kind = Kind::RAW;
      if (args) fail(lineNo, "raw OFFSET NAME n=N");
    } else if (kind == "string" || kind == "scrstr") {
      m.kind = kind == "string" ? Kind::STRING : Kind::SCRSTR;
      if (args) fail(lineNo, kind + " takes no argument");
    } else if (kind == "ref") {
      m.kind = Kind::REF;
      if (args != 1) fail(lineNo, "ref OFFSET NAME TYPE");
      m.type = pos[3];
    } else if (kind == "embed") {
      m.kind = Kind::EMBED;
      if (args != 1) fail(lineNo, "embed OFFSET NAME RECORD");
      m.record = pos[3];
    } else if (kind == "array") {
      m.kind = Kind::ARRAY;
      if (args != 1) fail(lineNo, "array OFFSET NAME ELEM count=EXPR");
      const std::string& e = pos[3];
      if (e == "string") {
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
        m.elem = Elem::RECORD;
        m.record = e;
      }
      m.count = take("count");
      if (m.count.empty()) fail(lineNo, "array without count");
      m.shared = flags.count("shared") != 0;
      flags.erase("shared");
      if (const std::string a = take("align"); !a.empty()) m.align = parseInt(a, lineNo);
      if (const std::string b = take("block"); !b.empty()) m.block = parseInt(b, lineNo);
      if (m.n != 1) fail(lineNo, "an array member is one pointer");
    } else {
      fail(lineNo, "unknown member kind '" + kind + "'");
    }
    checkDone();
    if (!flags.empty()) fail(lineNo, "'shared' is for arrays only");
    if (m.align < 1 || (m.align & (m.align - 1))) fail(lineNo, "alignment must be a power of two");
    current->members.push_back(m);
  }
  if (current) fail(lineNo, "record " + current->name + " has no end");
}

// ======== checks ========

const Record& recordNamed(const std::string& name, int line) {
  auto it = g_byName.find(name);
  if (it == g_byName.end()) fail(line, "no record named " + name);
  return g_records[it->second];
}

const Record& recordOfAsset(const std::string& type, int line) {
  auto it = g_byAsset.find(type);
  if (it == g_byAsset.end()) fail(line, "no record describes asset type " + type);
  return g_records[it->second];
}

int memberSize(const Member& m) {
  switch (m.kind) {
    case Kind::PLAIN: return findPlain(m.plain)->size * m.n;
    case Kind::RAW: return m.n;
    case Kind::STRING: return 8 * m.n;
    case Kind::SCRSTR: return 4 * m.n;
    case Kind::REF: return 8 * m.n;
    case Kind::EMBED: return recordNamed(m.record, m.line).size * m.n;
    case Kind::ARRAY: return 8;
  }
  return 0;
}

int memberAlign(const Member& m) {
  switch (m.kind) {
    case Kind::PLAIN: return findPlain(m.plain)->size;
    case Kind::RAW: return 1;
    case Kind::STRING:
    case Kind::REF:
    case Kind::ARRAY: return 8;
    case Kind::SCRSTR: return 4;
    case Kind::EMBED: return 1;  // the compiler checks the embedded record
  }
  return 1;
}

// Terms of a count expression: sum of products of names and numbers.
std::vector<std::vector<std::string>> parseCount(const Member& m) {
  std::vector<std::vector<std::string>> sum;
  std::string text = m.count;
  size_t start = 0;
  while (start <= text.size()) {
    size_t plus = text.find('+', start);
    std::string term = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    std::vector<std::string> product;
    size_t s = 0;
    while (s <= term.size()) {
      size_t star = term.find('*', s);
      std::string factor = term.substr(s, star == std::string::npos ? std::string::npos : star - s);
      if (factor.empty()) fail(m.line, "bad count '" + m.count + "'");
      product.push_back(factor);
      if (star == std::string::npos) break;
      s = star + 1;
    }
    sum.push_back(product);
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  return sum;
}

const Member* memberNamed(const Record& r, const std::string& name) {
  for (const Member& m : r.members)
    if (m.name == name) return &m;
  return nullptr;
}

void checkRecord(const Record& r) {
  g_file = r.family + ".rec";
  std::vector<const Member*> byOffset;
  for (const Member& m : r.members) byOffset.push_back(&m);
  std::sort(byOffset.begin(), byOffset.end(), [](const Member* a, const Member* b) { return a->offset < b->offset; });
  int end = 0;
  const Member* previous = nullptr;
  for (const Member* m : byOffset) {
    if (m->offset < end) fail(m->line, m->name + " overlaps " + previous->name);
    if (m->offset % memberAlign(*m)) fail(m->line, m->name + " is not aligned to its width");
    end = m->offset + memberSize(*m);
    previous = m;
  }
  if (end > r.size) fail(r.line, r.name + ": members run past the record's size");
  std::set<std::string> names;
  for (const Member& m : r.members) {
    if (!names.insert(m.name).second) fail(m.line, "member " + m.name + " named twice");
    if (m.kind == Kind::REF || (m.kind == Kind::ARRAY && m.elem == Elem::REF)) recordOfAsset(m.type, m.line);
    if (m.kind == Kind::EMBED || (m.kind == Kind::ARRAY && m.elem == Elem::RECORD)) recordNamed(m.record, m.line);
    if (m.kind == Kind::ARRAY) {
      for (const auto& product : parseCount(m)) {
        for (const std::string& f : product) {
          if (std::isdigit(static_cast<unsigned char>(f[0]))) {
            parseInt(f, m.line);
            continue;
          }
          const Member* c = memberNamed(r, f);
          if (!c || c->kind != Kind::PLAIN || c->n != 1 || c->plain[0] == 'f')
            fail(m.line, "count '" + f + "' is not an integer member of " + r.name);
        }
      }
    }
    if (m.block >= 7 || r.block >= 7) fail(m.line, "blocks are 0 to 6");
  }
  if (r.headerAlign < 1 || (r.headerAlign & (r.headerAlign - 1))) fail(r.line, "bad header alignment");
}

// ======== what each record needs ========

std::map<std::string, bool> g_loadMemo, g_markMemo;

bool recordNeedsLoad(const Record& r);
bool recordNeedsMark(const Record& r);

bool memberNeedsLoad(const Member& m) {
  switch (m.kind) {
    case Kind::PLAIN:
    case Kind::RAW: return false;
    case Kind::EMBED: return recordNeedsLoad(recordNamed(m.record, m.line));
    default: return true;
  }
}

bool recordNeedsLoad(const Record& r) {
  if (auto it = g_loadMemo.find(r.name); it != g_loadMemo.end()) return it->second;
  g_loadMemo[r.name] = false;
  bool needs = r.block >= 0;
  for (const Member& m : r.members) needs = needs || memberNeedsLoad(m);
  return g_loadMemo[r.name] = needs;
}

bool memberNeedsMark(const Member& m) {
  switch (m.kind) {
    case Kind::SCRSTR:
    case Kind::REF: return true;
    case Kind::EMBED: return recordNeedsMark(recordNamed(m.record, m.line));
    case Kind::ARRAY:
      if (m.elem == Elem::SCRSTR || m.elem == Elem::REF) return true;
      return m.elem == Elem::RECORD && recordNeedsMark(recordNamed(m.record, m.line));
    default: return false;
  }
}

bool recordNeedsMark(const Record& r) {
  if (auto it = g_markMemo.find(r.name); it != g_markMemo.end()) return it->second;
  g_markMemo[r.name] = false;
  bool needs = false;
  for (const Member& m : r.members) needs = needs || memberNeedsMark(m);
  return g_markMemo[r.name] = needs;
}

// ======== C++ text ========

std::string elemCType(const Member& m) {
  switch (m.elem) {
    case Elem::PLAIN: return findPlain(m.plain)->ctype;
    case Elem::STRING: return "const char*";
    case Elem::SCRSTR: return "ScrString";
    case Elem::REF: return recordOfAsset(m.type, m.line).name + "*";
    case Elem::RECORD: return m.record;
  }
  return "";
}

std::string elemSize(const Member& m) { return "sizeof(" + elemCType(m) + ")"; }

std::string hex(int v) {
  char b[16];
  std::snprintf(b, sizeof(b), "0x%X", v);
  return b;
}

std::string declaration(const Member& m) {
  std::string type, suffix;
  switch (m.kind) {
    case Kind::PLAIN: type = findPlain(m.plain)->ctype; break;
    case Kind::RAW: type = "uint8_t"; break;
    case Kind::STRING: type = "const char*"; break;
    case Kind::SCRSTR: type = "ScrString"; break;
    case Kind::REF: type = recordOfAsset(m.type, m.line).name + "*"; break;
    case Kind::EMBED: type = m.record; break;
    case Kind::ARRAY: type = elemCType(m) + "*"; break;
  }
  if (m.n > 1 || m.kind == Kind::RAW) suffix = "[" + std::to_string(m.n) + "]";
  return type + " " + m.name + suffix + ";";
}

// The count expression over record pointer `var`, saturating on overflow.
std::string countExpr(const Member& m, const std::string& var) {
  std::string sum;
  for (const auto& product : parseCount(m)) {
    std::string p;
    for (const std::string& f : product) {
      const std::string v = std::isdigit(static_cast<unsigned char>(f[0])) ? "uint64_t{" + f + "u}" : "DB_CountOf(" + var + "->" + f + ")";
      p = p.empty() ? v : "DB_MulCount(" + p + ", " + v + ")";
    }
    sum = sum.empty() ? p : "DB_AddCount(" + sum + ", " + p + ")";
  }
  return sum;
}

std::string header(const std::string& what) {
  return "// " + what + "\n// Generated by q7_dbrecgen from src/database/records/*.rec; edit those instead.\n";
}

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
    if (visiting.count(r.name)) fail(r.line, r.name + " embeds itself");
    visiting.insert(r.name);
    for (const Member& m : r.members)
      if (m.kind == Kind::EMBED) visit(recordNamed(m.record, m.line));
    visiting.erase(r.name);
    done.insert(r.name);
    order.push_back(&r);
  };
  for (const Record& r : g_records) visit(r);
  return order;
}

std::string structText(const Record& r) {
  std::ostringstream o;
  std::vector<const Member*> byOffset;
  for (const Member& m : r.members) byOffset.push_back(&m);
  std::sort(byOffset.begin(), byOffset.end(), [](const Member* a, const Member* b) { return a->offset < b->offset; });
  o << "struct " << r.name << " {\n";
  int at = 0;
  for (const Member* m : byOffset) {
    if (m->offset > at) o << "  uint8_t pad_" << hex(at) << "[" << (m->offset - at) << "];\n";
    o << "  " << declaration(*m) << "\n";
    at = m->offset + memberSize(*m);
  }
  if (r.size > at) o << "  uint8_t pad_" << hex(at) << "[" << (r.size - at) << "];\n";
  o << "};\n";
  return o.str();
}

std::string checksText(const Record& r) {
  std::ostringstream o;
  o << "static_assert(sizeof(" << r.name << ") == " << r.size << ", \"" << r.name << " is " << r.size
    << " bytes\");\n";
  for (const Member& m : r.members)
    o << "static_assert(offsetof(" << r.name << ", " << m.name << ") == " << hex(m.offset) << ");\n";
  return o.str();
}

// ---- the engine header ----

std::string engineHeader(const std::vector<std::string>& families) {
  std::ostringstream o;
  o << header("Records of the fast-file content: the stored layouts, their loaders and walkers.");
  o << "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\n#include \"database/db_asset_types.h\"\n"
       "#include \"script/scr_stringlist.h\"\n";
  std::set<std::string> externs;
  for (const Record& r : g_records)
    if (!r.externHeader.empty()) externs.insert(r.externHeader);
  for (const std::string& h : externs) o << "#include \"" << h << "\"\n";
  o << "\n";
  for (const Record& r : g_records)
    if (r.externHeader.empty()) o << "struct " << r.name << ";\n";
  o << "\n";
  // The stream places records at 4-byte alignment (the format's), so no
  // record may ask for more than 4, whatever its 8-byte members want.
  o << "#pragma pack(push, 4)\n\n";
  for (const Record* r : structOrder()) {
    if (r->externHeader.empty()) o << structText(*r);
    o << checksText(*r) << "\n";
  }
  o << "#pragma pack(pop)\n\n";
  o << "// ======== loaders (database thread, inside a zone load) ========\n\n";
  for (const Record& r : g_records) {
    if (recordNeedsLoad(r)) o << "void Load_" << r.name << "(" << r.name << "* record, bool atStreamStart);\n";
    o << "void Load_" << r.name << "Array(" << r.name << "* records, bool atStreamStart, uint64_t count);\n";
    if (!r.asset.empty()) o << "void Load_" << r.name << "Ref(void* reference, bool atStreamStart);\n";
  }
  o << "\n// Loads the asset reference at *reference by its type's reference loader;\n"
       "// false when no record describes the type.\n"
       "bool DB_LoadDescribedAssetRef(XAssetType type, void* reference);\n"
       "// Whether a record describes the type's header, and that header's\n"
       "// alignment after a reference and its size.\n"
       "bool DB_IsDescribedAssetType(XAssetType type);\n"
       "uint32_t DB_GetDescribedHeaderSize(XAssetType type);\n\n";
  o << "// ======== reference walkers ========\n\n";
  for (const Record& r : g_records)
    if (recordNeedsMark(r)) o << "bool Mark_" << r.name << "(const void* record);\n";
  o << "\n// The walker of the type's header record, or null when it holds no\n"
       "// references and no script strings.\n"
       "XAssetRecordWalker DB_GetDescribedRecordWalker(XAssetType type);\n";
  (void)families;
  return o.str();
}

// ---- loaders ----

void loadMember(std::ostringstream& o, const Member& m, const std::string& in) {
  const std::string field = "record->" + m.name;
  switch (m.kind) {
    case Kind::PLAIN:
    case Kind::RAW: return;
    case Kind::STRING:
      if (m.n == 1)
        o << in << "DB_LoadXString(&" << field << ");\n";
      else
        o << in << "for (int i = 0; i < " << m.n << "; ++i) DB_LoadXString(&" << field << "[i]);\n";
      return;
    case Kind::SCRSTR:
      if (m.n == 1)
        o << in << "Load_ScriptString(&" << field << ");\n";
      else
        o << in << "for (int i = 0; i < " << m.n << "; ++i) Load_ScriptString(&" << field << "[i]);\n";
      return;
    case Kind::REF: {
      const std::string t = recordOfAsset(m.type, m.line).name;
      if (m.n == 1)
        o << in << "Load_" << t << "Ref(&" << field << ", false);\n";
      else
        o << in << "for (int i = 0; i < " << m.n << "; ++i) Load_" << t << "Ref(&" << field << "[i], false);\n";
      return;
    }
    case Kind::EMBED:
      if (!recordNeedsLoad(recordNamed(m.record, m.line))) return;
      if (m.n == 1)
        o << in << "Load_" << m.record << "(&" << field << ", false);\n";
      else
        o << in << "Load_" << m.record << "Array(" << field << ", false, " << m.n << ");\n";
      return;
    case Kind::ARRAY: {
      o << in << "{\n";
      const std::string in2 = in + "  ";
      o << in2 << "const uint64_t count = " << countExpr(m, "record") << ";\n";
      if (m.block >= 0) o << in2 << "DB_PushStreamPos(" << m.block << ");\n";
      std::string process;
      switch (m.elem) {
        case Elem::PLAIN: break;
        case Elem::STRING: process = "for (uint64_t i = 0; i < count; ++i) DB_LoadXString(&" + field + "[i]);"; break;
        case Elem::SCRSTR: process = "for (uint64_t i = 0; i < count; ++i) Load_ScriptString(&" + field + "[i]);"; break;
        case Elem::REF:
          process = "for (uint64_t i = 0; i < count; ++i) Load_" + recordOfAsset(m.type, m.line).name + "Ref(&" +
                    field + "[i], false);";
          break;
        case Elem::RECORD:
          if (recordNeedsLoad(recordNamed(m.record, m.line)))
            process = "for (uint64_t i = 0; i < count; ++i) Load_" + m.record + "(&" + field + "[i], false);";
          break;
      }
      const std::string call = std::string(m.shared ? "DB_LoadSharedPointer" : "DB_LoadInlinePointer") +
                               "(&" + field + ", " + std::to_string(m.align) +
                               ", DB_MulCount(count, " + elemSize(m) + "))";
      if (process.empty())
        o << in2 << call << ";\n";
      else
        o << in2 << "if (" << call << ") {\n" << in2 << "  " << process << "\n" << in2 << "}\n";
      if (m.block >= 0) o << in2 << "DB_PopStreamPos();\n";
      o << in << "}\n";
      return;
    }
  }
}

std::string familyLoad(const std::string& family) {
  std::ostringstream o;
  o << header("Loaders and walkers of the " + family + " records.");
  o << "#include \"database/records/db_records.h\"\n\n#include \"database/db_load.h\"\n#include \"database/db_walk.h\"\n\n";
  for (const Record& r : g_records) {
    if (r.family != family) continue;
    if (recordNeedsLoad(r)) {
      o << "void Load_" << r.name << "(" << r.name << "* record, bool atStreamStart) {\n";
      o << "  Load_Stream(atStreamStart, record, sizeof(" << r.name << "));\n";
      if (r.block >= 0) o << "  DB_PushStreamPos(" << r.block << ");\n";
      for (const Member& m : r.members) loadMember(o, m, "  ");
      if (r.block >= 0) o << "  DB_PopStreamPos();\n";
      o << "}\n\n";
    }
    o << "void Load_" << r.name << "Array(" << r.name << "* records, bool atStreamStart, uint64_t count) {\n";
    o << "  Load_Stream(atStreamStart, records, DB_MulCount(count, sizeof(" << r.name << ")));\n";
    if (recordNeedsLoad(r)) o << "  for (uint64_t i = 0; i < count; ++i) Load_" << r.name << "(&records[i], false);\n";
    o << "}\n\n";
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
  for (const Record& r : g_records) {
    if (r.family != family || !recordNeedsMark(r)) continue;
    o << "bool Mark_" << r.name << "(const void* p) {\n";
    o << "  const " << r.name << "* record = static_cast<const " << r.name << "*>(p);\n";
    for (const Member& m : r.members) {
      if (!memberNeedsMark(m)) continue;
      const std::string field = "record->" + m.name;
      switch (m.kind) {
        case Kind::SCRSTR:
          o << "  Mark_ScriptStringArray(" << (m.n == 1 ? "&" : "") << field << ", " << m.n << ");\n";
          break;
        case Kind::REF:
          o << "  if (!Mark_XAssetRefArray(" << assetEnum(m.type) << ", " << (m.n == 1 ? "&" : "") << field << ", " << m.n
            << ")) return false;\n";
          break;
        case Kind::EMBED:
          o << "  if (!Mark_RecordArray(Mark_" << m.record << ", " << (m.n == 1 ? "&" : "") << field << ", " << m.n
            << ", sizeof(" << m.record << "))) return false;\n";
          break;
        case Kind::ARRAY: {
          const std::string count = countExpr(m, "record");
          if (m.elem == Elem::SCRSTR)
            o << "  Mark_ScriptStringArray(" << field << ", DB_WalkCount(" << count << "));\n";
          else if (m.elem == Elem::REF)
            o << "  if (!Mark_XAssetRefArray(" << assetEnum(m.type) << ", " << field << ", DB_WalkCount(" << count
              << "))) return false;\n";
          else
            o << "  if (!Mark_RecordArray(Mark_" << m.record << ", " << field << ", DB_WalkCount(" << count
              << "), sizeof(" << m.record << "))) return false;\n";
          break;
        }
        default: break;
      }
    }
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
  o << "bool DB_IsDescribedAssetType(XAssetType type) { return DB_GetDescribedHeaderSize(type) != 0; }\n\n";
  o << "uint32_t DB_GetDescribedHeaderSize(XAssetType type) {\n  switch (type) {\n";
  for (const Record& r : g_records)
    if (!r.asset.empty()) o << "    case " << assetEnum(r.asset) << ": return sizeof(" << r.name << ");\n";
  o << "    default: return 0;\n  }\n}\n\n";
  o << "XAssetRecordWalker DB_GetDescribedRecordWalker(XAssetType type) {\n  switch (type) {\n";
  for (const Record& r : g_records)
    if (!r.asset.empty() && recordNeedsMark(r)) o << "    case " << assetEnum(r.asset) << ": return Mark_" << r.name << ";\n";
  o << "    default: return nullptr;\n  }\n}\n";
  return o.str();
}

// ---- the writer's emitters ----

std::string writerHeader() {
  std::ostringstream o;
  o << header("Emitters of the fast-file writer, one per described record.");
  o << "#pragma once\n\n#include <cstdint>\n\n#include \"database/records/db_records.h\"\n\nclass FFWriter;\n\n";
  for (const Record& r : g_records) {
    o << "void Save_" << r.name << "(FFWriter& w, const " << r.name << "* record, uint64_t at, bool atStreamStart);\n";
    if (!r.asset.empty())
      o << "void Save_" << r.name << "Ref(FFWriter& w, uint64_t at, const " << r.name << "* header, bool alias);\n";
  }
  o << "\n// Writes the asset reference stored at output offset `at` by its type's\n"
       "// emitter; false when no record describes the type.\n"
       "bool FF_SaveDescribedAssetRef(FFWriter& w, XAssetType type, uint64_t at, const void* header, bool alias);\n";
  return o.str();
}

void saveMember(std::ostringstream& o, const Member& m, const std::string& in) {
  const std::string field = "record->" + m.name;
  const std::string at = "at + " + hex(m.offset);
  switch (m.kind) {
    case Kind::PLAIN:
    case Kind::RAW:
    case Kind::SCRSTR: return;  // script strings are already zone-local indices
    case Kind::STRING:
      if (m.n == 1)
        o << in << "w.saveString(" << at << ", " << field << ");\n";
      else
        o << in << "for (int i = 0; i < " << m.n << "; ++i) w.saveString(" << at << " + 8 * i, " << field << "[i]);\n";
      return;
    case Kind::REF:
      if (m.n == 1)
        o << in << "Save_" << recordOfAsset(m.type, m.line).name << "Ref(w, " << at << ", " << field << ", true);\n";
      else
        o << in << "for (int i = 0; i < " << m.n << "; ++i) Save_" << recordOfAsset(m.type, m.line).name << "Ref(w, " << at
          << " + 8 * i, " << field << "[i], true);\n";
      return;
    case Kind::EMBED:
      o << in << "for (int i = 0; i < " << m.n << "; ++i) Save_" << m.record << "(w, (" << (m.n == 1 ? "&" : "")
        << field << ") + i, " << at << " + i * sizeof(" << m.record << "), false);\n";
      return;
    case Kind::ARRAY: {
      o << in << "{\n";
      const std::string in2 = in + "  ";
      o << in2 << "const uint64_t count = " << countExpr(m, "record") << ";\n";
      if (m.block >= 0) o << in2 << "w.push(" << m.block << ");\n";
      o << in2 << "const int64_t data = w.savePointer(" << at << ", " << field << ", " << (m.shared ? "true" : "false")
        << ", " << m.align << ", DB_MulCount(count, " << elemSize(m) << "));\n";
      std::string process;
      switch (m.elem) {
        case Elem::PLAIN:
        case Elem::SCRSTR: break;
        case Elem::STRING: process = "w.saveString(uint64_t(data) + 8 * i, " + field + "[i]);"; break;
        case Elem::REF:
          process = "Save_" + recordOfAsset(m.type, m.line).name + "Ref(w, uint64_t(data) + 8 * i, " + field + "[i], true);";
          break;
        case Elem::RECORD:
          process = "Save_" + m.record + "(w, &" + field + "[i], uint64_t(data) + i * sizeof(" + m.record + "), false);";
          break;
      }
      if (!process.empty())
        o << in2 << "if (data >= 0)\n" << in2 << "  for (uint64_t i = 0; i < count; ++i) " << process << "\n";
      else
        o << in2 << "(void)data;\n";
      if (m.block >= 0) o << in2 << "w.pop();\n";
      o << in << "}\n";
      return;
    }
  }
}

std::string familySave(const std::string& family) {
  std::ostringstream o;
  o << header("Writer emitters of the " + family + " records.");
  o << "#include \"ff_records_save.h\"\n\n#include \"database/db_load.h\"\n#include \"ff_writer.h\"\n\n";
  for (const Record& r : g_records) {
    if (r.family != family) continue;
    o << "void Save_" << r.name << "(FFWriter& w, const " << r.name << "* record, uint64_t at, bool atStreamStart) {\n";
    o << "  if (atStreamStart) at = w.writeRecord(record, sizeof(" << r.name << "));\n";
    if (r.block >= 0) o << "  w.push(" << r.block << ");\n";
    for (const Member& m : r.members) saveMember(o, m, "  ");
    if (r.block >= 0) o << "  w.pop();\n";
    o << "  (void)w;\n  (void)at;\n}\n\n";
    if (!r.asset.empty()) {
      o << "void Save_" << r.name << "Ref(FFWriter& w, uint64_t at, const " << r.name << "* header, bool alias) {\n";
      o << "  if (w.beginAssetRef(" << assetEnum(r.asset) << ", at, header, " << r.headerAlign << ", alias)) Save_"
        << r.name << "(w, header, 0, true);\n";
      o << "  w.endAssetRef(" << assetEnum(r.asset) << ", header);\n}\n\n";
    }
  }
  return o.str();
}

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
  o << "    default:\n      return false;\n  }\n}\n";
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: q7_dbrecgen ENGINE_DIR WRITER_DIR FILE.rec...\n");
    return 2;
  }
  const fs::path engineDir = fs::path(argv[1]) / "database" / "records";
  const fs::path writerDir = argv[2];
  std::vector<std::string> families;
  for (int i = 3; i < argc; ++i) {
    parseFile(argv[i]);
    families.push_back(fs::path(argv[i]).stem().string());
  }
  for (const Record& r : g_records) checkRecord(r);
  writeIfChanged(engineDir / "db_records.h", engineHeader(families));
  writeIfChanged(engineDir / "db_records_dispatch.cpp", engineDispatch());
  writeIfChanged(writerDir / "ff_records_save.h", writerHeader());
  writeIfChanged(writerDir / "ff_records_dispatch.cpp", writerDispatch());
  for (const std::string& f : families) {
    writeIfChanged(engineDir / (f + "_load.cpp"), familyLoad(f));
    writeIfChanged(writerDir / (f + "_save.cpp"), familySave(f));
  }
  return 0;
}
