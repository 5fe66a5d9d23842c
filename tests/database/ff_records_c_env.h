// Builders the tests of the world map, interface and menu records share:
// a small world map with every member that takes data holding some, and a
// menu with handlers, expressions and items of every type that carries
// data (tests and the all-types zone use them).
#pragma once

#include <cstring>
#include <string>

#include "ff_asset_env.h"

// Builds zone content with recognisable values, for tests that write it out and load it back.
// makeMap and makeMenu each fill one large record from an FFZone and lean on small helpers:
// counting lays down runs of numbers that isCounting can recognise later, while scriptSet,
// textExpression and makeItem make the pieces a menu is put together from. Counts and the arrays
// behind them are set side by side and have to be changed together. Tests also rely on the values
// themselves: one searches the written zone for the cell counts 1 and 2.
template <typename T>
inline T* counting(FFZone& z, size_t count, uint32_t seed) {
  T* p = z.make<T>(count);
  // The sum is narrowed to T, so a long run of bytes wraps: seed 0xF0 over 32 bytes gives 0xF0 to
  // 0xFF, then 0x00 to 0x0F.
  for (size_t i = 0; i < count; ++i) p[i] = static_cast<T>(seed + i);
  return p;
}

// Repeats the sum and the cast of counting, so T, count and seed have to match the call that made
// the run. A null pointer gives false even for a count of zero, while any other pointer with a
// count of zero gives true.
template <typename T>
inline bool isCounting(const T* p, size_t count, uint32_t seed) {
  if (!p) return false;
  for (size_t i = 0; i < count; ++i)
    if (p[i] != static_cast<T>(seed + i)) return false;
  return true;
}

// What a test can vary in makeMap. layerCount must be at least 1, since makeMap fills entry
// layerCount - 1 of arrays of that length; cellCount may be 0, which leaves out the cell arrays.
struct MapShape {
  uint32_t cellCount = 2;
  uint32_t firstLayer = 0;
  uint32_t layerCount = 2;
};

