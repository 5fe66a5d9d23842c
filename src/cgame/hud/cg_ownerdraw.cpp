// The owner-draw entry: its gate, the table of numbers and the routines it
// hands each to; the configstring material tables; the helpers the
// routines share.
#include "cgame/hud/cg_ownerdraw.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_draw2d.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_offhand.h"
#include "cgame/cg_public.h"
#include "cgame/cg_servercmds.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_vehicle_hooks.h"
#include "cgame/cg_weapon_names.h"
#include "cgame/hud/cg_compass.h"
#include "cgame/hud/cg_compass_actors.h"
#include "cgame/hud/cg_compass_objectives.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/cg_hudstate.h"
#include "cgame/hud/cg_ownerdraw_local.h"
#include "cgame/hud/cg_ownerdraw_services.h"
#include "cgame/hud/cg_objectives.h"
#include "cgame/hud/cg_hud_pieces.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "renderer/device/r_2d.h"
#include "renderer/device/r_font.h"
#include "renderer/r_public.h"

namespace {

// Handed to each material registration in the code below: names from configstrings, the four
// fallback names and the names the routines ask for through cgod::material.
constexpr int32_t HUD_MATERIAL_FLAGS = 7;

// The one copy of the hooks, held by value. CG_SetOwnerDrawShellHooks overwrites its contents,
// cgod::shellHooks hands out a reference to it, and the registration below exposes its address. It
// must therefore stay a single object with static lifetime.
CgOwnerDrawShellHooks shell{};

// The lambda gives the address of shell rather than a copy, so the registered record reflects
// whatever CG_SetOwnerDrawShellHooks last stored.
const HookRecordRegistration CG_OWNERDRAW_SHELL_RECORD{
    "CgOwnerDrawShellHooks", [] { return hookRecord(&shell); },
    HOOK_MEMBERS(CgOwnerDrawShellHooks, HOOK_NEEDED(keyBindingText), HOOK_NEEDED(commandBound))};

// Indexed by the fallbackSlot of CG_GetConfigstringMaterialOr, so the order is part of that
// function's contract, and its upper bound of 3 has to change along with the length here.
constexpr const char* OBJECTIVE_MATERIALS[4] = {"objective", "objective_ring", "objective_onscreen",
                                                "objective_onscreen_arrow"};

// ---- the routines the table names ---------------------------------------------------

using Routine = void (*)(const CgOwnerDrawArgs& a, int32_t number);

// Draws the item's own material over its whole rectangle, in the item's color, for as long as the
// server command state reports a save. Without that state or a material it draws nothing.
void saveInProgress(const CgOwnerDrawArgs& a, int32_t) {
  const CgServerCommandState* s = CG_GetServerCommandState(a.localClientNum);
  if (!s || !s->gameSaveInProgress || !a.material) return;
  cgod::drawPic(a, a.rect.x, a.rect.y, a.rect.w, a.rect.h, 0, 0, 1, 1, a.color, a.material);
}

// Rows of other parts of the HUD and of the client game that are not here
// go to their stand-in until they arrive.
void recorded(const CgOwnerDrawArgs& a, int32_t number) { CG_OwnerDrawNotBuilt(a, number); }

// Serves rows 103 and 104: 103 takes the primary offhand from the predicted player state, any
// other number the secondary. A new row pointed here would get the secondary unless the test is
// extended.
void offhandIcon(const CgOwnerDrawArgs& a, int32_t number) {
  const PlayerState* ps = cgod::predicted(a.localClientNum);
  if (!ps) return;
  const CgOwnerDrawRect r{a.rect.x, a.rect.y, a.rect.w, a.rect.h};
  CG_OwnerDrawOffhandIcon(a.localClientNum, ps, r, a.color, number == 103 ? ps->offhandPrimary : ps->offhandSecondary,
                          0);
}
// Rows 105 and 106, split as the icons are: 105 shows the primary offhand's ammo, 106 the
// secondary's.
void offhandAmmo(const CgOwnerDrawArgs& a, int32_t number) {
  const PlayerState* ps = cgod::predicted(a.localClientNum);
  if (!ps) return;
  const CgOwnerDrawRect r{a.rect.x, a.rect.y, a.rect.w, a.rect.h};
  CG_OwnerDrawOffhandAmmo(a.localClientNum, ps, r, a.textScale, a.color, a.textStyle,
                          number == 105 ? ps->offhandPrimary : ps->offhandSecondary);
}
// Rows 109 (primary) and 110 (secondary). Unlike the icon and the ammo, this one hands on the
// item's material.
void offhandFlash(const CgOwnerDrawArgs& a, int32_t number) {
  const PlayerState* ps = cgod::predicted(a.localClientNum);
  if (!ps) return;
  const CgOwnerDrawRect r{a.rect.x, a.rect.y, a.rect.w, a.rect.h};
  CG_OwnerDrawOffhandFlash(a.localClientNum, ps, r, a.color, a.material,
                           number == 109 ? ps->offhandPrimary : ps->offhandSecondary);
}
void bloodOverlay(const CgOwnerDrawArgs& a, int32_t) {
  const PlayerState* ps = cgod::predicted(a.localClientNum);
  if (!ps) return;
  CG_DrawBloodOverlay(a.localClientNum, ps, CgHudRect{a.rect.x, a.rect.y, a.rect.w, a.rect.h}, a.color, a.material);
}
// Rows 155 and 190. The last argument is 1 for 190 and 0 for 155, next to the number itself.
void vehicleItem(const CgOwnerDrawArgs& a, int32_t number) {
  Vehicle_DrawHudOwnerDraw(a, number, number == 190 ? 1 : 0);
}

void ammoCounter(const CgOwnerDrawArgs& a, int32_t) { CG_DrawAmmoCounter(a); }
void weaponPanel(const CgOwnerDrawArgs& a, int32_t) { CG_DrawWeaponPanel(a); }
void stance(const CgOwnerDrawArgs& a, int32_t) { CG_DrawStanceIndicator(a); }
void holdBreath(const CgOwnerDrawArgs& a, int32_t) { CG_DrawHoldBreathHint(a); }
void cursorHint(const CgOwnerDrawArgs& a, int32_t) { CG_DrawCursorHint(a); }
void thermalHint(const CgOwnerDrawArgs& a, int32_t) { CG_DrawThermalToggleHint(a); }
void hybridHint(const CgOwnerDrawArgs& a, int32_t) { CG_DrawHybridToggleHint(a); }
void healthBar(const CgOwnerDrawArgs& a, int32_t) { CG_DrawHealthBar(a); }
void mantleHint(const CgOwnerDrawArgs& a, int32_t) { CG_DrawMantleHint(a); }
// Rows 81 and 83 share this routine and differ only in the flag: true for 81, false for 83.
void weaponName(const CgOwnerDrawArgs& a, int32_t number) { CG_DrawWeaponName(a, number == 81); }
// The checks mirror a drawing item's: paused drawing off, a fully transparent color, no player
// state or weapons put away each end it early. Past them, the only work left is itemMaterial,
// which registers "$default" when the item has no material.
void pausedWeaponName(const CgOwnerDrawArgs& a, int32_t) {
  // Prepares as the other name items do; nothing of its own is drawn.
  if (CG_DrawPausedOff() || a.color[3] <= 0.0f) return;
  const PlayerState* ps = cgod::predicted(a.localClientNum);
  if (!ps || (ps->weaponFlags & WF_WEAPONS_PUT_AWAY)) return;
  (void)cgod::itemMaterial(a);
}
void weaponNameBackdrop(const CgOwnerDrawArgs& a, int32_t) { CG_DrawWeaponNameBackdrop(a); }
void headingNeedle(const CgOwnerDrawArgs& a, int32_t) { CG_DrawTurretHeadingNeedle(a); }
void headingQuad(const CgOwnerDrawArgs& a, int32_t) { CG_DrawTurretHeadingQuad(a); }
void deathQuote(const CgOwnerDrawArgs& a, int32_t) { CG_DrawDeathQuote(a); }
void healthPulse(const CgOwnerDrawArgs& a, int32_t) { CG_DrawHealthPulse(a); }
void invalidCmd(const CgOwnerDrawArgs& a, int32_t) { CG_DrawInvalidCmdHint(a); }
void sprintBar(const CgOwnerDrawArgs& a, int32_t) { CG_DrawSprintMeterBar(a); }
void sprintBackground(const CgOwnerDrawArgs& a, int32_t) { CG_DrawSprintMeterBackground(a); }
void materialItem(const CgOwnerDrawArgs& a, int32_t) { CG_DrawMaterialItem(a); }
void weaponHudIcon(const CgOwnerDrawArgs& a, int32_t) { CG_DrawWeaponHudIcon(a); }
void lowAmmo(const CgOwnerDrawArgs& a, int32_t) { CG_DrawLowAmmoWarning(a); }
void slotPad(const CgOwnerDrawArgs& a, int32_t) { CG_DrawActionSlotBackground(a); }
// Rows 171 to 174 become slots 0 to 3, for example 173 - 171 = 2. The four rows must stay
// consecutive for this subtraction to hold.
void actionSlot(const CgOwnerDrawArgs& a, int32_t number) { CG_DrawActionSlot(a, number - 171); }
void centerPrint(const CgOwnerDrawArgs& a, int32_t) { CG_DrawCenterPrint(a); }

// The compass items: the low numbers draw the compass, the 180s the full map.
int32_t compassLayout(int32_t number) { return number >= 180 ? CG_COMPASS_LAYOUT_MAP : CG_COMPASS_LAYOUT_COMPASS; }
// The row number chooses the layout, so one wrapper can serve both: row 150 reaches this as the
// compass, row 183 as the full map. The other compass wrappers work the same way, and moving a row
// across 180 changes its layout.
void compassPlayer(const CgOwnerDrawArgs& a, int32_t n) { CG_CompassDrawPlayer(a, compassLayout(n), nullptr); }
void compassBackground(const CgOwnerDrawArgs& a, int32_t n) { CG_CompassDrawBackground(a, compassLayout(n)); }
void compassMap(const CgOwnerDrawArgs& a, int32_t n) { CG_CompassDrawMap(a, compassLayout(n), nullptr); }
void compassNorthCoord(const CgOwnerDrawArgs& a, int32_t n) { CG_CompassDrawNorthCoord(a, compassLayout(n)); }
void compassEastCoord(const CgOwnerDrawArgs& a, int32_t n) { CG_CompassDrawEastCoord(a, compassLayout(n)); }
void compassNorthTicks(const CgOwnerDrawArgs& a, int32_t n) { CG_CompassDrawNorthTicks(a, compassLayout(n)); }
void compassEastTicks(const CgOwnerDrawArgs& a, int32_t n) { CG_CompassDrawEastTicks(a, compassLayout(n)); }
void compassRose(const CgOwnerDrawArgs& a, int32_t n) { CG_CompassDrawRotatingMaterial(a, compassLayout(n)); }
// Its one row is 186, so it runs with the map layout; the same goes for the border at 187.
void compassSelector(const CgOwnerDrawArgs& a, int32_t n) { CG_CompassDrawLocationSelector(a, compassLayout(n)); }
void compassBorder(const CgOwnerDrawArgs& a, int32_t n) { CG_CompassDrawBorder(a, compassLayout(n)); }
void compassActors(const CgOwnerDrawArgs& a, int32_t n) { CG_CompassDrawActors(a, compassLayout(n)); }
void compassTurrets(const CgOwnerDrawArgs& a, int32_t n) { CG_CompassDrawTurrets(a, compassLayout(n)); }
void compassObjectives(const CgOwnerDrawArgs& a, int32_t n) { CG_CompassDrawObjectives(a, compassLayout(n)); }
// Rows 145 and 146 differ in the last argument alone: true for 145, false for 146.
void tickertape(const CgOwnerDrawArgs& a, int32_t n) { CG_CompassDrawTickertape(a, nullptr, n == 145); }
void objectiveDistance(const CgOwnerDrawArgs& a, int32_t) { CG_DrawObjectiveDistance(a); }

// The objective list.
void objectiveHeader(const CgOwnerDrawArgs& a, int32_t) { CG_DrawObjectiveHeader(a); }
void objectiveList(const CgOwnerDrawArgs& a, int32_t) { CG_DrawObjectiveList(a); }
void objectiveBackdrop(const CgOwnerDrawArgs& a, int32_t) { CG_DrawObjectiveBackdrop(a); }
void objectiveDivider(const CgOwnerDrawArgs& a, int32_t) { CG_DrawObjectiveDivider(a); }
void upgradeChallenges(const CgOwnerDrawArgs& a, int32_t) { CG_DrawUpgradeChallenges(a); }

// Pairs an owner-draw number with its routine. The order of rows does not matter, but a number
// should appear once: Table stores them in sequence, so a later duplicate would silently replace
// an earlier one.
struct Row {
  int32_t number;
  Routine routine;
};
// Rows of parts of the HUD not built yet are recorded until they arrive.
constexpr Row ROWS[] = {
    {5, ammoCounter},     {6, weaponPanel},   {20, stance},         {71, holdBreath},
    {72, cursorHint},     {76, thermalHint},  {77, hybridHint},     {79, healthBar},
    {80, mantleHint},     {81, weaponName},   {82, pausedWeaponName}, {83, weaponName},
    {84, weaponNameBackdrop}, {90, centerPrint}, {95, headingNeedle},  {96, headingQuad},
    {97, deathQuote},     {98, healthPulse},  {99, objectiveHeader},    {100, objectiveList},
    {101, objectiveBackdrop}, {102, objectiveDivider}, {103, offhandIcon}, {104, offhandIcon},
    {105, offhandAmmo},   {106, offhandAmmo}, {109, offhandFlash},  {110, offhandFlash},
    {111, saveInProgress}, {112, bloodOverlay}, {113, invalidCmd},  {114, sprintBar},
    {115, sprintBackground}, {116, materialItem}, {118, weaponHudIcon}, {120, lowAmmo},
    {145, tickertape},    {146, tickertape},  {150, compassPlayer},      {151, compassBackground},
    {152, compassObjectives}, {153, compassActors},    {155, vehicleItem},   {159, compassMap},
    {160, compassNorthCoord},      {161, compassEastCoord},    {162, compassNorthTicks},      {163, compassEastTicks},
    {164, objectiveDistance}, {165, compassTurrets},    {166, compassRose},      {170, slotPad},
    {171, actionSlot},    {172, actionSlot},  {173, actionSlot},    {174, actionSlot},
    {180, compassBackground},      {181, compassMap},    {182, compassObjectives},      {183, compassPlayer},
    {184, compassActors},      {186, compassSelector},    {187, compassBorder},      {189, compassTurrets},
    {190, vehicleItem},   {195, upgradeChallenges},    {200, recorded},      {201, recorded},
    {202, recorded},      {207, recorded},    {208, recorded},
};

// The table by number, built once.
struct Table {
  // The empty initializer makes each slot null, and null is how routineOf reports a number without
  // a row.
  Routine byNumber[CG_OWNERDRAW_LAST + 1]{};
  // Runs at compile time for TABLE below, so a row whose number falls outside the array stops the
  // build instead of writing past its end.
  constexpr Table() {
    for (const Row& r : ROWS) byNumber[r.number] = r.routine;
  }
};
// A compile-time constant: lookups need no setup call and do not depend on the order in which
// static objects are initialized.
constexpr Table TABLE;

// The one way into the table. The range test must come before the indexing, since the number
// arrives from callers unchecked. Null means either out of range or a gap such as 154, and callers
// treat both alike.
Routine routineOf(int32_t number) {
  if (number < CG_OWNERDRAW_FIRST || number > CG_OWNERDRAW_LAST) return nullptr;
  return TABLE.byNumber[number];
}

}  // namespace

