// The legacy menus' context per local client and the 2D drawing the HUD
// and the menus share.
#include "ui/ui_legacy_menus.h"

#include <cstring>

#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_hudelem.h"
#include "cgame/hud/cg_ownerdraw.h"
#include "client/cl_scrplace.h"
#include "core/text/com_string.h"
#include "database/records/db_records.h"
#include "renderer/device/r_2d.h"
#include "renderer/device/r_font.h"
#include "renderer/r_public.h"
#include "ui/ui_public.h"

namespace {

// Keeps the menus known to a local client with their open and visible flags, paints those that
// have both, and supplies 2D text and rectangle drawing. Menu lists or a direct open put
// definitions into the context's slots, and the by-name calls change flags on the first slot that
// matches. A paint draws backgrounds, passes owner-drawn items to the client game and marks the
// frame, which the finish call then counts. The HUD reaches these parts through hook tables.
constexpr int32_t MAX_CLIENTS = 1;
// The image track the menus' fonts and materials are registered on.
constexpr int32_t UI_MATERIAL_TRACK = 7;
// A menu's window rectangle follows its name: x, y, w, h.
constexpr size_t WINDOW_RECT_AT = 8;

// Static storage starts zeroed, so the context is empty and belongs to client 0 even before a
// reset.
UiContext contexts[MAX_CLIENTS];

UiContext* contextOf(UiContext* context) { return context ? context : &contexts[0]; }

// Ignores case and passes over menus without a name. Of two menus with one name, the one added
// first is returned.
UiContextMenu* find(UiContext* context, const char* name) {
  if (!name) return nullptr;
  UiContext* c = contextOf(context);
  for (int32_t i = 0; i < c->menuCount; ++i) {
    UiContextMenu& m = c->menus[i];
    if (m.def && m.def->window.name && I_stricmp(m.def->window.name, name) == 0) return &m;
  }
  return nullptr;
}

// Matches by definition pointer, not by name, so adding a menu twice keeps its slot and flags.
// Null comes back for a null menu, or when a new one meets 64 used slots; menus already present
// are still found in a full context. Only the pointer is stored, so the definition must outlive
// its slot.
UiContextMenu* slotOf(UiContext* context, const MenuDef* menu) {
  UiContext* c = contextOf(context);
  for (int32_t i = 0; i < c->menuCount; ++i)
    if (c->menus[i].def == menu) return &c->menus[i];
  if (!menu || c->menuCount == UI_MAX_CONTEXT_MENUS) return nullptr;
  UiContextMenu& m = c->menus[c->menuCount++];
  m = UiContextMenu{menu, false, false};
  return &m;
}

// Style 4 is the title font in bold.
constexpr const char* STYLE_FONTS[] = {
    "fonts/bodyFont",  "fonts/bodyFont",      "fonts/bigFont", "fonts/smallFont",
    "fonts/boldFont",  "fonts/consoleFont",   "fonts/objectiveFont", "fonts/hudBigFont",
    "fonts/hudSmallFont",
};

void paintBackground(const MenuDef* def) {
  const Material* background = def->window.background;
  if (!background) return;
  float rect[4];
  std::memcpy(rect, reinterpret_cast<const uint8_t*>(&def->window) + WINDOW_RECT_AT, sizeof(rect));
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  UI_DrawMaterialRect(ScrPlace_GetActivePlacement(0), rect[0], rect[1], rect[2], rect[3], 0, 0, white, background);
}

// Where an item's fields lie as stored: the window's owner-draw number
// and text colour, then the item's text settings.
constexpr size_t WINDOW_OWNER_DRAW_AT = 0x40;
constexpr size_t WINDOW_FORE_COLOR_AT = 0x58;
// The ITEM offsets count from the start of the item, the WINDOW ones from its window. They mirror
// the stored layout by hand, so a change there must be repeated here.
constexpr size_t ITEM_ALIGNMENT_AT = 0xCC;
constexpr size_t ITEM_FONT_AT = 0xD0;
constexpr size_t ITEM_TEXT_ALIGN_MODE_AT = 0xD4;
constexpr size_t ITEM_TEXT_ALIGN_X_AT = 0xD8;
constexpr size_t ITEM_TEXT_ALIGN_Y_AT = 0xDC;
constexpr size_t ITEM_TEXT_SCALE_AT = 0xE0;
constexpr size_t ITEM_TEXT_STYLE_AT = 0xE4;
// Owner draws the menus answer themselves.
constexpr int32_t MENU_OWNER_DRAWS[] = {350, 358, 377};

// Copying avoids alignment and aliasing trouble, but nothing checks the offset or type, so T must
// be the type stored there.
template <typename T>
T fieldAt(const void* record, size_t at) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(record) + at, sizeof(value));
  return value;
}

