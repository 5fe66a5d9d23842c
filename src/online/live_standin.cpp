// Recording stand-in of the game-side online services. Steam comes up as a
// signed-in offline user; stats files are kept in memory per location.
#include "online/live_profile.h"
#include "online/live_public.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "core/calllog.h"
#include "core/com_clock.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/files/fs.h"
#include "online/live_standin.h"
#include "online/live_standin_local.h"
#include "online/live_storage.h"
#include "platform/shim/win32/sockets.h"
#include "platform/win/sys_process.h"

// Answers the online calls from state in memory: live holds Steam and stats, packets the address
// table and router socket, coop the party and matchmaking, onlinePlay the block reason.
// LiveStorage_Init hands the stats read and write functions to the stats file code and adds the
// console commands that start them; the data ends in local files or in the remote ones kept in
// memory. Peers are named by an index into the address table, and freeing an entry also clears the
// party host or join target that used it.
OnlineStandInState liveStandIn{-1};

namespace {

// The offline user the stand-in signs in.
constexpr uint64_t STANDIN_STEAM_USER_ID = 0x0110000100000001ull;
constexpr int32_t STANDIN_PROFILE_TEXT_SIZE = 64;
// Stored stats files (each name with and without ".bak" counts once).
constexpr int32_t STANDIN_MAX_STATS_FILES = 16;
// The eight extra characters leave room for the ".bak" suffix.
constexpr int32_t STANDIN_STATS_NAME_SIZE = STATS_FILE_NAME_SIZE + 8;
constexpr int32_t STANDIN_LOCATIONS = 2;

// One stats file kept in memory. Location and name together are its key, so a name can exist once
// for each location.
struct StoredStatsFile {
  int32_t location;
  char name[STANDIN_STATS_NAME_SIZE];
  std::vector<uint8_t> data;
};

// The member initialisers are the state after a reset, because Live_StandInReset assigns a fresh
// OnlineState. A new field needs its starting value here and no reset code of its own.
struct OnlineState {
  bool steamInitResult = true;
  bool steamInitialized = false;
  bool connectionError = false;
  bool inParty = false;
  int32_t taskStateCount = 0;
  int32_t taskStateFlag = 0;
  bool storageBusy = false;
  char profileText[STANDIN_PROFILE_TEXT_SIZE] = "Player";
  // A negative value leaves the read to the files. A value of 0 or more is returned by
  // Stats_ReadFile as its result, without a file being opened or the buffer written.
  int32_t readResult[STANDIN_LOCATIONS] = {-1, -1};
  bool writeFails[STANDIN_LOCATIONS] = {false, false};
  StoredStatsFile files[STANDIN_MAX_STATS_FILES];
  int32_t fileCount = 0;
  LiveStorageStats stats[MAX_STATS_CONTROLLERS];
};
OnlineState live;

// Guards readResult and writeFails, which are indexed by location.
bool validLocation(int32_t location) { return location >= 0 && location < STANDIN_LOCATIONS; }

StoredStatsFile* findFile(int32_t location, const char* name) {
  for (int32_t i = 0; i < live.fileCount; ++i)
    if (live.files[i].location == location && std::strcmp(live.files[i].name, name) == 0) return &live.files[i];
  return nullptr;
}

// Overwrites the entry with the same key or takes the next slot. With 16 slots and two names for
// each file, eight files fit; after that a new name fails while known ones can still be rewritten.
bool storeFile(int32_t location, const char* name, const void* buffer, int32_t size) {
  StoredStatsFile* f = findFile(location, name);
  if (!f) {
    if (live.fileCount == STANDIN_MAX_STATS_FILES) return false;
    f = &live.files[live.fileCount++];
    f->location = location;
    std::snprintf(f->name, sizeof(f->name), "%s", name);
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // assign replaces contents and length together, so a shorter file keeps no tail of the longer
  // one before it.
  f->data.assign(bytes, bytes + size);
  return true;
}

// A stored (remote) file: read as the local ones are.
int32_t readStoredFile(const char* name, void* buffer, int32_t size) {
  const StoredStatsFile* f = findFile(STATS_LOCATION_REMOTE, name);
  if (!f) return STATS_READ_NOT_FOUND;
  // Damage and a wrong size give the same error. The copy comes after both tests, so a rejected
  // file leaves buffer untouched.
  if (!LiveStorage_IsStatsFileImageIntact(f->data.data(), static_cast<int32_t>(f->data.size())) ||
      f->data.size() != static_cast<size_t>(size))
    return STATS_READ_ERROR;
  std::memcpy(buffer, f->data.data(), f->data.size());
  return STATS_READ_OK;
}

// Local files lie in the "players2" folder of the home path, where the file
// system writes; the user's id keeps two accounts' stats apart.
constexpr const char* LOCAL_STATS_FOLDER = "players2";

void localFileName(const char* name, char* out, size_t size) {
  std::snprintf(out, size, "%s_%llx.stat", name, static_cast<unsigned long long>(Steam_GetUserId()));
}

// While fs_homepath is null the path is built from an empty root. The callers pass an out of
// MAX_OSPATH characters.
void localOsPath(const char* fileName, char* out) {
  FS_BuildOSPath(fs_homepath ? Dvar_GetString(fs_homepath) : "", LOCAL_STATS_FOLDER, fileName, out);
}

int32_t readLocalFile(const char* name, void* buffer, int32_t size) {
  char fileName[STANDIN_STATS_NAME_SIZE + 32];
  localFileName(name, fileName, sizeof(fileName));
  char osPath[MAX_OSPATH];
  localOsPath(fileName, osPath);
  FILE* f = FS_FileOpen(osPath, "rb");
  if (!f) return STATS_READ_NOT_FOUND;
  // The file goes into a scratch vector first, and buffer is filled after the length, read and
  // integrity tests have passed. Stats_ReadFile can then try the ".bak" copy with the caller's
  // data unchanged.
  std::vector<uint8_t> data(static_cast<size_t>(size));
  // The length test is needed besides the read: a longer file would also deliver size bytes in
  // full.
  const bool whole = FS_FileGetLength(f) == size && FS_FileRead(data.data(), data.size(), f) == data.size();
  FS_FileClose(f);
  if (!whole || !LiveStorage_IsStatsFileImageIntact(data.data(), size)) return STATS_READ_ERROR;
  std::memcpy(buffer, data.data(), data.size());
  return STATS_READ_OK;
}

// The new file is written whole under a temporary name and then put in
// place of the old one, so a write that fails midway loses nothing.
bool writeLocalFile(const char* name, const void* buffer, int32_t size) {
  char fileName[STANDIN_STATS_NAME_SIZE + 32];
  localFileName(name, fileName, sizeof(fileName));
  char tempName[sizeof(fileName) + 8];
  std::snprintf(tempName, sizeof(tempName), "%s.tmp", fileName);
  if (!FS_WriteFileToDir(tempName, LOCAL_STATS_FOLDER, buffer, size)) return false;
  FS_Rename(tempName, LOCAL_STATS_FOLDER, fileName, LOCAL_STATS_FOLDER);
  char osPath[MAX_OSPATH];
  localOsPath(fileName, osPath);
  FILE* f = FS_FileOpen(osPath, "rb");
  if (!f) return false;
  // The result comes from reopening the final name and comparing its length with size; the
  // contents are not read again.
  const bool placed = FS_FileGetLength(f) == size;
  FS_FileClose(f);
  return placed;
}

}  // namespace

// ---- online start-up and state ----

void ComScore_Init() { CallLog_Record("ComScore_Init"); }

void Live_ClearConnectionError() {
  CallLog_Record("Live_ClearConnectionError");
  live.connectionError = false;
}

bool Live_HasConnectionError() { return live.connectionError; }
void Live_Init() { CallLog_Record("Live_Init"); }
// The online layer's first start-up step installs what the core services
// call of it: the party's connection error the error path clears, the
// program start of the quit path, and the stats-changed flag a refused
// fs_game clears (installed before the file system can refuse one).
void Live_InitLibraryMemory() {
  CallLog_Record("Live_InitLibraryMemory");
  Com_SetErrorOnlineHooks({Live_IsInPartyState, Live_ClearConnectionError});
  Sys_SetProcessLauncher(Sys_CreateProcess);
  FS_SetHooks({LiveStorage_ClearStatsChanged});
}

void Live_InitTaskState() {
  CallLog_Record("Live_InitTaskState");
  // Clears the flag and leaves the count, unlike Live_ResetTaskState, which clears both.
  live.taskStateFlag = 0;
}

int32_t Live_GetTaskStateCount() { return live.taskStateCount; }

void Live_SetTaskStateFlag(int32_t flag) {
  CallLog_Recordf("Live_SetTaskStateFlag %d", flag);
  live.taskStateFlag = flag;
}

void Live_ResetTaskState() {
  CallLog_Record("Live_ResetTaskState");
  live.taskStateCount = 0;
  live.taskStateFlag = 0;
}

bool Live_IsInPartyState() { return live.inParty; }

void Live_ReleaseServiceObject(int32_t which) { CallLog_Recordf("Live_ReleaseServiceObject %d", which); }
void Live_ResetAfterError() { CallLog_Record("Live_ResetAfterError"); }
void Live_Shutdown() { CallLog_Record("Live_Shutdown"); }
void Live_ShutdownLocalUser(int32_t controller) { CallLog_Recordf("Live_ShutdownLocalUser %d", controller); }
void Live_UpdateGettingDataPopup() { CallLog_Record("Live_UpdateGettingDataPopup"); }

const uint8_t* Live_GetFFOTDBuffer(uint64_t* outLength) {
  if (outLength) *outLength = 0;
  return nullptr;
}

void Marketing_Init() { CallLog_Record("Marketing_Init"); }
void Telemetry_Shutdown() { CallLog_Record("Telemetry_Shutdown"); }
void Analytics_InitZoneMemory() { CallLog_Record("Analytics_InitZoneMemory"); }
void Analytics_ShutdownZoneMemory() { CallLog_Record("Analytics_ShutdownZoneMemory"); }

// ---- stats storage ----

LiveStorageStats* LiveStorage_GetStats(int32_t controller) {
  // With MAX_STATS_CONTROLLERS at 1, controller 0 is the one valid index. Callers must expect null
  // for others.
  if (controller < 0 || controller >= MAX_STATS_CONTROLLERS) return nullptr;
  return &live.stats[controller];
}

void LiveStorage_Init() {
  CallLog_Record("LiveStorage_Init");
  // The functions are matched to the hooks by position, so their order here must follow the order
  // the hook type declares.
  LiveStorage_SetStatsFileHooks({LiveStorage_GetStats, Live_UpdateGettingDataPopup, LiveStorage_GetStatsFileName,
                                 Stats_ReadFile, Stats_WriteFile, LiveStorage_OnStatsRead, LiveStorage_OnStatsNotFound,
                                 LiveStorage_OnStatsReadError});
  // The controller is asked for when the command runs, not when it is added.
  Cmd_AddCommand("readStats", [] { LiveStorage_ReadStatsFiles(Cmd_GetControllerIndex()); });
  Cmd_AddCommand("uploadStats", [] { LiveStorage_WriteStatsFiles(Cmd_GetControllerIndex()); });
}

void LiveStorage_ClearBusy() {
  CallLog_Record("LiveStorage_ClearBusy");
  live.storageBusy = false;
}

void LiveStorage_ClearStatsChanged(int32_t controller) {
  CallLog_Recordf("LiveStorage_ClearStatsChanged %d", controller);
  if (LiveStorageStats* s = LiveStorage_GetStats(controller)) s->statsChanged = 0;
}

void LiveStorage_GetStatsFileName(char* buffer, int32_t size, const char* suffix) {
  if (!buffer || size <= 0) return;
  // The CRC covers the profile text with its terminator.
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(live.profileText),
                          static_cast<uInt>(std::strlen(live.profileText) + 1));
  // uLong can be 64 bits wide, so the inverted value is cut to its low 32 bits. A CRC of
  // 0x12345678 becomes 0xedcba987 and the name "q7_medcba987", or "q7_medcba987_x" with the suffix
  // "x".
  const unsigned int value = static_cast<unsigned int>(~crc & 0xFFFFFFFFu);
  if (suffix && *suffix)
    std::snprintf(buffer, static_cast<size_t>(size), "q7_m%08x_%s", value, suffix);
  else
    std::snprintf(buffer, static_cast<size_t>(size), "q7_m%08x", value);
}