// Copies the hooks, so the caller's structure need not outlive the call. Null resets the record to
// an empty one; members left out of the given structure are cleared too, as nothing is merged.
void CG_SetOwnerDrawShellHooks(const CgOwnerDrawShellHooks* hooks) { shell = hooks ? *hooks : CgOwnerDrawShellHooks{}; }


// Also true for the rows that lead to recorded, such as 200: it tells that the number is handled,
// not that something gets drawn.
bool CG_OwnerDrawHasRow(int32_t ownerDraw) { return routineOf(ownerDraw) != nullptr; }

// A dvar that is not registered counts as on, so the answer is then false and the items draw.
bool CG_DrawPausedOff() { return !cgod::dvarOn(cg_dvars.cg_drawpaused, true); }

// Decides whether an item may draw this frame. When CG_ShouldDrawHud agrees, any number passes;
// otherwise the objective list's four rows get a second chance under looser conditions.
bool CG_OwnerDrawPassesGate(int32_t lc, int32_t ownerDraw) {
  if (CG_ShouldDrawHud(lc)) return true;
  // 99 to 102 are the header, list, backdrop and divider. The upgrade challenges at 195 lie
  // outside this range, so they show only when the ordinary HUD test passes.
  if (ownerDraw < 99 || ownerDraw > 102) return false;
  const CgHudFrameState* s = CG_GetHudFrameState(lc);
  // All three must hold. A missing frame state refuses the item, while a missing dvar counts as
  // on.
  return s && s->hudVisible == 1 && cgod::dvarOn(cg_dvars.cg_drawHUD, true) &&
         cgod::dvarOn(cg_dvars.hud_drawHUD, true);
}

