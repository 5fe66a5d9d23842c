// Game-side online services: what the engine core and the asset database use
// of them (online start-up, stats storage and stats files, Steam, analytics,
// marketing, process launch). A recording stand-in: Steam starts as a
// signed-in offline user, the local stats files are files of the home path
// (the remote ones live in memory), and the flags later calls read are kept.
#pragma once

#include <cstdint>

#include "core/com_netadr.h"

#include "core/com_stats.h"

// ---- online start-up and state ----
void ComScore_Init();
void Live_ClearConnectionError();
bool Live_HasConnectionError();
void Live_Init();
// The online library's memory hooks (critical section 138) and 0x40000-byte
// pool.
inline constexpr uint32_t LIVE_LIBRARY_POOL_SIZE = 0x40000;
void Live_InitLibraryMemory();
// Online task-tracking record: reset (noting the time), read the count, set
// the flag.
void Live_InitTaskState();
int32_t Live_GetTaskStateCount();
void Live_SetTaskStateFlag(int32_t flag);
void Live_ResetTaskState();
// True when the online session state is 3 (party).
bool Live_IsInPartyState();
// The seven reference-counted online service objects, released in this
// order at quit.
enum LiveServiceObject : int32_t {
  LIVE_OBJECT_SESSION = 0,
  LIVE_OBJECT_PARTY,
  LIVE_OBJECT_LOBBY,
  LIVE_OBJECT_MATCHMAKING,
  LIVE_OBJECT_STORAGE,
  LIVE_OBJECT_FRIENDS,
  LIVE_OBJECT_MARKETING,
  LIVE_OBJECT_COUNT
};
void Live_ReleaseServiceObject(int32_t which);
void Live_ResetAfterError();
void Live_Shutdown();
void Live_ShutdownLocalUser(int32_t controller);
// Updates the "popup_gettingdata" menu state before a stats read.
void Live_UpdateGettingDataPopup();
// The downloaded fast file of the day in memory (null and 0 when none).
const uint8_t* Live_GetFFOTDBuffer(uint64_t* outLength);
void Marketing_Init();
void Telemetry_Shutdown();
// Analytics buffers in the "ui" zone's scope.
void Analytics_InitZoneMemory();
void Analytics_ShutdownZoneMemory();

// The game-side assertion reporter handed to the online library at start-up
// (zq_SetAssertHandler): prints the failed condition on the error channel.
void Live_AssertHandler(const char* condition, const char* file, int line, const char* message);

// ---- stats storage ----
// The buffer, its files and their limits: core/com_stats.h.
inline constexpr int32_t MAX_STATS_CONTROLLERS = 1;
LiveStorageStats* LiveStorage_GetStats(int32_t controller);

// Starts stats storage: installs what the stats files call of it and
// registers "readStats" (reads the stats files) and "uploadStats" (writes
// them when they changed).
void LiveStorage_Init();
void LiveStorage_RegisterDvars();
void LiveStorage_ClearBusy();
void LiveStorage_ClearStatsChanged(int32_t controller);
// "q7_m%08x_%s" (or "q7_m%08x" without suffix) of the inverted CRC-32 of the
// profile text including its terminator.
void LiveStorage_GetStatsFileName(char* buffer, int32_t size, const char* suffix);
// Results of a stats read.
void LiveStorage_OnStatsNotFound(int32_t controller, int32_t arg);
void LiveStorage_OnStatsRead(int32_t controller, int32_t arg);
// Reason 0 "MENU_CORRUPT_STATS_WARNING_OFFLINE", 1 "..._ONLINE", 2 and 3
// "MENU_STATS_WRONG_VERSION_WARNING" (shown through Com_SetErrorMessage).
void LiveStorage_OnStatsReadError(int32_t controller, int32_t arg, int32_t reason, int32_t arg2);
const char* LiveStorage_StatsReadErrorText(int32_t reason);

