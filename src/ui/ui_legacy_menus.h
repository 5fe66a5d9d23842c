// The least of the legacy menus that the HUD draws with: the menus of a
// local client's context (added from menu lists, opened, shown and hidden
// by name), the paint pass and its frame mark, and the text and rectangle
// drawing over the renderer's 2D commands and fonts. Items, expressions and
// menu scripts are not run here. Main thread.
#pragma once

#include <cstdint>

#include "ui/ui_public.h"

struct MenuDef;
struct MenuFile;

inline constexpr int32_t UI_MAX_CONTEXT_MENUS = 64;

struct UiContextMenu {
  const MenuDef* def;  // null: a slot not in use
  bool open;
  bool visible;
};
struct UiContext {
  int32_t localClientNum;
  UiContextMenu menus[UI_MAX_CONTEXT_MENUS];
  int32_t menuCount;
  bool paintedThisFrame;
  int32_t paintedMenus;   // open and visible menus of the last paint
  uint32_t finishedFrames;  // frames whose mark the finish cleared
};

// The local client's context (null outside the local clients); a null
// context in the calls below is local client 0's.
UiContext* UI_GetContext(int32_t localClientNum);
// Empties the context (a new map's context starts without the last map's
// menus).
void UI_ResetContext(int32_t localClientNum);
// Adds every menu of the list (closed); a full context drops the rest.
void UI_ContextAddMenuList(UiContext* context, const MenuFile* list);
// Opens a menu of the context and shows it.
void Menus_Open(UiContext* context, const MenuDef* menu);
bool Menus_OpenByName(UiContext* context, const char* name);

void Menus_HideByName(UiContext* context, const char* name);
void Menus_CloseByName(UiContext* context, const char* name);
void Menus_CloseAllForContext(UiContext* context);
// The menu of that name is open (any case).
bool Menus_IsOpen(UiContext* context, const char* name);
void Menus_PaintAll(UiContext* context);
void Menus_FinishFrame(UiContext* context);

// Virtual-screen units of a text and of a font's line.
float UI_TextWidth(const char* text, int32_t maxChars, const Font* font, float scale);
float UI_TextHeight(const Font* font, float scale);
void UI_FillRectPhysical(float x, float y, float w, float h, const float* color);
// The font of a style's name (the style table; unknown styles: the body font).
const char* UI_FontNameForStyle(int32_t style);

// Installs what the HUD frame asks of the menus and the Lua interface.
void UI_InstallHudHooks();
