// Client shell: what the engine core and the asset database use of it (the
// client, console channels, input, key bindings, profile, screen refresh and
// cinematics). The keys, their bindings and commands, the mouse and the
// client command queue are real; the gamepad and a few services are still
// recording stand-ins.
#pragma once

#include <cstdint>

#include "platform/win/sys_window.h"
#include "core/com_netadr.h"
#include "net/net_chan.h"
#include "client/cl_connection.h"
#include "client/cl_coop_record.h"
#include "client/cl_main.h"
#include "client/cl_screen.h"

struct EntityState;

// Local clients and controllers of this single-player build.
inline constexpr int32_t MAX_LOCAL_CLIENTS = 1;
// Key states per client.
inline constexpr int32_t MAX_KEYS = 256;
// Reliable client commands waiting for the server, and their text limit.
inline constexpr int32_t MAX_RELIABLE_COMMANDS = 128;
inline constexpr int32_t MAX_RELIABLE_COMMAND_CHARS = 63;
// Input-code classes of the pad queries (Gamepad_ButtonPressed and the rest).
inline constexpr uint32_t INPUT_DIGITAL_BIT = 0x10000000u;
inline constexpr uint32_t INPUT_ANALOG_BIT = 0x20000000u;
// Mouse buttons of IN_MouseEvent and the key code of the first one.
inline constexpr int32_t MOUSE_BUTTON_COUNT = 5;
inline constexpr int32_t K_MOUSE1 = 200;

// ---- cinematics ----
// Mark cinematics as shutting down; stop the video library's background
// reading under critical section 131.
// What the client shell asks of the legacy menus of the user interface,
// which sits above it and installs the row when it starts (null members do
// nothing).
struct ClUiHooks {
  // A menu notice raised since the last update brings up the main menu.
  void (*openMainMenu)(int32_t localClientNum);
  // The screen of a loading level shows the load progress.
  void (*updateLoadingScreen)();
  // Keys for the menus: their state (2 paused, 3 pregame, 5 every key acts
  // as back) and key event.
  int32_t (*getActiveMenu)(int32_t localClientNum);
  void (*setActiveMenu)(int32_t localClientNum, int32_t menu);
  void (*uiKeyEvent)(int32_t localClientNum, int32_t key, int32_t down, uint32_t time);
  // Start and stop of the interface (told whether the client is in a menu
  // or disconnected), whether a menu is visible, their draw and blur amount.
  void (*startMenus)(bool inMenuOrDisconnected);
  void (*shutdownMenus)();
  bool (*menuVisible)(int32_t localClientNum);
  void (*drawMenus)(int32_t localClientNum);
  float (*menuBlur)(int32_t localClientNum);
  // The "briefing" menu of a loading level; close an open popup record.
  void (*openBriefing)(int32_t localClientNum);
  void (*closePopup)(int32_t localClientNum);
  // The pointer, in the client's screen pixels.
  void (*uiMouseEvent)(int32_t localClientNum, int32_t x, int32_t y);
};
const ClUiHooks& CL_GetUiHooks();
void CL_SetUiHooks(const ClUiHooks* hooks);  // null: none

// What the client shell asks of the Lua-driven interface, which installs
// the row when it starts (null members do nothing).
struct ClLuiHooks {
  // Whether it runs, and an event sent to it.
  bool (*luiRunning)();
  void (*luiEvent)(int32_t localClientNum, const char* name);
  // Its key event, its wish to take a key, and its character event.
  void (*luiKeyEvent)(int32_t localClientNum, int32_t key, int32_t down, uint32_t catchers);
  bool (*luiWantsKey)(int32_t localClientNum, int32_t key);
  void (*luiCharEvent)(int32_t localClientNum, int32_t character);
  // Its pools, its frame start and whether any of its menus is active, its
  // draw and its blur amount.
  void (*resetElementPools)(int32_t elements, int32_t animationStates);
  void (*luiBeginFrame)(int32_t localClientNum);
  bool (*luiAnyActiveMenus)(int32_t localClientNum);
  void (*drawLui)(int32_t localClientNum);
  float (*luiBlur)(int32_t localClientNum);
  // The pointer (controller 0), in the client's screen pixels.
  void (*luiMouseMoveEvent)(int32_t controller, int32_t x, int32_t y);
};
const ClLuiHooks& CL_GetLuiHooks();
void CL_SetLuiHooks(const ClLuiHooks* hooks);  // null: none

