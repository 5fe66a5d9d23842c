// Records from text: the text is read into a tree of values first, so that
// a record's size (with its tail) is known before it is made; then the tree
// is laid into records by the member tables the generator writes
// (ff_records_info.h).
#include "ff_text_records.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

#include "ff_records_info.h"

// One node of the tree. A word keeps its spelling because its meaning depends on the member that
// takes it: a number, null, TYPE:NAME or @FILE. The line is where the value begins, for errors
// found long after reading.
struct FFTextValue {
  enum Kind { WORD, TEXT, OBJECT, LIST } kind = WORD;
  std::string text;  // WORD: as written; TEXT: unescaped
  // LIST: the elements; OBJECT: the members' values, names[i] naming items[i].
  std::vector<FFTextValue> items;
  // Filled for OBJECT only and always as long as items. A name written twice stays twice, in the
  // order of the text.
  std::vector<std::string> names;
  int line = 0;
};

namespace {

// Being noreturn, it lets callers go on after a failed check without an else branch. The throw
// leaves through all the nested reads and fills.
[[noreturn]] void failAt(int line, const std::string& what) { throw FFWriteError("line " + std::to_string(line) + ": " + what); }

// ======== reading the text ========

class Reader {
 public:
  // The text is held by reference, so it must outlive the reader. The line starts at the caller's
  // number, so errors count from there and not from the body's first line.
  Reader(const std::string& text, int line) : text_(text), line_(line) {}

  // Chooses the form by the first character and calls itself for nested values. "{ semantic 2
  // image { mapType 3 } }" gives the names semantic and image, with a word and an object as their
  // items. An unclosed bracket is reported at the line that opened it, since the end of the text
  // would say little.
  FFTextValue value() {
    skip();
    FFTextValue v;
    v.line = line_;
    if (pos_ >= text_.size()) failAt(line_, "a value was expected");
    const char c = text_[pos_];
    if (c == '{') {
      ++pos_;
      v.kind = FFTextValue::OBJECT;
      for (;;) {
        skip();
        if (pos_ >= text_.size()) failAt(v.line, "'{' without '}'");
        if (text_[pos_] == '}') {
          ++pos_;
          return v;
        }
        const int at = line_;
        // Comes back empty when a bracket or quote stands where the name should be. A name without
        // a value is caught by the call to value() instead, which meets the closing brace.
        const std::string name = word();
        if (name.empty()) failAt(at, "a member name was expected");
        v.names.push_back(name);
        v.items.push_back(value());
      }
    }
    if (c == '[') {
      ++pos_;
      v.kind = FFTextValue::LIST;
      for (;;) {
        skip();
        if (pos_ >= text_.size()) failAt(v.line, "'[' without ']'");
        if (text_[pos_] == ']') {
          ++pos_;
          return v;
        }
        v.items.push_back(value());
      }
    }
    if (c == '"') {
      v.kind = FFTextValue::TEXT;
      // Runs to the next bare quote, over line ends and '#', which starts no comment inside a
      // text.
      for (++pos_; pos_ < text_.size() && text_[pos_] != '"'; ++pos_) {
        char ch = text_[pos_];
        if (ch == '\n') ++line_;
        // Stepping over the backslash here keeps an escaped quote from ending the text. Characters
        // other than n and t stand for themselves, which covers the backslash and the quote.
        if (ch == '\\' && pos_ + 1 < text_.size()) {
          ch = text_[++pos_];
          ch = ch == 'n' ? '\n' : ch == 't' ? '\t' : ch;
        }
        v.text += ch;
      }
      if (pos_ >= text_.size()) failAt(v.line, "unterminated text");
      ++pos_;
      return v;
    }
    v.text = word();
    // Reached by a stray '}' or ']', for example when a member has no value before its record
    // closes.
    if (v.text.empty()) failAt(line_, std::string("unexpected '") + c + "'");
    return v;
  }

  void expectEnd() {
    skip();
    if (pos_ != text_.size()) failAt(line_, "text after the record's closing brace");
  }

 private:
  void skip() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      // Stops on the newline without taking it, so that the next branch counts the line.
      if (c == '#') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else {
        return;
      }
    }
  }
  // Answers an empty string, without moving past the character, when a delimiter comes next;
  // callers treat that as an error. Since ':', '.', '@' and '-' are no delimiters, TYPE:NAME,
  // MEMBER.2, @img.bin and -5 each arrive as one word.
  std::string word() {
    skip();
    const size_t start = pos_;
    while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])) &&
           !std::strchr("{}[]\"#", text_[pos_]))
      ++pos_;
    return text_.substr(start, pos_ - start);
  }

  const std::string& text_;
  size_t pos_ = 0;
  int line_;
};