void LiveStorage_OnStatsNotFound(int32_t controller, int32_t arg) {
  CallLog_Recordf("LiveStorage_OnStatsNotFound %d %d", controller, arg);
}

void LiveStorage_OnStatsRead(int32_t controller, int32_t arg) {
  CallLog_Recordf("LiveStorage_OnStatsRead %d %d", controller, arg);
  // Passes the news to the listener set with LiveStorage_SetStatsReadListener; without one nothing
  // more happens.
  LiveStorage_NotifyStatsRead(controller);
}

const char* LiveStorage_StatsReadErrorText(int32_t reason) {
  switch (reason) {
    case 0: return "MENU_CORRUPT_STATS_WARNING_OFFLINE";
    case 1: return "MENU_CORRUPT_STATS_WARNING_ONLINE";
    case 2:
    case 3: return "MENU_STATS_WRONG_VERSION_WARNING";
    // LiveStorage_OnStatsReadError takes null as no message to show.
    default: return nullptr;
  }
}

int32_t Stats_ReadFile(int32_t location, const char* fileName, void* buffer, int32_t size) {
  // The call is recorded before its arguments are checked, so a rejected call is in the log too. A
  // null name is logged as empty text, because %s needs a string.
  CallLog_Recordf("Stats_ReadFile %d %s", location, fileName ? fileName : "");
  if (!validLocation(location) || !fileName || !buffer || size < 0) return STATS_READ_ERROR;
  if (live.readResult[location] >= 0) return live.readResult[location];
  char bak[STANDIN_STATS_NAME_SIZE];
  std::snprintf(bak, sizeof(bak), "%s.bak", fileName);
  bool anyFound = false;
  // The main file is tried first, and whether it is missing or damaged the copy is tried next. A
  // damaged main file without a copy gives STATS_READ_ERROR; STATS_READ_NOT_FOUND needs both to be
  // missing.
  for (const char* name : {fileName, static_cast<const char*>(bak)}) {
    const int32_t result = location == STATS_LOCATION_LOCAL ? readLocalFile(name, buffer, size) : readStoredFile(name, buffer, size);
    if (result == STATS_READ_NOT_FOUND) continue;
    anyFound = true;
    if (result == STATS_READ_OK) return STATS_READ_OK;
  }
  return anyFound ? STATS_READ_ERROR : STATS_READ_NOT_FOUND;
}