void CIN_SetShutdown();
void CIN_StopBackgroundIO();
// The cinematic player's update step; the database passes 1 when zones are
// about to change.
void CIN_Update(int32_t arg);
// Stop the player, wait until it has stopped, forget its zone buffer.
void CIN_StopAndReleaseBuffer();
// Allocate the 0x4600000-byte cinematic buffer in the zone being loaded when
// there is none (database thread, zone with allocation flag 0x2).
inline constexpr uint64_t CIN_ZONE_BUFFER_SIZE = 0x4600000;
void CIN_AllocZoneBuffer();
// Clear three cinematic state values before zones with flag 0x2 are queued.
void CIN_ResetZoneState();
// The "ui" zone is loaded and finished.
void CIN_SetUiZoneLoaded();
// Stop the current cinematic.
void R_Cinematic_StopPlayback();


// ---- client ----
void CL_InitOnce();
// Registers "bind", "bind_swap", "unbind", "unbindall".
void CL_InitKeyCommands();
bool CL_IsRendererStarted();
// Called between a render-update push and pop when the front end loads;
// from then on the client's user interface is up.
void CL_MarkUIReady();
// True while the client's user interface is up (error pop-ups can show).
bool CL_IsUIStarted();
// Sound started (set by the core after SND_Init).
void CL_SetSoundStarted(bool started);
bool CL_IsSoundStarted();
// The controller of a local client (the primary controller).
int32_t CL_ControllerIndexForLocalClient(int32_t localClientNum);
// Tells the client about the current error (the core marks the error as
// notified) and ends the console's current output line.
void CL_ErrorNotify();
// Milliseconds of the client's last frame.
int32_t CL_GetFrameTime(int32_t localClientNum);
// The client's co-op session flag (time-scale changes apply at once while
// it is set; the co-op socket reads run only then).
bool CL_IsCoopSession();
void CL_SetCoopSession(bool coop);
// While set, the common frame's gamepad button sequences are not checked.
bool CL_AreButtonSequencesSuppressed(int32_t localClientNum);
// Keyboard and mouse-button keys (and every key a gamepad event passes on):
// quit on Alt+F4, the key record, auto-repeats, location answers, Escape,
// the interfaces, then the bound key command.
void CL_KeyEvent(int32_t localClientNum, int32_t key, int32_t down, uint32_t time);
// A translated character: to the legacy menus (or-ed with K_CHAR_FLAG) or
// the Lua interface, never to the console's backquote or tilde.
void CL_CharEvent(int32_t localClientNum, int32_t key);
inline constexpr int32_t K_CHAR_FLAG = 1024;
// Gamepad keys; other keys go on to CL_KeyEvent.
void CL_GamepadButtonEvent(int32_t localClientNum, int32_t controller, int32_t key, int32_t down, uint32_t time);
void CL_ControllerButtonEvent(int32_t controller, int32_t key, int32_t down, uint32_t time);
// Repeats the held d-pad and stick directions through the scroll rule.
void CL_RepeatHeldGamepadDirections(int32_t localClientNum, int32_t controller);
// Releases every held key (sending its up event) but the shoulder buttons
// and triggers.
void CL_ClearKeyStatesKeepTriggers(int32_t localClientNum);
// Menu scroll repeats: whether a (repeated) press is accepted now.
bool Key_MenuScrollRepeat(int32_t localClientNum, int32_t key, int32_t repeats, int32_t time);
bool Key_GamepadScrollRepeat(int32_t localClientNum, int32_t key, int32_t repeats, int32_t time);
void Key_ResetGamepadScrollDelay(int32_t localClientNum, int32_t key, int32_t down, int32_t time);
// Key catchers: who receives keys (KEYCATCH_CONSOLE, 1, comes from the
// window layer, which reads the catchers too).
inline constexpr int32_t KEYCATCH_LOCATION_SELECT = 8;
inline constexpr int32_t KEYCATCH_UI = 16;
inline constexpr int32_t KEYCATCH_LUI = 64;
void Key_AddCatcher(int32_t localClientNum, uint32_t bits);
void Key_RemoveCatcher(int32_t localClientNum, uint32_t mask);  // ands the mask in
bool Key_IsCatcherActive(int32_t localClientNum, uint32_t bits);
// Replaces the mask, keeping the console bit.
void Key_SetCatcher(int32_t localClientNum, uint32_t mask);
uint32_t Key_GetCatchers(int32_t localClientNum);
uint32_t CL_GetLastInputTime();
uint32_t CL_GetLastInputTimeOfController(int32_t controller);
// The prone or crouch-hold button is held.
bool CL_IsStanceKeyHeld(int32_t localClientNum);
// The gamepad option of the local client's profile.
bool CL_IsGamepadEnabled(int32_t localClientNum);
// Whether a controller other than the active one may send buttons.
void Key_SetAnyControllerAllowed(bool allowed);
// Forgets catchers, scroll timing and input times (tests).
void Key_ResetRouting();
// The key-command dispatch of a bound key: the command's index, the key and
// the release flag (0 for presses).
void CL_ExecKeyCommand(int32_t localClientNum, int32_t commandIndex, int32_t key, int32_t releaseFlag);
// A cinematic plays or is about to start.
bool CIN_IsPlayingOrPending();
// Releases every held key of the client and resets its key counter.
void CL_ClearKeyStates(int32_t localClientNum);
// Queues a reliable client command for the server (cut to
// MAX_RELIABLE_COMMAND_CHARS) while the local server runs a game, else drops
// it; with MAX_RELIABLE_COMMANDS undelivered it raises error code 1
// "EXE_ERR_CLIENT_CMD_OVERFLOW" and queues nothing. The server thread
// delivers the queue from the local channel (localchan/lchan.h).
void CL_AddReliableCommand(int32_t localClientNum, const char* text);