// ======== numbers ========

void putPlain(uint8_t* at, char plain, int size, const FFTextValue& v) {
  if (v.kind != FFTextValue::WORD) failAt(v.line, "a number was expected");
  const char* s = v.text.c_str();
  char* end = nullptr;
  // The strto functions set errno on a range error but do not clear it, so an old value would fail
  // a good number.
  errno = 0;
  if (plain == 'f') {
    const double d = std::strtod(s, &end);
    if (*end || errno) failAt(v.line, "not a number: " + v.text);
    if (size == 4) {
      const float f = static_cast<float>(d);
      std::memcpy(at, &f, 4);
    } else {
      std::memcpy(at, &d, 8);
    }
    return;
  }
  uint64_t bits;
  // Signed text takes its own path because strtoull would accept "-1" and wrap it. Base 0 reads
  // 0x10 as 16 and 010 as 8.
  if (s[0] == '-') {
    const long long n = std::strtoll(s, &end, 0);
    if (plain != 'i') failAt(v.line, "a negative value for an unsigned member");
    bits = static_cast<uint64_t>(n);
    // Only the lower bound can be passed here: one byte takes -128 and refuses -129. Eight bytes
    // are left to errno.
    if (size < 8 && (n < -(1ll << (size * 8 - 1)))) failAt(v.line, v.text + " does not fit");
  } else {
    bits = std::strtoull(s, &end, 0);
    // For one byte, 255 >> 8 is 0 and passes, 256 >> 8 is 1 and fails. Eight bytes must skip this,
    // as a shift by 64 is undefined; strtoull's range error covers them.
    if (size < 8 && bits >> (size * 8)) failAt(v.line, v.text + " does not fit");
  }
  // Trailing characters as in "12x", a number out of range and a word without digits all stop
  // here, before the member is written.
  if (*end || errno || end == s) failAt(v.line, "not a number: " + v.text);
  std::memcpy(at, &bits, static_cast<size_t>(size));  // little-endian
}

// Copies bytes, so the target needs no pointer type or alignment. Callers step from slot to slot
// by 8, which must stay the size of a pointer.
void putPointer(uint8_t* at, const void* p) { std::memcpy(at, &p, sizeof(p)); }

// Table entries without a name are passed over, so text cannot set them. Null means unknown;
// build() ignores that and leaves the error to fill().
const FFMemberInfo* memberNamed(const FFRecordInfo& r, const std::string& name) {
  for (uint32_t i = 0; i < r.memberCount; ++i)
    if (r.members[i].name && name == r.members[i].name) return &r.members[i];
  return nullptr;
}

// Such a record has no fixed length, so pointee() cannot lay several of them out at one stride.
bool hasTail(const FFRecordInfo& r) {
  for (uint32_t i = 0; i < r.memberCount; ++i)
    if (r.members[i].name && r.members[i].kind == FF_MEMBER_TAIL) return true;
  return false;
}

// The stride between elements of a pointed-at array. Elements that are pointers take 8 bytes
// whatever they point at, so that test comes first.
int64_t elementSize(const FFMemberInfo& m) {
  if (m.elemPtr) return 8;
  switch (m.elem) {
    case FF_ELEM_PLAIN: return m.plainSize;
    case FF_ELEM_STRING:
    case FF_ELEM_REF: return 8;
    case FF_ELEM_SCRSTR: return 4;
    case FF_ELEM_RECORD: return FF_RECORDS[m.record].size;
  }
  return 0;
}

}  // namespace

// ======== building records ========

void* FFTextRecords::addAsset(const std::string& typeName, const std::string& name, const std::string& body,
                              int firstLine) {
  const FFRecordInfo* record = FF_FindAssetRecordInfoByName(typeName.c_str());
  if (!record) failAt(firstLine, "no record layout for asset type \"" + typeName + "\"");
  // The whole body is read before a record is made, so a syntax error leaves the zone and the
  // known headers untouched.
  Reader reader(body, firstLine);
  const FFTextValue object = reader.value();
  reader.expectEnd();
  if (object.kind != FFTextValue::OBJECT) failAt(firstLine, "an asset is a record in braces");
  // The header is entered below only after it is built, so its body can name earlier headers but
  // not itself. Headers built in place inside it are entered during this call.
  void* h = build(*record, object);
  // Written after the fill, so the name from the asset line replaces one the body may have set.
  if (record->nameOffset >= 0) putPointer(static_cast<uint8_t*>(h) + record->nameOffset, zone_.keep(name));
  // A second asset of the same type and name takes over the entry, and later references reach the
  // newer header.
  headers_[{record->assetType, name}] = h;
  zone_.addAsset(static_cast<XAssetType>(record->assetType), h);
  return h;
}

