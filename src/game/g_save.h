// Level saves: the 1280-byte save header, the two in-memory save buffers
// (the one being written and the last committed one), the save error path,
// length-prefixed save strings and the field lists through which records
// holding pointers, canonical strings and handles are written and read.
//
// A save file is its header followed by the memory file's bytes
// (core/memory/memfile.h). Everything here runs on the server thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory/memfile.h"

// ---------------------------------------------------------------------------
// Header
// ---------------------------------------------------------------------------

// The version a save must carry to be read; bumped whenever the body's
// layout changes, so that older files are refused instead of misread.
inline constexpr uint32_t SAVE_VERSION = 105;
inline constexpr size_t SAVE_HEADER_SIZE = 1280;
// Text fields of the header, terminator included.
inline constexpr size_t SAVE_MAP_NAME_SIZE = 64;
inline constexpr size_t SAVE_CAMPAIGN_SIZE = 64;
inline constexpr size_t SAVE_DESCRIPTION_SIZE = 256;
inline constexpr size_t SAVE_TRANSIENT_ZONE_SIZE = 64;
inline constexpr int32_t SAVE_TRANSIENT_ZONE_COUNT = 2;

struct SaveHeader {
  uint32_t saveVersion;
  uint32_t mapChecksum;
  uint32_t saveFlags;
  uint32_t saveId;  // the fourth word: the id the save request carried
  uint32_t saveValue;
  uint32_t bodySize;  // bytes of the memory file that follow the header
  uint8_t compressed;
  uint8_t pad0[7];
  char mapName[SAVE_MAP_NAME_SIZE];
  char campaign[SAVE_CAMPAIGN_SIZE];
  char description[SAVE_DESCRIPTION_SIZE];
  char transientZones[SAVE_TRANSIENT_ZONE_COUNT][SAVE_TRANSIENT_ZONE_SIZE];
  uint8_t reserved[SAVE_HEADER_SIZE - 544];
};
static_assert(sizeof(SaveHeader) == SAVE_HEADER_SIZE);
static_assert(offsetof(SaveHeader, saveId) == 12, "the save id is the header's fourth word");
static_assert(offsetof(SaveHeader, mapName) == 32 && offsetof(SaveHeader, campaign) == 96 &&
              offsetof(SaveHeader, description) == 160 && offsetof(SaveHeader, transientZones) == 416 &&
              offsetof(SaveHeader, reserved) == 544);

// Reads the header of save file fileName (a game-folder path) into out.
// True when the file opens, holds a whole header of version SAVE_VERSION and
// every text field ends inside its field; otherwise false and out is zeroed.
bool SaveGame_ReadHeader(const char* fileName, SaveHeader* out);
// The same check on a header already in memory (the bytes of a file).
bool SaveGame_CheckHeader(const void* bytes, size_t size, SaveHeader* out);
// Whether save file fileName opens and its header is of version SAVE_VERSION.
bool SaveGame_CheckVersion(const char* fileName);

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

