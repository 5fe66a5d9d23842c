// Hud elements: the small records game scripts fill on the server to show a
// text, a number, a timer, a clock, a material or a waypoint on a player's
// HUD. The layout below is the one the client game draws from; the server
// keeps the same record followed by a word of its own (game/g_hudelem.h)
// and every snapshot carries a copy of the player's table without it.
#pragma once

#include <cstddef>
#include <cstdint>

// Elements per player. The table is packed from the front: the first slot
// of kind HE_TYPE_FREE ends it.
inline constexpr int32_t MAX_HUDELEMS = 256;

enum HudElemKind : int32_t {
  HE_TYPE_FREE = 0,
  HE_TYPE_TEXT = 1,
  HE_TYPE_VALUE = 2,
  HE_TYPE_PLAYERNAME = 3,
  HE_TYPE_MATERIAL = 4,
  HE_TYPE_TIMER_DOWN = 5,
  HE_TYPE_TIMER_UP = 6,
  HE_TYPE_TIMER_STATIC = 7,
  HE_TYPE_TENTHS_TIMER_DOWN = 8,
  HE_TYPE_TENTHS_TIMER_UP = 9,
  HE_TYPE_TENTHS_TIMER_STATIC = 10,
  HE_TYPE_CLOCK_DOWN = 11,
  HE_TYPE_CLOCK_UP = 12,
  HE_TYPE_WAYPOINT = 13,
  HE_TYPE_SCREEN_FX_14 = 14,
  HE_TYPE_SCREEN_FX_15 = 15,
  HE_TYPE_SCREEN_FX_16 = 16,
  HE_TYPE_SCREEN_FX_17 = 17,
  HE_TYPE_COUNT = 18,
};

// Flag bits.
inline constexpr uint32_t HE_FLAG_FOREGROUND = 0x1;
inline constexpr uint32_t HE_FLAG_HIDE_WHEN_DEAD = 0x2;
inline constexpr uint32_t HE_FLAG_HIDE_WHEN_IN_MENU = 0x4;
inline constexpr uint32_t HE_FLAG_WAYPOINT_PIN_TO_EDGE = 0x8;
inline constexpr uint32_t HE_FLAG_WAYPOINT_CROSSFADE = 0x10;
inline constexpr uint32_t HE_FLAG_WAYPOINT_ROTATE = 0x20;
inline constexpr uint32_t HE_FLAG_WAYPOINT_ONLY_OFFSCREEN = 0x40;
inline constexpr uint32_t HE_FLAG_WAYPOINT_CENTER_FADE = 0x80;
inline constexpr uint32_t HE_FLAG_LOWRES_BACKGROUND = 0x200;
inline constexpr uint32_t HE_FLAG_WAYPOINT_NO_DIST_SCALE = 0x400;
inline constexpr uint32_t HE_FLAG_WAYPOINT_IN_WORLD = 0x800;
inline constexpr uint32_t HE_FLAG_POSITION_IN_WORLD = 0x4000;
inline constexpr uint32_t HE_FLAG_ENTITY_SPACE_OFFSET = 0x8000;
inline constexpr uint32_t HE_FLAG_HUD_LIGHTING = 0x10000;
inline constexpr uint32_t HE_FLAG_WAYPOINT_AERIAL = 0x20000;
inline constexpr uint32_t HE_FLAG_WAYPOINT_CIRCLE_EDGE = 0x40000;
inline constexpr uint32_t HE_FLAG_WAYPOINT_CUSTOM_SIZE = 0x80000;
inline constexpr uint32_t HE_FLAG_WAYPOINT_PLANAR = 0x100000;
inline constexpr uint32_t HE_FLAG_RELATIVE_OFFSET = 0x200000;

// No target entity; no target tag.
inline constexpr int16_t HE_TARGET_NONE = 3999;
inline constexpr int32_t HE_TAG_NONE = 254;

struct HudElem {
  int16_t targetEntNum;
  uint16_t pad0;
  int32_t font;
  int32_t alignOrg;     // bits 0-1 vertical, 2-3 horizontal box alignment
  int32_t alignScreen;  // bits 0-3 vertical, 4-7 horizontal screen alignment
  float x, y, z;
  int32_t type;  // HudElemKind
  float rotation;
  float fromRotation;
  int32_t rotateStartTime, rotateTime;
  float fontScale;
  float fromFontScale;
  int32_t fontScaleStartTime, fontScaleTime;
  uint8_t color[4];
  uint8_t fromColor[4];
  int32_t fadeStartTime, fadeTime;
  int32_t label;
  int32_t width, height;
  int32_t materialIndex;
  int32_t fromWidth, fromHeight;
  int32_t scaleStartTime, scaleTime;
  float fromX, fromY;
  int32_t fromAlignOrg, fromAlignScreen;
  int32_t moveStartTime, moveTime;
  int32_t time;
  int32_t duration;
  float value;
  int32_t text;
  float sort;
  uint8_t glowColor[4];
  int32_t fxBirthTime, fxLetterTime, fxDecayStartTime, fxDecayDuration;
  int32_t soundSlot;
  int32_t targetTag;
  uint32_t flags;
};
static_assert(offsetof(HudElem, font) == 4);
static_assert(offsetof(HudElem, x) == 16);
static_assert(offsetof(HudElem, type) == 28);
static_assert(offsetof(HudElem, fontScale) == 48);
static_assert(offsetof(HudElem, color) == 64);
static_assert(offsetof(HudElem, label) == 80);
static_assert(offsetof(HudElem, materialIndex) == 92);
static_assert(offsetof(HudElem, fromX) == 112);
static_assert(offsetof(HudElem, time) == 136);
static_assert(offsetof(HudElem, value) == 144);
static_assert(offsetof(HudElem, sort) == 152);
static_assert(offsetof(HudElem, glowColor) == 156);
static_assert(offsetof(HudElem, fxBirthTime) == 160);
static_assert(offsetof(HudElem, soundSlot) == 176);
static_assert(offsetof(HudElem, flags) == 184);
static_assert(sizeof(HudElem) == 188);

// The element's colour at a time: from-colour to colour over its fade start
// time and fade time (a fade of 0 or less, or a finished one, gives the
// colour; one not begun the from-colour).
void BG_LerpHudColors(const HudElem* elem, int32_t time, uint8_t* out);
