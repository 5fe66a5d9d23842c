// The configuration writer: the archived dvars and the key bindings go back
// to "config.cfg" and "keys.cfg" once per frame in which an archived dvar
// changed.
#include "core/com_config.h"

#include <atomic>

#include "core/com_startup.h"
#include "core/dvars/dvar.h"
#include "core/files/fs.h"
#include "core/hook_records.h"

namespace {

std::atomic<ComKeyBindingsWriter> g_keyBindingsWriter{nullptr};

int32_t openConfigFile(const char* name) { return FS_FOpenFileWriteToDir(name, CONFIG_FOLDER, FS_THREAD_MAIN); }

}  // namespace

void Com_SetKeyBindingsWriter(ComKeyBindingsWriter writer) { g_keyBindingsWriter.store(writer); }

namespace {
const HookRecordRegistration COM_SET_KEY_BINDINGS_WRITER_RECORD{
    "Com_SetKeyBindingsWriter", [] {
      // Static, so the address handed out stays valid after the lambda returns; thread_local, so
      // threads do not overwrite each other's snapshot.
      static thread_local decltype(g_keyBindingsWriter.load()) now;
      now = g_keyBindingsWriter.load();
      return hookRecord(&now);
    },
    HOOK_POINTER(decltype(g_keyBindingsWriter.load()), writer, HOOK_USE_NEEDED)};
}  // namespace

void Com_WriteConfiguration() {
  // Returning ahead of the clear leaves changes made during start-up pending.
  if (!Com_IsInitDone()) return;
  if (!(Dvar_GetModifiedFlags() & DVAR_SAVED)) return;
  // Cleared before writing, so a flag raised meanwhile survives to the next call.
  Dvar_ClearModifiedFlags(DVAR_SAVED);

  if (const int32_t file = openConfigFile(CONFIG_FILE)) {
    FS_Printf(file, "%s", CONFIG_FILE_HEADER);
    Dvar_WriteVariables(file);
    FS_FCloseFile(file);
  }

  // One load serves both the null test and the call, even if the writer is replaced in between.
  // Without a writer the keys file is not opened.
  const ComKeyBindingsWriter writeBindings = g_keyBindingsWriter.load();
  if (!writeBindings) return;
  if (const int32_t file = openConfigFile(KEYS_FILE)) {
    FS_Printf(file, "%s", CONFIG_FILE_HEADER);
    // Comes first so that running the file drops bindings it does not list.
    FS_Printf(file, "unbindall\n");
    writeBindings(0, file);
    FS_FCloseFile(file);
  }
}
