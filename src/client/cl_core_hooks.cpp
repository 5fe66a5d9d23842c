// What the core services call of the client shell, installed by its first
// start-up step: error notices and the interface state of the error path,
// key and character events, the co-op flag, the window's input calls and
// typing state, the cinematics' stop and zone hooks, the forwarding of
// console lines that are no command and the bindings' writer; and the rows
// the user interface and the co-op session install in the client.
#include "client/cl_main.h"

#include "client/cl_cinematic.h"
#include "client/cl_connection.h"
#include "client/cl_mouse.h"
#include "client/cl_public.h"
#include "client/cl_screen.h"
#include "core/com_config.h"
#include "core/com_events.h"
#include "core/com_frame.h"
#include "core/commands/cmd.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "database/db_stream_priority.h"
#include "database/db_zone_change.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "renderer/r_backend.h"
#include "renderer/r_cinematic.h"

namespace {
ClUiHooks g_uiHooks;
ClLuiHooks g_luiHooks;
}  // namespace

void CL_SetUiHooks(const ClUiHooks* hooks) { g_uiHooks = hooks ? *hooks : ClUiHooks{}; }
void CL_SetLuiHooks(const ClLuiHooks* hooks) { g_luiHooks = hooks ? *hooks : ClLuiHooks{}; }

namespace {
const HookRecordRegistration CL_UI_HOOKS_RECORD{
    "ClUiHooks", [] { return hookRecord(&g_uiHooks); },
    HOOK_MEMBERS(ClUiHooks,
                 HOOK_NEEDED(openMainMenu),
                 HOOK_NEEDED(updateLoadingScreen),
                 HOOK_NEEDED(getActiveMenu),
                 HOOK_NEEDED(setActiveMenu),
                 HOOK_NEEDED(uiKeyEvent),
                 HOOK_UNOWNED(startMenus),
                 HOOK_UNOWNED(shutdownMenus),
                 HOOK_UNOWNED(menuVisible),
                 HOOK_UNOWNED(drawMenus),
                 HOOK_UNOWNED(menuBlur),
                 HOOK_UNOWNED(openBriefing),
                 HOOK_UNOWNED(closePopup),
                 HOOK_UNOWNED(uiMouseEvent))};
const HookRecordRegistration CL_LUI_HOOKS_RECORD{
    "ClLuiHooks", [] { return hookRecord(&g_luiHooks); },
    HOOK_MEMBERS(ClLuiHooks,
                 HOOK_NEEDED(luiRunning),
                 HOOK_NEEDED(luiEvent),
                 HOOK_NEEDED(luiKeyEvent),
                 HOOK_NEEDED(luiWantsKey),
                 HOOK_NEEDED(luiCharEvent),
                 HOOK_UNOWNED(resetElementPools),
                 HOOK_UNOWNED(luiBeginFrame),
                 HOOK_UNOWNED(luiAnyActiveMenus),
                 HOOK_UNOWNED(drawLui),
                 HOOK_UNOWNED(luiBlur),
                 HOOK_UNOWNED(luiMouseMoveEvent))};
}  // namespace
const ClUiHooks& CL_GetUiHooks() { return g_uiHooks; }
const ClLuiHooks& CL_GetLuiHooks() { return g_luiHooks; }

void CL_InstallCoreHooks() {
  Com_SetErrorClientHooks({CL_ErrorNotify, CL_IsUIStarted});
  Com_SetEventClientHooks({CL_KeyEvent, CL_CharEvent});
  Com_SetCoopSessionHook(CL_IsCoopSession);
  SysWindowInputHooks input{};
  input.initInput = IN_Init;
  // The window's activation (and its move while active) goes through the
  // activation rule; a full-screen move gives the cursor back.
  input.activateMouse = IN_Activate;
  input.deactivateMouse = [](int32_t) { IN_DeactivateMouse(); };
  input.mouseEvent = IN_MouseButtons;
  input.recenterMouse = IN_RecenterCursor;
  input.clearKeyStates = CL_ClearKeyStates;
  Sys_SetWindowInputHooks(input);
  Sys_SetCinematicStopHook(CIN_StopBackgroundIO);
  Cmd_SetForwardHook(CL_ForwardCommandToServer);
  Com_SetKeyBindingsWriter(Key_WriteBindingsToFile);
  // The window's key mapping asks whether the console is being typed in
  // (the interface's text fields answer through it when it arrives).
  Sys_SetTextInputProvider([] {
    SysTextInputState s{};
    if (const ClientUIActive* ui = CL_GetClientUIActive(0)) s.keyCatchers = static_cast<int32_t>(ui->keyCatchers);
    return s;
  });
  // The cinematics' buffer lives in the interface zone's memory.
  DBZoneListener zones{};
  zones.beginZoneChange = [] {
    R_Cinematic_StopPlayback();
    CIN_Update(1);
  };
  zones.levelLoad = CIN_StopAndReleaseBuffer;
  zones.uiZoneQueued = CIN_ResetZoneState;
  zones.uiZoneOpened = CIN_AllocZoneBuffer;
  zones.uiZoneFinished = CIN_SetUiZoneLoaded;
  DB_SetZoneListener(DB_ZONE_LISTENER_CINEMATICS, &zones);
  // While the main thread is held in long work the render thread keeps the
  // screen alive with the client's loading screen and kicks the database's
  // image streaming, so that what the screen shows streams in meanwhile.
  RBackendScreenHooks screen{};
  screen.updateLoadingScreen = R_UpdateLoadingScreen;
  screen.kickStreaming = DB_StreamRequestUpdate;
  R_SetBackendScreenHooks(&screen);
}

// ---- co-op senders -----------------------------------------------------------------

namespace {
ClCoopSenderHooks senders;
}  // namespace

void CL_SetCoopSenderHooks(const ClCoopSenderHooks* hooks) { senders = hooks ? *hooks : ClCoopSenderHooks{}; }

namespace {
const HookRecordRegistration CL_COOP_SENDER_HOOKS_RECORD{
    "ClCoopSenderHooks", [] { return hookRecord(&senders); },
    HOOK_MEMBERS(ClCoopSenderHooks,
                 HOOK_NEEDED(sendInviteRequest),
                 HOOK_NEEDED(sendConnect))};
}  // namespace

void CL_SendCoopInviteRequest(const NetAdr& to) {
  if (senders.sendInviteRequest) senders.sendInviteRequest(to);
}

void CL_SendCoopConnect(const NetAdr& to) {
  if (senders.sendConnect) senders.sendConnect(to);
}