// A small map with every member that takes data holding some.
inline GfxMap* makeMap(FFZone& z, const MapShape& shape = {}) {
  GfxImage* imgA = z.makeImage("map_img_a", {1, 2, 3, 4});
  GfxImage* imgB = z.makeImage("map_img_b", {5, 6, 7, 8});
  Material* matA = z.makeMaterial("map_mat_a", nullptr, {imgA});
  Material* matB = z.makeMaterial("map_mat_b", nullptr, {});
  GfxMap* m = z.make<GfxMap>();
  m->name = z.keep("maps/sp_test.d3dbsp");
  m->baseName = z.keep("sp_test");
  // Two planes go with the 40 bytes of plane data below, 20 a plane, and three nodes with three
  // 16-bit values.
  m->planeCount = 2;
  m->nodeCount = 3;
  m->surfaceCount = 2;
  m->imageEntryCount = 1;
  m->imageEntries = z.make<GfxMapImageEntry>();
  m->imageEntries->valueCount = 2;
  m->imageEntries->values = counting<uint32_t>(z, 2, 0x100);
  m->imageEntries->image = imgA;
  m->tables.cellCount = shape.cellCount;
  m->tables.planes = counting<uint8_t>(z, 40, 0x10);
  m->tables.nodes = counting<uint16_t>(z, 3, 0x200);
  m->tables.runtime = z.make<uint32_t>(1);  // listed; no bytes follow
  const uint32_t cells = shape.cellCount;
  // With no cells the three arrays stay unmade, and cells[0] and cells[cells - 1] below would name
  // no element.
  if (cells) {
    m->cellCounts = z.make<uint32_t>(cells);
    m->cellLists = z.make<GfxMapCellList>(cells);
    m->cells = z.make<GfxMapCell>(cells);
    for (uint32_t c = 0; c < cells; ++c) {
      m->cellCounts[c] = c + 1;
      // Cell c gets c + 1 records and record k gets k + 1 values. With two cells, the last record
      // of cell 1 holds 0x311 and 0x312. The uneven lengths expose a reader that applies one
      // cell's count to another.
      GfxMapCellRecord* r = m->cellLists[c].records = z.make<GfxMapCellRecord>(c + 1);
      for (uint32_t k = 0; k <= c; ++k) {
        r[k].valueCount = static_cast<uint16_t>(k + 1);
        r[k].values = counting<uint16_t>(z, k + 1, 0x300 + 0x10 * c + k);
      }
    }
    m->cells[0].portalCount = 1;
    m->cells[0].portals = z.make<GfxMapPortal>();
    m->cells[0].portals->vertexCount = 1;
    m->cells[0].portals->vertices = counting<uint8_t>(z, 12, 0x40);
    m->cells[0].probeCount = 3;
    m->cells[0].probes = counting<uint8_t>(z, 3, 0x50);
    // The last cell takes the second probes while cell 0 has the portal and the first probes, so
    // with two cells both ends of the array carry data. With one cell they land on the same
    // element.
    m->cells[cells - 1].secondProbeCount = 2;
    m->cells[cells - 1].secondProbes = counting<uint8_t>(z, 2, 0x60);
  }
  m->namedEntryCount = 1;
  m->namedEntries = z.make<GfxMapNamedEntry>();
  m->namedEntries->name = z.keep("named_0");
  m->namedEntries->valueCount = 2;
  m->namedEntries->values = counting<uint32_t>(z, 2, 0x400);
  m->cullSphereCount = 1;
  m->cullSpheres = counting<uint8_t>(z, 16, 0x70);

  GfxMapDraw& d = m->draw;
  d.imageCount = 1;
  d.images = z.make<GfxImage*>();
  // The same image is named again by imagePairs, firstImage and imageRecords, so one asset is
  // reached from several places.
  d.images[0] = imgB;
  d.drawLists = z.make<GfxMapDrawList>();
  d.drawLists->listCount = 1;
  d.drawLists->lists = z.make<GfxMapIndexList>();
  d.drawLists->lists->count = 3;
  d.drawLists->lists->indices = counting<uint16_t>(z, 3, 0x500);
  d.drawRuntime = z.make<uint8_t>(24);
  // Two records share 24 bytes, 12 each, with one further byte per record in recordBytes.
  d.recordCount = 2;
  d.records = counting<uint8_t>(z, 24, 0x80);
  d.recordBytes = counting<uint8_t>(z, 2, 0x90);
  d.imagePairCount = 1;
  d.imagePairs = z.make<GfxMapImagePair>();
  d.imagePairs->first = imgA;
  d.imagePairs->second = imgB;
  d.pairRuntime = z.make<uint8_t>(24);
  d.pairRuntime2 = z.make<uint8_t>(24);
  d.firstImage = imgB;
  // A vertex takes 44 bytes in the first buffer, hence 88 for two; the second buffer's length is
  // given in bytes by vertexBytes.
  d.vertexCount = 2;
  d.vertexBuffer0.data = counting<uint8_t>(z, 88, 0xA0);
  d.vertexBytes = 16;
  d.vertexBuffer1.data = counting<uint8_t>(z, 16, 0xB0);
  d.indexCount = 3;
  d.indices = counting<uint16_t>(z, 3, 0x600);

  GfxMapGrid& g = m->grid;
  // The axis picks the bounds that size axisValues: axis 1 is Y, so 5 - 2 + 1 = 4 values. Using
  // the X bounds by mistake would give a very different length.
  g.lowerY = 2;
  g.upperY = 5;
  g.upperX = 100;  // not the axis
  g.axis = 1;
  g.axisValues = counting<uint16_t>(z, 4, 0x700);
  g.byteCount = 2;
  g.bytes = counting<uint8_t>(z, 2, 0xC0);
  g.nodeCount = 1;
  g.nodes = counting<uint8_t>(z, 336, 0);
  g.smallCount = 2;
  g.smallValues = counting<uint32_t>(z, 2, 0x800);
  g.entries[1].valueCount = 1;
  g.entries[1].values = counting<uint32_t>(z, 1, 0x900);
  g.entries[1].byteCount = 2;
  g.entries[1].bytes = counting<uint8_t>(z, 2, 0xD0);

  m->ninetySixByteCount = 1;
  m->ninetySixByteRecords = counting<uint8_t>(z, 96, 1);
  m->materialEntryCount = 1;
  m->materialEntries = z.make<GfxMapMaterialEntry>();
  m->materialEntries->material = matA;
  m->materialPair.first = matA;
  m->materialPair.second = matB;
  m->image = imgA;
  m->firstLayer = shape.firstLayer;
  m->layerCount = shape.layerCount;
  m->cellBits = z.make<uint32_t>(1);
  m->cellBitRow = z.make<uint32_t>(1);
  m->sixByteRecords = z.make<uint8_t>(1);
  m->values = z.make<uint32_t>(1);
  m->layerBlocks = z.make<uint32_t>(1);
  m->layerSixByteValues = z.make<uint32_t>(1);
  m->layerValues = z.make<uint32_t>(1);
  m->sixByteIndices = z.make<uint16_t>(1);
  // These three arrays have one entry per layer. Entry 0 is filled in two of them and the last
  // entry in moreSurfaceLists, so a walk that misses either end loses data.
  m->surfaceLists = z.make<GfxMapSurfaceList>(shape.layerCount);
  m->moreSurfaceLists = z.make<GfxMapSurfaceList>(shape.layerCount);
  m->nestedTables = z.make<GfxMapNestedTable>(shape.layerCount);
  m->surfaceLists[0].valueCount = 2;
  m->surfaceLists[0].values = counting<uint32_t>(z, 2, 0xA00);
  m->moreSurfaceLists[shape.layerCount - 1].indexCount = 3;
  m->moreSurfaceLists[shape.layerCount - 1].indices = counting<uint16_t>(z, 3, 0xB00);
  m->nestedTables[0].count = 1;
  m->nestedTables[0].records = z.make<GfxMapNestedRecord>();
  m->nestedTables[0].records->count = 1;
  m->nestedTables[0].records->data = counting<uint8_t>(z, 20, 0xE0);

  GfxMapModels& mo = m->models;
  mo.instanceCount = 2;
  mo.lightingViewCount = 2;
  mo.thirdCount = 1;
  mo.fourthCount = 1;
  mo.fifthCount = 1;
  mo.gridWidth = 2;
  mo.gridHeight = 2;
  // Each pass makes one block and stores it in four members, so those pointers alias; the next two
  // lines share blocks in the same way. A write through one member shows through the others.
  for (int i = 0; i < 3; ++i) mo.rt0[i] = mo.rt1[i] = mo.rt10[i] = mo.rt11[i] = z.make<uint32_t>(2);
  for (int i = 0; i < 9; ++i) mo.rt4[i] = mo.rt5[i] = mo.rt6[i] = mo.rt7[i] = mo.rt8[i] = mo.rt9[i] = z.make<uint32_t>(1);
  mo.rt2 = mo.rt3 = mo.rt12 = mo.rt13 = mo.rt15 = mo.rt16 = z.make<uint32_t>(4);
  mo.drawSurfs = z.make<uint8_t>(32);
  mo.rt17 = z.make<uint64_t>(1);
  mo.blobs0 = mo.blobs1 = z.make<ByteBlobPtr>(2);
  mo.fourthValues = counting<uint32_t>(z, 1, 0xC00);
  mo.fourthPairs = counting<uint32_t>(z, 2, 0xC10);
  // instanceValues has one value more than the two instances, 3, and instanceNines has nine for
  // each instance, 18.
  mo.instanceValues = counting<uint32_t>(z, 3, 0xD00);
  mo.thirdValues = counting<uint32_t>(z, 1, 0xD10);
  mo.instanceNines = counting<uint32_t>(z, 18, 0xE00);
  mo.surfaces = z.make<GfxMapSurface>(2);
  mo.surfaces[1].material = matB;
  mo.surfaceBounds = counting<uint8_t>(z, 64, 2);
  mo.instances = z.make<GfxMapModelInstance>(2);
  mo.instances[0].model = z.makeModel("map_model", {"tag_origin"}, nullptr, {});
  // The two flag values differ in bit 0x80 alone. It is set on instance 0, the one whose vertex
  // data counts below.
  mo.instances[0].flags = 0x81;
  mo.instances[1].flags = 0x01;
  mo.vertexData = z.make<GfxMapVertexData>(2);
  // Vertex data runs at 20 bytes a vertex: 3 make 60 here, and 5 make 100 in the second entry.
  mo.vertexData[0].vertexCount = 3;
  mo.vertexData[0].data = counting<uint8_t>(z, 60, 0x11);
  // The second instance has no vertex data of its own: whatever its entry
  // holds, nothing of it is written or read.
  mo.vertexData[1].vertexCount = 5;
  mo.vertexData[1].data = counting<uint8_t>(z, 100, 0x22);
  mo.lightingViews = z.make<GfxMapLightingView>(2);
  mo.lightingViews[0].vertexDataIndex = 0;
  mo.lightingViews[0].cache.size = 64;
  // This view names the entry of the instance without vertex data, so the buffer view asked for it
  // has length zero.
  mo.lightingViews[1].vertexDataIndex = 1;

  GfxMapShadowTables& s = m->shadows;
  s.firstCount = 1;
  s.secondCount = 1;
  s.sixByteCount = 2;
  s.valueCount = 3;
  s.cellFirst = z.make<uint32_t>(1);
  s.cellSecond = z.make<uint32_t>(1);
  for (int i = 0; i < 3; ++i) s.first[i] = s.second[i] = z.make<uint8_t>(1);
  s.firstMore = s.secondMore = z.make<uint8_t>(1);

  m->sixtyEightByteCount = 1;
  m->sixtyEightByteRecords = counting<uint8_t>(z, 68, 3);
  m->occlusionBytes = 32;
  m->occlusionData = counting<uint8_t>(z, 32, 0xF0);
  m->imageRecordCount = 1;
  m->imageRecords = z.make<GfxMapImageRecord>();
  m->imageRecords->image = imgB;
  for (int i = 0; i < 4; ++i) m->names.names[i] = z.keep("map_name_" + std::to_string(i));
  return m;
}