// Entry for one item: look up the routine, pass the gate, check the rectangle, pack the arguments
// and call. The two unnamed integers are accepted for the signature and ignored.
void CG_OwnerDraw(int32_t lc, const CgOwnerDrawRectDef* itemRect, float x, float y, float w, float h,
                  int32_t horzAlign, int32_t vertAlign, float textX, float textY, int32_t ownerDraw, int32_t,
                  int32_t, const Font* font, float textScale, const float* color, const Material* material,
                  int32_t textStyle, int32_t textAlignMode) {
  // Looked up first, so numbers without a row leave before any client state is read.
  const Routine routine = routineOf(ownerDraw);
  if (!routine || !CG_OwnerDrawPassesGate(lc, ownerDraw)) return;
  // A rectangle that is not a number draws nothing rather than queueing
  // pictures the placement cannot place.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return;
  // Lives on this stack frame, so a routine may use the reference during its call but must not
  // keep it.
  CgOwnerDrawArgs a{};
  a.localClientNum = lc;
  a.itemRect = itemRect;
  // The alignments are stored in one byte each, so only values from 0 to 255 survive unchanged.
  a.rect = CgOwnerDrawRectDef{x, y, w, h, uint8_t(horzAlign), uint8_t(vertAlign)};
  a.textX = textX;
  a.textY = textY;
  a.font = font;
  a.textScale = textScale;
  // No color given means opaque white. In a given color each non-finite component becomes 0 by
  // itself, so a bad alpha makes the item transparent while a bad red leaves the others as they
  // were.
  if (color)
    for (int i = 0; i < 4; ++i) a.color[i] = std::isfinite(color[i]) ? color[i] : 0.0f;
  else
    a.color[0] = a.color[1] = a.color[2] = a.color[3] = 1.0f;
  a.material = material;
  a.textStyle = textStyle;
  a.textAlignMode = textAlignMode;
  // The number goes along because several routines serve more than one row and tell them apart by
  // it.
  routine(a, ownerDraw);
}