// Stats files: location 0 remote storage (kept in memory: there is no
// remote storage here), 1 the local "players2" folder of the home path.
// A local file is "%s_%llx.stat" of the name (or of "%s.bak" for the copy)
// and the signed-in user's id, in hexadecimal.
// Reads the file into buffer; a file that is missing, of another size or
// damaged (LiveStorage_IsStatsFileImageIntact) falls back to its ".bak"
// copy. STATS_READ_NOT_FOUND when neither exists, STATS_READ_ERROR when
// neither can be used.
int32_t Stats_ReadFile(int32_t location, const char* fileName, void* buffer, int32_t size);
// Writes the file and then its ".bak" copy; a local file is written whole
// beside the old one and then put in its place, so a failed write keeps the
// old file (and a failed first write leaves the copy alone).
bool Stats_WriteFile(int32_t location, const char* fileName, const void* buffer, int32_t size);
void Stats_ReleaseConversionStrings();

// ---- Steam ----
// Starts the Steam client interface; false when Steam is not running.
bool Steam_Init();
bool Steam_IsInitialized();
// The signed-in user (an offline user in the stand-in).
bool Steam_IsSignedIn();
uint64_t Steam_GetUserId();
void Steam_ResetState();
void Steam_RunFrame();
void Steam_Shutdown();
// Deletes "steam_appid.txt"; writes it with the application id when
// "noship_create_steam_appid.txt" exists beside the executable.
void Steam_WriteAppIdFile();

// ---- registered addresses and the packet path ----
// The online layer keeps a table of the remote addresses its sessions
// registered; an IP-type NetAdr names one by its index, and the index just
// past the table (LIVE_OWN_ADDRESS_INDEX) stands for this machine, whatever
// the table holds. The stand-in routes its packets over one UDP socket of
// its own on 127.0.0.1, and its registered addresses are 127.0.0.1 ports
// that tests register (live_standin.h).
//
// Who fills the table: this machine, naming an address (a typed address, a
// session to join), and the network layer, for a sender it read a datagram
// from once the datagram passed its checks and belongs to a session being
// set up. An entry is freed once nothing came from it or went to it for
// LIVE_ADDR_QUIET_MSEC unless the co-op session holds it (its peer, the
// host it joins, the lobby it asked); the session lets go of its entries
// when it ends, which frees a sender's at once. A full table takes no new
// address and keeps every known one.

// The build value while the online layer has none.
inline constexpr int32_t LIVE_BUILD_VALUE_NONE = 32766;
// Registered remote addresses the stand-in keeps.
inline constexpr int32_t LIVE_MAX_REGISTERED_ADDRS = 32;
// The index that stands for this machine; it never moves.
inline constexpr uint32_t LIVE_OWN_ADDRESS_INDEX = LIVE_MAX_REGISTERED_ADDRS;
// An index that names no address: a sender not registered, a placeholder.
inline constexpr uint32_t LIVE_NO_ADDRESS_INDEX = 0xFFFFFFFFu;
// How long an entry nobody holds stays without traffic.
inline constexpr int32_t LIVE_ADDR_QUIET_MSEC = 60000;

// The online layer's address record: an IPv4 and a port (network order).
struct LiveAddrRecord {
  uint8_t ip[4];
  uint16_t port;
};

