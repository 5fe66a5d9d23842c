// The registry of hook records: a list through the registrations, made
// while the program's statics are built, so it needs no start-up of its own
// and is complete before the first start-up step runs.
#include "core/hook_records.h"

#include <cstring>

#include "core/error.h"
#include "core/print.h"

namespace {

// Constant-initialised, so registrations made from other files' statics,
// in whatever order, find it ready.
constinit const HookRecordRegistration* g_firstRecord = nullptr;

}  // namespace

HookRecordRegistration::HookRecordRegistration(const char* name, HookRecordReader read, HookMemberList members)
    : name(name), read(read), members(members), next(g_firstRecord) {
  g_firstRecord = this;
}

const HookRecordRegistration* Hook_FirstRecord() { return g_firstRecord; }

const HookRecordRegistration* Hook_FindRecord(const char* name) {
  if (!name) return nullptr;
  for (const HookRecordRegistration* r = g_firstRecord; r; r = r->next)
    if (std::strcmp(r->name, name) == 0) return r;
  return nullptr;
}

bool Hook_IsMemberEmpty(const HookRecordRegistration* record, const HookMember& member) {
  const void* current = record && record->read ? record->read() : nullptr;
  if (!current) return true;
  const auto* bytes = static_cast<const unsigned char*>(current) + member.offset;
  for (uint32_t i = 0; i < member.size; ++i)
    if (bytes[i]) return false;
  return true;
}

bool Hook_IsMemberNeeded(const HookMember& member, HookCheckScope scope) {
  return member.use == HOOK_USE_NEEDED || (scope == HOOK_CHECK_LEVEL && member.use == HOOK_USE_LEVEL);
}

bool Hook_FindEmptyNeededMember(HookCheckScope scope, const HookRecordRegistration** record,
                                const HookMember** member) {
  for (const HookRecordRegistration* r = g_firstRecord; r; r = r->next) {
    for (uint32_t i = 0; i < r->members.count; ++i) {
      const HookMember& m = r->members.members[i];
      if (!Hook_IsMemberNeeded(m, scope) || !Hook_IsMemberEmpty(r, m)) continue;
      if (record) *record = r;
      if (member) *member = &m;
      return true;
    }
  }
  return false;
}

void Hook_CheckRecords(HookCheckScope scope) {
  const HookRecordRegistration* record = nullptr;
  const HookMember* member = nullptr;
  if (!Hook_FindEmptyNeededMember(scope, &record, &member)) return;
  // Every hole is printed, so one start shows all of them; the error names
  // the first.
  for (const HookRecordRegistration* r = g_firstRecord; r; r = r->next)
    for (uint32_t i = 0; i < r->members.count; ++i)
      if (Hook_IsMemberNeeded(r->members.members[i], scope) && Hook_IsMemberEmpty(r, r->members.members[i]))
        Com_PrintError(CON_CHANNEL_SYSTEM, "hook record %s: member %s is not installed\n", r->name,
                       r->members.members[i].name);
  Com_Error(ERR_FATAL, "hook record %s: member %s is not installed", record->name, member->name);
}