// ---- what the local server hands the client ----
// The local server's hand-over (cl_parse.cpp); test controls over what was
// taken in cl_standin.h.
struct ReliableCommandQueue;

// Takes the server's reliable queue of a local client: the client game's
// copy receives its text and the commands after the copy's acknowledge
// (which stays the client's own, raised to the server's when the client
// missed a hand-over).
void CL_TakeReliableCommands(int32_t localClientNum, const ReliableCommandQueue* queue);
// Takes what the local server handed over in the local channel at the end
// of its frame (localchan/lchan.h): its configstring table, then each local
// client's reliable queue. The first step of receiving the frame's message.
void CL_ReceiveHandOver();
// The command bytes of a server message: a snapshot (time, flags, glass
// changes), then more commands, until the end command.
inline constexpr int32_t CL_SVC_SNAPSHOT = 0;
inline constexpr int32_t CL_SVC_END = 1;
// Parses a server message of the local server, read from its start, after
// taking the player states the server published with it in the local
// channel (localchan/lchan.h). Any other command byte raises the recoverable error "Illegible server message
// %d", a read past its end "read past end of server message" (both texts
// behind the byte 0x1F and "CL_ParseServerMessage: ").
struct MsgBuffer;
void CL_ReceiveServerMessage(MsgBuffer* msg, uint32_t sequence);

// ---- console (the channels and windows: cl_console.h) ----
void Con_ClearChannels();
// Registers the 30 console print channels ("dontfilter", "error", ...).
inline constexpr int32_t CON_BUILTIN_CHANNEL_COUNT = 30;
void Con_InitChannels();
// Game-message window dvars for windows 0..3 and the typewriter settings.
inline constexpr int32_t CON_GAME_MSG_WINDOW_COUNT = 4;
void Con_InitGameMsgDvars();

// ---- input ----
// Registers "in_mouse" and takes it as the mouse's presence.
void IN_Init();
// The window's activation: inactive gives the cursor back to the desktop,
// active lets the game take it.
void IN_Activate(int32_t active);
// The game takes the cursor (hidden, confined, re-centred); without force
// nothing happens while it already has it.
void IN_ActivateMouse(int32_t force);
// The game gives the cursor back: unclipped and shown.
void IN_DeactivateMouse();
bool IN_IsMouseActive();
// The input layer's step of a frame: the menus' click request, the cursor
// taken or given back, and its movement read.
void IN_Frame();
// The cursor at the game window's centre, recorded as its last position.
void IN_RecenterCursor();
void IN_ShutdownMouse();
// The window's five mouse-button bits: each changed button becomes a key
// event (MOUSE1 + index).
void IN_MouseButtons(int32_t buttonState);

// ---- keys and profile ----
void Key_ClearStates();
// A pad input changed: the controller's last input time (and, before the
// co-op connection, the client's) is now.
void CL_NoteControllerInput(int32_t localClientNum, int32_t controller);