bool Stats_WriteFile(int32_t location, const char* fileName, const void* buffer, int32_t size) {
  CallLog_Recordf("Stats_WriteFile %d %s", location, fileName ? fileName : "");
  if (!validLocation(location) || !fileName || !buffer || size < 0) return false;
  if (live.writeFails[location]) return false;
  char bak[STANDIN_STATS_NAME_SIZE];
  std::snprintf(bak, sizeof(bak), "%s.bak", fileName);
  if (location == STATS_LOCATION_LOCAL) {
    // The copy is written only over a good first file.
    if (!writeLocalFile(fileName, buffer, size)) return false;
    // The copy's result is ignored: the main file is in place by now, so the write counts as done.
    writeLocalFile(bak, buffer, size);
    return true;
  }
  // Remote storage needs both names stored to succeed; when the first fails, the copy is not
  // attempted.
  return storeFile(location, fileName, buffer, size) && storeFile(location, bak, buffer, size);
}

void Stats_ReleaseConversionStrings() { CallLog_Record("Stats_ReleaseConversionStrings"); }

// ---- Steam ----

bool Steam_Init() {
  CallLog_Record("Steam_Init");
  // Assigned on failure as well, so a refused start leaves Steam uninitialised even after an
  // earlier success.
  live.steamInitialized = live.steamInitResult;
  return live.steamInitResult;
}

bool Steam_IsInitialized() { return live.steamInitialized; }
bool Steam_IsSignedIn() { return live.steamInitialized; }
uint64_t Steam_GetUserId() { return live.steamInitialized ? STANDIN_STEAM_USER_ID : 0; }

void Steam_ResetState() { CallLog_Record("Steam_ResetState"); }
void Steam_RunFrame() { CallLog_Record("Steam_RunFrame"); }

void Steam_Shutdown() {
  CallLog_Record("Steam_Shutdown");
  // This signs the user out too, since Steam_IsSignedIn and Steam_GetUserId read the same flag.
  live.steamInitialized = false;
}

// Touches no files: the real one manages "steam_appid.txt" beside the
// executable.
void Steam_WriteAppIdFile() { CallLog_Record("Steam_WriteAppIdFile"); }

// ---- test control ----

void Steam_StandInSetInitResult(bool ok) { live.steamInitResult = ok; }
void Live_StandInSetTaskStateCount(int32_t count) { live.taskStateCount = count; }
int32_t Live_StandInGetTaskStateFlag() { return live.taskStateFlag; }
void Live_StandInSetConnectionError(bool error) { live.connectionError = error; }
void Live_StandInSetPartyState(bool inParty) { live.inParty = inParty; }

// Changes the CRC, and with it the names LiveStorage_GetStatsFileName builds. Text past 63
// characters is cut off, and null becomes empty text.
void LiveStorage_StandInSetProfileText(const char* text) {
  std::snprintf(live.profileText, sizeof(live.profileText), "%s", text ? text : "");
}

// Forces the answer for one location; a negative result goes back to real reads.
void Stats_StandInSetReadResult(int32_t location, int32_t result) {
  if (validLocation(location)) live.readResult[location] = result;
}

void Stats_StandInSetWriteFails(int32_t location, bool fails) {
  if (validLocation(location)) live.writeFails[location] = fails;
}

int32_t LiveStorage_StandInGetLastReadError() { return liveStandIn.lastReadError; }

void Live_StandInReset() {
  // This closes the router and empties the address table without calling forgetIndex, so coop has
  // to be reset along with it or it could keep indexes into an empty table. Assigning live drops
  // the Steam state, the stats buffers and the remote files in memory.
  Live_StandInResetPacketPath();
  live = OnlineState{};
  liveStandIn = OnlineStandInState{-1};
  Live_StandInResetCoop();
  LiveStorage_StandInReset();
  Live_StandInResetClient();
}

// ---- registered addresses and the packet path ----