// The 15-bit build value peers compare; LIVE_BUILD_VALUE_NONE while there
// is none.
int32_t Live_GetBuildValue();
// The address index that stands for this machine: LIVE_OWN_ADDRESS_INDEX.
uint32_t Live_GetOwnAddressIndex();
// Fills the IPv4 of an IP-type address from the registered address of its
// index (127.0.0.1 for this machine); false for an index that names none.
bool Live_FillRegisteredAdr(NetAdr* adr);
// The registered remote address under adr's index, copied to out; false
// when the index is out of range, is this machine's own or the slot is
// empty.
bool Live_GetRegisteredAddr(const NetAdr* adr, LiveAddrRecord* out);
// Registers (or finds) the record's address, named by this machine, and
// fills out as an IP-type address with its index; false when the table is
// full.
bool Live_ResolveAddrRecord(NetAdr* out, const LiveAddrRecord* record);
// Finds the record's address without registering it: out is the IP-type
// address with its index, or with LIVE_NO_ADDRESS_INDEX and false when the
// table does not hold it.
bool Live_FindAddrRecord(NetAdr* out, const LiveAddrRecord* record);
// Registers the sender a datagram came from (adr's IPv4 and port) and sets
// adr's index; false when the table is full.
bool Live_RegisterSenderAddr(NetAdr* adr);
// The co-op session holds the entry of adr (its peer, the host it joins,
// the lobby it asked) so that it stays while quiet; release lets go of it
// and frees a sender's entry (one this machine named waits out its quiet
// spell, one the online layer's own sessions keep stays), and says whether
// it was freed. Both do nothing for an index that names no entry.
void Live_HoldRegisteredAddr(const NetAdr* adr);
bool Live_ReleaseRegisteredAddr(const NetAdr* adr);
// Sends a datagram to the registered address of adr's index; the byte
// count, or a negative value on failure.
int32_t Live_SendPacket(int32_t length, const uint8_t* data, const NetAdr* adr);
// Receives one datagram into buffer; its length, or -2 (the online layer
// has no socket), -9 (nothing waiting) or another negative value. The
// sender comes back as an IP-type address with its IPv4 and port, and its
// index when the table holds it (LIVE_NO_ADDRESS_INDEX otherwise: nothing
// is registered before the datagram is checked).
int32_t Live_ReceivePacket(NetAdr* from, uint8_t* buffer, int32_t size);

// ---- what the local server asks of the online layer (offline here) ----

// The online layer's steps of a spawn: connectivity, the level change told
// to an active session, the party's pending map request dropped; and the
// mission's rich presence.
void Live_CheckConnectivity();
void Live_NotifyLevelChange();
void Live_ClearPartyMapRequest();
void Live_SetMissionPresence(const char* mapName);

// ---- co-op sessions: identity, party and matchmaking ----
// What the co-op session protocol reads and drives of the online layer. The
// stand-in keeps a two-member party whose session description carries the
// host's registered address, and a matchmaking record whose answers tests
// set (live_standin.h).

struct MsgBuffer;

// The local session's description, sent in invitations and acceptances: a
// 64-bit value, a 61-byte block and two bytes.
inline constexpr int32_t LIVE_SESSION_BLOCK_SIZE = 61;
struct LiveSessionDescription {
  int64_t value;
  uint8_t block[LIVE_SESSION_BLOCK_SIZE];
  uint8_t extra[2];
};
void Live_GetSessionDescription(LiveSessionDescription* out);
// The downloaded fast file of the day's checksum, compared between peers.
uint32_t Live_GetFFOTDChecksum();
// The 8-byte player id of a controller; the local player's gamertag.
uint64_t Live_GetXuid(int32_t controller);
const char* Live_GetLocalGamertag();
int32_t Live_GetUploadBandwidth();
int32_t Live_GetDownloadBandwidth();
// The connection to a peer: LIVE_CONNECT_READY for the machine's own
// address or an established connection, LIVE_CONNECT_PENDING while it is
// being established, LIVE_CONNECT_FAILED otherwise.
inline constexpr int32_t LIVE_CONNECT_PENDING = 0;
inline constexpr int32_t LIVE_CONNECT_READY = 1;
inline constexpr int32_t LIVE_CONNECT_FAILED = 2;
int32_t Live_GetAddrConnectState(const NetAdr* adr);
// Registers the session the block describes and joins it: queues
// "connect %u\n" with its address index on the controller's command
// buffer. False when the address cannot be registered.
bool Live_JoinSessionByDescription(const uint8_t* block, int32_t controller, bool flag);

// Member slots of the party session (a two-player session).
inline constexpr int32_t PARTY_MAX_MEMBERS = 2;
// How long after its registration a session still counts as connecting.
inline constexpr int32_t PARTY_CONNECTING_MSEC = 23000;
void Party_AddMember(int32_t localClientNum, const char* gamertag, uint64_t xuid, bool host, int32_t slot,
                     int32_t status, bool flag, const NetAdr& adr, int32_t gameSkill, int32_t value);