// Key bindings: each key is bound to a key-command index (0: unbound).
// The key of a name: a one-character name is that character, "0x" and two
// hex digits the key of that number, anything else a name of the key-name
// table (any letter case); -1 when none.
int32_t Key_StringToKeynum(const char* name);

// A local client's keys: how many are held, and per key its state and the
// key command bound to it (0: unbound).
struct KeyRecord {
  int32_t down;     // the down flag of the key's last event
  int32_t repeats;  // 0 while up; 1 on the first press, counting auto-repeats
  int32_t binding;  // index into the key-command table
};
struct KeyState {
  int32_t overstrike;
  int32_t anyKeyDown;
  KeyRecord keys[MAX_KEYS];
  int32_t locationAnswer;  // 0 none, 1 confirm, 2 cancel
};
KeyState* Key_GetState(int32_t localClientNum);  // null for other clients
// Keys 1-6, 14-23 and 28-31.
bool Key_IsGamepadKey(int32_t key);
bool Key_IsDown(int32_t localClientNum, int32_t key);
bool Key_IsDownByName(int32_t localClientNum, const char* name);
int32_t Key_GetOverstrikeMode(int32_t localClientNum);
void Key_SetOverstrikeMode(int32_t localClientNum, int32_t mode);
// A key's name: "<KEY NOT FOUND>" for -1, "<OUT OF RANGE>" outside 0-255,
// printable keys as their upper-case character, named keys by name (their
// display names when translating; gamepad keys as their glyph byte with
// gamepadGlyphs 1; the French digit row under French), else "0x" and hex.
// The text is valid until the next call.
const char* Key_KeynumToString(int32_t key, int32_t translate, int32_t gamepadGlyphs);
void Key_GetKeyNameForDisplay(int32_t key, char* buffer, int32_t size, int32_t gamepadGlyphs);
// The command bound to the named key of local client 0 ("" when unbound),
// null for an unknown name.
const char* Key_GetBindingCommandByKeyName(const char* name);
// The first two keys bound to the command (both -1 first); their count.
int32_t Key_GetKeyNumsForCommand(int32_t localClientNum, const char* command, int32_t* keys);
bool Key_IsCommandBound(int32_t localClientNum, const char* command);
inline constexpr int32_t KEY_NAME_BUFFER_SIZE = 128;
// The display names of the first two keys bound to the command (gamepad keys
// only with gamepadOnly 1); "KEY_UNBOUND" and 0 when none.
int32_t Key_GetKeyNamesForCommandEx(int32_t localClientNum, const char* command, char (*names)[KEY_NAME_BUFFER_SIZE],
                                    int32_t gamepadOnly);
int32_t Key_GetKeyNamesForCommand(int32_t localClientNum, const char* command, char (*names)[KEY_NAME_BUFFER_SIZE]);
int32_t Key_GetGamepadKeyNamesForCommand(int32_t localClientNum, const char* command,
                                         char (*names)[KEY_NAME_BUFFER_SIZE]);
// Stores a binding (key -1 is ignored) and makes the next frame rewrite the
// configuration files.
void Key_SetBinding(int32_t localClientNum, int32_t key, int32_t commandIndex);
int32_t Key_GetBinding(int32_t localClientNum, int32_t key);
// Unbinds every key of local client 0 without asking for a rewrite.
void Key_ClearBindings();
// Formats the client's bindings, one "bind" line per bound key in key order
// (gamepad keys are never written), into buffer; a line that does not fit in
// size - 4 bytes ends the text. Returns its length.
int32_t Key_WriteBindings(int32_t localClientNum, char* buffer, int32_t size);
// The same lines written into an open file ("keys.cfg").
void Key_WriteBindingsToFile(int32_t localClientNum, int32_t fileHandle);


// ---- what the local server asks of the client shell ----
struct UserCmd;
// The number of the newest user command of a local client (0: none yet),
// and a copy of command cmdNumber (false when it is older than the last
// CL_USERCMD_BACKUP or not made yet).
inline constexpr int32_t CL_USERCMD_BACKUP = 64;
int32_t CL_GetCurrentCmdNumber(int32_t localClientNum);
bool CL_GetUserCmd(int32_t localClientNum, int32_t cmdNumber, UserCmd* out);
// The client has started, its connection state is active (6) and no menu is
// open over the game: the server runs frames only then.
bool CL_IsLocalClientActive(int32_t localClientNum);
// The client game's level start (its client physics worlds made) and end.
void CL_StartClientGameLevel(int32_t localClientNum);
void CL_EndClientGameLevel(int32_t localClientNum);