namespace {

constexpr uint8_t LOOPBACK_IP[4] = {127, 0, 0, 1};

// One registered address. Only entries the online layer registered for its
// own sessions (pinned), or that the co-op session holds, outlive a quiet
// spell; a sender's entry the session lets go of is free at once, one this
// machine named waits for its quiet spell.
struct AddrEntry {
  LiveAddrRecord record;
  // A zeroed entry is a free one, which is why freeEntry just assigns AddrEntry{}.
  bool inUse;
  // Set through Live_StandInRegisterLoopbackPort; the entry then stays until the packet path is
  // reset.
  bool pinned;
  // Set when this machine resolves the address itself. It puts off the freeing to the end of the
  // quiet spell and does not prevent it.
  bool named;
  // A flag and not a count: one release ends the hold, however many times the entry was held.
  bool held;
  uint32_t lastUsed;  // ms: registered, or a datagram to or from it
};

struct PacketPath {
  AddrEntry addrs[LIVE_MAX_REGISTERED_ADDRS] = {};
  ShimSocket router = SHIM_INVALID_SOCKET;
  uint16_t routerPort = 0;  // network order
  int32_t buildValue = LIVE_BUILD_VALUE_NONE;
  uint16_t advertisedPort = 0;  // host order; 0: the router's
  // Counted by whichever thread sends (the server thread's co-op frames
  // among them), read by tests.
  std::atomic<int32_t> sentCount{0};
};
PacketPath packets;

// The router socket: one UDP socket on 127.0.0.1, opened on first use.
bool openRouter() {
  if (packets.router != SHIM_INVALID_SOCKET) return true;
  const ShimSocket s = ShimSock_Open(SHIM_PROTO_UDP);
  if (s == SHIM_INVALID_SOCKET) return false;
  // Port 0 lets the system pick a free port, which is read back below as the router's port.
  ShimSockAddr addr{{127, 0, 0, 1}, 0};
  ShimSockAddr bound{};
  // Non-blocking mode lets Live_ReceivePacket answer -9 at once when nothing waits. If a step
  // fails the socket is closed and packets stays as it was, so the next call tries again.
  if (!ShimSock_SetNonBlocking(s) || !ShimSock_Bind(s, addr) || !ShimSock_GetBoundAddr(s, &bound)) {
    ShimSock_Close(s);
    return false;
  }
  packets.router = s;
  packets.routerPort = bound.port;
  return true;
}

// Turns an index into its entry. LIVE_OWN_ADDRESS_INDEX (32) and LIVE_NO_ADDRESS_INDEX both lie
// past the table and give null; the range test comes first so that they are not used as
// subscripts.
AddrEntry* entryOf(uint32_t index) {
  if (index >= static_cast<uint32_t>(LIVE_MAX_REGISTERED_ADDRS) || !packets.addrs[index].inUse) return nullptr;
  return &packets.addrs[index];
}

// Both IP and port must match, so two ports of one machine are two entries. Ports are compared as
// they are stored, in network order.
int32_t findEntry(const LiveAddrRecord& record) {
  for (int32_t i = 0; i < LIVE_MAX_REGISTERED_ADDRS; ++i) {
    const AddrEntry& e = packets.addrs[i];
    if (e.inUse && std::memcmp(e.record.ip, record.ip, 4) == 0 && e.record.port == record.port) return i;
  }
  return -1;
}

bool quietTooLong(const AddrEntry& e, uint32_t now) {
  // The unsigned difference stays right when the millisecond clock wraps: lastUsed 0xFFFFF000 and
  // now 0xE000 give 0xF000, or 61440 ms, which is over the limit of 60000.
  return !e.pinned && !e.held && now - e.lastUsed >= static_cast<uint32_t>(LIVE_ADDR_QUIET_MSEC);
}

// The online layer forgets what it kept of an address it frees: its party
// host and the session its matchmaking joins.
void forgetIndex(uint32_t index);

// The slot can go to another address later, so what coop keeps under this index must go with it.
// Otherwise the party host would turn into a different machine.
void freeEntry(int32_t i) {
  packets.addrs[i] = AddrEntry{};
  forgetIndex(static_cast<uint32_t>(i));
}

// The lowest free entry, freeing those nobody held through a quiet spell
// when none is free; -1 when the table stays full.
int32_t takeEntry() {
  for (int32_t i = 0; i < LIVE_MAX_REGISTERED_ADDRS; ++i)
    if (!packets.addrs[i].inUse) return i;
  // Quiet entries are looked for when no slot is free, so in a table with room an entry can stay
  // well past its quiet spell.
  const uint32_t now = Sys_Milliseconds();
  int32_t found = -1;
  for (int32_t i = 0; i < LIVE_MAX_REGISTERED_ADDRS; ++i) {
    if (!quietTooLong(packets.addrs[i], now)) continue;
    // The pass frees every quiet entry, not just the one it returns, which leaves the others ready
    // for the next registrations.
    freeEntry(i);
    if (found < 0) found = i;
  }
  return found;
}

int32_t registerRecord(const LiveAddrRecord& record, bool pinned, bool named) {
  // Looking for the address first keeps it in the table once, so its index stays the same for as
  // long as the entry lives.
  int32_t i = findEntry(record);
  if (i < 0) {
    i = takeEntry();
    if (i < 0) return -1;
    packets.addrs[i].record = record;
    packets.addrs[i].inUse = true;
  }
  // The two flags are added to and not cleared here: a sender's entry becomes named when this
  // machine resolves the address, and registering the sender again does not undo that. A new entry
  // starts with both false, since free slots are zeroed.
  packets.addrs[i].pinned = packets.addrs[i].pinned || pinned;
  packets.addrs[i].named = packets.addrs[i].named || named;
  packets.addrs[i].lastUsed = Sys_Milliseconds();
  return i;
}

// Rebuilds the whole address, so nothing of the caller's earlier NetAdr remains in out.
void fillAdr(NetAdr* out, const LiveAddrRecord& record, uint32_t index) {
  *out = NetAdr{};
  out->type = NA_IP;
  std::memcpy(out->ip, record.ip, 4);
  out->port = record.port;
  out->addrIndex = index;
}

}  // namespace

int32_t Live_GetBuildValue() { return packets.buildValue; }

uint32_t Live_GetOwnAddressIndex() { return LIVE_OWN_ADDRESS_INDEX; }

