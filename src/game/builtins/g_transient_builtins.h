// Script builtins of the transient zones: the server's side of the up to
// two extra "_tr" fast files a running level streams. They keep the
// database's mirror of the transient slots (SV_*TransientMirror*) and send
// the client the commands "transient load|unload|unloadall|sync", which its
// slot manager carries out; the load-now builtin drives the manager itself
// on the main thread. Each reads its arguments from the script VM's stack
// and pushes an integer result; a wrong count or type of arguments is a
// script error, a name without the "_tr" suffix the recoverable error that
// ends the game.
#pragma once

#include <cstdint>

#include "script/scr_value.h"

// The builtin function table lists them in this order, as ids 0x218 to
// 0x21F; each has the builtin form (self 0 and its id, both unused).

// (name): the free mirror slot of the highest number takes the name; 1, or
// 0 when the name is already there or no slot is free.
void Scr_TransientLoad(ScrEntRef self, uint32_t id);
// (name): 1 when the name was in the mirror (its slot empties, pending).
void Scr_TransientUnload(ScrEntRef self, uint32_t id);
// (): 1 when any mirror slot held a name (all empty, pending).
void Scr_TransientUnloadAll(ScrEntRef self, uint32_t id);
// ([ignored]): 0 and a sync request while any mirror slot is pending, else 1.
void Scr_TransientSync(ScrEntRef self, uint32_t id);
// (...): 1 while any mirror slot is pending.
void Scr_TransientBusy(ScrEntRef self, uint32_t id);
// (name): 1 when the name is in the mirror and its slot is not pending.
void Scr_TransientIsLoaded(ScrEntRef self, uint32_t id);
// (name): 1 when the name is in the mirror.
void Scr_TransientIsKnown(ScrEntRef self, uint32_t id);
// (name [, name]) or ([names]), main thread only: replaces every transient
// zone by the given ones (at most two) and loads them before returning;
// one empty name unloads them all. 1.
void Scr_TransientLoadNow(ScrEntRef self, uint32_t id);