// ---- configstring materials -----------------------------------------------------------

bool CG_GetConfigstringMaterialName(int32_t, int32_t index, char* buffer, size_t size) {
  // Index 0 is refused because it means no material. Every refusal in this function leaves the
  // buffer untouched, so callers must test the result before reading the name.
  if (index < 1 || index > CG_CS_MATERIAL_LAST || !buffer || size == 0) return false;
  const char* name = CG_GetConfigString(CG_CS_MATERIALS + index);
  if (!name || !name[0]) return false;
  const size_t length = std::strlen(name);
  // A name that does not fit together with its terminator is refused rather than cut, since a
  // shortened name would ask for a different material. A 64-byte buffer takes at most 63
  // characters.
  if (length >= size) return false;
  std::memcpy(buffer, name, length + 1);
  return true;
}

// Returns null when the index is out of range, the configstring is empty or the name is too long
// for the local buffer. The name is read and registered again on each call; nothing is cached
// here.
const Material* CG_GetConfigstringMaterial(int32_t lc, int32_t index) {
  char name[64];
  if (!CG_GetConfigstringMaterialName(lc, index, name, sizeof(name))) return nullptr;
  return R_RegisterMaterial(name, HUD_MATERIAL_FLAGS);
}

// The configstring's material wins; the fallback is used only when there is none. Slot 1 gives
// "objective_ring", while a slot outside 0 to 3, such as -1, asks for no fallback and returns
// null.
const Material* CG_GetConfigstringMaterialOr(int32_t lc, int32_t index, int32_t fallbackSlot) {
  if (const Material* m = CG_GetConfigstringMaterial(lc, index)) return m;
  if (fallbackSlot < 0 || fallbackSlot > 3) return nullptr;
  return R_RegisterMaterial(OBJECTIVE_MATERIALS[fallbackSlot], HUD_MATERIAL_FLAGS);
}

