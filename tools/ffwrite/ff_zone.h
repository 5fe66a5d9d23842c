// A zone to write: its assets built as the records the engine loads, kept
// alive here until the zone is written. Used by tools/ffwrite, the tests and
// the content tools.
//
//   FFZone zone("mp_test");
//   zone.addRawFile("maps/test.cfg", "set g_speed 190\n");
//   zone.addStringTable("sp/levels.csv", {{"a", "b"}, {"c", "d"}});
//   std::vector<uint8_t> file = zone.write(options);
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "database/records/db_records.h"
#include "ff_writer.h"

// One structured data definition as the builder takes it: enums by their
// entry names (values by position), structs by their properties.
struct FFStructuredProperty {
  std::string name;
  StructuredDataType type;
  uint32_t offset;
};
struct FFStructuredStruct {
  std::vector<FFStructuredProperty> properties;
};
struct FFStructuredDef {
  uint32_t version = 0;
  std::vector<std::vector<std::string>> enums;
  std::vector<FFStructuredStruct> structs;
  std::vector<StructuredDataIndexedArray> indexedArrays;
  std::vector<StructuredDataEnumedArray> enumedArrays;
  StructuredDataType rootType{};
  int32_t size = 0;
};

class FFZone {
 public:
  explicit FFZone(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  FFWriter& writer() { return writer_; }

  // A raw file holding the text (stored deflated).
  RawFile* addRawFile(const std::string& name, const std::string& text);
  // A raw file with the given stored bytes and length, as they are.
  RawFile* addRawFileBytes(const std::string& name, const std::vector<uint8_t>& compressed, int32_t length);
  // A string table of rows (every row as wide as the first); empty cells
  // are "" texts, never null.
  StringTable* addStringTable(const std::string& name, const std::vector<std::vector<std::string>>& rows);
  ScriptFile* addScriptFile(const std::string& name, const std::string& source, const std::vector<uint8_t>& bytecode);
  StructuredDataDefSet* addStructuredData(const std::string& name, const std::vector<FFStructuredDef>& defs);
  NetConstStrings* addNetConstStrings(const std::string& name, const std::vector<std::string>& strings);
  // ======== any described record ========

  // Records the emitters write: zero-filled, alive until the zone is
  // destroyed. makeWithTail adds tailBytes (also zero) after the record,
  // for records that carry data right after them (Technique, delta parts).
  template <typename T>
  T* make(size_t count = 1) {
    storage_.emplace_back(new uint8_t[sizeof(T) * (count ? count : 1)]());
    return reinterpret_cast<T*>(storage_.back().get());
  }
  template <typename T>
  T* makeWithTail(size_t tailBytes) {
    storage_.emplace_back(new uint8_t[sizeof(T) + tailBytes]());
    return reinterpret_cast<T*>(storage_.back().get());
  }
  const char* keep(const std::string& text);
  uint8_t* keepBytes(const std::vector<uint8_t>& bytes);
  // The zone-local index of a script string (for scrstr members).
  uint32_t scriptString(const std::string& text) { return writer_.scriptString(text); }
  // An alias list that only carries its name, for sound-name members
  // (not listed): the writer writes the name and the loader finds the list
  // of that name, wherever it comes from.
  SoundAliasList* makeSoundName(const std::string& name);
  // Lists a header built with make() as an asset of the zone (records it
  // refers to follow it inline unless listed earlier).
  void addAsset(XAssetType type, const void* header) { add(type, header); }

  // ======== builders of the material, image and model records ========
  // They make records with their counts matching their arrays; none lists
  // what it makes.

  // An image whose pixel data are the bytes (semantic 11 stores one byte).
  GfxImage* makeImage(const std::string& name, const std::vector<uint8_t>& pixels, uint8_t semantic = 0);
  // A shader of any of the five kinds with the bytecode.
  template <typename Shader>
  Shader* makeShader(const std::string& name, const std::vector<uint8_t>& bytecode) {
    Shader* s = make<Shader>();
    s->name = keep(name);
    s->bytecode = bytecode.empty() ? nullptr : keepBytes(bytecode);
    s->bytecodeLength = static_cast<uint32_t>(bytecode.size());
    return s;
  }
  VertexDecl* makeVertexDecl(const std::string& name, uint8_t streamCount);
  // A technique with passCount zeroed passes.
  Technique* makeTechnique(const std::string& name, uint16_t passCount);
  TechSet* makeTechSet(const std::string& name);
  // A material with one texture (semantic 0) per image.
  Material* makeMaterial(const std::string& name, TechSet* techSet, const std::vector<GfxImage*>& images);
  // A surface of vertCount vertices and triCount triangles (data zero).
  XSurface* makeSurfaces(size_t count);
  void fillSurface(XSurface* surface, uint16_t vertCount, uint16_t triCount);
  XModelSurfs* makeModelSurfs(const std::string& name, uint16_t surfaceCount);
  // A model of the named bones (the first is the root) whose first level of
  // detail shows the surfaces with one material per surface.
  XModel* makeModel(const std::string& name, const std::vector<std::string>& bones, XModelSurfs* lod0,
                    const std::vector<Material*>& materials);
  // Delta parts: a single value (n 0) or n + 1 keyed frames, indices one or
  // two bytes wide.
  XAnimDeltaTrans* makeDeltaTrans(uint16_t n, bool wideIndices, bool smallTrans, bool withFrames);
  template <typename Part>
  Part* makeDeltaQuat(uint16_t n, bool wideIndices, uint32_t frameBytes, bool withFrames) {
    const size_t indices = n ? (size_t{n} + 1) * (wideIndices ? 2 : 1) : 0;
    Part* p = makeWithTail<Part>(indices);
    p->size = n;
    uint8_t* at = reinterpret_cast<uint8_t*>(p) + sizeof(Part);
    for (size_t i = 0; i < indices; ++i) at[i] = static_cast<uint8_t>(i * 3 + 1);
    if (n && withFrames) {
      uint8_t* frames = make<uint8_t>((size_t{n} + 1) * frameBytes);
      for (size_t i = 0; i < (size_t{n} + 1) * frameBytes; ++i) frames[i] = static_cast<uint8_t>(0x40 + i);
      p->u.frames.frames = frames;
    }
    return p;
  }

  // Lists an asset again (a second reference to the same header), or marks
  // the first listing as keeping an alias slot.
  void listAgain(XAssetType type, const void* header) { writer_.addAsset(type, header, false); }
  void setAlias(bool alias) { alias_ = alias; }

  std::vector<uint8_t> write(const FFWriteOptions& options) { return writer_.finish(name_, options); }

 private:
  void add(XAssetType type, const void* header) { writer_.addAsset(type, header, alias_); }

  std::string name_;
  FFWriter writer_;
  bool alias_ = false;
  std::deque<std::string> texts_;
  std::deque<std::unique_ptr<uint8_t[]>> storage_;
};
