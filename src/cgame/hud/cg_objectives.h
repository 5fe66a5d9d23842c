// Mission objectives: the 32 objective records the client game parses from
// the server's objective configstrings, and the owner-drawn objective list
// of the pause screen and the objective-info overlay (header, backdrop,
// divider, the list with check boxes and wrapped texts) with the upgrade
// challenges and their progress read from the player's stats. Also the
// list's fade alpha and height for the menus, and the word wrap the list
// uses. The on-screen markers of objectives live in cg_compass_objectives.h.
// Main thread.
#pragma once

#include <cstdint>

#include "cgame/hud/cg_ownerdraw.h"

struct Font;

inline constexpr int32_t CG_MAX_OBJECTIVES = 32;
inline constexpr int32_t CG_CS_OBJECTIVES = 11;  // objective n: 11 + n
inline constexpr int32_t CG_CS_OBJECTIVES_LAST = CG_CS_OBJECTIVES + CG_MAX_OBJECTIVES - 1;
// The objective's own follow text: 43 + n.
inline constexpr int32_t CG_CS_OBJECTIVE_TEXTS = 43;
inline constexpr int32_t CG_OBJECTIVE_POSITIONS = 8;
inline constexpr int32_t CG_OBJECTIVE_TEXT_SIZE = 1024;

enum CgObjectiveState : int32_t {
  CG_OBJECTIVE_EMPTY = 0,
  CG_OBJECTIVE_ACTIVE = 1,
  CG_OBJECTIVE_SPACER = 2,  // takes a line of the list, draws nothing
  CG_OBJECTIVE_DONE = 3,
  CG_OBJECTIVE_CURRENT = 4,  // the one the markers show
  CG_OBJECTIVE_FAILED = 5,
};

struct CG_Objective {
  int32_t state;
  float origins[CG_OBJECTIVE_POSITIONS][3];
  char text[CG_OBJECTIVE_TEXT_SIZE];
  int32_t changeTime;  // server time of the last state or ring change; -1 when cleared
  int32_t ring;
  int32_t icon;  // configstring material index (5167 + icon); 0 none
  int32_t entityNums[CG_OBJECTIVE_POSITIONS];  // entity number + 1; 0 none
  float entityOffsets[CG_OBJECTIVE_POSITIONS][3];
  // The follow marker's show/hide machine (waypoint fade state and timer).
  int32_t fadeState;
  int32_t fadeTimer;
};

// Null outside the local clients and the 32 records.
CG_Objective* CG_GetObjective(int32_t localClientNum, int32_t objective);
// Every record of the client cleared.
void CG_ClearObjectives(int32_t localClientNum);
// Configstring 11..42 into its record (other indices: nothing). A "client"
// key naming another local client leaves the record alone; missing keys
// read as empty or 0.
void CG_ParseObjective(int32_t localClientNum, int32_t configstringIndex);

// ---- the list ------------------------------------------------------------------------

// 1 while the objectives display is held up, else the fade of the
// "objectiveinfo" menu's last showing (300 ms); 0 while "cg_drawpaused" is off.
float CG_ObjectiveListAlpha(int32_t localClientNum);
// The list's height in pixels of the font at scale, as the list would draw it.
int32_t CG_ObjectiveListHeight(int32_t localClientNum, const Font* font, float scale);
// The width the list wraps its texts at (the Lua pause menu's rectangle
// width while it is up, else by the screen's aspect).
float CG_ObjectiveListWrapWidth(float rectWidth);

// One wrapped line of text: its characters in *count (UTF-8 characters, a
// line feed not counted) and the start of the next line, null at the end.
// charLimit 0 or less: no limit. A line always takes at least one
// character, so a caller looping over the lines always advances.
const char* CG_WrapTextLine(const char* text, const Font* font, float scale, int32_t charLimit, float wrapWidth,
                            int32_t* count);

void CG_DrawObjectiveHeader(const CgOwnerDrawArgs& a);
void CG_DrawObjectiveList(const CgOwnerDrawArgs& a);
void CG_DrawObjectiveBackdrop(const CgOwnerDrawArgs& a);
void CG_DrawObjectiveDivider(const CgOwnerDrawArgs& a);
void CG_DrawUpgradeChallenges(const CgOwnerDrawArgs& a);

// The string table of the challenges: column 0 the id, 2 the name, 4 + n
// the target of stage n.
inline constexpr const char* CG_UPGRADE_CHALLENGE_TABLE = "sp/upgrade_challenges.csv";
// The player data members the challenges read (arrays by id), under the
// stats group below when the definition has it, else at its root.
inline constexpr const char* CG_UPGRADE_STAGE_MEMBER = "upgradeChallengeStage";
inline constexpr const char* CG_UPGRADE_PROGRESS_MEMBER = "upgradeChallengeProgress";
// A challenge's stage and progress from the local player's persistent data
// (0 for what the data or its definition does not hold).
void CG_GetUpgradeChallenge(int32_t localClientNum, int32_t id, int32_t* stage, int32_t* progress);