// ---- the vehicles ------------------------------------------------------------------------

void Vehicle_UpdateClientVision(int32_t lc) {
  // Does nothing until vehicle hooks are installed and carry a visionSet.
  if (const CgVehicleHooks* h = CG_GetVehicleHooks(); h && h->visionSet) h->visionSet(lc);
}

// ---- shared helpers ---------------------------------------------------------------------

namespace cgod {

// Points into the live client state instead of copying it, and is null when the client has none.
// Each routine above that uses it tests for null first.
const PlayerState* predicted(int32_t lc) {
  const ClientGameState* s = CG_GetClientGameState(lc);
  return s ? &s->predictedPlayerState : nullptr;
}
int32_t clientTime(int32_t lc) {
  const ClientGameState* s = CG_GetClientGameState(lc);
  return s ? s->time : 0;
}
// Prefers the time of the current snapshot; before the first one it falls back to the client's
// time, and to 0 when there is no client state at all.
int32_t serverTime(int32_t lc) {
  const ClientGameState* s = CG_GetClientGameState(lc);
  return s && s->snap ? int32_t(s->snap->serverTime) : clientTime(lc);
}
int32_t frameTime(int32_t lc) {
  const ClientGameState* s = CG_GetClientGameState(lc);
  return s ? s->frameTime : 0;
}

// The fallback stands in for a missing dvar only; one that exists and is off still returns false.
// This and the two getters below read their member without checking the dvar's type, so the caller
// must pick the getter that matches.
bool dvarOn(const dvar* d, bool fallback) { return d ? d->current.enabled : fallback; }
int32_t dvarInt(const dvar* d, int32_t fallback) { return d ? d->current.integer : fallback; }
float dvarFloat(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
const dvar* findDvar(const char* name) { return Dvar_FindVar(name); }

const Material* material(const char* name) { return R_RegisterMaterial(name, HUD_MATERIAL_FLAGS); }
// Lets an item without a material still get one by way of "$default", where drawPic given null
// would draw nothing.
const Material* itemMaterial(const CgOwnerDrawArgs& a) { return a.material ? a.material : material("$default"); }

// The position and size are in the item's own units and the alignment comes from a.rect, so a
// routine can draw parts of its item without converting to pixels. A null material is skipped.
void drawPic(const CgOwnerDrawArgs& a, float x, float y, float w, float h, float s0, float t0, float s1, float t1,
             const float* color, const Material* m) {
  if (!m) return;
  CG_DrawStretchPic(CG_GetActivePlacement(a.localClientNum), x, y, w, h, a.rect.horzAlign, a.rect.vertAlign, s0, t0,
                    s1, t1, color, m);
}
// Same rules as drawPic, handing the picture to CG_DrawStretchPicAlt instead.
void drawPicAlt(const CgOwnerDrawArgs& a, float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                const float* color, const Material* m) {
  if (!m) return;
  CG_DrawStretchPicAlt(CG_GetActivePlacement(a.localClientNum), x, y, w, h, a.rect.horzAlign, a.rect.vertAlign, s0,
                       t0, s1, t1, color, m);
}

// Takes a position in the item's units and converts it to the screen itself. Callers must not
// place it beforehand, or the placement would be applied twice.
void drawText(const CgOwnerDrawArgs& a, const char* text, float x, float y, const float* color) {
  if (!text || !text[0] || !a.font) return;
  const ScreenPlacement* placement = CG_GetActivePlacement(a.localClientNum);
  // CG_PlaceRect works on a whole rectangle in place; text has only a position, so the size is a
  // zero dummy. x and y are this function's own copies, which leaves the caller's values
  // unconverted.
  float w = 0.0f, h = 0.0f;
  CG_PlaceRect(placement, &x, &y, &w, &h, a.rect.horzAlign, a.rect.vertAlign);
  // The vertical scale is used for both directions, so the letters keep their proportions when the
  // screen stretches the two axes differently.
  const float scale = a.textScale * CG_GetPlacementMetrics(placement).scaleToReal[1];
  R_AddCmdDrawText(text, 0x7FFFFFFF, a.font, x, y, scale, scale, 0.0f, color, a.textStyle);
}
// Greedy word wrap: words join the line while it still fits, then the line is drawn and the next
// begins. With a width of 100, if "aa bb" measures 90 and "aa bb cc" 140, it draws "aa bb" and
// starts the next line with "cc". Runs of spaces shrink to one, as a single space is put back
// between words.
void drawWrappedText(const CgOwnerDrawArgs& a, const char* text, float x, float y, float width, const float* color) {
  if (!text || !text[0]) return;
  constexpr size_t LINE = 1024;
  char line[LINE] = "";
  size_t used = 0;
  const char* p = text;
  while (*p) {
    while (*p == ' ') ++p;
    const char* end = p;
    while (*end && *end != ' ' && *end != '\n') ++end;
    const size_t word = size_t(end - p);
    if (word > 0) {
      char candidate[LINE];
      // Builds the line as it would look with the word added and leaves the current line intact,
      // since that one must still be drawn if the longer one is too wide. snprintf returns the
      // length it needed, so n of LINE or more means the text was cut.
      const int n = std::snprintf(candidate, sizeof(candidate), "%.*s%s%.*s", int(used), line, used ? " " : "",
                                  int(word), p);
      // The first word of a line is taken even when wider than the limit; breaking before it would
      // not make it any narrower.
      const bool fits = n > 0 && size_t(n) < LINE && (used == 0 || textWidth(a, candidate) <= width);
      if (fits) {
        // The extra byte copies the terminator, which drawText relies on.
        std::memcpy(line, candidate, size_t(n) + 1);
        used = size_t(n);
      } else {
        drawText(a, line, x, y, color);
        y += lineHeight(a);
        // The word that did not fit opens the next line. It is limited to 1023 bytes to leave room
        // for the terminator.
        used = word < LINE ? word : LINE - 1;
        std::memcpy(line, p, used);
        line[used] = 0;
      }
    }
    p = end;
    // A line feed ends the line and moves down even when nothing is pending, so blank lines keep
    // their height: with a line height of 20, "a\n\nb" puts b 40 below a.
    if (*p == '\n') {
      if (used) drawText(a, line, x, y, color);
      y += lineHeight(a);
      used = 0;
      ++p;
    }
  }
  // The last line has no following word or line feed to trigger its drawing.
  if (used) drawText(a, line, x, y, color);
}

// Scaled by the item's text scale but not by the screen placement, so the result compares directly
// with widths in the item's units. Empty text or a missing font measures 0.
float textWidth(const CgOwnerDrawArgs& a, const char* text) {
  if (!text || !text[0] || !a.font) return 0.0f;
  return float(R_TextWidth(text, 0x7FFFFFFF, a.font)) * a.textScale;
}
float lineHeight(const CgOwnerDrawArgs& a) { return a.font ? float(a.font->pixelHeight) * a.textScale : 0.0f; }

// Opacity of something shown for total milliseconds from start, fading over the last fadeMs. With
// start 1000, total 1000 and fadeMs 200, a now of 1500 gives 1; at 1900, 100 ms are left and the
// result is 0.5; from 2000 on it is -1.
float fadeAlpha(int32_t now, int32_t start, int32_t total, int32_t fadeMs) {
  // A start of 0 means it was never shown. -1 is the answer for nothing to show, so callers must
  // test for it before using the value as an alpha.
  if (start == 0) return -1.0f;
  const int32_t elapsed = now - start;
  // A negative elapsed time, with start later than now, also counts as not showing.
  if (elapsed >= total || elapsed < 0) return -1.0f;
  const int32_t left = total - elapsed;
  // The test for a positive fadeMs guards the division and lets 0 mean full opacity up to the end.
  if (fadeMs > 0 && left < fadeMs) return float(left) / float(fadeMs);
  return 1.0f;
}

// A reference to the live record, so hooks set later are seen through it.
const CgOwnerDrawShellHooks& shellHooks() { return shell; }

// Returns a static buffer shared by all calls: the next call overwrites the text, so use or copy
// one name before asking for another. The result is never null.
const char* weaponDisplayName(uint32_t weapon, bool alternate) {
  static char name[256];
  name[0] = 0;
  // Only the index bits decide whether there is a weapon; a value with nothing but other bits set
  // yields the empty name.
  if ((weapon & WEAPON_INDEX_MASK) == 0) return name;
  CG_GetWeaponDisplayName(weapon, alternate, name, int32_t(sizeof(name)));
  return name;
}

}  // namespace cgod
