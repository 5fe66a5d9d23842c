// Dvars: the engine's named, typed configuration and state variables.
// Modules register their own at start-up and keep the returned record, reading
// the value fields directly; everything that changes a value goes through the
// one checked change path Dvar_SetVariant (domain, source and thread rules,
// latching). Text forms, the dvar console commands and persistence live here
// too.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct MemFile;  // core/memory: the save game's memory file
struct dvar;

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

// Records live in a static pool and never move, so modules may keep pointers.
inline constexpr int32_t DVAR_COUNT = 8192;
// Name hash buckets; the bucket index is the name sum AND (DVAR_HASH_SIZE - 1).
inline constexpr int32_t DVAR_HASH_SIZE = 2048;
static_assert((DVAR_HASH_SIZE & (DVAR_HASH_SIZE - 1)) == 0, "hash size must be a power of two");
// Value texts read from a console line or a file are cut to this many bytes
// (including the terminator).
inline constexpr int32_t DVAR_TEXT_BUFFER = 1024;
// Longest name or value text in the save-game stream.
inline constexpr int32_t SAVE_STRING_MAX_SIZE = 1023;
// Joined console arguments.
inline constexpr int32_t DVAR_COMBINED_STRING_SIZE = 4096;
// Returned by Dvar_StringToEnum when nothing matches; callers use the reset value.
inline constexpr int32_t DVAR_INVALID_ENUM_INDEX = -1337;

// ---------------------------------------------------------------------------
// Flags (other bits are kept for their users and returned unchanged)
// ---------------------------------------------------------------------------

inline constexpr uint32_t DVAR_SAVED = 0x1;              // written to "config.cfg" as "seta"
inline constexpr uint32_t DVAR_LATCHED = 0x2;            // console/script changes wait for re-registration
inline constexpr uint32_t DVAR_NO_CONFIG = 0x4;          // console changes refused while the permit is off
inline constexpr uint32_t DVAR_SAVEGAME = 0x40;          // saved with save games
inline constexpr uint32_t DVAR_RENDER_BACKEND_DENIED = 0x80;  // the render backend may not change these
inline constexpr uint32_t DVAR_EXTERNAL = 0x100;         // created from text before any module registered it
inline constexpr uint32_t DVAR_WRITE_PROTECTED = 0x800;  // only code may change it
inline constexpr uint32_t DVAR_READ_ONLY = 0x2000;       // only code may change it; registration takes the default

// ---------------------------------------------------------------------------
// Types, values, domains
// ---------------------------------------------------------------------------

enum DvarType : uint8_t {
  DVAR_TYPE_BOOL = 0,
  DVAR_TYPE_FLOAT = 1,
  DVAR_TYPE_VEC2 = 2,
  DVAR_TYPE_VEC3 = 3,
  DVAR_TYPE_VEC4 = 4,
  DVAR_TYPE_INT = 5,
  DVAR_TYPE_ENUM = 6,
  DVAR_TYPE_STRING = 7,
  DVAR_TYPE_COLOR = 8,
  DVAR_TYPE_COLOR_VEC3 = 9,
  DVAR_TYPE_COUNT = 10,
};

// Who asks for a change. Source 0 passes every source rule.
enum DvarSetSource : int32_t {
  DVAR_SOURCE_CODE = 0,
  DVAR_SOURCE_CONSOLE = 1,      // console commands, configuration files, hardware presets
  DVAR_SOURCE_SCRIPT = 2,       // game scripts
  DVAR_SOURCE_MENU_SCRIPT = 3,  // legacy menu scripts
};

// 16 bytes; which member is meaningful follows the dvar's type.
union DvarValue {
  uint8_t enabled;      // bool: 0 or 1
  int32_t integer;      // int, enum index
  uint32_t unsignedInt;
  float value;          // float
  float vector[4];      // vec2, vec3, vec4, colorVec3
  const char* string;   // string: a shared copy owned by the registry
  uint8_t color[4];     // color: red, green, blue, alpha
};
static_assert(sizeof(DvarValue) == 16);

union DvarLimits {
  struct {
    int32_t stringCount;
    const char* const* strings;
  } enumeration;
  struct {
    int32_t min;
    int32_t max;
  } integer;
  struct {
    float min;
    float max;
  } value;   // float
  struct {
    float min;
    float max;
  } vector;  // vec2..vec4, colorVec3 (min always 0)
};
static_assert(sizeof(DvarLimits) == 16);

// Returns false to refuse a proposed value.
using DvarDomainFunc = bool (*)(dvar* record, DvarValue newValue);

