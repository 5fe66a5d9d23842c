/*
 * Keeps one table of hud elements per player in g_hudElems and lets scripts read and write them by
 * field name. G_InstallHudElemFields registers each FIELDS row under its index, and that index
 * selects the row again when a value is read or written. Getter and setter turn the script
 * object's number into a table slot, then convert by the row's kind between script values and the
 * packed record. The snapshot takes its copy from the same table, so a script's write shows in the
 * next copy made.
 */
#include "game/g_hudelem.h"

#include <cmath>
#include <cstring>

#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "game/g_scr_classes.h"
#include "game/g_scr_fields.h"
#include "script/scr_load.h"
#include "script/scr_stringlist.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"

namespace {

GameHudElem g_hudElems[G_MAX_CLIENTS][MAX_HUDELEMS];

// The names scripts give fonts and alignments; a field holds the index.
constexpr const char* FONT_NAMES[] = {"default", "bigfixed", "smallfixed", "objective", "big",
                                      "small",   "hudbig",   "hudsmall",   "buttonprompt"};
// The index is stored in four bits of alignScreen, so this list and the vertical one can hold at
// most 16 names. Changing the order changes what values already stored mean.
constexpr const char* HORZ_ALIGN_NAMES[] = {"subleft",         "left",         "center",          "right",
                                            "fullscreen",      "noscale",      "alignto640",      "center_safearea",
                                            "left_adjustable", "center_adjustable", "right_adjustable", "onlyscale"};
constexpr const char* VERT_ALIGN_NAMES[] = {"subtop",         "top",           "middle",            "bottom",
                                            "fullscreen",     "noscale",       "alignto480",        "center_safearea",
                                            "top_adjustable", "middle_adjustable", "bottom_adjustable", "onlyscale"};
// Stored in two bits of alignOrg, as is the list below; the spare value 3 has no name and reads
// back as an empty string.
constexpr const char* ALIGN_X_NAMES[] = {"left", "center", "right"};
constexpr const char* ALIGN_Y_NAMES[] = {"top", "middle", "bottom"};

// Exact, case-sensitive match. A null text gives -1 just as an unknown name does, and the setters
// then leave the record as it was.
template <size_t N>
int32_t nameIndex(const char* const (&names)[N], const char* text) {
  for (size_t i = 0; i < N; ++i)
    if (text && std::strcmp(names[i], text) == 0) return int32_t(i);
  return -1;
}
template <size_t N>
const char* indexName(const char* const (&names)[N], int32_t index) {
  return index >= 0 && size_t(index) < N ? names[index] : "";
}

enum FieldKind : uint8_t {
  FK_FLOAT,
  FK_FONT,
  FK_ALIGN_X,
  FK_ALIGN_Y,
  FK_HORZ_ALIGN,
  FK_VERT_ALIGN,
  FK_COLOR,
  FK_ALPHA,
  FK_LABEL,
  FK_FLAG,
  FK_GLOW_COLOR,
  FK_GLOW_ALPHA,
};
// For kinds other than FK_FLOAT and FK_FLAG the offset is unused and stays 0, as their cases name
// the record's members directly.
struct HudElemField {
  const char* name;
  FieldKind kind;
  uint32_t offset;  // floats; the flag bit for FK_FLAG
};
// The position of a row is the field's number in the script class, so getter, setter and registrar
// must all index this one table.
constexpr HudElemField FIELDS[] = {
    {"x", FK_FLOAT, offsetof(HudElem, x)},
    {"y", FK_FLOAT, offsetof(HudElem, y)},
    {"z", FK_FLOAT, offsetof(HudElem, z)},
    {"fontscale", FK_FLOAT, offsetof(HudElem, fontScale)},
    {"font", FK_FONT, 0},
    {"alignx", FK_ALIGN_X, 0},
    {"aligny", FK_ALIGN_Y, 0},
    {"horzalign", FK_HORZ_ALIGN, 0},
    {"vertalign", FK_VERT_ALIGN, 0},
    {"color", FK_COLOR, 0},
    {"alpha", FK_ALPHA, 0},
    {"label", FK_LABEL, 0},
    {"sort", FK_FLOAT, offsetof(HudElem, sort)},
    {"foreground", FK_FLAG, HE_FLAG_FOREGROUND},
    {"lowresbackground", FK_FLAG, HE_FLAG_LOWRES_BACKGROUND},
    {"hidewhendead", FK_FLAG, HE_FLAG_HIDE_WHEN_DEAD},
    {"hidewheninmenu", FK_FLAG, HE_FLAG_HIDE_WHEN_IN_MENU},
    {"glowcolor", FK_GLOW_COLOR, 0},
    {"glowalpha", FK_GLOW_ALPHA, 0},
    {"positioninworld", FK_FLAG, HE_FLAG_POSITION_IN_WORLD},
    {"relativeoffset", FK_FLAG, HE_FLAG_RELATIVE_OFFSET},
    {"enablehudlighting", FK_FLAG, HE_FLAG_HUD_LIGHTING},
    {"rotation", FK_FLOAT, offsetof(HudElem, rotation)},
};
constexpr uint32_t FIELD_COUNT = sizeof(FIELDS) / sizeof(FIELDS[0]);

// The offset must come from an FK_FLOAT row: a flag's bit passed here would be taken as a byte
// distance into the record.
float* floatAt(HudElem& e, uint32_t offset) { return reinterpret_cast<float*>(reinterpret_cast<char*>(&e) + offset); }

// Rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128, which scripts read back as 128 / 255,
// about 0.502.
uint8_t unitToByte(float v) {
  // Written as a negated test so that NaN, which fails each comparison, ends as 0 along with
  // negative values and never reaches the cast.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return uint8_t(v * 255.0f + 0.5f);
}

void addColor(const uint8_t* c) {
  const float v[3] = {float(c[0]) / 255.0f, float(c[1]) / 255.0f, float(c[2]) / 255.0f};
  Scr_AddVector(v);
}
// Writes three bytes only; the fourth is the alpha, which has its own field and must survive a
// colour change.
void setColor(uint8_t* c) {
  float v[3];
  Scr_GetVector(0, v);
  for (int i = 0; i < 3; ++i) c[i] = unitToByte(v[i]);
}

}  // namespace