// Slots outside 0..PARTY_MAX_MEMBERS-1 are never present and ignore sets.
bool Party_IsMemberPresent(int32_t slot);
int32_t Party_GetMemberGameSkill(int32_t slot);
void Party_SetMemberGameSkill(int32_t slot, int32_t skill);
void Party_SetMemberUploadBandwidth(int32_t slot, int32_t value);
void Party_SetMemberDownloadBandwidth(int32_t slot, int32_t value);
// The party slot of the member whose address is adr, -1 when none.
int32_t Party_FindMemberByAdr(const NetAdr& adr);
bool Party_IsSessionFull();
void Party_DisbandLobby();
void Party_EnableSessionPump();
void Party_Activate();
void Party_Deactivate();
// Registers the session's address (the block's host); its address index
// and port (network order). False on failure.
bool Party_RegisterSessionAddress(const uint8_t* block, uint32_t* addrIndex, uint16_t* port);
// The party is active, its session set and not yet established, and the
// session address registered less than PARTY_CONNECTING_MSEC ago.
bool Party_IsConnectingRecently();
// The party host's address; false while none is set.
bool Party_GetHostAddress(NetAdr* out);
// The party flag bits; bits 0 and 1 mirror the accepting machine's
// "coop_validateData".
uint32_t Party_GetFlags();
void Party_SetFlags(uint32_t flags);
int32_t Party_GetFrameDelay();
void Party_SetFrameDelay(int32_t frames);  // below 1 becomes 1
void Party_StartBandwidthTest(const NetAdr& adr);
void Party_ClosePopupAcceptingInvite(int32_t localClientNum);
// The bandwidth the party's test measured toward the peer (0 before any).
int32_t Party_GetMeasuredBandwidth();
// The party's note that its peer dropped.
void Party_SetDropFlag();
// Removes a member from the party session ("mp_player_leave"), and from
// matchmaking.
void Party_RemoveMember(int32_t slot);
void Party_RemoveMemberFromMatchmaking(int32_t slot);
// A controller's 8192-byte stats buffer (the profile's player data).
uint8_t* Live_GetStatsBuffer(int32_t controller);
// The chunks of the stats buffer that exist (127 without online storage).
uint8_t LiveStorage_GetAvailableStatsGroups();
// The party's own connectionless commands; true when word was one.
bool Party_HandleCommand(int32_t localClientNum, const char* word, const NetAdr& from, MsgBuffer* msg);

// Online play for a controller: 0 when it is allowed, else the reason it
// is refused (LIVE_BLOCK_NOT_SIGNED_IN: the user is not signed in); the
// bits of every reason that holds; the reason's pop-up.
inline constexpr int32_t LIVE_BLOCK_NOT_SIGNED_IN = 1;
int32_t Live_GetOnlineBlockReason(int32_t controller);
uint32_t Live_GetOnlineBlockBits(int32_t controller);
void Live_ShowOnlineBlockedPopup(int32_t controller);

bool Matchmaking_IsJoiningSession();
// Matchmaking is joining a session and adr is that session's host.
bool Matchmaking_IsCandidateAdr(const NetAdr& adr);
void Matchmaking_HoldSearch();  // hold time = now + 2000 ms
void Matchmaking_RestartTwoPlayerSearch(bool allowed);
void Matchmaking_LeaveSearchSession();
void Matchmaking_ClearActive();
void Matchmaking_Reset();
void Matchmaking_AddPartyMember(const char* gamertag, uint64_t xuid);
// 1 while joining; Matchmaking_ContinueJoin makes it 2.
inline constexpr int32_t MATCHMAKING_LAUNCH_JOINING = 1;
inline constexpr int32_t MATCHMAKING_LAUNCH_CONTINUE = 2;
int32_t Matchmaking_GetLaunchState();
void Matchmaking_ContinueJoin();
void Matchmaking_SignalLaunch();

