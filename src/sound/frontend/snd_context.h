// The active sound context: the "sndcontext" asset whose sub-lists the
// picks of lists split by context choose (sound/frontend/snd_alias.h keeps
// it with the per-entity context cache). Main thread.
#pragma once

struct SndContext;

// The asset of that name (null for none or a default), asked of the client
// game.
const SndContext* SND_FindContext(const char* name);
// A name that names no context keeps the current one.
void SND_EnableContext(const char* name);
void SND_DisableContext();
// No active context.
void SND_InitContexts();