// Wraps one script in a set of one handler. The reference is returned by value, but the set and
// its handler are made in z, so it belongs in a record of the same zone.
inline MenuHandlerSetRef scriptSet(FFZone& z, const std::string& script) {
  MenuHandlerSetRef ref{};
  ref.set = z.make<MenuHandlerSet>();
  ref.set->handlerCount = 1;
  ref.set->handlers = z.make<MenuHandler*>(1);
  ref.set->handlers[0] = z.make<MenuHandler>();
  ref.set->handlers[0]->script = z.keep(script);
  return ref;
}

// An expression with a single operand. Operand type 2 goes with the text member, as type 3 goes
// with a nested expression, so the type and the member have to change together.
inline MenuExpression* textExpression(FFZone& z, const std::string& text) {
  MenuExpression* e = z.make<MenuExpression>();
  e->entryCount = 1;
  e->entries = z.make<MenuExpressionEntry>();
  e->entries->operand.type = 2;
  e->entries->operand.text = z.keep(text);
  return e;
}

// Sets just the name and the type. The caller must then fill the member that goes with the type,
// as makeMenu does: raw32 for 4, ext for 6, stringLists for 12, typeText for 13, raw12 for 20 and
// raw4 for 21.
inline ItemDef* makeItem(FFZone& z, uint32_t type, const std::string& name) {
  ItemDef* item = z.make<ItemDef>();
  item->window.name = z.keep(name);
  item->type = type;
  return item;
}

