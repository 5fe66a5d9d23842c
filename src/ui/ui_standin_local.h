// State shared by the user-interface stand-in's files (not part of the
// interface).
#pragma once

#include <cstdint>

inline constexpr int32_t STANDIN_MAX_OPEN_MENUS = 8;
inline constexpr int32_t STANDIN_MENU_NAME_SIZE = 64;
inline constexpr int32_t STANDIN_MAX_UI_CLIENTS = 1;

struct UiStandInState {
  bool inFrontend;
  bool zoneMemoryReady;
  bool onlineResetRequested;
  int32_t errorReturnMenu;
  uint32_t expressionCounter;
  int32_t activeMenu[STANDIN_MAX_UI_CLIENTS];
  bool inScriptMenu[STANDIN_MAX_UI_CLIENTS];
  char scriptMenuName[STANDIN_MAX_UI_CLIENTS][STANDIN_MENU_NAME_SIZE];
  char openMenus[STANDIN_MAX_OPEN_MENUS][STANDIN_MENU_NAME_SIZE];
  int32_t openMenuCount;
  float loadingBar;  // the loading screen's last value
  bool requireFails;
  char lastRequired[STANDIN_MENU_NAME_SIZE];
  int32_t lockDepth;
  uint32_t shownErrorSerial;  // the error message last written to the console
};

extern UiStandInState uiStandIn;