// ---- game pad connection ----
// What the pad handlers ask of the client shell, which sits above the
// online layer and installs the row when its input starts (null members
// read as nothing to do).
struct LiveGamepadHooks {
  void (*setControllerActive)(int32_t controller, uint8_t active);
  // The controller belongs to a local client whose profile has the pad on.
  bool (*gamepadEnabled)(int32_t controller);
  // Every input of the controller released.
  void (*resetGamepad)(int32_t controller);
  int32_t (*connectionState)(int32_t controller);
  int32_t (*getMenuState)(int32_t controller);
  void (*setMenuState)(int32_t controller, int32_t state);
  // A menu other than the paused menu holds the keys.
  bool (*otherMenuHoldsKeys)(int32_t controller);
};
void Live_SetGamepadHooks(const LiveGamepadHooks* hooks);
// The menu state of a pulled pad, and the paused menu it gives way to.
inline constexpr int32_t LIVE_MENU_GAMEPAD_PULLED = 11;
inline constexpr int32_t LIVE_MENU_PAUSED = 2;
// The pad's connection handlers: a plugged pad is active again and leaves
// the pulled-pad menu for the paused one; a pulled pad is inactive, lets go
// of every input and, in game, opens the pulled-pad menu.
void Live_OnGamepadConnected(int32_t controller);
void Live_OnGamepadDisconnected(int32_t controller);

// ---- what the client side asks of the online services ----
// Each call is recorded by the stand-in (live_standin.h) and answers as an
// offline machine whose services allow everything: online play allowed
// with no block reason, no clan, leaderboards and achievements taken, the
// services dialog not shown, a lobby join that succeeds.

// True when the controller may play online; the reason it may not goes to
// outReason (0 when it may).
bool Live_CheckOnlinePlayAllowed(int32_t controller, int32_t* outReason);
// The pop-up that tells the player why (reason, its buttons).
void Live_ShowBlockReasonPopup(int32_t controller, int32_t reason, int32_t buttons, bool flag);
// The bits of every block reason that holds for the controller.
uint32_t Live_ComputeOnlineBlockReasons(int32_t controller);
// The controller's clan: its name and tag (both "" and false: none).
inline constexpr int32_t LIVE_CLAN_NAME_SIZE = 32;
inline constexpr int32_t LIVE_CLAN_TAG_SIZE = 8;
struct LiveClanData {
  char name[LIVE_CLAN_NAME_SIZE];
  char tag[LIVE_CLAN_TAG_SIZE];
};
bool Live_GetClanData(int32_t controller, LiveClanData* out);
void LB_RecordScore(int32_t controller, const char* leaderboard, int64_t score);
void LB_WriteLeaderboards(int32_t controller);
void Live_GiveAchievement(int32_t controller, const char* name);
// The text of the session's configuration (configstring 5375), kept for the
// primary controller's presence.
void Live_SetConfigText(int32_t controller, const char* text);
// Per-frame steps: the user-activity step and the message pump.
void Live_UserActivityFrame();
void Live_MessagesFrame();
void Live_CheckNetworkConnection(int32_t localClientNum);
void Live_ResetForRestart();
void Live_ReleaseControllerAtQuit(int32_t controller);
void Live_UploadSummary(int32_t controller);
// Runs pending online tasks for at most maxMs milliseconds.
void Live_FlushPendingTasks(int32_t maxMs);
void Live_CreditsPresenceStep(int32_t controller);
// The client game's per-map online step at its initialisation.
void Live_ClientGameMapStart(int32_t localClientNum);
// Party and sessions.
void Party_CreateSession(int32_t flags);
void Matchmaking_StopSearch();
void Matchmaking_StartSearch();
void Live_AcceptInvite();
void Live_StartSignIn(int32_t controller);
void Live_ReportSignInSuccess();
void Live_CancelConnecting();
// False: no platform dialog was opened.
bool Live_OpenServicesDialog(int32_t controller);
void Live_ShowFriendsList(int32_t controller);
// A lobby id written as decimal digits (at most 20, no sign, no blank,
// within 64 bits); false, and out 0, for anything else.
bool Live_ParseSteamLobbyId(const char* text, uint64_t* out);
bool Live_JoinSteamLobby(uint64_t lobbyId);
void Live_FetchCoopData(int32_t controller, uint32_t reasons);
