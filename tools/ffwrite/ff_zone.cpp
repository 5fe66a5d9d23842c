// The zone builder: host records for the writer's emitters.
#include "ff_zone.h"

#include <cstring>

// Builds zero-filled records and fills them from plain C++ values, so that a member left alone
// stays zero or null. Text goes through keep and other data through make, both backed by deques:
// appending to a deque does not move its existing elements, so pointers handed out earlier stay
// valid as more is added. The add functions fill a header and then list it as an asset, while the
// make functions return records unlisted, for the caller to link into others or list through
// addAsset. Input strings and vectors are copied, but record pointers passed in are stored as they
// are.
const char* FFZone::keep(const std::string& text) {
  texts_.push_back(text);
  return texts_.back().c_str();
}

SoundAliasList* FFZone::makeSoundName(const std::string& name) {
  SoundAliasList* list = make<SoundAliasList>();
  list->name = keep(name);
  return list;
}

// Empty input still gives a non-null pointer, since make allocates at least one element. Callers
// that want null for no data test for emptiness first.
uint8_t* FFZone::keepBytes(const std::vector<uint8_t>& bytes) {
  uint8_t* p = make<uint8_t>(bytes.size());
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

RawFile* FFZone::addRawFile(const std::string& name, const std::string& text) {
  // The length passed on is the size of the text before deflating; the stored size is taken from
  // the deflated bytes.
  return addRawFileBytes(name, FF_Deflate(text.data(), text.size()), static_cast<int32_t>(text.size()));
}

// Nothing is compressed or checked here: length goes into len unchanged, so the caller must give
// the value that belongs to these bytes.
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
  // The first row sets the width for the whole table. Cells beyond it in a longer row are dropped,
  // and a shorter row is filled up with empty texts.
  t->columnCount = rows.empty() ? 0 : static_cast<int32_t>(rows[0].size());
  const size_t cells = size_t(t->rowCount) * size_t(t->columnCount);
  // No rows, or an empty first row, gives zero cells and a null array; the loops below then never
  // touch it.
  t->values = cells ? make<StringTableCell>(cells) : nullptr;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < size_t(t->columnCount); ++c) {
      // Cells lie row after row: with 3 columns, row 2, column 1 is cell 2 * 3 + 1 = 7.
      StringTableCell& cell = t->values[r * size_t(t->columnCount) + c];
      const std::string text = c < rows[r].size() ? rows[r][c] : std::string();
      cell.string = keep(text);
      cell.hash = FF_StringTableHash(cell.string);
    }
  }
  add(ASSET_TYPE_STRINGTABLE, t);
  return t;
}

// Only the source is deflated, with len holding its size before that. The bytecode is stored as
// given, and bytecodeLen is its plain size.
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
  // Without bytecode this is still a valid one-byte allocation, so bytecode is non-null and only
  // bytecodeLen of 0 shows that there is none.
  uint8_t* program = make<uint8_t>(bytecode.size());
  if (!bytecode.empty()) std::memcpy(program, bytecode.data(), bytecode.size());
  s->bytecode = program;
  add(ASSET_TYPE_SCRIPTFILE, s);
  return s;
}