bool Live_FillRegisteredAdr(NetAdr* adr) {
  if (!adr) return false;
  // This machine has no entry in the table, so its index is answered before the lookup. In both
  // cases the IP is filled and the port left alone.
  if (adr->addrIndex == LIVE_OWN_ADDRESS_INDEX) {
    std::memcpy(adr->ip, LOOPBACK_IP, 4);
    return true;
  }
  const AddrEntry* e = entryOf(adr->addrIndex);
  if (!e) return false;
  std::memcpy(adr->ip, e->record.ip, 4);
  return true;
}

bool Live_GetRegisteredAddr(const NetAdr* adr, LiveAddrRecord* out) {
  const AddrEntry* e = adr ? entryOf(adr->addrIndex) : nullptr;
  if (!e) return false;
  // out may be null, as in Live_GetAddrConnectState, which just asks whether the index is in use.
  if (out) *out = e->record;
  return true;
}

bool Live_ResolveAddrRecord(NetAdr* out, const LiveAddrRecord* record) {
  if (!out || !record) return false;
  // The entry is marked as named, so Live_ReleaseRegisteredAddr leaves it for its quiet spell.
  // When the table is full, out is not written.
  const int32_t index = registerRecord(*record, false, true);
  if (index < 0) return false;
  fillAdr(out, *record, static_cast<uint32_t>(index));
  return true;
}

bool Live_FindAddrRecord(NetAdr* out, const LiveAddrRecord* record) {
  if (!out || !record) return false;
  const int32_t index = findEntry(*record);
  // out is filled before the failure return, so the caller still gets the IP and port of an
  // unknown sender.
  fillAdr(out, *record, index < 0 ? LIVE_NO_ADDRESS_INDEX : static_cast<uint32_t>(index));
  if (index < 0) return false;
  // Finding an address counts as traffic and restarts its quiet spell; Live_ReceivePacket relies
  // on this for incoming datagrams.
  packets.addrs[index].lastUsed = Sys_Milliseconds();
  return true;
}

bool Live_RegisterSenderAddr(NetAdr* adr) {
  if (!adr || adr->type != NA_IP) return false;
  LiveAddrRecord record{};
  std::memcpy(record.ip, adr->ip, 4);
  record.port = adr->port;
  // Neither pinned nor named: an entry that is new here is freed as soon as the session releases
  // it. On failure the caller's addrIndex stays as it was.
  const int32_t index = registerRecord(record, false, false);
  if (index < 0) return false;
  adr->addrIndex = static_cast<uint32_t>(index);
  return true;
}

void Live_HoldRegisteredAddr(const NetAdr* adr) {
  if (AddrEntry* e = adr && adr->type == NA_IP ? entryOf(adr->addrIndex) : nullptr) {
    e->held = true;
    e->lastUsed = Sys_Milliseconds();
  }
}

bool Live_ReleaseRegisteredAddr(const NetAdr* adr) {
  AddrEntry* e = adr && adr->type == NA_IP ? entryOf(adr->addrIndex) : nullptr;
  if (!e) return false;
  e->held = false;
  // A pinned entry stays, and a named one begins a fresh quiet spell. False therefore means that
  // the entry is still there or that the index named none.
  if (e->pinned || e->named) {
    e->lastUsed = Sys_Milliseconds();
    return false;
  }
  freeEntry(static_cast<int32_t>(adr->addrIndex));
  return true;
}

int32_t Live_SendPacket(int32_t length, const uint8_t* data, const NetAdr* adr) {
  // The router is opened here on first use. That test comes last, so a call with bad arguments
  // does not open it.
  if (!adr || !data || length < 0 || adr->type != NA_IP || !openRouter()) return -1;
  ShimSockAddr to{};
  AddrEntry* e = nullptr;
  // A packet to this machine goes to the router's own port and comes back through
  // Live_ReceivePacket. e stays null here, as there is no entry whose time could be renewed.
  if (adr->addrIndex == LIVE_OWN_ADDRESS_INDEX) {
    std::memcpy(to.ip, LOOPBACK_IP, 4);
    to.port = packets.routerPort;
  } else if ((e = entryOf(adr->addrIndex))) {
    std::memcpy(to.ip, e->record.ip, 4);
    to.port = e->record.port;
  } else {
    return -1;
  }
  const int32_t sent = ShimSock_SendTo(packets.router, data, length, to);
  if (sent < 0) return -1;
  if (e) e->lastUsed = Sys_Milliseconds();
  // Failed sends have returned by now, so the count covers the datagrams the socket took.
  ++packets.sentCount;
  return sent;
}

int32_t Live_ReceivePacket(NetAdr* from, uint8_t* buffer, int32_t size) {
  // Receiving does not open the router. Until a send or a query of its port has done so, the
  // answer is -2.
  if (packets.router == SHIM_INVALID_SOCKET) return -2;
  ShimSockAddr sender{};
  const int32_t n = ShimSock_RecvFrom(packets.router, buffer, size, &sender);
  if (n < 0) return ShimSock_LastError() == SHIM_SOCK_WOULD_BLOCK ? -9 : -1;
  // Without from the sender is not looked up, so its entry's quiet spell is not restarted.
  if (!from) return n;
  LiveAddrRecord record{};
  std::memcpy(record.ip, sender.ip, 4);
  record.port = sender.port;
  Live_FindAddrRecord(from, &record);
  return n;
}

// Takes the port in host order and returns the entry's index, or -1 when the table is full.
int32_t Live_StandInRegisterLoopbackPort(uint16_t port) {
  LiveAddrRecord record{{127, 0, 0, 1}, ShimSock_HostToNetShort(port)};
  return registerRecord(record, true, false);
}

int32_t Live_StandInGetRegisteredCount() {
  int32_t n = 0;
  for (const AddrEntry& e : packets.addrs) n += e.inUse ? 1 : 0;
  return n;
}

// Opens the router if needed, so asking for the port is enough to start receiving; 0 means it
// could not be opened.
uint16_t Live_StandInGetRouterPort() { return openRouter() ? ShimSock_NetToHostShort(packets.routerPort) : 0; }

void Live_StandInSetBuildValue(int32_t value) { packets.buildValue = value; }

int32_t Live_StandInGetSentPacketCount() { return packets.sentCount.load(); }

void Live_StandInSetAdvertisedPort(uint16_t port) { packets.advertisedPort = port; }