// Message room of the save error, terminator included.
inline constexpr int32_t SAVE_ERROR_TEXT_SIZE = 512;
// The save error path. Code 1 ends the program with the localized text
// (Sys_Error); any other code is the common error code 1 with the text (the
// map ends). A longer text is cut to SAVE_ERROR_TEXT_SIZE - 1 characters.
[[noreturn]] void G_SaveError(int32_t code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------------------
// Save requests and buffers
// ---------------------------------------------------------------------------

inline constexpr size_t SAVE_REQUEST_NAME_SIZE = 64;
inline constexpr size_t SAVE_REQUEST_DESCRIPTION_SIZE = 256;
inline constexpr size_t SAVE_REQUEST_THIRD_SIZE = 64;

// One save the server asks of the game.
struct SaveRequest {
  char name[SAVE_REQUEST_NAME_SIZE];  // save name: the file is "save/<name>.svg"
  char description[SAVE_REQUEST_DESCRIPTION_SIZE];
  char third[SAVE_REQUEST_THIRD_SIZE];
  uint32_t saveId;
  uint32_t saveType;   // 1 level-start save, 0 internal
  uint32_t saveFlags;  // handed to the writer
  uint8_t continueFlag;
};

// Bytes of each buffer's memory file: the largest save body.
inline constexpr uint64_t SAVE_BUFFER_SIZE = 0x200000;
// Buffer states.
inline constexpr int32_t SAVE_BUFFER_EMPTY = 0;
inline constexpr int32_t SAVE_BUFFER_WRITING = 1;
inline constexpr int32_t SAVE_BUFFER_WRITTEN = 2;    // waits for its commit
inline constexpr int32_t SAVE_BUFFER_COMMITTED = 3;  // in its file
inline constexpr int32_t SAVE_BUFFER_CURRENT = 0;
inline constexpr int32_t SAVE_BUFFER_LAST_COMMITTED = 1;

struct SaveGameRecord {
  SaveHeader header;
  MemFile memFile;  // follows the header in the file
  int32_t state;
  uint8_t quiet;  // no "game saved" notices for this save
  char fileName[SAVE_REQUEST_NAME_SIZE + 16];
};

// The current buffer (kind 0) or the last committed one (kind 1); null for
// any other kind.
SaveGameRecord* SaveGame_GetBuffer(int32_t kind);
SaveGameRecord* SaveGame_GetCurrent();
// The save's memory file.
MemFile* SaveGame_GetMemFile(SaveGameRecord* save);
// Both buffers empty, their bytes forgotten, the last commit time reset.
void SaveGame_ResetBuffers();
// The two buffers back in their places (current 0, committed 1).
void SaveGame_ResetBufferPointers();
// A written save that has not been committed is dropped (state empty).
void SaveGame_CancelCommit();
// Writes the current buffer's header and body to its file; the buffer becomes
// the last committed one (state 3). False when nothing waits for its commit or
// the file cannot be written (the buffer keeps waiting).
bool SaveGame_Commit();
// The id the next save request carries (counts up from 1).
uint32_t SaveGame_NextId();
// True when the last committed save is the file of saveName for this map.
bool SaveGame_IsCommitted(const char* saveName, uint32_t mapChecksum);
// The level time of the last commit (-3000 after a reset).
int32_t SaveGame_GetLastCommitTime();
// The mark of a save the game committed by itself: the script commit that
// follows only consumes it, and the autosave builtins clear it.
void SaveGame_SetSelfCommitMark(bool set);
bool SaveGame_GetSelfCommitMark();

// Writes the save the request names into the current buffer (state 2, to be
// committed). Refused (false, nothing changes) while the dvar
// "prologue_select" is set, while the game is not ready (no player entity in
// use) or when the save does not fit its buffer. A save that still waited
// for its commit is replaced.
bool G_WriteSaveRequest(const SaveRequest* request, uint32_t mapChecksum);
// Called with every save request the server hands the game, before it is
// written (whether or not it is then refused); null: none.
using SaveRequestObserver = void (*)(const SaveRequest* request);
void G_SetSaveRequestObserver(SaveRequestObserver observer);
// What the level save asks of the client side (installed by the server's
// start-up; empty members save nothing): after the level body in segment
// 0, the playing cinematic's 268-byte record (the load keeps it to start
// later), the client game's entities, its glass states and its mech-suit
// state; then the client game's own segments (6 and 7), after the level's
// world in segments 1 to 5 (G_WriteLevelWorld).
struct GClientGameSaveHooks {
  void (*saveEntities)(MemFile* file);
  void (*loadEntities)(MemFile* file);
  void (*saveRestore)(MemFile* file);
  void (*saveCinematic)(MemFile* file);
  void (*loadCinematic)(MemFile* file);
  void (*saveGlass)(MemFile* file);
  void (*loadGlass)(MemFile* file);
  void (*saveMech)(MemFile* file);
  void (*loadMech)(MemFile* file);
};
// Bytes of the playing cinematic's record in the save.
inline constexpr int32_t SAVE_CINEMATIC_INFO_BYTES = 268;
void G_SetClientGameSaveHooks(const GClientGameSaveHooks* hooks);  // null: none
inline constexpr int32_t SAVE_FIRST_CLIENT_GAME_SEGMENT = 6;

// Remembers the save to restore at the next level start; null or "" forgets
// it. A name that does not fit is the save error.
void G_SetSaveToLoad(const char* saveName);
// The remembered save's name ("" for none).
const char* G_GetSaveToLoad();

// The header of the in-memory save when it is that save ("dummy" names the
// in-memory save itself), else null. (The in-memory save is not built yet: a
// stand-in that tests fill, g_save_standin.h.)
const SaveHeader* SaveGame_GetMemorySaveHeader(const char* saveName);
// The current save name of the primary controller's profile (a stand-in
// until the profiles are built).
const char* SaveGame_GetProfileSaveName();

// Reads size bytes of a save's memory file into out.
void SaveGame_ReadData(void* out, int32_t size, SaveGameRecord* save);

// ---------------------------------------------------------------------------
// Strings and field lists
// ---------------------------------------------------------------------------

// Save strings: a buffer of at most SAVE_STRING_SHORT_LIMIT bytes has a
// one-byte length, a larger one two bytes; the text follows without its
// terminator. size is the reader's buffer (terminator included); a text that
// does not fit is the save error, when written as when read.
inline constexpr int32_t SAVE_STRING_SHORT_LIMIT = 256;
inline constexpr int32_t SAVE_STRING_LONG_LIMIT = 0x10000;
void SaveGame_WriteString(const char* text, int32_t size, MemFile* save);
void SaveGame_ReadString(char* buffer, int32_t size, MemFile* save);

// Kinds of converted fields.
enum SaveFieldType : uint8_t {
  SAVE_FIELD_END = 0,       // ends a field list
  SAVE_FIELD_ENTITY,        // GameEntity*: entity number + 1, 0 for null
  SAVE_FIELD_SCR_STRING,    // ScrString: 0 or 1 in the record, the text after it
  SAVE_FIELD_TRACK_SEGMENT, // VehicleTrackSegment*: VehTrack_SaveSegment's number
  SAVE_FIELD_ENT_HANDLE,    // 4-byte entity handle: entity number + 1, 0 none
};
struct SaveField {
  int32_t offset;
  SaveFieldType type;
};

// The largest record a field list converts.
inline constexpr int32_t SAVE_MAX_RECORD_SIZE = 8192;

// Writes size bytes of record with the listed fields converted, then the
// texts of its canonical strings in list order. A field outside the record
// or a record above SAVE_MAX_RECORD_SIZE is the common error.
void WriteField(const SaveField* fields, const void* record, int32_t size, MemFile* save);
// Reads a record WriteField wrote into record. Every converted value is
// checked (entity numbers below ENTITYNUM_WORLD, handles, string markers,
// segment numbers up to the level track's count); a bad one is the save
// error code 0 and record is left as it was. The canonical strings read hold
// one reference each (G_ReleaseSavedFields gives them back).
void ReadField(const SaveField* fields, void* record, int32_t size, MemFile* save);
// Releases the canonical strings the listed fields of record hold and zeroes
// those fields.
void G_ReleaseSavedFields(const SaveField* fields, void* record);

// ---------------------------------------------------------------------------
// The level body's path nodes
// ---------------------------------------------------------------------------

// Bytes of a node's run-time state the level save keeps: from the owner
// handle through the danger times and the reserved word after them.
inline constexpr int32_t SAVE_PATH_NODE_RUNTIME_BYTES = 44;
// For every node of the level's path data, in node order: its run-time
// bytes, then the target node of each disabled link (the links past the
// enabled count), last first, as 4 bytes.
void G_WriteLevelPathNodes(MemFile* save);
// Restores what G_WriteLevelPathNodes wrote onto the same map's nodes: the
// run-time bytes, and each named disabled link moved back into its place,
// which rebuilds the disabled order. An enabled count above the node's
// links, an owner slot past the sentients, a turret outside the entities, a
// target outside the nodes or one the node has no link to among the links
// still to place is the save error code 0.
void G_ReadLevelPathNodes(MemFile* save);

// ---------------------------------------------------------------------------
// The level body
// ---------------------------------------------------------------------------

// Writes the level's body: the level time (i32), the model table
// (G_WriteModelIndexMap), the path nodes
// (G_WriteLevelPathNodes), the node disconnect groups, the threat-bias block
// and the badplace table through their field lists (per badplace its kind
// byte, then the record when it is in use), the corpse slots, the AI event
// listeners, the radius-damage switch and the tracked entities. The
// vehicles are in the level's world (G_WriteLevelWorld).
void G_WriteLevelBody(MemFile* save);
// Restores a body G_WriteLevelBody wrote onto the same level, spawned from
// its map: every part replaces the level's own state; a brush badplace whose
// entity is not in use is dropped. The saved level time is the result. Bad
// data is the save error code 0.
int32_t G_ReadLevelBody(MemFile* save);
// The level's world, segments 1 to 5: segment 1 the game entities
// (G_WriteLevelEntities), segment 2 the script state (G_WriteLevelScript),
// 4 is empty; segment 3 holds a byte that says whether the server physics
// world was saved, then (when it was) the world's bodies and entity slots,
// then the vehicle section, whose vehicles give their bodies their
// collision again; segment 5 the world's fixture and contact state, read
// once the bodies have their fixtures. The file leaves in segment 5.
inline constexpr int32_t SAVE_SEGMENT_ENTITIES = 1;
inline constexpr int32_t SAVE_SEGMENT_SCRIPT = 2;
inline constexpr int32_t SAVE_SEGMENT_PHYSICS_BODIES = 3;
inline constexpr int32_t SAVE_SEGMENT_PHYSICS_CONTACTS = 5;
void G_WriteLevelWorld(MemFile* save);
// Restores what G_WriteLevelWorld wrote: the entities, then the script
// state, then the server world re-created from the save, every handle the
// saved records hold naming the same body again.
// A flag byte other than 0 or 1, or a saved world with no server world to
// restore it into, is the save error code 1; a world the save does not fit
// is the physics' own recoverable error.
void G_ReadLevelWorld(MemFile* save);
// The physics part of G_ReadLevelWorld alone (segments 3 to 5), for a
// restore that lays the entities and the script state over the level
// before its body.
void G_ReadLevelPhysics(MemFile* save);

// The game entities past the clients, in number order: a u16 count, then
// per entity its number, type, placement, trajectories, flags and counters
// as a fixed record, its classname, targetname and target, and an actor's
// record (Actor_Save). The script objects are numbered first
// (G_PrepareLevelScriptSave), since an actor names its animation script's
// thread by its number.
void G_PrepareLevelScriptSave();
void G_WriteLevelEntities(MemFile* save);
// Lays the saved entities over the level spawned from the same map, once
// every record (an actor's record too) is read and has passed its checks:
// a refused segment changes no entity. One the level has at that number
// under the same classname (an actor still an actor; a plain one of the
// same type, or both of kinds whose state is all in the record) is taken
// over: it keeps what its spawn gave it (its other strings, models,
// bounds) and takes the saved state. One the save does not hold is freed,
// one only the save holds is made again at its number (an actor through
// the actor spawn, its saved record then replacing the fresh one; a kind
// with a record of its own the save does not hold, such as an item or a
// missile, as a general entity). An actor takes its entity's sentient and
// its saved slot. A record out of order or range, of an unknown type, with
// a bad placement or trajectory, an actor record of another entity, two
// actors in one slot, an actor waiting for one the save does not hold, a
// save that spawns actors again with "g_spawnai" off or holds more than
// "ai_count" allows, or a truncated file is the save error code 0.
void G_ReadLevelEntities(MemFile* save);
// Reads and checks the entity segment (G_ReadLevelEntities) and the script
// segment (the whole script state read beside the level's own and given
// back, each actor's animation script thread found in it) without
// changing the level; the records wait for G_ReadLevelWorld, which reads
// the segments itself when nothing waits. A refusal is the error the full
// read would give.
void G_StageLevelWorld(MemFile* save);
bool G_IsLevelWorldStaged();
// Lays the staged entities over the level (the recoverable error when none
// wait).
void G_ApplyStagedLevelEntities();
// Gives back what the staged records hold (a load that stops before it
// lays them).
void G_DiscardStagedLevelWorld();
// A byte (1 when the script system ran), then the whole script state
// (Scr_SaveVariables, full).
void G_WriteLevelScript(MemFile* save);
// Replaces the script state by the saved one (the spawned level's threads
// end) and gives the actors G_ReadLevelEntities loaded their animation
// script threads. A refused script state is the script machine's error
// ("Trying to read corrupted file").
void G_ReadLevelScript(MemFile* save);

// The level start of a loaded game: restores the body of the save to load
// (G_SetSaveToLoad: its file name), from the committed buffer when that is
// the save of this map, else from its file, onto the level spawned from its
// map (the entities and the script state first, once both are checked,
// then the body, the client game's part and the physics); *levelTime takes the
// saved time. False (nothing restored) without a save to load, when the
// file does not open, its header is not a readable one of this version or
// it was made on another map checksum.
bool G_RestoreLevelFromSave(uint32_t mapChecksum, int32_t* levelTime);
// Whether G_RestoreLevelFromSave would find a save to restore: the same
// source, header and map checks, without reading the body. The game's init
// asks it, since the save is laid over the level only at its spawn step.
bool G_CanRestoreLevelFromSave(uint32_t mapChecksum);