// Copies each definition level by level, setting every count from the same vector that sizes its
// array. Top-level arrays are null when empty, whereas the entries of an empty enum and the
// properties of an empty struct are non-null with a count of 0.
StructuredDataDefSet* FFZone::addStructuredData(const std::string& name, const std::vector<FFStructuredDef>& defs) {
  StructuredDataDefSet* set = make<StructuredDataDefSet>();
  set->name = keep(name);
  set->defCount = static_cast<uint32_t>(defs.size());
  set->defs = defs.empty() ? nullptr : make<StructuredDataDef>(defs.size());
  for (size_t d = 0; d < defs.size(); ++d) {
    const FFStructuredDef& in = defs[d];
    StructuredDataDef& out = set->defs[d];
    out.version = in.version;
    out.enumCount = static_cast<uint32_t>(in.enums.size());
    out.enums = in.enums.empty() ? nullptr : make<StructuredDataEnum>(in.enums.size());
    for (size_t e = 0; e < in.enums.size(); ++e) {
      StructuredDataEnum& en = out.enums[e];
      en.entryCount = static_cast<int32_t>(in.enums[e].size());
      en.entries = make<StructuredDataEnumEntry>(in.enums[e].size());
      for (size_t i = 0; i < in.enums[e].size(); ++i) {
        // Enum entries and property names hold script string indices from this zone's writer, not
        // text pointers, so they mean something only within this zone.
        en.entries[i].string = writer_.scriptString(in.enums[e][i]);
        // An entry's value is its position: {"a", "b", "c"} gives 0, 1, 2. Reordering the names
        // therefore changes the values.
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
  // Order is preserved and duplicates are kept, so a string's position in the input is its
  // position in the record.
  for (size_t i = 0; i < strings.size(); ++i) n->strings[i] = keep(strings[i]);
  add(ASSET_TYPE_NETCONSTSTRINGS, n);
  return n;
}

// ======== materials, images, models, animations ========

GfxImage* FFZone::makeImage(const std::string& name, const std::vector<uint8_t>& pixels, uint8_t semantic) {
  GfxImage* image = make<GfxImage>();
  image->name = keep(name);
  image->semantic = semantic;
  image->pixelDataSize = static_cast<uint32_t>(pixels.size());
  image->pixels = pixels.empty() ? nullptr : keepBytes(pixels);
  // The dimensions are 1 x 1 x 1 whatever the number of pixel bytes; a caller that needs others
  // sets them on the returned image.
  image->width = image->height = image->depth = 1;
  image->levelCount = 1;
  return image;
}

VertexDecl* FFZone::makeVertexDecl(const std::string& name, uint8_t streamCount) {
  VertexDecl* decl = make<VertexDecl>();
  decl->name = keep(name);
  decl->streamCount = streamCount;
  return decl;
}

Technique* FFZone::makeTechnique(const std::string& name, uint16_t passCount) {
  // The passes sit directly behind the record in the same allocation, so passCount is fixed here:
  // raising it later would run past the end of the block.
  Technique* t = makeWithTail<Technique>(sizeof(TechniquePass) * passCount);
  t->name = keep(name);
  t->passCount = passCount;
  return t;
}

TechSet* FFZone::makeTechSet(const std::string& name) {
  TechSet* set = make<TechSet>();
  set->name = keep(name);
  return set;
}

Material* FFZone::makeMaterial(const std::string& name, TechSet* techSet, const std::vector<GfxImage*>& images) {
  Material* m = make<Material>();
  m->info.name = keep(name);
  m->techniqueSet = techSet;
  // The count is held in one byte, which limits a material to 255 images.
  m->textureCount = static_cast<uint8_t>(images.size());
  m->textures = images.empty() ? nullptr : make<MaterialTexture>(images.size());
  for (size_t i = 0; i < images.size(); ++i) m->textures[i].image = images[i];
  return m;
}

XSurface* FFZone::makeSurfaces(size_t count) { return make<XSurface>(count); }

// Fills a surface with a repeatable byte pattern rather than real geometry: byte b of vertex v is
// v * 7 + b, cut to 8 bits, so byte 3 of vertex 2 is 17.
void FFZone::fillSurface(XSurface* s, uint16_t vertCount, uint16_t triCount) {
  s->vertCount = vertCount;
  s->triCount = triCount;
  s->verts = make<GfxPackedVertex>(vertCount);
  for (uint16_t v = 0; v < vertCount; ++v)
    for (size_t b = 0; b < sizeof(GfxPackedVertex); ++b) s->verts[v].data[b] = static_cast<uint8_t>(v * 7 + b);
  s->triIndices = make<uint16_t>(size_t{triCount} * 3);
  // Indices cycle through the vertices and so stay below vertCount: 4 vertices and 2 triangles
  // give 0 1 2 3 0 1. With no vertices the divisor becomes 1 and every index is 0.
  for (size_t i = 0; i < size_t{triCount} * 3; ++i) s->triIndices[i] = static_cast<uint16_t>(i % (vertCount ? vertCount : 1));
}

XModelSurfs* FFZone::makeModelSurfs(const std::string& name, uint16_t surfaceCount) {
  XModelSurfs* surfs = make<XModelSurfs>();
  surfs->name = keep(name);
  surfs->numsurfs = surfaceCount;
  // The surfaces come back zeroed; the caller gives each its vertices and triangles with
  // fillSurface.
  surfs->surfs = surfaceCount ? makeSurfaces(surfaceCount) : nullptr;
  return surfs;
}

XModel* FFZone::makeModel(const std::string& name, const std::vector<std::string>& bones, XModelSurfs* lod0,
                          const std::vector<Material*>& materials) {
  XModel* m = make<XModel>();
  m->name = keep(name);
  m->numBones = static_cast<uint8_t>(bones.size());
  m->numRootBones = bones.empty() ? 0 : 1;
  if (!bones.empty()) {
    m->boneNames = make<ScrString>(bones.size());
    for (size_t i = 0; i < bones.size(); ++i) m->boneNames[i] = scriptString(bones[i]);
    // The root has no entry in the parent, quats and trans arrays, while names, classification and
    // base pose cover every bone. Five bones give 4 parents, 16 quat values and 12 trans values; a
    // single bone leaves those three arrays null.
    const size_t children = bones.size() - 1;
    if (children) {
      m->parentList = make<uint8_t>(children);
      m->quats = make<int16_t>(children * 4);
      m->trans = make<float>(children * 3);
    }
    m->partClassification = make<uint8_t>(bones.size());
    m->baseMat = make<XModelBasePose>(bones.size());
  }
  // The model's surface count comes from the materials but the level of detail takes its own from
  // lod0, so the caller must pass one material per surface for the two to agree.
  m->numsurfs = static_cast<uint8_t>(materials.size());
  m->materialHandles = materials.empty() ? nullptr : make<Material*>(materials.size());
  for (size_t i = 0; i < materials.size(); ++i) m->materialHandles[i] = materials[i];
  if (lod0) {
    m->numLods = 1;
    m->lodInfo[0].modelSurfs = lod0;
    m->lodInfo[0].numsurfs = lod0->numsurfs;
  }
  return m;
}

// wideIndices must match what XAnimDeltaFramesAreWide says for the animation being written,
// because Save_XAnimDeltaPartBodies works out the index width from there and not from this record.
XAnimDeltaTrans* FFZone::makeDeltaTrans(uint16_t n, bool wideIndices, bool smallTrans, bool withFrames) {
  // With n = 3 the tail is 4 bytes, or 8 when wide; a single value has no indices.
  const size_t indices = n ? (size_t{n} + 1) * (wideIndices ? 2 : 1) : 0;
  XAnimDeltaTrans* t = makeWithTail<XAnimDeltaTrans>(indices);
  t->size = n;
  t->smallTrans = smallTrans ? 1 : 0;
  uint8_t* at = reinterpret_cast<uint8_t*>(t) + sizeof(XAnimDeltaTrans);
  for (size_t i = 0; i < indices; ++i) at[i] = static_cast<uint8_t>(i * 5 + 2);
  // frame0 and frames share the union u, and size tells which one is in use; saveTrans makes the
  // same choice.
  if (!n) {
    t->u.frame0[0] = 1.5f;
    t->u.frame0[1] = -2.0f;
    t->u.frame0[2] = 4.25f;
  } else {
    for (int i = 0; i < 3; ++i) {
      t->u.frames.mins[i] = static_cast<float>(i);
      t->u.frames.size[i] = static_cast<float>(10 + i);
    }
    if (withFrames) {
      // This size has to equal the one saveTrans writes: n = 3 gives 12 bytes when small,
      // otherwise 24. Without frames the pointer stays null from the zero fill.
      const size_t bytes = (size_t{n} + 1) * (smallTrans ? 3 : 6);
      uint8_t* frames = make<uint8_t>(bytes);
      for (size_t i = 0; i < bytes; ++i) frames[i] = static_cast<uint8_t>(0x80 + i);
      t->u.frames.frames = frames;
    }
  }
  return t;
}