// PacketPath holds an atomic and cannot be assigned as a whole, so its fields are reset one by
// one. A new field must be added here.
void Live_StandInResetPacketPath() {
  ShimSock_Close(packets.router);
  for (AddrEntry& e : packets.addrs) e = AddrEntry{};
  packets.router = SHIM_INVALID_SOCKET;
  packets.routerPort = 0;
  packets.buildValue = LIVE_BUILD_VALUE_NONE;
  packets.advertisedPort = 0;
  packets.sentCount.store(0);
}

// ---- the local server's calls: no online service is reachable ----

void Live_CheckConnectivity() { CallLog_Record("Live_CheckConnectivity"); }
void Live_NotifyLevelChange() { CallLog_Record("Live_NotifyLevelChange"); }
void Live_ClearPartyMapRequest() { CallLog_Record("Live_ClearPartyMapRequest"); }
void Live_SetMissionPresence(const char* mapName) {
  CallLog_Recordf("Live_SetMissionPresence %s", mapName ? mapName : "");
  if (Live_StandInRecorder().enabled()) Live_StandInRecorder().record("Live_SetMissionPresence", "%s", mapName ? mapName : "");
}

// ---- co-op sessions: identity, party and matchmaking ----

namespace {

constexpr int32_t STANDIN_GAMERTAG_SIZE = 32;
constexpr int32_t MATCHMAKING_HOLD_MSEC = 2000;

// Live_StandInResetCoop replaces the whole object, so the initialisers are the reset state. host
// and joinHost have a meaning while hasHost and joining are true.
struct CoopOnlineState {
  uint64_t xuid = STANDIN_STEAM_USER_ID;
  char gamertag[STANDIN_GAMERTAG_SIZE] = "Player";
  uint32_t ffotdChecksum = 0;
  // -1 lets the address table decide. A value of 0 or more is the answer for the IP addresses of
  // other machines, registered or not.
  int32_t connectState = -1;
  // Party.
  PartyStandInMember members[PARTY_MAX_MEMBERS] = {};
  bool sessionFull = false;
  bool active = false;
  bool pumpEnabled = false;
  bool hasHost = false;
  NetAdr host = {};
  // Not cleared when the time runs out: Party_IsConnectingRecently weighs it against
  // registeredTime on each call.
  bool connecting = false;
  uint32_t registeredTime = 0;
  uint32_t flags = 0;
  int32_t frameDelay = 1;
  int32_t disbandCount = 0;
  int32_t bandwidthTests = 0;
  // Matchmaking.
  bool joining = false;
  NetAdr joinHost = {};
  int32_t launchState = 0;
  bool launchSignalled = false;
  int32_t holdTime = 0;
  int32_t restartCount = 0;
  int32_t resetCount = 0;
  int32_t memberCount = 0;
  // Every word offered since the reset; a running session offers a few per
  // frame (its "stats", "statsAck" and "coopLoaded"), so the list is long.
  char offered[16384] = "";
  int32_t measuredBandwidth = 0;
  bool dropFlag = false;
  uint8_t statsGroups = 127;
};
CoopOnlineState coop;

// IP addresses are compared by their index and not by IP and port, so both need their index set
// beforehand. Two addresses of the same other type count as equal.
bool sameAdr(const NetAdr& a, const NetAdr& b) {
  if (a.type != b.type) return false;
  return a.type != NA_IP || a.addrIndex == b.addrIndex;
}

bool validSlot(int32_t slot) { return slot >= 0 && slot < PARTY_MAX_MEMBERS; }

}  // namespace

namespace {
void forgetIndex(uint32_t index) {
  // The type is tested because addrIndex names a table entry for IP addresses. Host and join
  // target are handled one after the other, since both may use the same entry.
  if (coop.hasHost && coop.host.type == NA_IP && coop.host.addrIndex == index) {
    coop.hasHost = false;
    coop.connecting = false;
    coop.host = NetAdr{};
  }
  if (coop.joining && coop.joinHost.type == NA_IP && coop.joinHost.addrIndex == index) {
    coop.joining = false;
    coop.joinHost = NetAdr{};
  }
}

// The stand-in's session block: the host's address record (the machine's
// router on 127.0.0.1, or the port a test advertises) at its start, zeros
// after it.
void writeOwnBlock(uint8_t* block) {
  std::memset(block, 0, LIVE_SESSION_BLOCK_SIZE);
  // A port set by a test comes first. Otherwise asking for the router's port opens the router, and
  // if that fails the block carries port 0.
  const uint16_t port = packets.advertisedPort != 0 ? packets.advertisedPort : Live_StandInGetRouterPort();
  LiveAddrRecord own{{127, 0, 0, 1}, ShimSock_HostToNetShort(port)};
  // Party_RegisterSessionAddress reads the record back from the start of the block, so the two
  // must agree on place and layout.
  std::memcpy(block, &own, sizeof(own));
}

}  // namespace

void Live_GetSessionDescription(LiveSessionDescription* out) {
  if (!out) return;
  *out = LiveSessionDescription{};
  out->value = static_cast<int64_t>(coop.xuid);
  writeOwnBlock(out->block);
}

uint32_t Live_GetFFOTDChecksum() { return coop.ffotdChecksum; }
uint64_t Live_GetXuid(int32_t) { return coop.xuid; }
const char* Live_GetLocalGamertag() { return coop.gamertag; }
int32_t Live_GetUploadBandwidth() { return 1000000; }
int32_t Live_GetDownloadBandwidth() { return 2000000; }

int32_t Live_GetAddrConnectState(const NetAdr* adr) {
  if (!adr) return LIVE_CONNECT_FAILED;
  // An address that is not an IP one, or is this machine's, is ready whatever a test has set. The
  // forced state comes next, and without one a place in the table is enough to count as connected.
  if (adr->type != NA_IP || adr->addrIndex == Live_GetOwnAddressIndex()) return LIVE_CONNECT_READY;
  if (coop.connectState >= 0) return coop.connectState;
  return Live_GetRegisteredAddr(adr, nullptr) ? LIVE_CONNECT_READY : LIVE_CONNECT_FAILED;
}

bool Live_JoinSessionByDescription(const uint8_t* block, int32_t controller, bool flag) {
  CallLog_Recordf("Live_JoinSessionByDescription %d %d", controller, flag ? 1 : 0);
  uint32_t index = 0;
  uint16_t port = 0;
  // Success also makes the address the party host; on failure no command is queued.
  if (!Party_RegisterSessionAddress(block, &index, &port)) return false;
  char text[32];
  // Index 5 gives "connect 5" and a line end. The largest index has ten digits, so 32 characters
  // are enough.
  std::snprintf(text, sizeof(text), "connect %u\n", index);
  Cbuf_AddText(controller, text);
  return true;
}