// The owner-drawn items of a painted menu go to the client game with their
// rectangle and text settings.
void paintOwnerDrawItems(int32_t localClientNum, const MenuDef* def) {
  if (!def->items) return;
  for (int32_t i = 0; i < def->itemCount; ++i) {
    const ItemDef* item = def->items[i];
    if (!item) continue;
    const int32_t ownerDraw = fieldAt<int32_t>(&item->window, WINDOW_OWNER_DRAW_AT);
    if (ownerDraw == 0) continue;
    bool menuOwn = false;
    // Numbers in the table are left out: an item with 358 is skipped, one with 351 goes on to
    // CG_OwnerDraw.
    for (int32_t own : MENU_OWNER_DRAWS) menuOwn = menuOwn || own == ownerDraw;
    if (menuOwn) continue;
    CgOwnerDrawRectDef rect{};
    // Fills x, y, w and h in one copy, which relies on the four floats lying side by side in that
    // order. The alignment bytes follow at window offsets 24 and 25.
    std::memcpy(&rect.x, reinterpret_cast<const uint8_t*>(&item->window) + WINDOW_RECT_AT, 4 * sizeof(float));
    rect.horzAlign = fieldAt<uint8_t>(&item->window, WINDOW_RECT_AT + 16);
    rect.vertAlign = fieldAt<uint8_t>(&item->window, WINDOW_RECT_AT + 17);
    float color[4];
    std::memcpy(color, reinterpret_cast<const uint8_t*>(&item->window) + WINDOW_FORE_COLOR_AT, sizeof(color));
    const float scale = fieldAt<float>(item, ITEM_TEXT_SCALE_AT);
    const ScreenPlacement* placement = ScrPlace_GetActivePlacement(localClientNum);
    const Font* font = UI_GetFontHandle(placement, fieldAt<int32_t>(item, ITEM_FONT_AT), scale);
    CG_OwnerDraw(localClientNum, &rect, rect.x, rect.y, rect.w, rect.h, rect.horzAlign, rect.vertAlign,
                 fieldAt<float>(item, ITEM_TEXT_ALIGN_X_AT), fieldAt<float>(item, ITEM_TEXT_ALIGN_Y_AT), ownerDraw, 0,
                 fieldAt<int32_t>(item, ITEM_ALIGNMENT_AT), font, scale, color, item->window.background,
                 fieldAt<int32_t>(item, ITEM_TEXT_STYLE_AT), fieldAt<int32_t>(item, ITEM_TEXT_ALIGN_MODE_AT));
  }
}

}  // namespace

UiContext* UI_GetContext(int32_t localClientNum) {
  return localClientNum >= 0 && localClientNum < MAX_CLIENTS ? &contexts[localClientNum] : nullptr;
}

void UI_ResetContext(int32_t localClientNum) {
  if (UiContext* c = UI_GetContext(localClientNum)) {
    *c = UiContext{};
    // The wipe zeroed the number as well, and Menus_PaintAll needs it to tell owner draws which
    // client they are for.
    c->localClientNum = localClientNum;
  }
}

// Null entries are skipped, and menus already in the context keep their open and visible flags.
void UI_ContextAddMenuList(UiContext* context, const MenuFile* list) {
  if (!list || !list->menus) return;
  for (int32_t i = 0; i < list->menuCount; ++i)
    if (list->menus[i]) (void)slotOf(context, list->menus[i]);
}