// Finds headers built in place as well as listed assets. Null answers both an unknown type and a
// name not built yet.
void* FFTextRecords::find(const std::string& typeName, const std::string& name) const {
  const FFRecordInfo* record = FF_FindAssetRecordInfoByName(typeName.c_str());
  if (!record) return nullptr;
  auto it = headers_.find({record->assetType, name});
  return it == headers_.end() ? nullptr : it->second;
}

// Makes a record that stands on its own in zone memory: an asset, a pointed-at record or a
// reference built in place. Embedded records and plain array elements go straight to fill(), as
// their bytes already belong to something larger.
void* FFTextRecords::build(const FFRecordInfo& record, const FFTextValue& object) {
  if (object.kind != FFTextValue::OBJECT) failAt(object.line, std::string("a ") + record.name + " is a record in braces");
  if (record.custom) failAt(object.line, std::string(record.name) + " is written by hand-written code only");
  // A tail makes the record longer by its elements.
  uint64_t tailBytes = 0;
  for (size_t k = 0; k < object.names.size(); ++k) {
    const std::string& name = object.names[k];
    const FFTextValue& v = object.items[k];
    const FFMemberInfo* m = memberNamed(record, name);
    if (m && m->kind == FF_MEMBER_TAIL) {
      // The check must come before the length is used, and assign() relies on it when it walks the
      // tail.
      if (v.kind != FFTextValue::LIST) failAt(v.line, name + " is a list of records");
      tailBytes = v.items.size() * uint64_t{FF_RECORDS[m->record].size};
    }
  }
  // The size must be final here, because the tail lies directly behind the record: 24 bytes with
  // three tail elements of 16 take 72.
  uint8_t* base = zone_.make<uint8_t>(record.size + tailBytes);
  fill(record, base, object);
  return base;
}

// Sets the members in the order of the text, then settles the counts. Counts wait until the end
// because the text may give a count before or after its array.
void FFTextRecords::fill(const FFRecordInfo& record, uint8_t* base, const FFTextValue& object) {
  std::set<std::string> set;
  std::vector<std::pair<const FFMemberInfo*, uint64_t>> counted;
  for (size_t k = 0; k < object.names.size(); ++k) {
    const std::string& full = object.names[k];
    const FFTextValue& v = object.items[k];
    std::string name = full;
    int index = -1;
    // "image.2" becomes the name image and index 2. Without a dot the index stays -1, which
    // assign() reads as the whole member.
    if (const size_t dot = full.find('.'); dot != std::string::npos) {
      name = full.substr(0, dot);
      char* end = nullptr;
      index = static_cast<int>(std::strtol(full.c_str() + dot + 1, &end, 10));
      if (*end || index < 0) failAt(v.line, "bad index in " + full);
    }
    const FFMemberInfo* m = memberNamed(record, name);
    if (!m) failAt(v.line, std::string(record.name) + " has no member " + name);
    if (index >= 0 && static_cast<uint32_t>(index) >= m->n) failAt(v.line, full + " is past the member's " + std::to_string(m->n));
    set.insert(name);
    const uint64_t elements = assign(record, base, *m, index, v);
    // Only a single pointer or tail has one length to count; members in a row are left out, and
    // assign() answers 0 for them.
    if ((m->kind == FF_MEMBER_ARRAY || m->kind == FF_MEMBER_TAIL) && m->countMember && m->n == 1)
      counted.push_back({m, elements});
  }
  // Counts counted by one member alone follow the data given, unless the
  // text set them itself.
  // A count the text set may not promise more than was given.
  for (const auto& [m, n] : counted) {
    const FFMemberInfo* c = memberNamed(record, m->countMember);
    if (!c) continue;
    if (set.count(c->name)) {
      // Starts at zero because a count narrower than 8 bytes fills only the low ones.
      uint64_t given = 0;
      std::memcpy(&given, base + c->offset, c->plainSize);
      // A two-byte -1 reads back as 65535, so its sign bit is tested. An eight-byte negative is
      // already larger than any n when taken as unsigned.
      const bool signedNegative = c->plain == 'i' && c->plainSize < 8 && (given >> (c->plainSize * 8 - 1)) & 1;
      void* data = nullptr;
      if (m->kind == FF_MEMBER_ARRAY) std::memcpy(&data, base + m->offset, sizeof(data));
      // With three elements a count of 2 is accepted and 4 is refused. An array set to null is not
      // held to this, as it has no elements to compare with.
      if ((m->kind == FF_MEMBER_TAIL || data) && (signedNegative || given > n))
        failAt(object.line, std::string(m->countMember) + " counts more than the " + std::to_string(n) + " elements of " +
                                m->name);
      continue;
    }
    // 300 elements for a one-byte count give 300 >> 8 = 1 and are refused, where the copy below
    // would have stored 44.
    if (c->plainSize < 8 && n >> (c->plainSize * 8)) failAt(object.line, std::string(m->name) + " has too many elements");
    std::memcpy(base + c->offset, &n, c->plainSize);
  }
}