struct dvar {
  const char* name;       // external dvars own a copy; others point at the registrar's text
  uint32_t flags;
  uint8_t type;           // DvarType
  uint8_t modified;       // set by every change of current; cleared by Dvar_ClearModified
  DvarValue current;
  DvarValue latched;      // waiting to become current (equal to current when nothing waits)
  DvarValue reset;        // the registered default
  DvarLimits domain;
  DvarDomainFunc domainFunc;
  dvar* hashNext;
};

// A number slot's value as any thread may read it while the main thread
// changes it: every change stores the first word, which holds the whole
// value of each one-word type (bool, int, enum, float), atomically.
inline uint32_t Dvar_LoadWord(const DvarValue& slot) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(slot.unsignedInt)).load(std::memory_order_relaxed);
}

// A string slot as any thread may read it while the main thread changes it:
// the load pairs with the release store of every change, so the text it
// points at is complete. Other types' values are read from the record.
inline const char* Dvar_LoadString(const DvarValue& slot) {
  return std::atomic_ref<const char*>(const_cast<const char*&>(slot.string)).load(std::memory_order_acquire);
}
// The current text of a string dvar, "" when it has none.
inline const char* Dvar_GetString(const dvar* record) {
  const char* text = Dvar_LoadString(record->current);
  return text ? text : "";
}

// ---------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------

// Marks the registry initialised, gives the calling (main) thread every
// allowed flag and adds the dvar console commands.
void Dvar_Init();
// Releases every string and copied name and empties the registry.
void Dvar_Shutdown();
// Error recovery: brings the reader count and writer flag back to 0.
void Dvar_ResetLocks();
void Dvar_ClearRestoreFlag();
bool Dvar_IsInitialized();

// ---------------------------------------------------------------------------
// Per-thread flag words (0 on every new thread)
// ---------------------------------------------------------------------------

// OR of the flags of every dvar registered or changed on the calling thread.
uint32_t Dvar_GetModifiedFlags();
void Dvar_SetModifiedFlags(uint32_t flags);      // ORs flags in
void Dvar_ClearModifiedFlags(uint32_t flags);    // clears these bits
// Flags of dvars the calling thread may change without waiting for the server.
uint32_t Dvar_GetAllowedFlags();
void Dvar_SetAllowedFlags(uint32_t flags);

// ---------------------------------------------------------------------------
// Lookup and iteration
// ---------------------------------------------------------------------------

// Case-insensitive. A null name raises the common error (code 1).
dvar* Dvar_FindVar(const char* name);
// A lookup a call site keeps, for code that reads a dvar by name every
// frame: records live from their registration until Dvar_Shutdown, so the
// record found is the dvar of that name until then. Searched again while no
// dvar has the name, and after a shutdown. One thread uses each.
struct DvarKeptLookup {
  const char* name;
  dvar* record = nullptr;
  uint32_t generation = 0;
};
// Dvar_FindVar(lookup->name), remembered in the lookup.
dvar* Dvar_FindVarKept(DvarKeptLookup* lookup);
// The current value of a kept lookup's float or bool dvar; fallback while
// no dvar has the name (code that runs before its owner registers it).
float Dvar_GetKeptFloat(DvarKeptLookup* lookup, float fallback);
bool Dvar_GetKeptBool(DvarKeptLookup* lookup, bool fallback);
// Calls callback for every dvar in name order, under the reader lock.
void Dvar_ForEach(void (*callback)(const dvar* record, void* userData), void* userData);
bool Dvar_AnyLatchedValues();
int32_t Dvar_GetCount();

// ---------------------------------------------------------------------------
// Registration (re-registering a name is allowed; see Dvar_Reregister)
// ---------------------------------------------------------------------------

dvar* Dvar_RegisterBool(const char* name, bool value, uint32_t flags);
dvar* Dvar_RegisterInt(const char* name, int32_t value, int32_t min, int32_t max, uint32_t flags);
dvar* Dvar_RegisterFloat(const char* name, float value, float min, float max, uint32_t flags);
dvar* Dvar_RegisterString(const char* name, const char* value, uint32_t flags);
// names: null-terminated list; the value count is the number of names before the null.
dvar* Dvar_RegisterEnum(const char* name, const char* const* names, int32_t defaultIndex, uint32_t flags);
dvar* Dvar_RegisterVec2(const char* name, float x, float y, float min, float max, uint32_t flags);
dvar* Dvar_RegisterVec2v(const char* name, const float* v, float min, float max, uint32_t flags);
dvar* Dvar_RegisterVec3(const char* name, float x, float y, float z, float min, float max, uint32_t flags);
dvar* Dvar_RegisterVec3v(const char* name, const float* v, float min, float max, uint32_t flags);
dvar* Dvar_RegisterVec4(const char* name, float x, float y, float z, float w, float min, float max, uint32_t flags);
// Components clamped to 0..1 and stored as bytes.
dvar* Dvar_RegisterColor(const char* name, float r, float g, float b, float a, uint32_t flags);
// Domain 0..max.
dvar* Dvar_RegisterColorVec3(const char* name, float r, float g, float b, float max, uint32_t flags);