// A menu with handlers, expressions, a background and items of the types
// that carry data, one that carries none, and a null item.
inline MenuDef* makeMenu(FFZone& z, const std::string& name) {
  MenuDef* m = z.make<MenuDef>();
  m->window.name = z.keep(name);
  m->window.group = z.keep("group_main");
  m->window.background = z.makeMaterial("menu_background", nullptr, {});
  MenuData* d = m->data = z.make<MenuData>();
  d->onOpen = scriptSet(z, "on_open");
  d->onClose = scriptSet(z, "on_close");
  d->onCloseRequest = scriptSet(z, "on_close_request");
  d->onEsc = scriptSet(z, "on_esc");
  d->onFocusDueToClose = scriptSet(z, "on_focus");
  d->keyHandlers = z.make<MenuHandlerChain>();
  d->keyHandlers->handlers = scriptSet(z, "on_key");
  d->visibleExp.expression = textExpression(z, "visible");
  d->allowedBinding = z.keep("+attack");
  d->soundName = z.keep("menu_music");
  // A reader that handles just the first entry of the array would miss this one; handlers[8],
  // exps[3] and values[31] below work the same way.
  d->rectExps[6].expression = textExpression(z, "rect_6");
  d->lists = z.make<MenuTripleRecord>();
  d->lists->strings.count = 1;
  d->lists->strings.strings = z.make<const char*>(1);
  d->lists->strings.strings[0] = z.keep("list_string");

  // The count has to equal the array's length; slots 0 to 8 are all assigned below, one of them
  // with null.
  m->itemCount = 9;
  m->items = z.make<ItemDef*>(9);
  ItemDef* raw = m->items[0] = makeItem(z, 4, "item_raw32");
  raw->raw32 = z.make<uint8_t>(32);
  // Marks the last byte of the block, so a copy that falls short of 32 bytes is noticed. raw12 and
  // raw4 are marked likewise.
  raw->raw32[31] = 0x32;
  raw->text = z.keep("ITEM_TEXT");
  raw->handlers[8] = scriptSet(z, "item_handler_8");
  raw->keyHandlers = z.make<MenuHandlerChain>();
  raw->focusSound = z.makeSoundName("menu_focus");
  raw->recordEntryCount = 1;
  raw->recordEntries = z.make<MenuRecordEntry>();
  raw->recordEntries->expression = textExpression(z, "record_entry");
  raw->exps[3].expression = textExpression(z, "item_exp_3");
  // Must come after recordEntries has its expression, since it copies that pointer.
  raw->materialExp.expression = raw->recordEntries->expression;  // shared
  ItemDef* ext = m->items[1] = makeItem(z, 6, "item_ext");
  ext->ext = z.make<ItemExtData>();
  ext->ext->handlers = scriptSet(z, "ext_handler");
  ext->ext->material = z.makeMaterial("menu_item_mat", nullptr, {});
  ext->ext->expression.expression = textExpression(z, "ext_exp");
  ItemDef* lists = m->items[2] = makeItem(z, 12, "item_lists");
  lists->stringLists = z.make<ItemStringLists>();
  lists->stringLists->names[0] = z.keep("name_0");
  lists->stringLists->values[31] = z.keep("value_31");
  ItemDef* text = m->items[3] = makeItem(z, 13, "item_text");
  text->typeText = z.keep("type_text");
  ItemDef* r12 = m->items[4] = makeItem(z, 20, "item_raw12");
  r12->raw12 = z.make<uint8_t>(12);
  r12->raw12[11] = 0x12;
  ItemDef* r4 = m->items[5] = makeItem(z, 21, "item_raw4");
  r4->raw4 = z.make<uint8_t>(4);
  r4->raw4[3] = 0x04;
  // Type 5 has no type data: the member is left as stored.
  ItemDef* none = m->items[6] = makeItem(z, 5, "item_none");
  // Overwrites the pointer itself, not memory it points to. The pattern is no usable address, so
  // code that followed it for this type would go wrong at once.
  std::memset(static_cast<void*>(&none->raw32), 0x5A, 8);
  m->items[7] = nullptr;
  // Stands after the null slot, so a loop that stopped at the null would lose it.
  m->items[8] = makeItem(z, 99, "item_last");
  return m;
}