void Party_AddMember(int32_t localClientNum, const char* gamertag, uint64_t xuid, bool host, int32_t slot, int32_t,
                     bool, const NetAdr& adr, int32_t gameSkill, int32_t value) {
  CallLog_Recordf("Party_AddMember %d %d", localClientNum, slot);
  // A bad slot has been logged by now but stores nothing; "mp_player_join" is recorded once the
  // member is in place.
  if (!validSlot(slot)) return;
  PartyStandInMember& m = coop.members[slot];
  // The bandwidth fields are not set here, so adding over a present member keeps its earlier
  // values.
  m.present = true;
  std::snprintf(m.gamertag, sizeof(m.gamertag), "%s", gamertag ? gamertag : "");
  m.xuid = xuid;
  m.host = host;
  m.gameSkill = gameSkill;
  m.value = value;
  m.adr = adr;
  CallLog_Record("mp_player_join");
}

bool Party_IsMemberPresent(int32_t slot) { return validSlot(slot) && coop.members[slot].present; }
int32_t Party_GetMemberGameSkill(int32_t slot) { return validSlot(slot) ? coop.members[slot].gameSkill : 0; }
void Party_SetMemberGameSkill(int32_t slot, int32_t skill) {
  if (validSlot(slot)) coop.members[slot].gameSkill = skill;
}
void Party_SetMemberUploadBandwidth(int32_t slot, int32_t value) {
  if (validSlot(slot)) coop.members[slot].uploadBandwidth = value;
}
void Party_SetMemberDownloadBandwidth(int32_t slot, int32_t value) {
  if (validSlot(slot)) coop.members[slot].downloadBandwidth = value;
}

int32_t Party_FindMemberByAdr(const NetAdr& adr) {
  // Absent slots are skipped, because their zeroed address could otherwise match.
  for (int32_t i = 0; i < PARTY_MAX_MEMBERS; ++i)
    if (coop.members[i].present && sameAdr(coop.members[i].adr, adr)) return i;
  return -1;
}

bool Party_IsSessionFull() {
  // A test can force the session to look full, but cannot make it look open while both slots are
  // taken.
  if (coop.sessionFull) return true;
  for (const PartyStandInMember& m : coop.members)
    if (!m.present) return false;
  return true;
}

void Party_DisbandLobby() {
  CallLog_Record("Party_DisbandLobby");
  ++coop.disbandCount;
  // The members go, while the party host and the active flag stay as they are.
  for (PartyStandInMember& m : coop.members) m = PartyStandInMember{};
}

void Party_EnableSessionPump() {
  CallLog_Record("Party_EnableSessionPump");
  coop.pumpEnabled = true;
}

void Party_Activate() { coop.active = true; }
void Party_Deactivate() { coop.active = false; }

bool Party_RegisterSessionAddress(const uint8_t* block, uint32_t* addrIndex, uint16_t* port) {
  if (!block) return false;
  LiveAddrRecord record{};
  // Copied bytewise, since a byte block need not be aligned for the record. The block must hold at
  // least sizeof(record) bytes.
  std::memcpy(&record, block, sizeof(record));
  NetAdr adr{};
  if (!Live_ResolveAddrRecord(&adr, &record)) return false;
  if (addrIndex) *addrIndex = adr.addrIndex;
  if (port) *port = adr.port;
  // The state changes after the registration has succeeded, so a failure keeps the earlier host.
  // active is left alone: Party_Activate must also be called before Party_IsConnectingRecently can
  // be true.
  coop.hasHost = true;
  coop.host = adr;
  coop.connecting = true;
  coop.registeredTime = Sys_Milliseconds();
  return true;
}

bool Party_IsConnectingRecently() {
  // The unsigned difference also holds across a wrap of the clock. At exactly 23000 ms the answer
  // is already false.
  return coop.active && coop.connecting && Sys_Milliseconds() - coop.registeredTime < PARTY_CONNECTING_MSEC;
}

bool Party_GetHostAddress(NetAdr* out) {
  if (!coop.hasHost) return false;
  if (out) *out = coop.host;
  return true;
}

uint32_t Party_GetFlags() { return coop.flags; }
void Party_SetFlags(uint32_t flags) { coop.flags = flags; }
int32_t Party_GetFrameDelay() { return coop.frameDelay; }
void Party_SetFrameDelay(int32_t frames) { coop.frameDelay = frames < 1 ? 1 : frames; }

void Party_StartBandwidthTest(const NetAdr&) {
  CallLog_Record("Party_StartBandwidthTest");
  ++coop.bandwidthTests;
}

void Party_ClosePopupAcceptingInvite(int32_t localClientNum) {
  CallLog_Recordf("Party_ClosePopupAcceptingInvite %d", localClientNum);
}

int32_t Party_GetMeasuredBandwidth() { return coop.measuredBandwidth; }
void Party_SetDropFlag() { coop.dropFlag = true; }

void Party_RemoveMember(int32_t slot) {
  CallLog_Recordf("Party_RemoveMember %d", slot);
  if (!validSlot(slot)) return;
  // Clears the whole record, bandwidths included, so the next member in this slot starts from the
  // defaults.
  coop.members[slot] = PartyStandInMember{};
  CallLog_Record("mp_player_leave");
}

void Party_RemoveMemberFromMatchmaking(int32_t slot) { CallLog_Recordf("Party_RemoveMemberFromMatchmaking %d", slot); }

uint8_t* Live_GetStatsBuffer(int32_t controller) {
  LiveStorageStats* stats = LiveStorage_GetStats(controller);
  return stats ? stats->statsBuffer : nullptr;
}

uint8_t LiveStorage_GetAvailableStatsGroups() {
  // The dvar is looked up first so that a missing one is not taken for one that is off. Missing or
  // true gives coop.statsGroups; false gives STATS_GROUPS_ALL.
  return Dvar_FindVar("useStatsGroups") && !Dvar_GetBoolByName("useStatsGroups") ? STATS_GROUPS_ALL
                                                                               : coop.statsGroups;
}