// The creation and re-registration steps the registrars share.
dvar* Dvar_RegisterNew(const char* name, DvarType type, uint32_t flags, DvarValue value, DvarLimits domain);
void Dvar_Reregister(dvar* record, const char* name, DvarType type, uint32_t flags, DvarValue value,
                     DvarLimits domain);

// ---------------------------------------------------------------------------
// Changing values
// ---------------------------------------------------------------------------

// The single change path.
void Dvar_SetVariant(dvar* record, DvarValue value, DvarSetSource source);
void Dvar_Reset(dvar* record, DvarSetSource source);
void Dvar_ResetDvars(uint32_t flagMask, DvarSetSource source);
void Dvar_SetLatchedValue(dvar* record, DvarValue value);
void Dvar_MakeLatchedValueCurrent(dvar* record);
void Dvar_UpdateEnumDomain(dvar* record, const char* const* names);
void Dvar_SetDomainFunc(dvar* record, DvarDomainFunc func);
void Dvar_AddFlags(dvar* record, uint32_t flags);
void Dvar_SetFlags(dvar* record, uint32_t flags);
void Dvar_SetModified(dvar* record);
void Dvar_ClearModified(dvar* record);
// Console changes of DVAR_NO_CONFIG dvars are refused while the permit is 0.
void Dvar_SetPermit(uint8_t permit);

// A change of a dvar whose flags fall outside the main thread's allowed flags
// first brings the server thread to its wait point and checks for a pending
// error. The server module installs that step here (SV_WaitServer, then
// Com_CheckError); until then nothing waits.
void Dvar_SetServerSyncFunc(void (*func)());

// Domain helpers.
DvarValue Dvar_ClampValueToDomain(DvarType type, DvarValue value, DvarValue resetValue, const DvarLimits& domain);
bool Dvar_ValueInDomain(DvarType type, DvarValue value, const DvarLimits& domain);
bool Dvar_ValuesEqual(DvarType type, DvarValue a, DvarValue b);

// Strings that a change replaced stay alive until Dvar_ReclaimRetiredStrings,
// because other threads read record values without a lock and may still
// hold the old text, however long they take. Call it only where no other
// thread can be reading dvar strings: the frame end with the server thread
// at its wait point, error recovery, thread synchronisation, shutdown.
void Dvar_ReclaimRetiredStrings();
// Replaced texts still waiting (diagnostics, tests).
int32_t Dvar_RetiredStringCount();

// ---------------------------------------------------------------------------
// Typed setters (record forms use source 0)
// ---------------------------------------------------------------------------

void Dvar_SetBool(dvar* record, bool value);
void Dvar_SetBoolFromSource(dvar* record, bool value, DvarSetSource source);
void Dvar_SetInt(dvar* record, int32_t value);
void Dvar_SetIntFromSource(dvar* record, int32_t value, DvarSetSource source);
void Dvar_SetFloat(dvar* record, float value);
void Dvar_SetFloatFromSource(dvar* record, float value, DvarSetSource source);
void Dvar_SetColor(dvar* record, float r, float g, float b, float a);
void Dvar_SetColorFromSource(dvar* record, float r, float g, float b, float a, DvarSetSource source);
void Dvar_SetVec3(dvar* record, float x, float y, float z);
void Dvar_SetVec3FromSource(dvar* record, float x, float y, float z, DvarSetSource source);
void Dvar_SetString(dvar* record, const char* value);
void Dvar_SetFromString(dvar* record, const char* text);
void Dvar_SetFromStringFromSource(dvar* record, const char* text, DvarSetSource source);

// By name: an unknown name becomes an external string dvar holding the text form.
void Dvar_SetBoolByName(const char* name, bool value);
void Dvar_SetIntByName(const char* name, int32_t value);
void Dvar_SetFloatByName(const char* name, float value);
void Dvar_SetStringByName(const char* name, const char* value);
dvar* Dvar_SetFromStringByNameFromSource(const char* name, const char* text, DvarSetSource source);
dvar* Dvar_SetFromStringByName(const char* name, const char* text);

// ---------------------------------------------------------------------------
// Readers by name (a missing dvar gives the stated default)
// ---------------------------------------------------------------------------

