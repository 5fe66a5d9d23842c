// Loading and linking the compiled script files a map needs. Each file is a
// "scriptfile" asset: byte code that lies in the engine's 2 MB script
// program block (where the database put it) and a zlib-compressed metadata
// stream read in step with it. Linking walks each file's byte code once, in
// place: it registers the file's functions, interns its string constants,
// gives canonical names to texts, loads every other file the file calls and
// patches the calls between files, and chains animation operands to their
// anim trees (scr_animtree.h). The builtin library drives a load:
//
//   Scr_BeginLoadScripts();
//   Scr_LoadScript("maps/mymap");          // and the AI's files
//   Scr_LoadAnimTrees(allocator, 1);       // scr_animtree.h
//   handle = Scr_GetFunctionHandle("maps/mymap", Scr_GetCanonicalName("main"));
//   Scr_EndLoadScripts();                  // installs the validated program
//
// Everything read from an asset is hostile: the metadata is read with
// bounds, the byte code is walked with bounds, and the program is validated
// (scr_program.h) before a thread can run it. Server thread only.
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"
#include "script/scr_value.h"

// ======== limits ========

// Canonical names 1 to 42,972 are fixed numbers the byte code and the
// engine share; texts made canonical at load get ids from 42,973 on.
inline constexpr uint32_t SCR_FIRST_TEXT_CANONICAL_NAME = 42973;
// Slots of the canonical-name table (a text's id is its slot + 42,972) and
// the bytes of text they may hold. Storage: 8192 u32 entries, then the text.
inline constexpr uint32_t SCR_CANONICAL_SLOTS = 8191;
inline constexpr uint32_t SCR_CANONICAL_TEXT_SIZE = 163840;
inline constexpr uint32_t SCR_CANONICAL_STORAGE_SIZE = 196608;
static_assert((SCR_CANONICAL_SLOTS + 1) * 4 + SCR_CANONICAL_TEXT_SIZE == SCR_CANONICAL_STORAGE_SIZE);
static_assert(SCR_FIRST_TEXT_CANONICAL_NAME - 1 + SCR_CANONICAL_SLOTS <= 0xFFFF, "canonical names are u16");
// Files one top-level load may bring in through far calls.
inline constexpr uint32_t SCR_MAX_PRECACHE_ENTRIES = 1536;

// ======== hooks ========

// How a load lets the builtin library fill the builtin tables: its
// functions first, then its methods, then the code fields of the script
// classes (whose canonical names the load's storage now gives). Unset
// members are skipped.
struct ScrLoadHooks {
  void (*registerFunctions)();
  void (*registerMethods)();
  void (*registerClassFields)();
};
void Scr_SetLoadHooks(const ScrLoadHooks& hooks);

// ======== one load ========

// Trims the scratch stack, resets the memory tree's hints, sets the loading
// flag (script errors return), creates the load-time tables, fetches the
// program block, allocates and empties the canonical-name storage, clears
// the key-type table and the anim-tree tables, and refills the builtin
// tables through the hooks.
void Scr_BeginLoadScripts();
// Links the file and everything it calls. Returns the file's function table
// (a script object), or 0 when no "scriptfile" asset of that name exists.
// Linking the same file again returns its first table. Errors:
//  recoverable (code 1) "Could not find script '%s'" for a file a far call
//   names, "unknown function" for a far call into an already linked file
//   that lacks the function, "ScriptCompile: MAX_PRECACHE_ENTRIES exceeded
//   when adding far_function_count", and "ScriptCompile: bad byte code in
//   '%s' ..." / "ScriptCompile: bad metadata in '%s' ..." for a file whose
//   byte code or metadata does not hold together;
//  fatal "unknown function" when a file is linked while calls into it still
//   wait for a function it lacks, "MAX_CANONICAL_STRING exceeded",
//   "CANONICAL_STRING_BUFFER_SIZE exceeded", and the anim-tree link errors.
uint32_t Scr_LoadScript(const char* name);
// The offset in the program of a linked function (a handle threads start
// from), or 0 when the file or function is not linked, the name is 0 or the
// position is outside the program. Only while a load is open.
uint32_t Scr_GetFunctionHandle(const char* fileName, uint32_t canonicalName);
// Releases user bit 2 (the linker's animation names), clears the loading
// flag, frees the load-time tables and installs every function the load
// linked as the program (a program that fails validation is the
// recoverable error "Scr_SetProgram: ...").
void Scr_EndLoadScripts();
// Game end: ends a load still open (without installing), frees the anim
// trees, releases the linked program's strings (user bit 1), empties both
// hunk users and forgets the program, canonical names and checksum.
void Scr_ShutdownLoadedScripts();
bool Scr_IsLoadingScripts();

// ======== canonical names ========

// The canonical id of a text, given one when new (while a load's storage
// exists; 0 without storage).
uint32_t Scr_GetCanonicalName(const char* text);
// The text of an id given at load; null for fixed ids and unknown ones.
const char* Scr_GetCanonicalNameText(uint32_t id);

// ======== key types ========

// Game start: reads the key-type table from the raw file "*" into the
// program hunk user (recoverable error "cannot find '%s'" when missing).
// Entries are 3 bytes (u16 canonical name, i8 value kind) ending with a u16
// 0 (or the end of the file).
void Scr_LoadKeyTypes();
// The name when the table has it (its kind into *type), else 0.
uint32_t Scr_FindKeyType(uint32_t canonicalName, ScrValueType* type);

// ======== program facts ========

// Folded over every size, name, opcode and fixed operand the linker read,
// and the anim-tree numbering of the linked trees; a saved game stores it.
uint32_t Scr_GetLinkChecksum();
// Letters, digits and underscores only; the empty text counts.
bool Scr_IsIdentifier(const char* text);