// The stand-in's party has no commands of its own; it notes the words it
// was offered.
bool Party_HandleCommand(int32_t, const char* word, const NetAdr&, MsgBuffer*) {
  const size_t used = std::strlen(coop.offered);
  // Puts a comma before a word once the list has text: "stats" and then "statsAck" give
  // "stats,statsAck". A word that does not fit is cut at the end of the buffer, and later ones add
  // nothing.
  std::snprintf(coop.offered + used, sizeof(coop.offered) - used, "%s%s", used ? "," : "", word ? word : "");
  return false;
}

bool Matchmaking_IsJoiningSession() { return coop.joining; }
// joining is tested first, because joinHost can still hold an old address after Matchmaking_Reset.
bool Matchmaking_IsCandidateAdr(const NetAdr& adr) { return coop.joining && sameAdr(coop.joinHost, adr); }
void Matchmaking_HoldSearch() { coop.holdTime = static_cast<int32_t>(Sys_Milliseconds()) + MATCHMAKING_HOLD_MSEC; }

void Matchmaking_RestartTwoPlayerSearch(bool allowed) {
  CallLog_Recordf("Matchmaking_RestartTwoPlayerSearch %d", allowed ? 1 : 0);
  // The join is dropped and the restart counted in both cases; allowed decides whether the search
  // command is queued.
  coop.joining = false;
  ++coop.restartCount;
  if (allowed) Cbuf_AddText(0, "coopOnTwoPlayerMatching\n");
}

void Matchmaking_LeaveSearchSession() { CallLog_Record("Matchmaking_LeaveSearchSession"); }
void Matchmaking_ClearActive() { CallLog_Record("Matchmaking_ClearActive"); }

void Matchmaking_Reset() {
  CallLog_Record("Matchmaking_Reset");
  ++coop.resetCount;
  coop.joining = false;
  coop.launchState = 0;
}

void Matchmaking_AddPartyMember(const char* gamertag, uint64_t) {
  CallLog_Recordf("Matchmaking_AddPartyMember %s", gamertag ? gamertag : "");
  ++coop.memberCount;
}

int32_t Matchmaking_GetLaunchState() { return coop.launchState; }
void Matchmaking_ContinueJoin() { coop.launchState = MATCHMAKING_LAUNCH_CONTINUE; }
void Matchmaking_SignalLaunch() { coop.launchSignalled = true; }

// ---- co-op test controls ----

void Live_StandInSetXuid(uint64_t xuid) { coop.xuid = xuid; }
void Live_StandInSetGamertag(const char* gamertag) {
  std::snprintf(coop.gamertag, sizeof(coop.gamertag), "%s", gamertag ? gamertag : "");
}
void Live_StandInSetFFOTDChecksum(uint32_t checksum) { coop.ffotdChecksum = checksum; }
void Live_StandInSetConnectState(int32_t state) { coop.connectState = state; }
void Party_StandInSetSessionFull(bool full) { coop.sessionFull = full; }
void Party_StandInSetActive(bool active) { coop.active = active; }
bool Party_StandInIsActive() { return coop.active; }

// Sets what a successful Party_RegisterSessionAddress sets, but puts nothing into the address
// table. Party_IsConnectingRecently still needs the party to be active.
void Party_StandInSetConnecting(const NetAdr& host) {
  coop.hasHost = true;
  coop.host = host;
  coop.connecting = true;
  coop.registeredTime = Sys_Milliseconds();
}

// Null removes the host. connecting and registeredTime are not touched.
void Party_StandInSetHostAddress(const NetAdr* host) {
  coop.hasHost = host != nullptr;
  coop.host = host ? *host : NetAdr{};
}

// The pointer aims at the slot itself, so it shows later changes to the member.
const PartyStandInMember* Party_StandInGetMember(int32_t slot) { return validSlot(slot) ? &coop.members[slot] : nullptr; }
bool Party_StandInIsPumpEnabled() { return coop.pumpEnabled; }
int32_t Party_StandInGetDisbandCount() { return coop.disbandCount; }
int32_t Party_StandInGetBandwidthTestCount() { return coop.bandwidthTests; }

// A host starts the joining state with that host as the candidate; null ends it.
void Matchmaking_StandInSetJoining(const NetAdr* host) {
  coop.joining = host != nullptr;
  coop.joinHost = host ? *host : NetAdr{};
}

void Matchmaking_StandInSetLaunchState(int32_t state) { coop.launchState = state; }
bool Matchmaking_StandInIsLaunchSignalled() { return coop.launchSignalled; }
int32_t Matchmaking_StandInGetHoldTime() { return coop.holdTime; }
int32_t Matchmaking_StandInGetRestartCount() { return coop.restartCount; }
int32_t Matchmaking_StandInGetResetCount() { return coop.resetCount; }
int32_t Matchmaking_StandInGetMemberCount() { return coop.memberCount; }
const char* Party_StandInGetOfferedCommands() { return coop.offered; }

namespace {
// Zero at the start, and reason 0 means that online play is allowed. reason and bits are set by
// tests and not derived from each other.
struct OnlinePlayStandIn {
  int32_t reason;
  uint32_t bits;
  int32_t popups;
};
OnlinePlayStandIn onlinePlay;
}  // namespace

int32_t Live_GetOnlineBlockReason(int32_t) { return onlinePlay.reason; }
uint32_t Live_GetOnlineBlockBits(int32_t) { return onlinePlay.bits; }
void Live_ShowOnlineBlockedPopup(int32_t controller) {
  ++onlinePlay.popups;
  CallLog_Recordf("Live_ShowOnlineBlockedPopup %d %d", controller, onlinePlay.reason);
}
// Leaves the count of pop-ups alone; Live_StandInResetCoop clears it.
void Live_StandInSetOnlinePlay(int32_t reason, uint32_t bits) {
  onlinePlay.reason = reason;
  onlinePlay.bits = bits;
}
int32_t Live_StandInGetBlockedPopupCount() { return onlinePlay.popups; }

void Live_StandInResetCoop() {
  coop = CoopOnlineState{};
  onlinePlay = OnlinePlayStandIn{};
}
void Party_StandInSetMeasuredBandwidth(int32_t bandwidth) { coop.measuredBandwidth = bandwidth; }
bool Party_StandInGetDropFlag() { return coop.dropFlag; }
// Takes effect in LiveStorage_GetAvailableStatsGroups unless "useStatsGroups" is off.
void LiveStorage_StandInSetAvailableStatsGroups(uint8_t groups) { coop.statsGroups = groups; }
