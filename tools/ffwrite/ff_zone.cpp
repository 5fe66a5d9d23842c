// The zone builder: host records for the writer's emitters.
#include "ff_zone.h"

#include <cstring>

const char* FFZone::keep(const std::string& text) {
  texts_.push_back(text);
  return texts_.back().c_str();
}

template <typename T>
T* FFZone::make(size_t count) {
  storage_.emplace_back(new uint8_t[sizeof(T) * (count ? count : 1)]());
  return reinterpret_cast<T*>(storage_.back().get());
}

RawFile* FFZone::addRawFile(const std::string& name, const std::string& text) {
  return addRawFileBytes(name, FF_Deflate(text.data(), text.size()), static_cast<int32_t>(text.size()));
}

RawFile* FFZone::addRawFileBytes(const std::string& name, const std::vector<uint8_t>& compressed, int32_t length) {
  RawFile* r = make<RawFile>();
  r->name = keep(name);
  r->compressedLen = static_cast<int32_t>(compressed.size());
  r->len = length;
  char* bytes = make<char>(compressed.size());
  std::memcpy(bytes, compressed.data(), compressed.size());
  r->buffer = bytes;
  add(ASSET_TYPE_RAWFILE, r);
  return r;
}

StringTable* FFZone::addStringTable(const std::string& name, const std::vector<std::vector<std::string>>& rows) {
  StringTable* t = make<StringTable>();
  t->name = keep(name);
  t->rowCount = static_cast<int32_t>(rows.size());
  t->columnCount = rows.empty() ? 0 : static_cast<int32_t>(rows[0].size());
  const size_t cells = size_t(t->rowCount) * size_t(t->columnCount);
  t->values = cells ? make<StringTableCell>(cells) : nullptr;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < size_t(t->columnCount); ++c) {
      StringTableCell& cell = t->values[r * size_t(t->columnCount) + c];
      const std::string text = c < rows[r].size() ? rows[r][c] : std::string();
      cell.string = keep(text);
      cell.hash = FF_StringTableHash(cell.string);
    }
  }
  add(ASSET_TYPE_STRINGTABLE, t);
  return t;
}

ScriptFile* FFZone::addScriptFile(const std::string& name, const std::string& source,
                                  const std::vector<uint8_t>& bytecode) {
  ScriptFile* s = make<ScriptFile>();
  s->name = keep(name);
  const std::vector<uint8_t> compressed = FF_Deflate(source.data(), source.size());
  s->compressedLen = static_cast<int32_t>(compressed.size());
  s->len = static_cast<int32_t>(source.size());
  char* buffer = make<char>(compressed.size());
  std::memcpy(buffer, compressed.data(), compressed.size());
  s->buffer = buffer;
  s->bytecodeLen = static_cast<int32_t>(bytecode.size());
  uint8_t* program = make<uint8_t>(bytecode.size());
  if (!bytecode.empty()) std::memcpy(program, bytecode.data(), bytecode.size());
  s->bytecode = program;
  add(ASSET_TYPE_SCRIPTFILE, s);
  return s;
}

StructuredDataDefSet* FFZone::addStructuredData(const std::string& name, const std::vector<FFStructuredDef>& defs) {
  StructuredDataDefSet* set = make<StructuredDataDefSet>();
  set->name = keep(name);
  set->defCount = static_cast<uint32_t>(defs.size());
  set->defs = defs.empty() ? nullptr : make<StructuredDataDef>(defs.size());
  for (size_t d = 0; d < defs.size(); ++d) {
    const FFStructuredDef& in = defs[d];
    StructuredDataDef& out = set->defs[d];
    std::memcpy(out.pad_0x0, &in.version, sizeof(in.version));
    out.enumCount = static_cast<uint32_t>(in.enums.size());
    out.enums = in.enums.empty() ? nullptr : make<StructuredDataEnum>(in.enums.size());
    for (size_t e = 0; e < in.enums.size(); ++e) {
      StructuredDataEnum& en = out.enums[e];
      en.entryCount = static_cast<int32_t>(in.enums[e].size());
      en.entries = make<StructuredDataEnumEntry>(in.enums[e].size());
      for (size_t i = 0; i < in.enums[e].size(); ++i) {
        en.entries[i].string = writer_.scriptString(in.enums[e][i]);
        en.entries[i].index = static_cast<uint16_t>(i);
      }
    }
    out.structCount = static_cast<uint32_t>(in.structs.size());
    out.structs = in.structs.empty() ? nullptr : make<StructuredDataStruct>(in.structs.size());
    for (size_t s = 0; s < in.structs.size(); ++s) {
      StructuredDataStruct& st = out.structs[s];
      st.propertyCount = static_cast<int32_t>(in.structs[s].properties.size());
      st.properties = make<StructuredDataStructProperty>(in.structs[s].properties.size());
      for (size_t p = 0; p < in.structs[s].properties.size(); ++p) {
        const FFStructuredProperty& prop = in.structs[s].properties[p];
        st.properties[p].name = writer_.scriptString(prop.name);
        st.properties[p].type = prop.type;
        st.properties[p].offset = prop.offset;
      }
    }
    out.indexedArrayCount = static_cast<uint32_t>(in.indexedArrays.size());
    out.indexedArrays = in.indexedArrays.empty() ? nullptr : make<StructuredDataIndexedArray>(in.indexedArrays.size());
    for (size_t i = 0; i < in.indexedArrays.size(); ++i) out.indexedArrays[i] = in.indexedArrays[i];
    out.enumedArrayCount = static_cast<uint32_t>(in.enumedArrays.size());
    out.enumedArrays = in.enumedArrays.empty() ? nullptr : make<StructuredDataEnumedArray>(in.enumedArrays.size());
    for (size_t i = 0; i < in.enumedArrays.size(); ++i) out.enumedArrays[i] = in.enumedArrays[i];
    out.rootType = in.rootType;
    out.size = in.size;
  }
  add(ASSET_TYPE_STRUCTUREDDATADEF, set);
  return set;
}

NetConstStrings* FFZone::addNetConstStrings(const std::string& name, const std::vector<std::string>& strings) {
  NetConstStrings* n = make<NetConstStrings>();
  n->name = keep(name);
  n->stringCount = static_cast<uint32_t>(strings.size());
  n->strings = strings.empty() ? nullptr : make<const char*>(strings.size());
  for (size_t i = 0; i < strings.size(); ++i) n->strings[i] = keep(strings[i]);
  add(ASSET_TYPE_NETCONSTSTRINGS, n);
  return n;
}
