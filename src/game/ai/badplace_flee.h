// Actors leaving badplaces: whether an actor stands in one of its team's
// badplaces, the chance (its badplaceawareness) that it starts to flee when
// a badplace's event reaches it, and the recheck that stops the flight once
// it is out. Server thread only.
#pragma once

struct Actor;

// In a live badplace whose team mask has the actor's team bit.
bool Actor_IsInBadplace(const Actor* actor);
// A draw in 0..32767 not above badplaceawareness x 32767 starts the flight.
void Actor_TryFleeBadplace(Actor* actor);
// The flee request and the path flag that lets the lookahead ignore
// badplaces, set and cleared together.
void Actor_SetFleeBadplace(Actor* actor);
void Actor_ClearFleeBadplace(Actor* actor);
// Every fleeing actor that no badplace of its team holds any more stops.
void BadPlace_RecheckFleeing();