// ---- co-op: the connection records, party data and the session's start ----
// The client keeps one connection record per co-op player slot; the first
// is the peer slot: its server address (type 0: no peer; the loopback
// type, its port the local client number, once the session is linked) and
// the packet channel to the peer, set up with CL_COOP_CHANNEL_BUFFER bytes
// each way.
inline constexpr int32_t CL_COOP_CONNECTION_COUNT = 2;
inline constexpr int32_t CL_COOP_CHANNEL_BUFFER = 4096;
// The stats exchange state a "coopLoaded" sets.
inline constexpr int32_t CL_COOP_STATS_DONE = 2;
inline constexpr int32_t CL_COOP_STATS_CHUNKS = 7;
struct CoopPeerConnection {
  NetAdr serverAddress;
  NetChan netchan;
  uint8_t unsentBuffer[CL_COOP_CHANNEL_BUFFER];
  uint8_t fragmentBuffer[CL_COOP_CHANNEL_BUFFER];
  // The player-data exchange after a co-op map loaded: state (0 idle, 1
  // sending, 2 done), its start, the last send and acknowledgement, the
  // chunks still to send and when each chunk last went.
  int32_t statsState;
  int32_t statsTime;
  int32_t statsLastSendTime;
  int32_t statsLastAckTime;
  uint8_t statsChunksToSend;
  int32_t statsChunkSendTime[CL_COOP_STATS_CHUNKS];
  bool coopLoadedSent;
  // The client's packets of user and reliable commands (client/cl_coop.h):
  // the connection's state (CL_COOP_CONN_*), the client number the peer
  // knows this machine's player by, the last packet number sent and when,
  // the records, their acknowledgements as a client and as the host end,
  // the packets sent and those received from the peer.
  int32_t coopState;
  uint16_t peerClientNum;
  int32_t outgoingPacket;
  int32_t lastSendTime;
  CoopCmdRecord records[CL_COOP_RING];
  CoopAckEntry clientAcks[CL_COOP_RING];
  CoopAckEntry hostAcks[CL_COOP_RING];
  CoopSentPacketEntry sentPackets[CL_COOP_RING];
  CoopIncomingEntry incoming[CL_COOP_RING];
};
// Slot 0..CL_COOP_CONNECTION_COUNT-1; null otherwise.
CoopPeerConnection* CL_GetClientConnection(int32_t slot);
// Sets the slot's packet channel up towards remote.
void CL_SetupCoopChannel(int32_t slot, const NetAdr& remote);
// Clears every connection record (leaving a session).
void CL_ClearClientConnections();
int32_t CL_GetPrimaryControllerIndex();

// The party member data block of a player (profile values and card data)
// that "coopAccept" and "coopAcceptAck" carry: written for a controller,
// read into a pending copy that CL_CommitPeerPartyMemberData makes the
// peer's.
void CL_WritePartyMemberData(MsgBuffer* msg, int32_t controller);
void CL_ReadPartyMemberData(MsgBuffer* msg);
void CL_CommitPeerPartyMemberData();
// The selected mission's user-interface flag carried by the session.
bool CL_GetMissionUiFlag();
void CL_SetMissionUiFlag(bool value);

// Map names a session may start: 1..CL_MAX_COOP_MAP_NAME characters of
// letters, digits and '_' (the name becomes a console command and a file
// name).
inline constexpr int32_t CL_MAX_COOP_MAP_NAME = 63;
bool CL_IsValidCoopMapName(const char* name);
// Starts the client-side load of the co-op map: queues "map <name>" on
// local client 0's command buffer; a name CL_IsValidCoopMapName refuses is
// ignored (false).
bool CL_StartCoopMap(const char* mapName);

// The co-op commands the client shell sends ("coopInviteRequest",
// "coopConnect"): their senders belong to the session code, which installs
// them when it starts. "connect <index>" (an address index of the online
// layer) or "connect <a.b.c.d> <port>" sends "coopConnect" to that address.
struct ClCoopSenderHooks {
  void (*sendInviteRequest)(const NetAdr& to);
  void (*sendConnect)(const NetAdr& to);
};
void CL_SetCoopSenderHooks(const ClCoopSenderHooks* hooks);  // null: none
void CL_SendCoopInviteRequest(const NetAdr& to);
void CL_SendCoopConnect(const NetAdr& to);
// Registers "connect".
void CL_InitCoopCommands();