GameHudElem* G_GetHudElems(int32_t clientNum) {
  return clientNum >= 0 && clientNum < int32_t(G_MAX_CLIENTS) ? g_hudElems[clientNum] : nullptr;
}

// Splits number = player * MAX_HUDELEMS + slot. With 256 slots a player, 261 is slot 5 of player
// 1.
GameHudElem* G_GetHudElemByNumber(uint32_t number) {
  const uint32_t client = number / MAX_HUDELEMS;
  return client < G_MAX_CLIENTS ? &g_hudElems[client][number % MAX_HUDELEMS] : nullptr;
}

// Zeroed elements read back as font "default", aligned "left" and "top", because index 0 is the
// first name of each list.
void G_ClearHudElems() { std::memset(g_hudElems, 0, sizeof(g_hudElems)); }

void G_CopyHudElemsForSnapshot(int32_t clientNum, HudElem* out) {
  if (!out) return;
  const GameHudElem* table = G_GetHudElems(clientNum);
  for (int32_t i = 0; i < MAX_HUDELEMS; ++i) {
    // Copied one by one, since the table's records are wider than HudElem by the server's word and
    // a block copy would shift every record after the first.
    if (table) out[i] = table[i].elem;
    else out[i] = HudElem{};
  }
}

uint32_t G_GetHudElemFieldCount() { return FIELD_COUNT; }
const char* G_GetHudElemFieldName(uint32_t index) { return index < FIELD_COUNT ? FIELDS[index].name : ""; }

// Pushes exactly one script value on every path, undefined when the number or index is out of
// range.
void G_GetHudElemFieldValue(uint32_t number, uint32_t index) {
  GameHudElem* g = G_GetHudElemByNumber(number);
  if (!g || index >= FIELD_COUNT) {
    Scr_AddUndefined();
    return;
  }
  HudElem& e = g->elem;
  const HudElemField& f = FIELDS[index];
  switch (f.kind) {
    case FK_FLOAT: Scr_AddFloat(*floatAt(e, f.offset)); break;
    case FK_FONT: Scr_AddString(indexName(FONT_NAMES, e.font)); break;
    case FK_ALIGN_X: Scr_AddString(indexName(ALIGN_X_NAMES, (e.alignOrg >> 2) & 3)); break;
    case FK_ALIGN_Y: Scr_AddString(indexName(ALIGN_Y_NAMES, e.alignOrg & 3)); break;
    case FK_HORZ_ALIGN: Scr_AddString(indexName(HORZ_ALIGN_NAMES, (e.alignScreen >> 4) & 15)); break;
    case FK_VERT_ALIGN: Scr_AddString(indexName(VERT_ALIGN_NAMES, e.alignScreen & 15)); break;
    case FK_COLOR: addColor(e.color); break;
    case FK_ALPHA: Scr_AddFloat(float(e.color[3]) / 255.0f); break;
    // Scripts write a label as text but read back the integer index it was stored under.
    case FK_LABEL: Scr_AddInt(e.label); break;
    case FK_FLAG: Scr_AddInt((e.flags & f.offset) ? 1 : 0); break;
    case FK_GLOW_COLOR: addColor(e.glowColor); break;
    case FK_GLOW_ALPHA: Scr_AddFloat(float(e.glowColor[3]) / 255.0f); break;
  }
}

