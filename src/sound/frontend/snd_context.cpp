/*
 * Resolves a context name through the client game's hook and sets or clears the active context
 * that alias sub-lists are chosen by.
 */
#include "sound/frontend/snd_context.h"

#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_requests.h"
#include "sound/snd_public.h"

const SndContext* SND_FindContext(const char* name) {
  if (!name || !name[0]) return nullptr;
  const SndClientGameHooks& h = SND_GetClientGameHooks();
  return h.findContext ? h.findContext(name) : nullptr;
}

void SND_EnableContext(const char* name) {
  SND_NoteCall("SND_EnableContext", "%s", name ? name : "(null)");
  // A null, empty or unknown name leaves the current context active.
  if (const SndContext* context = SND_FindContext(name)) SND_SetActiveContext(context);
}

void SND_DisableContext() {
  SND_NoteCall("SND_DisableContext");
  SND_SetActiveContext(nullptr);
}

void SND_InitContexts() { SND_SetActiveContext(nullptr); }
