// The hook records as data: every record through which a lower module calls
// a higher one registers itself here with the names of its members and what
// the running engine needs of each, so that start-up can check that every
// owner installed what it must (Hook_CheckRecords) and tests and tools can
// list the records.
//
// A registration sits next to the record's storage, in the lower module's
// own file:
//
//   GServerHooks g_serverHooks;
//   const HookRecordRegistration SERVER_HOOKS_RECORD{
//       "GServerHooks", [] { return hookRecord(&g_serverHooks); },
//       HOOK_MEMBERS(GServerHooks, HOOK_NEEDED(linkEntity), HOOK_SEAM(trace), ...)};
//
// HOOK_MEMBERS checks at compile time that the list names every member of
// the record in declaration order, so a member added to the record without
// saying what the engine needs of it does not build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

enum HookMemberUse : uint8_t {
  // The running engine installs it from its owner's start-up step; empty at
  // the end of start-up is a fatal error.
  HOOK_USE_NEEDED,
  // Only tests fill it (a seam); the running engine leaves it empty and the
  // lower module does its own work in its place.
  HOOK_USE_SEAM,
  // The module that will answer it is not built yet: empty does nothing.
  HOOK_USE_UNOWNED,
  // A value or a hook that may rightly be empty in the running engine (a
  // size, a flag, a listener only some modes install).
  HOOK_USE_OPTIONAL,
  // Installed by its owner's level start and cleared at the level's end:
  // needed while a level runs.
  HOOK_USE_LEVEL,
};

// When the check runs: at the end of start-up only the members needed from
// start-up on count; once a level has started, the level's as well.
enum HookCheckScope : uint8_t {
  HOOK_CHECK_STARTUP,
  HOOK_CHECK_LEVEL,
};

struct HookMember {
  const char* name;
  uint32_t offset;
  uint32_t size;
  uint32_t align;
  HookMemberUse use;
};

struct HookMemberList {
  const HookMember* members;
  uint32_t count;
};

// The record in force: null when none is installed (every member then
// counts as empty).
using HookRecordReader = const void* (*)();

template <typename T>
const void* hookRecord(const T* record) {
  return static_cast<const void*>(record);
}

// One registered record; registrations are made at static initialisation
// and never removed (the registry is a list through them).
class HookRecordRegistration {
 public:
  HookRecordRegistration(const char* name, HookRecordReader read, HookMemberList members);
  HookRecordRegistration(const HookRecordRegistration&) = delete;
  HookRecordRegistration& operator=(const HookRecordRegistration&) = delete;

  const char* name;
  HookRecordReader read;
  HookMemberList members;
  const HookRecordRegistration* next;
};

// ---------------------------------------------------------------------------
// Walking the registry
// ---------------------------------------------------------------------------

// Every registered record, in no particular order; null ends the list.
const HookRecordRegistration* Hook_FirstRecord();
// The record of that name (case-sensitive), or null.
const HookRecordRegistration* Hook_FindRecord(const char* name);
// Whether that member of the record in force is empty (all its bytes zero;
// no record in force: empty).
bool Hook_IsMemberEmpty(const HookRecordRegistration* record, const HookMember& member);

// Whether the check of that scope needs the member.
bool Hook_IsMemberNeeded(const HookMember& member, HookCheckScope scope);
// The first member the scope needs left empty, over every record: true with
// the record and the member when there is one.
bool Hook_FindEmptyNeededMember(HookCheckScope scope, const HookRecordRegistration** record,
                                const HookMember** member);
// A member the scope needs left empty is a fatal error "hook record %s:
// member %s is not installed" naming the first one found (every one found
// is printed first). Start-up runs it at its end; the client's level start
// runs it once the level is up on both sides.
void Hook_CheckRecords(HookCheckScope scope);

// ---------------------------------------------------------------------------
// Describing a record
// ---------------------------------------------------------------------------

// Whether the list names the members of T in declaration order and leaves
// no gap a member could fill (what is left between two members, and after
// the last, is only the padding of the next one's alignment).
template <typename T, size_t N>
constexpr bool Hook_ListCoversRecord(const HookMember (&members)[N]) {
  uint32_t end = 0;
  for (size_t i = 0; i < N; ++i) {
    if (members[i].offset < end) return false;
    if (members[i].offset - end >= members[i].align) return false;
    end = members[i].offset + members[i].size;
  }
  return end <= sizeof(T) && sizeof(T) - end < alignof(T);
}

// One member of the record HOOK_MEMBERS lists (HookRecordType is its type
// there).
#define HOOK_MEMBER(member, use)                                                                   \
  HookMember {                                                                                     \
    #member, static_cast<uint32_t>(offsetof(HookRecordType, member)),                              \
        static_cast<uint32_t>(sizeof(HookRecordType::member)),                                     \
        static_cast<uint32_t>(alignof(decltype(HookRecordType::member))), use                      \
  }
#define HOOK_NEEDED(member) HOOK_MEMBER(member, HOOK_USE_NEEDED)
#define HOOK_SEAM(member) HOOK_MEMBER(member, HOOK_USE_SEAM)
#define HOOK_UNOWNED(member) HOOK_MEMBER(member, HOOK_USE_UNOWNED)
#define HOOK_OPTIONAL(member) HOOK_MEMBER(member, HOOK_USE_OPTIONAL)
#define HOOK_LEVEL(member) HOOK_MEMBER(member, HOOK_USE_LEVEL)

// The member list of a record of type Type, checked to cover it:
// HOOK_MEMBERS(GServerHooks, HOOK_NEEDED(linkEntity), HOOK_SEAM(trace)).
#define HOOK_MEMBERS(Type, ...)                                                                    \
  [] {                                                                                             \
    using HookRecordType = Type;                                                                   \
    static constexpr HookMember list[] = {__VA_ARGS__};                                            \
    static_assert(std::is_standard_layout_v<HookRecordType>, #Type ": a hook record is a plain struct"); \
    static_assert(Hook_ListCoversRecord<HookRecordType>(list), #Type ": list every member, in order"); \
    return HookMemberList{list, static_cast<uint32_t>(sizeof(list) / sizeof(list[0]))};            \
  }()

// A record that is one function pointer of type Type (a setter's single
// hook): its one member is named member; use is a HookMemberUse.
#define HOOK_POINTER(Type, member, use)                                                            \
  [] {                                                                                             \
    static constexpr HookMember one[] = {{#member, 0, sizeof(Type), alignof(Type), use}};          \
    return HookMemberList{one, 1};                                                                 \
  }()