// Adds the menu if the context lacks it, where Menus_OpenByName can only open one already added.
void Menus_Open(UiContext* context, const MenuDef* menu) {
  if (UiContextMenu* m = slotOf(context, menu)) m->open = m->visible = true;
}

bool Menus_OpenByName(UiContext* context, const char* name) {
  UiContextMenu* m = find(context, name);
  if (!m) return false;
  m->open = m->visible = true;
  return true;
}

// Changes visibility only: a closed menu that is shown still fails the open test and is not
// painted.
void Menus_ShowByName(UiContext* context, const char* name) {
  if (UiContextMenu* m = find(context, name)) m->visible = true;
}

// The menu stays open, so Menus_IsOpen still answers true and a later show brings it back.
void Menus_HideByName(UiContext* context, const char* name) {
  if (UiContextMenu* m = find(context, name)) m->visible = false;
}

void Menus_CloseByName(UiContext* context, const char* name) {
  if (UiContextMenu* m = find(context, name)) m->open = m->visible = false;
}

// Slots are kept, so the menus can be opened by name again.
void Menus_CloseAllForContext(UiContext* context) {
  UiContext* c = contextOf(context);
  for (int32_t i = 0; i < c->menuCount; ++i) c->menus[i].open = c->menus[i].visible = false;
}

bool Menus_IsOpen(UiContext* context, const char* name) {
  const UiContextMenu* m = find(context, name);
  return m && m->open;
}

bool UI_IsMenuOpenAndVisible(int32_t localClientNum, const char* name) {
  UiContext* c = UI_GetContext(localClientNum);
  // An unknown client must give false; handing its null context to find would search client 0's
  // menus instead.
  const UiContextMenu* m = c ? find(c, name) : nullptr;
  return m && m->open && m->visible;
}

// Paints in the order menus were added, whatever order they were opened in. With three menus open
// and one of them hidden, paintedMenus becomes 2. The frame is marked even when nothing was
// painted.
void Menus_PaintAll(UiContext* context) {
  UiContext* c = contextOf(context);
  int32_t painted = 0;
  for (int32_t i = 0; i < c->menuCount; ++i) {
    const UiContextMenu& m = c->menus[i];
    if (!m.open || !m.visible) continue;
    paintBackground(m.def);
    paintOwnerDrawItems(c->localClientNum, m.def);
    ++painted;
  }
  c->paintedMenus = painted;
  c->paintedThisFrame = true;
}

// Counts a frame once however often it was painted: the first finish clears the mark, and another
// without a new paint returns at once.
void Menus_FinishFrame(UiContext* context) {
  UiContext* c = contextOf(context);
  if (!c->paintedThisFrame) return;
  c->paintedThisFrame = false;
  ++c->finishedFrames;
}

// ---- drawing ---------------------------------------------------------------------------

const char* UI_FontNameForStyle(int32_t style) {
  // Nine names give styles 0 to 8; -1 or 9 falls back to entry 0.
  constexpr int32_t count = int32_t(sizeof(STYLE_FONTS) / sizeof(STYLE_FONTS[0]));
  return style >= 0 && style < count ? STYLE_FONTS[style] : STYLE_FONTS[0];
}

// Only the style picks the font; the placement and scale are ignored, so null will do for the
// placement.
Font* UI_GetFontHandle(const ScreenPlacement*, int32_t style, float) {
  // A style whose font the loaded zones do not have draws with the default.
  if (Font* font = R_RegisterFont(UI_FontNameForStyle(style), FONT_TRACK_NO_DEFAULT)) return font;
  return R_RegisterFont(STYLE_FONTS[0], 0);
}

// Null text or font measures 0. A renderer width of 120 at scale 0.25 gives 30.
float UI_TextWidth(const char* text, int32_t maxChars, const Font* font, float scale) {
  if (!text || !font) return 0.0f;
  return float(R_TextWidth(text, maxChars, font)) * scale;
}

float UI_TextHeight(const Font* font, float scale) { return font ? float(font->pixelHeight) * scale : 0.0f; }