// True means the element and field exist, not that the value was taken: an unknown alignment name
// also returns true.
bool G_SetHudElemFieldValue(uint32_t number, uint32_t index) {
  GameHudElem* g = G_GetHudElemByNumber(number);
  if (!g || index >= FIELD_COUNT) return false;
  HudElem& e = g->elem;
  const HudElemField& f = FIELDS[index];
  switch (f.kind) {
    case FK_FLOAT: {
      const float v = Scr_GetFloat(0);
      *floatAt(e, f.offset) = std::isfinite(v) ? v : 0.0f;
      break;
    }
    case FK_FONT: {
      // Unknown names keep the element's font.
      const int32_t i = nameIndex(FONT_NAMES, Scr_GetString(0));
      if (i >= 0) e.font = i;
      break;
    }
    case FK_ALIGN_X: {
      const int32_t i = nameIndex(ALIGN_X_NAMES, Scr_GetString(0));
      // Clears only bits 2 and 3 so that the vertical part stays. "right" (2) over a stored 1
      // ("middle") gives 1 | 8 = 9.
      if (i >= 0) e.alignOrg = (e.alignOrg & ~0xC) | (i << 2);
      break;
    }
    case FK_ALIGN_Y: {
      const int32_t i = nameIndex(ALIGN_Y_NAMES, Scr_GetString(0));
      if (i >= 0) e.alignOrg = (e.alignOrg & ~0x3) | i;
      break;
    }
    case FK_HORZ_ALIGN: {
      const int32_t i = nameIndex(HORZ_ALIGN_NAMES, Scr_GetString(0));
      // The horizontal name sits in the high four bits: "center_safearea" (7) with vertical
      // "bottom" (3) makes 0x73.
      if (i >= 0) e.alignScreen = (e.alignScreen & ~0xF0) | (i << 4);
      break;
    }
    case FK_VERT_ALIGN: {
      const int32_t i = nameIndex(VERT_ALIGN_NAMES, Scr_GetString(0));
      if (i >= 0) e.alignScreen = (e.alignScreen & ~0xF) | i;
      break;
    }
    case FK_COLOR: setColor(e.color); break;
    case FK_ALPHA: e.color[3] = unitToByte(Scr_GetFloat(0)); break;
    case FK_LABEL: e.label = G_LocalizedStringIndex(Scr_GetString(0)); break;
    case FK_FLAG:
      // Any nonzero integer sets the bit, and the getter then reports it as 1.
      if (Scr_GetInt(0)) e.flags |= f.offset;
      else e.flags &= ~f.offset;
      break;
    case FK_GLOW_COLOR: setColor(e.glowColor); break;
    case FK_GLOW_ALPHA: e.glowColor[3] = unitToByte(Scr_GetFloat(0)); break;
  }
  return true;
}

void G_InstallHudElemFields() {
  // Static, so the pointer handed over stays valid after this function returns.
  static const ClassFieldHooks row{G_GetHudElemFieldValue, G_SetHudElemFieldValue};
  G_SetClassFieldHooks(SCR_CLASS_HUDELEM, &row);
  G_SetClassFieldRegistrar(SCR_CLASS_HUDELEM, [] {
    for (uint32_t i = 0; i < FIELD_COUNT; ++i) {
      const ScrString name = ScrString_Intern(FIELDS[i].name, 0);
      Scr_AddClassField(SCR_CLASS_HUDELEM, name, Scr_GetCanonicalName(FIELDS[i].name), i);
      // Drops the reference taken by the intern above, once the field has been added under that
      // name.
      ScrString_RemoveRefToString(name);
    }
  });
}