bool Dvar_GetBoolByName(const char* name);                 // false
int32_t Dvar_GetIntByName(const char* name);               // 0
int64_t Dvar_GetInt64ByName(const char* name);             // 0
float Dvar_GetFloatByName(const char* name);               // 0
const char* Dvar_GetStringByName(const char* name);        // ""
const char* Dvar_GetValueStringByName(const char* name);   // ""
const char* Dvar_GetValueStringByNameOrDefault(const char* name, const char* defaultText);
void Dvar_GetValueStringByNameBuffer(const char* name, char* buffer, int32_t size);

// Readers by record: what the readers by name give for that record (the
// same defaults for null).
bool Dvar_GetBool(const dvar* record);
int32_t Dvar_GetInt(const dvar* record);
// The record's value as a number: a boolean 0 or 1, an integer or enum its
// integer, a float its value; any other type the number its text starts
// with; 0 for null.
float Dvar_GetNumber(const dvar* record);
const char* Dvar_EnumCurrentName(const dvar* record);
int32_t Dvar_EnumIndexOfName(const dvar* record, const char* text);
void Dvar_GetColorFloats(const dvar* record, float* out4);

// ---------------------------------------------------------------------------
// Text forms
// ---------------------------------------------------------------------------

DvarValue Dvar_StringToValue(DvarType type, const DvarLimits& domain, const char* text);
int32_t Dvar_StringToEnum(const DvarLimits& domain, const char* text);
void Dvar_StringToColor(const char* text, uint8_t* color);
// Results live in a rotating per-thread buffer (valid for a few calls).
const char* Dvar_ValueToString(const dvar* record, DvarValue value);
const char* Dvar_CurrentValueToString(const dvar* record);
const char* Dvar_LatchedValueToString(const dvar* record);
const char* Dvar_ValueToStringBuffer(const dvar* record, DvarValue value, char* buffer, int32_t size);
const char* Dvar_IndexStringToEnumString(const dvar* record, const char* text);
bool Dvar_IsValidName(const char* name);

// ---------------------------------------------------------------------------
// Console
// ---------------------------------------------------------------------------

// Registers "toggle", "togglep", "set", "seta", "reset", "setfromdvar".
void Dvar_AddCommands();
// Fallback for console lines whose first word is no command: true when the
// first argument names a dvar (setting it when a value follows).
bool Dvar_Command();
// Sets a known dvar from text with source 1, or creates an external string dvar.
void Dvar_SetCommand(const char* name, const char* text);
// Joins the client-side arguments from first on into a 4096-byte buffer.
void Dvar_GetCombinedString(char* buffer, int32_t first);
// Start-up configuration mode, around the first exec of the configuration files.
void Dvar_BeginConfigExec();
void Dvar_EndConfigExec();
bool Dvar_IsInConfigExec();

// The command handlers (registered by Dvar_AddCommands).
void Dvar_Toggle_f();
void Dvar_Set_f();
void Dvar_SetA_f();
void Dvar_Reset_f();
void Dvar_SetFromDvar_f();
void Dvar_ToggleSimple(dvar* record);

// ---------------------------------------------------------------------------
// Files and save games
// ---------------------------------------------------------------------------

// One "seta" line per DVAR_SAVED dvar, in name order, with the latched value.
void Dvar_WriteVariables(int32_t fileHandle);
bool Dvar_SaveDvarsToBuffer(const char* const* names, int32_t count, char* buffer, size_t size);
bool Dvar_LoadDvarsFromBuffer(const char* const* names, int32_t count, const char* text, const char* fileName);
// The same pair for callers that keep a settings file of listed dvars (the
// renderer's sun files): the text is read as "name value" lines, names not
// in the list are skipped, every listed dvar is first reset; non-zero when
// every listed dvar was found. The writer gives one "name \"value\"" line per
// listed dvar and returns non-zero only when every line fitted (a line that
// does not fit is left out whole).
int32_t Dvar_SetListFromText(const char* const* names, int32_t count, const char* text, const char* fileName);
int32_t Dvar_WriteListToText(const char* const* names, int32_t count, char* buffer, size_t size);
void Dvar_SaveDvars(MemFile* memFile, uint32_t flagMask);
void Dvar_LoadFromSaveGame(MemFile* memFile);

// The save-game stream over any byte function (the memory file's reader or
// writer, or a test buffer): count bytes to or from bytes.
using DvarByteFunc = void (*)(void* context, int32_t count, void* bytes);
void Dvar_SaveDvarsToStream(DvarByteFunc write, void* context, uint32_t flagMask);
void Dvar_LoadFromStream(DvarByteFunc read, void* context);
