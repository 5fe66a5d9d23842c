// The objective records, the owner-drawn objective list with its header,
// backdrop and divider, the upgrade challenges, the list's alpha and
// height, and the word wrap.
#include "cgame/hud/cg_objectives.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cgame/cg_draw2d.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_handoff.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_public.h"
#include "cgame/cg_screen.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_ownerdraw_local.h"
#include "core/dvars/dvar.h"
#include "core/stringtable.h"
#include "core/structured_data.h"
#include "core/text/info_string.h"
#include "core/text/localize.h"
#include "online/live_profile.h"
#include "online/live_storage.h"
#include "renderer/device/r_2d.h"
#include "renderer/device/r_font.h"

namespace {

// Keeps the objective records of each local client and draws the objective panel: header,
// backdrop, divider, wrapped list and upgrade challenges. Configstrings are parsed into records,
// and changes of state, ring or entity reset the fields that time their effects. The panel's draws
// first ask a shared alpha function and stop at zero. Measuring and drawing the list are one walk
// over the records, which takes its lines one at a time from the word wrap. The challenge rows
// come from a string table, with their stage and progress read from the player's saved data.
constexpr int32_t LIST_FADE_MS = 300;
constexpr float STANDARD_ASPECT = 1.3333334f;
constexpr float ICON_SIZE = 13.0f;
constexpr float TEXT_INSET = 19.0f;
constexpr float LINE_GAP = 2.0f;
constexpr const char* OBJECTIVE_TEXT_CONTEXT = "objective text";
// The stats group the challenges live under when the definition has it.
constexpr int32_t CHALLENGE_STATS_GROUP = STATS_GROUP_COMMON;

constexpr float COLOR_ENTRY[3] = {1.0f, 1.0f, 1.0f};
constexpr float COLOR_CURRENT[3] = {1.0f, 0.92f, 0.44f};
constexpr float COLOR_STRIPE[3] = {0.176f, 0.207f, 0.188f};
constexpr float UNDERLINE_COLOR[4] = {0.85f, 0.85f, 0.85f, 0.85f};

// Indexed by local client, then by objective; nothing checks the indices at this level, so the
// functions outside test the client first.
CG_Objective g_objectives[CG_MAX_LOCAL_CLIENTS][CG_MAX_OBJECTIVES];

bool validClient(int32_t lc) { return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS; }

void clearRecord(CG_Objective* o) {
  std::memset(o, 0, sizeof(*o));
  // Zero could be a real server time, so -1 stands for "no change yet".
  o->changeTime = -1;
}

// Records start cleared (no ring pending) before any level parses them.
[[maybe_unused]] const bool g_objectivesCleared = [] {
  // The flag itself is never read; its initializer is there to run this loop at start-up.
  for (auto& client : g_objectives)
    for (CG_Objective& o : client) clearRecord(&o);
  return true;
}();

// "%f %f %f" with zeros for what is missing.
void parseVector(const char* text, float* out) {
  out[0] = out[1] = out[2] = 0.0f;
  if (!text || !text[0]) return;
  float v[3] = {0.0f, 0.0f, 0.0f};
  // A short text fills what it can: "1 2" gives 1, 2, 0. Text of spaces alone makes sscanf return
  // a negative count, and nothing is copied.
  const int n = std::sscanf(text, "%f %f %f", &v[0], &v[1], &v[2]);
  // The %f conversion accepts "nan" and "inf", so such components are replaced by zero before they
  // reach a position.
  for (int i = 0; i < 3 && i < n; ++i) out[i] = std::isfinite(v[i]) ? v[i] : 0.0f;
}

int32_t parseInt(const char* text) {
  if (!text || !text[0]) return 0;
  const long long v = std::strtoll(text, nullptr, 10);
  // Out-of-range numbers are held at the limits of an int, so "3000000000" gives 2147483647; text
  // without leading digits gives 0.
  return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// A null font has no height and no width, so layouts made without one collapse to the gaps instead
// of failing.
float textHeightOf(const Font* font, float scale) { return font ? float(font->pixelHeight) * scale : 0.0f; }
float textWidthOf(const char* text, int32_t maxChars, const Font* font, float scale) {
  if (!text || !font) return 0.0f;
  return float(R_TextWidth(text, maxChars, font)) * scale;
}

// Text with its baseline at virtual (x, y), at most maxChars characters.
void drawTextAt(const CgOwnerDrawArgs& a, const char* text, int32_t maxChars, float x, float y, float scale,
                const float* color) {
  if (!text || !text[0] || !a.font || maxChars <= 0) return;
  const ScreenPlacement* placement = CG_GetActivePlacement(a.localClientNum);
  float w = 0.0f, h = 0.0f;
  CG_PlaceRect(placement, &x, &y, &w, &h, a.rect.horzAlign, a.rect.vertAlign);
  const float real = scale * CG_GetPlacementMetrics(placement).scaleToReal[1];
  R_AddCmdDrawText(text, maxChars, a.font, x, y, real, real, 0.0f, color, a.textStyle);
}

void copyLocalized(const char* text, char* out, size_t size) {
  const char* localized = Loc_LocalizeTextMessage(text, OBJECTIVE_TEXT_CONTEXT, 0);
  // The copy is cut to the buffer and always terminated. Going through "%s" keeps a percent sign
  // in the text from acting as a format.
  std::snprintf(out, size, "%s", localized ? localized : text);
}

bool listed(int32_t state) {
  // The range test depends on the numbers of the states: one added between DONE and FAILED would
  // be listed as well.
  return state == CG_OBJECTIVE_ACTIVE || (state >= CG_OBJECTIVE_DONE && state <= CG_OBJECTIVE_FAILED);
}

const float* stateColor(int32_t state) { return state == CG_OBJECTIVE_CURRENT ? COLOR_CURRENT : COLOR_ENTRY; }

const Material* stateIcon(int32_t lc, const CG_Objective& o) {
  // Done and failed come first, so a finished objective shows its check box even when the record
  // names an icon of its own. Icon 0 means none.
  switch (o.state) {
    case CG_OBJECTIVE_DONE: return cgod::material("hud_checkbox_done");
    case CG_OBJECTIVE_FAILED: return cgod::material("hud_checkbox_fail");
    default: break;
  }
  if (o.icon != 0) return CG_GetConfigstringMaterialOr(lc, o.icon, 0);
  return cgod::material(o.state == CG_OBJECTIVE_CURRENT ? "hud_checkbox_current" : "hud_checkbox_active");
}

// The list's walk: per listed record, each wrapped line (or the spacer's
// one empty line), advancing y by the line step; draw when a is given.
float walkList(int32_t lc, const Font* font, float scale, float line, float wrapWidth, const CgOwnerDrawArgs* a,
               float alpha) {
  // Measuring starts at 0 and drawing at the rectangle's top; only the distance walked is
  // returned, so the starting point does not affect the height.
  float y = a ? a->rect.y : 0.0f;
  const float start = y;
  for (int32_t n = 0; n < CG_MAX_OBJECTIVES; ++n) {
    const CG_Objective& o = g_objectives[lc][n];
    // This precedes the spacer test, so a spacer needs some text of its own to take up a line.
    if (!o.text[0]) continue;
    if (o.state == CG_OBJECTIVE_SPACER) {
      y += line + LINE_GAP;
      continue;
    }
    if (!listed(o.state)) continue;
    // Twice the record's size, leaving room for a translation longer than the stored text.
    char text[CG_OBJECTIVE_TEXT_SIZE * 2];
    copyLocalized(o.text, text, sizeof(text));
    float color[4] = {stateColor(o.state)[0], stateColor(o.state)[1], stateColor(o.state)[2], alpha};
    if (a) {
      const CgOwnerDrawRectDef& r = a->rect;
      // Drawn once per record, beside its first line and against the rectangle's right edge.
      cgod::drawPic(*a, r.x + r.w - ICON_SIZE, y - r.h + line * 0.5f - 7.5f, ICON_SIZE, ICON_SIZE, 0.0f, 0.0f, 1.0f,
                    1.0f, color, stateIcon(lc, o));
    }
    const char* p = text;
    while (p) {
      int32_t count = 0;
      const char* next = CG_WrapTextLine(p, font, scale, 0, wrapWidth, &count);
      // Two newlines in a row give a line of no characters, which is neither drawn nor given any
      // height.
      if (count > 0) {
        if (a) {
          const CgOwnerDrawRectDef& r = a->rect;
          const float w = textWidthOf(p, count, font, scale);
          drawTextAt(*a, p, count, r.x + r.w - (w + TEXT_INSET), y + (line - r.h) * 0.5f, scale, color);
        }
        // Advances when measuring too, which keeps the reported height in step with the walk.
        y += line + LINE_GAP;
      }
      p = next;
    }
  }
  return y - start;
}

}  // namespace

// ---- records ----------------------------------------------------------------------------

CG_Objective* CG_GetObjective(int32_t lc, int32_t objective) {
  if (!validClient(lc) || objective < 0 || objective >= CG_MAX_OBJECTIVES) return nullptr;
  return &g_objectives[lc][objective];
}

void CG_ClearObjectives(int32_t lc) {
  if (!validClient(lc)) return;
  for (CG_Objective& o : g_objectives[lc]) clearRecord(&o);
}

void CG_ParseObjective(int32_t lc, int32_t index) {
  // The index is that of the configstring, not of the objective; both ends of the range are valid.
  if (!validClient(lc) || index < CG_CS_OBJECTIVES || index > CG_CS_OBJECTIVES_LAST) return;
  CG_Objective* o = &g_objectives[lc][index - CG_CS_OBJECTIVES];
  const char* info = CG_GetConfigString(index);
  if (!info) info = "";
  const char* client = Info_ValueForKey(info, "client");
  // A string that names a client applies to that local client alone and leaves the record of
  // another untouched. Without the key it applies to whichever client parses it.
  if (client[0] && parseInt(client) != lc) return;
  if (!info[0]) {
    clearRecord(o);
    return;
  }
  const int32_t now = cgod::serverTime(lc);
  const int32_t state = parseInt(Info_ValueForKey(info, "state"));
  // Compared before the new state is stored, so the effect restarts when the objective becomes
  // current and not each time a current one is parsed again.
  if (state == CG_OBJECTIVE_CURRENT && o->state != CG_OBJECTIVE_CURRENT) {
    o->changeTime = now;
    o->fadeState = 0;
    o->fadeTimer = 0;
  }
  o->state = state;
  // The whole record is cleared, so no text, position or entity of the previous objective remains.
  if (state == CG_OBJECTIVE_EMPTY) {
    clearRecord(o);
    return;
  }
  std::snprintf(o->text, sizeof(o->text), "%s", Info_ValueForKey(info, "str"));
  // The longest key needs 5 letters, up to 11 characters for an int and the terminator: 17 of the
  // 24 bytes.
  char key[24];  // "etOfs" and any int
  for (int32_t d = 0; d < CG_OBJECTIVE_POSITIONS; ++d) {
    std::snprintf(key, sizeof(key), "org%d", d);
    parseVector(Info_ValueForKey(info, key), o->origins[d]);
  }
  const int32_t ring = parseInt(Info_ValueForKey(info, "ring"));
  // Parsing the same ring again does not restart it. A cleared record holds ring 0, so a first
  // nonzero ring counts as a change.
  if (ring != o->ring) {
    o->ring = ring;
    o->changeTime = now;
    o->fadeState = 0;
    o->fadeTimer = 0;
  }
  o->icon = parseInt(Info_ValueForKey(info, "icon"));
  for (int32_t d = 0; d < CG_OBJECTIVE_POSITIONS; ++d) {
    std::snprintf(key, sizeof(key), "etNum%d", d);
    const int32_t entity = parseInt(Info_ValueForKey(info, key));
    // Entity 0 means none, and losing an entity starts no fade. This runs after the ring test, so
    // when both change the fade state ends as 1.
    if (entity != 0 && entity != o->entityNums[d]) {
      o->fadeState = 1;
      o->fadeTimer = 0;
    }
    // Stored after the comparison above, which needs the previous number.
    o->entityNums[d] = entity;
    std::snprintf(key, sizeof(key), "etOfs%d", d);
    parseVector(Info_ValueForKey(info, key), o->entityOffsets[d]);
  }
}

// ---- the word wrap ----------------------------------------------------------------------

const char* CG_WrapTextLine(const char* text, const Font* font, float scale, int32_t charLimit, float wrapWidth,
                            int32_t* count) {
  *count = 0;
  // Null or empty text gives a count of 0 and no next line, which ends a caller's loop.
  if (!text || !text[0]) return nullptr;
  const bool anywhere = Loc_CanBreakLinesAnywhere();
  // Limits and widths count characters while the pointers move by bytes, so both are tracked; they
  // differ as soon as a character takes several bytes.
  int32_t counted = 0;
  // The last place the line may end: after this many characters, the next
  // line starting at that byte.
  int32_t breakCount = -1;
  const char* breakNext = nullptr;
  const char* p = text;
  while (*p) {
    int32_t length = 1;
    const uint32_t letter = R_DecodeUtf8Char(p, &length);
    // Even a byte that does not decode moves the walk on, so the loop cannot stall.
    if (length < 1) length = 1;
    // The newline is not counted in the line and is skipped. After a final newline the returned
    // pointer is at an empty string, and the next call ends the text.
    if (*p == '\n') {
      *count = counted;
      return p + 1;
    }
    ++counted;
    const char* after = p + length;
    // Spaces and control characters are not tested against the limits, so a trailing space may
    // hang past the edge without forcing a break.
    if (letter > 32) {
      // A limit of 0 means no character limit, and a null font means no width limit. With a limit
      // of 5, "one two" notes a break after 4 characters; the "w" is the sixth, so the count is 4,
      // including the space, and the next line starts at "two".
      const bool tooMany = charLimit > 0 && counted > charLimit;
      // The width is measured again from the start of the line for each visible character, so long
      // lines cost noticeably more than short ones.
      const bool tooWide = font && textWidthOf(text, counted, font, scale) > wrapWidth;
      if (tooMany || tooWide) {
        if (breakCount > 0) {
          *count = breakCount;
          return breakNext;
        }
        // Before this character, but never an empty line: a character
        // wider than the whole width stands on a line of its own.
        if (counted > 1) {
          *count = counted - 1;
          return p;
        }
        *count = 1;
        // Null instead of a pointer to the terminator, so the caller is not sent round again for
        // nothing.
        return *after ? after : nullptr;
      }
      // Noted after the limits have been checked, so the remembered break is known to fit.
      if (anywhere) {
        breakCount = counted;
        breakNext = after;
      }
    } else {
      breakCount = counted;
      breakNext = after;
    }
    p = after;
  }
  *count = counted;
  // The rest of the text fitted on this line.
  return nullptr;
}

// ---- alpha, width and height -----------------------------------------------------------

float CG_ObjectiveListAlpha(int32_t lc) {
  if (CG_DrawPausedOff() || !validClient(lc)) return 0.0f;
  const CgHudFrameState* s = CG_GetHudFrameState(lc);
  // An explicit request shows the panel at full strength and bypasses the fade of the notice.
  if (s && s->objectiveInfoRequested) return 1.0f;
  const CgMenuState* menus = CG_GetMenuState(lc);
  if (!menus) return 0.0f;
  const float* c = CG_FadeColor(cgod::serverTime(lc), menus->noticeStamps[CG_HUD_OBJECTIVE_INFO], LIST_FADE_MS,
                                LIST_FADE_MS);
  // No colour from the fade means the panel is hidden.
  return c ? c[3] : 0.0f;
}

namespace {

// The wrap width of the dvars by the screen's aspect.
float dvarWrapWidth() {
  int32_t width = 640, height = 480;
  float aspect = STANDARD_ASPECT;
  CL_GetScreenDimensions(&width, &height, &aspect);
  // Strictly greater: a 16:9 screen, about 1.78, uses the widescreen width, while 4:3 itself stays
  // with the standard one.
  if (aspect > STANDARD_ASPECT) return float(cgod::dvarInt(cg_dvars.cg_objectiveListWrapCountWidescreen, 340));
  return float(cgod::dvarInt(cg_dvars.cg_objectiveListWrapCountStandard, 260));
}

}  // namespace

float CG_ObjectiveListWrapWidth(float rectWidth) {
  const dvar* lui = Dvar_FindVar("lui_pausemenu");
  // With the dvar on, the text wraps to the item's rectangle; when it is off or not registered,
  // the width comes from the wrap dvars.
  return lui && lui->current.enabled ? rectWidth : dvarWrapWidth();
}

int32_t CG_ObjectiveListHeight(int32_t lc, const Font* font, float scale) {
  if (!validClient(lc)) return 0;
  const float line = textHeightOf(font, scale);
  // Passing no draw arguments makes the walk measure without drawing, so the alpha is unused. The
  // result is cut to a whole number: 45.9 gives 45.
  return int32_t(walkList(lc, font, scale, line, dvarWrapWidth(), nullptr, 0.0f));
}

// ---- owner draws -------------------------------------------------------------------------

void CG_DrawObjectiveHeader(const CgOwnerDrawArgs& a) {
  const float alpha = CG_ObjectiveListAlpha(a.localClientNum);
  if (alpha <= 0.0f || !a.font) return;
  const char* text = Loc_SafeGetLocalizedString("CGAME_MISSIONOBJECTIVES");
  const float scale = R_NormalizedTextScale(a.font, a.textScale);
  const float width = textWidthOf(text, 0, a.font, scale);
  // The fade replaces the item's own alpha here; the backdrop multiplies the two instead.
  const float color[4] = {a.color[0], a.color[1], a.color[2], alpha};
  const float x = a.rect.x + a.rect.w - width;
  drawTextAt(a, text, 0x7FFFFFFF, x, a.rect.y, scale, color);
  // The underline starts where the right-aligned text starts and is exactly as wide.
  cgod::drawPic(a, x, a.rect.y + 3.0f, width, 0.4f, 0.0f, 0.0f, 1.0f, 1.0f, UNDERLINE_COLOR, cgod::material("white"));
}

void CG_DrawObjectiveBackdrop(const CgOwnerDrawArgs& a) {
  const float alpha = CG_ObjectiveListAlpha(a.localClientNum);
  if (alpha <= 0.0f) return;
  int32_t width = 640, height = 480;
  float aspect = STANDARD_ASPECT;
  CL_GetScreenDimensions(&width, &height, &aspect);
  // An item alpha of 0.5 halfway through the fade gives 0.25, so the backdrop never becomes more
  // opaque than the item allows.
  const float color[4] = {a.color[0], a.color[1], a.color[2], a.color[3] * alpha};
  // Physical pixels from the screen's size: the item's rectangle and alignment play no part.
  CG_DrawStretchPicPhysical(0.0f, 0.0f, float(width), float(height), 0.0f, 0.0f, 1.0f, 1.0f, color,
                            cgod::material("white"));
}

void CG_DrawObjectiveDivider(const CgOwnerDrawArgs& a) {
  const float alpha = CG_ObjectiveListAlpha(a.localClientNum);
  if (alpha <= 0.0f) return;
  const ScreenPlacement* placement = CG_GetActivePlacement(a.localClientNum);
  const float lineHeight = textHeightOf(a.font, a.textScale);
  // The rectangle's height counts text lines here: 10 with a line height of 12 makes a divider 120
  // units tall, starting one line above the rectangle.
  float x = a.rect.x - 3.0f, y = a.rect.y - lineHeight, w = 0.0f, h = lineHeight * a.rect.h;
  CG_PlaceRect(placement, &x, &y, &w, &h, a.rect.horzAlign, a.rect.vertAlign);
  // A whole number of pixels, and at least one: a scale of 1.5 gives 2, and 0.4 would round to
  // nothing but still gives 1.
  const float pixel = std::max(1.0f, std::round(CG_GetPlacementMetrics(placement).scaleToReal[0]));
  const float color[4] = {a.color[0], a.color[1], a.color[2], alpha};
  CG_DrawStretchPicPhysical(x, y, pixel, h, 0.0f, 0.0f, 1.0f, 1.0f, color, cgod::material("white"));
}

void CG_DrawObjectiveList(const CgOwnerDrawArgs& a) {
  const int32_t lc = a.localClientNum;
  const float alpha = CG_ObjectiveListAlpha(lc);
  if (alpha <= 0.0f || !validClient(lc)) return;
  // The rectangle's height is the smallest line step; taller text widens it so that lines do not
  // overlap.
  const float line = std::max(a.rect.h, textHeightOf(a.font, a.textScale));
  walkList(lc, a.font, a.textScale, line, CG_ObjectiveListWrapWidth(a.rect.w), &a, alpha);
}

// ---- upgrade challenges ------------------------------------------------------------------

namespace {

// The value of member[id] under the lookup, when it is an int or a byte.
int32_t challengeValue(const StructuredDataLookup& start, const char* member, int32_t id, const uint8_t* data) {
  const ScrString name = ScrString_Find(member);
  if (!name) return 0;
  // Works on a copy, so the caller's lookup stays at its starting point and can be used for the
  // next member.
  StructuredDataLookup lookup = start;
  StructuredData_LookupByName(&lookup, name);
  if (lookup.error != STRUCTURED_DATA_OK) return 0;
  StructuredData_LookupIndex(&lookup, id);
  // The path has to end at a value; an index that leads nowhere or to a container counts as 0.
  if (lookup.error != STRUCTURED_DATA_OK || StructuredData_GetLookupStatus(&lookup) != STRUCTURED_DATA_AT_VALUE)
    return 0;
  const uint32_t kind = lookup.type ? lookup.type->type : ~0u;
  // Checked before the read, because the data is about to be taken as an integer.
  if (kind != STRUCTURED_DATA_INT && kind != STRUCTURED_DATA_BYTE) return 0;
  return StructuredData_GetInt(&lookup, data);
}

// Whether the definition's root holds the stats group as a container (a
// definition without it keeps the challenges at its root).
bool hasGroup(const StructuredDataDef* def, int32_t group) {
  const char* groupName = LiveStorage_GetStatsGroupName(group);
  // A group without a name ends as an empty string handle and so as "not there".
  const ScrString name = groupName ? ScrString_Find(groupName) : ScrString{};
  if (!name) return false;
  StructuredDataLookup lookup;
  StructuredData_InitLookup(def, &lookup);
  StructuredData_LookupByName(&lookup, name);
  return lookup.error == STRUCTURED_DATA_OK && StructuredData_GetLookupStatus(&lookup) == STRUCTURED_DATA_AT_CONTAINER;
}

}  // namespace

// Both results are zeroed before anything can fail, so each early return leaves a stage and
// progress of 0. The two output pointers must not be null.
void CG_GetUpgradeChallenge(int32_t lc, int32_t id, int32_t* stage, int32_t* progress) {
  *stage = 0;
  *progress = 0;
  uint8_t* data = nullptr;
  // The tests run in order: the client index is checked before it is used to fetch the buffer, and
  // the pointer after the fetch has reported success.
  if (!validClient(lc) || !LiveStorage_GetPersistentDataBuffer(&data, lc) || !data) return;
  const StructuredDataDef* def = StructuredData_GetDefForBuffer(PLAYER_DATA_DEF_NAME, PLAYER_DATA_SIZE);
  if (!def) return;
  StructuredDataLookup lookup;
  // The challenges sit inside the stats group or at the root, depending on the definition, so the
  // starting point is settled first and then shared by both members.
  if (hasGroup(def, CHALLENGE_STATS_GROUP)) {
    if (!LiveStorage_InitStatsGroupLookup(def, &lookup, CHALLENGE_STATS_GROUP)) return;
  } else {
    StructuredData_InitLookup(def, &lookup);
  }
  *stage = challengeValue(lookup, CG_UPGRADE_STAGE_MEMBER, id, data);
  *progress = challengeValue(lookup, CG_UPGRADE_PROGRESS_MEMBER, id, data);
}

void CG_DrawUpgradeChallenges(const CgOwnerDrawArgs& a) {
  const int32_t lc = a.localClientNum;
  const float alpha = CG_ObjectiveListAlpha(lc);
  if (alpha <= 0.0f || !validClient(lc)) return;
  const StringTable* table = nullptr;
  StringTable_GetAsset(CG_UPGRADE_CHALLENGE_TABLE, &table);
  if (!table) return;
  const CgOwnerDrawRectDef& r = a.rect;
  const float scale = a.textScale;
  const float step = std::max(r.h, textHeightOf(a.font, scale)) + LINE_GAP;
  const float wrap = CG_ObjectiveListWrapWidth(r.w);
  // Room for a count as wide as "999/999" is set aside in each row, so the names end at the same
  // place however short their own counts are.
  const float w999 = textWidthOf("999/999", 0, a.font, scale);
  const float white[4] = {1.0f, 1.0f, 1.0f, alpha};
  cgod::drawPic(a, r.x, r.y - r.h - 3.0f, r.w, 0.9f, 0.0f, 0.0f, 1.0f, 1.0f, white, cgod::material("white"));
  const float stripe[4] = {COLOR_STRIPE[0], COLOR_STRIPE[1], COLOR_STRIPE[2], alpha};
  const Material* stripeMaterial = cgod::material("line_horizontal");
  float y = r.y;
  const int32_t rows = StringTable_GetRowCount(table);
  for (int32_t row = 0; row < rows; ++row) {
    const char* idText = StringTable_GetColumnValueForRow(table, row, 0);
    // The first row with an empty id ends the list, even if more rows follow.
    if (!idText[0]) break;
    const int32_t id = parseInt(idText);
    int32_t stage = 0, progress = 0;
    CG_GetUpgradeChallenge(lc, id, &stage, &progress);
    char name[CG_OBJECTIVE_TEXT_SIZE];
    std::snprintf(name, sizeof(name), "%s",
                  Loc_SafeGetLocalizedString(StringTable_GetColumnValueForRow(table, row, 2)));
    // The targets start at column 4: stage 0 reads column 4 and stage 2 reads column 6. A stage
    // outside 0 to 1000 gives a target of 0, which also keeps a bad saved value from forming a
    // negative or overflowing column.
    const int32_t target =
        stage >= 0 && stage <= 1000 ? parseInt(StringTable_GetColumnValueForRow(table, row, stage + 4)) : 0;
    // Rows 0, 2, 4 and so on get the stripe, drawn before the row's text so that the text lies
    // over it.
    if (row % 2 == 0) cgod::drawPic(a, r.x, y - r.h, r.w, step, 0.0f, 0.0f, 1.0f, 1.0f, stripe, stripeMaterial);
    int32_t count = 0;
    // The rest of a long name is dropped by ignoring the returned pointer, since a row has room
    // for one line.
    CG_WrapTextLine(name, a.font, scale, 0, wrap, &count);
    if (count > 0) {
      const float w = textWidthOf(name, count, a.font, scale);
      // With a right edge at 300 and 50 units set aside for the counts, names end at 244, which
      // leaves a gap of 6.
      drawTextAt(a, name, count, r.x + r.w - (w999 + 6.0f + w), y, scale, white);
    }
    char counts[32];
    // Two ints of up to 11 characters, the slash and the terminator need 24 of the 32 bytes.
    std::snprintf(counts, sizeof(counts), "%d/%d", progress, target);
    drawTextAt(a, counts, 0x7FFFFFFF, r.x + r.w - textWidthOf(counts, 0, a.font, scale), y, scale, white);
    // Moves by the stripe's own height, so the rows meet without gaps.
    y += step;
  }
}
