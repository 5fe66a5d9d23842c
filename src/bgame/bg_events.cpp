// The event rings of the player and entity states and the transfer between
// them.
#include "bgame/bg_events.h"

#include <algorithm>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_player_state.h"

namespace {

// Events the player's own client handles (reload and switch notifications)
// and events only the player sees (stance refusals, hints); neither goes to
// the entity state. Both lists end with 0 and are searched in order.
constexpr uint32_t PLAYER_NOTIFY_EVENTS[] = {
    EV_RELOAD_ADDAMMO, EV_RELOAD_START_NOTIFY, EV_WEAPON_SWITCH_STARTED, EV_OFFHAND_END_NOTIFY, 0,
};
constexpr uint32_t PLAYER_VIEW_EVENTS[] = {
    EV_STANCE_FORCE_STAND,       EV_STANCE_FORCE_CROUCH,       EV_STANCE_FORCE_PRONE,
    EV_STANCE_INVALID,           EV_SWITCH_OFFHAND,            EV_EMPTY_OFFHAND_PRIMARY,
    EV_EMPTY_OFFHAND_SECONDARY,  EV_EMP_OFFHAND,               EV_RESET_ADS,
    EV_MELEE_BLOOD,              EV_NO_PRIMARY_GRENADE_HINT,   EV_NO_SECONDARY_GRENADE_HINT,
    EV_TARGET_TOO_CLOSE_HINT,    EV_TARGET_NOT_ENOUGH_CLEARANCE_HINT, EV_LOCKON_REQUIRED_HINT,
    0,
};

bool inList(const uint32_t* list, uint32_t event) {
  for (; *list; ++list)
    if (*list == event) return true;
  return false;
}

void addToRing(PlayerEvent* ring, int32_t* sequence, uint32_t event, uint32_t parm) {
  if (event == EV_NONE) return;
  PlayerEvent& slot = ring[*sequence & (PS_EVENT_COUNT - 1)];
  slot.event = event;
  slot.parm = parm;
  // The sequence counts events for ever; wrapping is harmless because only
  // differences and the low bits are used.
  *sequence = static_cast<int32_t>(static_cast<uint32_t>(*sequence) + 1u);
}

// Sends the ring's events from the last sent one on. A ring overwritten
// since then holds only its last PS_EVENT_COUNT events: the walk starts at
// the oldest one still held, so each kept event goes out once.
void transferRing(const PlayerEvent* ring, int32_t sequence, int32_t* sent, EntityState* es) {
  const int64_t first = std::max<int64_t>(*sent, static_cast<int64_t>(sequence) - PS_EVENT_COUNT);
  for (int64_t i = first; i < sequence; ++i) {
    const PlayerEvent& slot = ring[static_cast<int32_t>(i) & (PS_EVENT_COUNT - 1)];
    if (slot.event != EV_NONE && !BG_IsPlayerOnlyEvent(slot.event))
      BG_AddEntityStateEvent(slot.event, slot.parm, es);
  }
  *sent = sequence;
}

}  // namespace

void BG_AddPlayerStateEvent(uint32_t event, uint32_t parm, PlayerState* ps) {
  addToRing(ps->events, &ps->eventSequence, event, parm);
}

void BG_AddUnpredictableEvent(uint32_t event, uint32_t parm, PlayerState* ps) {
  addToRing(ps->unpredictableEvents, &ps->unpredictableEventSequence, event, parm);
}

void BG_AddEntityStateEvent(uint32_t event, uint32_t parm, EntityState* es) {
  if (event == EV_NONE) return;
  const int32_t slot = es->eventSequence & (ES_EVENT_COUNT - 1);
  es->events[slot] = static_cast<uint8_t>(event & 0xFF);
  es->eventParms[slot] = parm;
  es->eventSequence = static_cast<int32_t>(static_cast<uint32_t>(es->eventSequence) + 1u);
}

bool BG_IsPlayerOnlyEvent(uint32_t event) {
  return inList(PLAYER_NOTIFY_EVENTS, event) || inList(PLAYER_VIEW_EVENTS, event);
}

void BG_PlayerStateToEntityStateEvents(PlayerState* ps, EntityState* es) {
  transferRing(ps->events, ps->eventSequence, &ps->eventSequenceSent, es);
  transferRing(ps->unpredictableEvents, ps->unpredictableEventSequence, &ps->unpredictableEventSequenceSent, es);
  es->eventWord = 0;
}
