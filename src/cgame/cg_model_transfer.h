// The client's copies of the server's animated models: a fresh copy (with
// its own anim tree on the server's animations) is made in the capture
// when the server's DObj of an entity changed, and taken over by the
// entity transition on the main thread; every capture then carries the
// server instance's animation over to the client's copy (applied when the
// transition ends the transfer), and between two server frames the client
// advances its copy by its own frame time.
#pragma once

#include <cstdint>

// Capture: a pending client copy of the entity's server DObj (nothing when
// it has none). Any copy still pending is given back first.
void CG_MakePendingClientModel(int32_t entityNum);
// Transition: the pending copy replaces the entity's client DObj (the old
// one and its tree are freed); without a pending copy the entity keeps no
// client DObj.
void CG_TakeOverClientModel(int32_t entityNum);
// The entity left the snapshots: its client DObj, its tree and any pending
// copy go.
void CG_FreeClientModelInstance(int32_t entityNum);
// Transfers recorded since the process started (tests).
uint32_t CG_GetAnimationTransferCount();