// Writes one value into the record at base, which must already have room for it, tail included.
// The answer matters for arrays and tails; other kinds answer 0.
uint64_t FFTextRecords::assign(const FFRecordInfo& record, uint8_t* base, const FFMemberInfo& m, int index,
                               const FFTextValue& v) {
  // N members in a row take a list, or one value per index.
  if (m.n > 1 && index < 0 && m.kind != FF_MEMBER_RAW) {
    if (v.kind != FFTextValue::LIST) failAt(v.line, std::string(m.name) + " is " + std::to_string(m.n) + " members: a list");
    if (v.items.size() > m.n) failAt(v.line, std::string(m.name) + " holds " + std::to_string(m.n));
    // Each call carries an index, so it does not come back into this branch. A list shorter than
    // the row leaves the remaining members as they were.
    for (size_t i = 0; i < v.items.size(); ++i) assign(record, base, m, static_cast<int>(i), v.items[i]);
    return 0;
  }
  const uint32_t i = index < 0 ? 0 : static_cast<uint32_t>(index);
  switch (m.kind) {
    case FF_MEMBER_PLAIN:
    case FF_MEMBER_ZONEINDEX:
      // A zone index is written as an unsigned 2-byte number whatever the table's plain kind says,
      // so 65535 is the highest it takes.
      putPlain(base + m.offset + i * m.plainSize, m.kind == FF_MEMBER_ZONEINDEX ? 'u' : m.plain,
               m.kind == FF_MEMBER_ZONEINDEX ? 2 : m.plainSize, v);
      return 0;
    // Here n is the room in bytes and not a number of members, which is why the list branch above
    // leaves this kind out.
    case FF_MEMBER_RAW: {
      std::vector<uint8_t> bytes;
      if (v.kind == FFTextValue::TEXT) {
        bytes.assign(v.text.begin(), v.text.end());
      } else if (v.kind == FFTextValue::LIST) {
        for (const FFTextValue& b : v.items) {
          uint8_t byte;
          putPlain(&byte, 'u', 1, b);
          bytes.push_back(byte);
        }
      } else {
        failAt(v.line, std::string(m.name) + " takes bytes: a list or a text");
      }
      if (bytes.size() > m.n) failAt(v.line, std::string(m.name) + " holds " + std::to_string(m.n) + " bytes");
      std::memcpy(base + m.offset, bytes.data(), bytes.size());
      return 0;
    }
    case FF_MEMBER_STRING:
      // The bare word null gives a null pointer, while "null" in quotes is a text of four letters.
      if (v.kind == FFTextValue::WORD && v.text == "null")
        putPointer(base + m.offset + 8 * i, nullptr);
      else if (v.kind == FFTextValue::TEXT)
        putPointer(base + m.offset + 8 * i, zone_.keep(v.text));
      else
        failAt(v.line, std::string(m.name) + " takes a text");
      return 0;
    case FF_MEMBER_SCRSTR: {
      if (v.kind != FFTextValue::TEXT) failAt(v.line, std::string(m.name) + " takes a text");
      const uint32_t s = zone_.scriptString(v.text);
      std::memcpy(base + m.offset + 4 * i, &s, 4);
      return 0;
    }
    case FF_MEMBER_REF: putPointer(base + m.offset + 8 * i, header(m.refType, v)); return 0;
    // Differs from a reference in also taking a quoted name, which need not have been defined
    // before.
    case FF_MEMBER_BYNAME: putPointer(base + m.offset + 8 * i, named(m.refType, v)); return 0;
    case FF_MEMBER_EMBED: {
      const FFRecordInfo& sub = FF_RECORDS[m.record];
      if (v.kind != FFTextValue::OBJECT) failAt(v.line, std::string(m.name) + " is a record in braces");
      if (sub.custom) failAt(v.line, std::string(sub.name) + " is written by hand-written code only");
      // Filled where it lies inside the outer record, with its own members, name set and counts.
      fill(sub, base + m.offset + i * sub.size, v);
      return 0;
    }
    case FF_MEMBER_HANDLE:
      if (v.kind != FFTextValue::WORD || v.text != "null") failAt(v.line, std::string(m.name) + " is made at load: null only");
      return 0;
    case FF_MEMBER_ARRAY: {
      uint64_t count = 0;
      putPointer(base + m.offset + 8 * i, pointee(m, v, &count));
      return count;
    }
    case FF_MEMBER_TAIL: {
      const FFRecordInfo& sub = FF_RECORDS[m.record];
      for (size_t k = 0; k < v.items.size(); ++k) {
        if (v.items[k].kind != FFTextValue::OBJECT) failAt(v.items[k].line, "a tail holds records");
        // The first element starts at the record's end. With a 24-byte record and 16-byte elements
        // they lie at 24, 40 and 56, inside the room build() added.
        fill(sub, base + record.size + k * sub.size, v.items[k]);
      }
      return v.items.size();
    }
  }
  return 0;
}