// Takes no placement, so the coordinates go to the renderer as given.
void UI_FillRectPhysical(float x, float y, float w, float h, const float* color) {
  R_AddCmdDrawStretchPic(x, y, w, h, 0.0f, 0.0f, 1.0f, 1.0f, color, R_RegisterMaterial("white", UI_MATERIAL_TRACK));
}

void UI_DrawText(const ScreenPlacement* placement, const char* text, int32_t maxChars, const Font* font, float x,
                 float y, int32_t horzAlign, int32_t vertAlign, float scale, const float* color, int32_t style) {
  if (!text || !font) return;
  // A size of 0 by 0 fills the rectangle call's parameters, as only the position is wanted.
  float w = 0.0f, h = 0.0f;
  float px = x, py = y;
  if (placement) ScrPlace_ApplyRect(placement, &px, &py, &w, &h, horzAlign, vertAlign);
  // The vertical factor serves both axes, so letters keep their proportions: scale 0.5 with a
  // factor of 2 draws at 1.
  const float pixelScale = placement ? scale * placement->scaleToReal[1] : scale;
  R_AddCmdDrawText(text, maxChars, font, px, py, pixelScale, pixelScale, 0.0f, color, style);
}

void UI_DrawMaterialRect(const ScreenPlacement* placement, float x, float y, float w, float h, int32_t horzAlign,
                         int32_t vertAlign, const float* color, const Material* material) {
  // A negative size mirrors the texture along that axis.
  float s0 = 0.0f, s1 = 1.0f, t0 = 0.0f, t1 = 1.0f;
  // A width of -32 becomes 32 with s running from 1 to 0, and x is not moved. This precedes the
  // placement, so ScrPlace_ApplyRect gets no negative size.
  if (w < 0.0f) {
    w = -w;
    s0 = 1.0f;
    s1 = 0.0f;
  }
  if (h < 0.0f) {
    h = -h;
    t0 = 1.0f;
    t1 = 0.0f;
  }
  if (placement) ScrPlace_ApplyRect(placement, &x, &y, &w, &h, horzAlign, vertAlign);
  R_AddCmdDrawStretchPic(x, y, w, h, s0, t0, s1, t1, color, material);
}

// ---- the HUD's hooks -----------------------------------------------------------------

void UI_InstallHudHooks() {
  // Static because only the table's address is handed over, and it must stay valid after this
  // function returns.
  static const CgHudUiHooks hooks = {
      .luiFrame = LUI_UpdateAndDrawFrame,
      .flashEvent =
          [](int32_t localClientNum, int32_t index, bool show) {
            if (show)
              LUI_SendShowHudMenuEvent(localClientNum, index);
            else
              LUI_SendHideHudMenuEvent(localClientNum, index);
          },
      .paintMenus = [](int32_t localClientNum) { Menus_PaintAll(UI_GetContext(localClientNum)); },
      .finishMenuFrame = [](int32_t localClientNum) { Menus_FinishFrame(UI_GetContext(localClientNum)); },
      .showMenu = [](int32_t localClientNum, const char* name) { Menus_ShowByName(UI_GetContext(localClientNum), name); },
      .hideMenu = [](int32_t localClientNum, const char* name) { Menus_HideByName(UI_GetContext(localClientNum), name); },
      .closeMenu =
          [](int32_t localClientNum, const char* name) { Menus_CloseByName(UI_GetContext(localClientNum), name); },
      .menuOpenAndVisible = UI_IsMenuOpenAndVisible,
      .fillRectPhysical = UI_FillRectPhysical,
      .closeHud = [](int32_t localClientNum) { LUI_SendNamedEvent(localClientNum, "close_hud"); },
  };
  CG_SetHudUiHooks(&hooks);
  static const CgHudElemUiHooks hudElems = {
      .fontHandle = [](int32_t style) { return UI_GetFontHandle(nullptr, style); },
      .textWidth = UI_TextWidth,
      .textHeight = UI_TextHeight,
      .anyMenuActive = UI_IsAnyMenuVisible,
  };
  CG_SetHudElemUiHooks(&hudElems);
}