// The data an array member points at: null, a list of elements, a text or
// a file of bytes.
void* FFTextRecords::pointee(const FFMemberInfo& m, const FFTextValue& v, uint64_t* count) {
  const int64_t size = elementSize(m);
  if (v.kind == FFTextValue::WORD && v.text == "null") return nullptr;
  // Only arrays of single plain bytes can take a text or @FILE. A text adds no terminating zero:
  // "abc" counts 3 bytes.
  const bool bytes = m.elem == FF_ELEM_PLAIN && !m.elemPtr && m.plainSize == 1;
  if (bytes && (v.kind == FFTextValue::TEXT || (v.kind == FFTextValue::WORD && v.text[0] == '@'))) {
    std::vector<uint8_t> data;
    if (v.kind == FFTextValue::TEXT) {
      data.assign(v.text.begin(), v.text.end());
    } else {
      std::ifstream in(folder_ + "/" + v.text.substr(1), std::ios::binary);
      if (!in) failAt(v.line, "cannot read " + v.text.substr(1));
      data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    *count = data.size();
    // The count was taken before any padding, so a counting member follows the bytes given and not
    // the fixed length.
    if (m.fixedCount && data.size() > m.fixedCount)
      failAt(v.line, std::string(m.name) + " points at " + std::to_string(m.fixedCount) + " bytes");
    // A constant count is always written whole: the bytes not given are 0.
    if (data.size() < m.fixedCount) data.resize(m.fixedCount, 0);
    return zone_.keepBytes(data);
  }
  if (v.kind != FFTextValue::LIST) failAt(v.line, std::string(m.name) + " points at a list of elements, or null");
  *count = v.items.size();
  if (m.fixedCount && v.items.size() > m.fixedCount)
    failAt(v.line, std::string(m.name) + " points at " + std::to_string(m.fixedCount) + " elements");
  // A record with a tail is as long as its tail: one of it, made whole.
  if (m.elem == FF_ELEM_RECORD && !m.elemPtr && hasTail(FF_RECORDS[m.record])) {
    if (v.items.size() != 1) failAt(v.line, std::string(m.name) + " points at one record");
    // build() is needed here because it adds the room for the tail, which a fixed stride cannot
    // give.
    return build(FF_RECORDS[m.record], v.items[0]);
  }
  // A constant count is always written whole: the elements not given are
  // zero (null pointers, empty records).
  const size_t elements = std::max<size_t>(v.items.size(), m.fixedCount);
  uint8_t* data = zone_.make<uint8_t>(static_cast<size_t>(size) * elements);
  for (size_t k = 0; k < v.items.size(); ++k) element(m, data + k * static_cast<size_t>(size), v.items[k]);
  return data;
}

void* FFTextRecords::element(const FFMemberInfo& m, uint8_t* at, const FFTextValue& v) {
  const bool isNull = v.kind == FFTextValue::WORD && v.text == "null";
  // The array holds pointers, so each element gets memory of its own, or null. Going through
  // build() lets these records have tails.
  if (m.elemPtr) {
    void* p = nullptr;
    if (!isNull) {
      if (m.elem == FF_ELEM_RECORD) {
        p = build(FF_RECORDS[m.record], v);
      } else {
        p = zone_.make<uint8_t>(m.plainSize);
        putPlain(static_cast<uint8_t*>(p), m.plain, m.plainSize, v);
      }
    }
    putPointer(at, p);
    return p;
  }
  switch (m.elem) {
    case FF_ELEM_PLAIN: putPlain(at, m.plain, m.plainSize, v); break;
    case FF_ELEM_STRING:
      if (!isNull && v.kind != FFTextValue::TEXT) failAt(v.line, "a text or null was expected");
      putPointer(at, isNull ? nullptr : zone_.keep(v.text));
      break;
    case FF_ELEM_SCRSTR: {
      if (v.kind != FFTextValue::TEXT) failAt(v.line, "a text was expected");
      const uint32_t s = zone_.scriptString(v.text);
      std::memcpy(at, &s, 4);
      break;
    }
    case FF_ELEM_REF: putPointer(at, header(m.refType, v)); break;
    case FF_ELEM_RECORD: {
      const FFRecordInfo& sub = FF_RECORDS[m.record];
      if (v.kind != FFTextValue::OBJECT) failAt(v.line, std::string(sub.name) + " elements are records in braces");
      if (sub.custom) failAt(v.line, std::string(sub.name) + " is written by hand-written code only");
      // The slot is already part of the array, so the record is filled in place and nothing is
      // allocated for it.
      fill(sub, at, v);
      break;
    }
  }
  return nullptr;
}

// A reference: null, TYPE:NAME of a header built before, or a header built
// in place.
void* FFTextRecords::header(int32_t assetType, const FFTextValue& v) {
  if (v.kind == FFTextValue::WORD && v.text == "null") return nullptr;
  const FFRecordInfo* record = FF_FindAssetRecordInfo(assetType);
  if (!record) failAt(v.line, "no record layout for the asset type this member names");
  if (v.kind == FFTextValue::OBJECT) {
    void* h = build(*record, v);
    // A header built in place can be named by later references, but it is not listed as an asset
    // of the zone as addAsset() does.
    remember(assetType, *record, h);
    return h;
  }
  // Splits at the first colon, so the name may hold more of them: techset:a:b is type techset,
  // name a:b.
  const size_t colon = v.text.find(':');
  if (v.kind != FFTextValue::WORD || colon == std::string::npos)
    failAt(v.line, std::string("a ") + record->assetName + " reference is null, TYPE:NAME or a record in braces");
  if (v.text.substr(0, colon) != record->assetName)
    failAt(v.line, v.text + " is not a " + record->assetName);
  // Searches by the member's own asset type, which the check above has matched with the written
  // one.
  auto it = headers_.find({assetType, v.text.substr(colon + 1)});
  if (it == headers_.end()) failAt(v.line, v.text + " is not defined before");
  return it->second;
}

// An asset named by its text: null, "NAME" (only the name is written, so
// the asset need not be in the zone), TYPE:NAME or a header built in place.
void* FFTextRecords::named(int32_t assetType, const FFTextValue& v) {
  // Quoted text alone is handled here; null, TYPE:NAME and records in braces follow the rules of
  // header().
  if (v.kind != FFTextValue::TEXT) return header(assetType, v);
  const FFRecordInfo* record = FF_FindAssetRecordInfo(assetType);
  if (!record || record->nameOffset < 0) failAt(v.line, "no record layout for the asset type this member names");
  // This record carries a name and nothing else, so it is not entered among the known headers: a
  // later TYPE:NAME must not find it in place of a full one.
  uint8_t* h = zone_.make<uint8_t>(record->size);
  putPointer(h + record->nameOffset, zone_.keep(v.text));
  return h;
}

// Takes the name from the finished record, since a header built in place gets it from its own
// members. Without a name there is no key, and nothing is entered.
void FFTextRecords::remember(int32_t assetType, const FFRecordInfo& record, void* h) {
  if (record.nameOffset < 0) return;
  const char* name;
  std::memcpy(&name, static_cast<uint8_t*>(h) + record.nameOffset, sizeof(name));
  if (name) headers_[{assetType, name}] = h;
}
