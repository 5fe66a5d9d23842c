// Events: the rings of the player and entity states and the transfer from
// one to the other.
#include "bgame/bg_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_player_state.h"

namespace {

struct Sent {
  uint32_t event;
  uint32_t parm;
};

// The events that went into the entity ring since sequence `from`.
std::vector<Sent> sentSince(const EntityState& es, int32_t from) {
  // Sequence numbers only ever grow and `i & 3` turns them into one of four slots, so sequence 5
  // reads slot 1. The result is right only while `from` lies at most four behind; further back,
  // the same slots would be read twice.
  std::vector<Sent> out;
  for (int32_t i = from; i < es.eventSequence; ++i)
    out.push_back({es.events[i & 3], es.eventParms[i & 3]});
  return out;
}

class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Neither state has an initializer here, so the zeroing gives each test empty rings and
    // sequence counters that start at 0.
    std::memset(&ps, 0, sizeof(ps));
    std::memset(&es, 0, sizeof(es));
  }
  PlayerState ps;
  EntityState es;
};

TEST_F(EventsTest, ARingKeepsItsLastFourEvents) {
  BG_AddPlayerStateEvent(EV_NONE, 9, &ps);
  EXPECT_EQ(ps.eventSequence, 0) << "event 0 is not queued";
  // Sequences 0 to 3 fill the four slots with 150 to 153; 154 takes sequence 4, and 4 & 3 puts it
  // in slot 0.
  for (uint32_t e = 150; e < 155; ++e) BG_AddPlayerStateEvent(e, e + 1000, &ps);
  EXPECT_EQ(ps.eventSequence, 5);
  EXPECT_EQ(ps.events[0].event, 154u) << "the fifth overwrote the first";
  EXPECT_EQ(ps.events[0].parm, 1154u);
  EXPECT_EQ(ps.events[1].event, 151u);
  // Unpredictable events have their own ring and counter, so this one lands in slot 0 without
  // moving `eventSequence`.
  BG_AddUnpredictableEvent(160, 1, &ps);
  EXPECT_EQ(ps.unpredictableEventSequence, 1);
  EXPECT_EQ(ps.unpredictableEvents[0].event, 160u);
  EXPECT_EQ(ps.eventSequence, 5);
}

TEST_F(EventsTest, FiveEventsBetweenTransfersSendEachKeptOneOnce) {
  for (uint32_t e = 150; e < 155; ++e) BG_AddPlayerStateEvent(e, e, &ps);
  // Five are pending but 150 is already overwritten, so 151 to 154 go out. The sent counter still
  // ends at 5, counting the lost event as dealt with.
  BG_PlayerStateToEntityStateEvents(&ps, &es);
  const std::vector<Sent> sent = sentSince(es, 0);
  ASSERT_EQ(sent.size(), 4u);
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].event, 151u + i) << "oldest kept first";
  EXPECT_EQ(ps.eventSequenceSent, 5);
}

TEST_F(EventsTest, EachTransferSendsOnlyWhatIsNew) {
  BG_AddPlayerStateEvent(EV_JUMP, 1, &ps);
  BG_PlayerStateToEntityStateEvents(&ps, &es);
  // Nothing was queued since the last call, so this one must add nothing.
  BG_PlayerStateToEntityStateEvents(&ps, &es);
  EXPECT_EQ(es.eventSequence, 1);
  BG_AddPlayerStateEvent(EV_LANDING_LIGHT, 2, &ps);
  BG_AddUnpredictableEvent(EV_SLAM_LAND, 3, &ps);
  BG_PlayerStateToEntityStateEvents(&ps, &es);
  const std::vector<Sent> sent = sentSince(es, 0);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].event, EV_LANDING_LIGHT) << "the predictable ring first";
  EXPECT_EQ(sent[2].event, EV_SLAM_LAND);
  EXPECT_EQ(sent[2].parm, 3u);
  EXPECT_EQ(ps.unpredictableEventSequenceSent, 1);
}

TEST_F(EventsTest, PlayerOnlyEventsStayWithThePlayer) {
  const uint32_t kept[] = {30, 29, 35, 23, 11, 12, 13, 14, 53, 20, 21, 22, 24, 61, 129, 130, 131, 132, 133};
  for (uint32_t e : kept) {
    EXPECT_TRUE(BG_IsPlayerOnlyEvent(e)) << e;
    // Both states start afresh for each event, so the entity sequence below counts this round
    // alone.
    std::memset(&ps, 0, sizeof(ps));
    std::memset(&es, 0, sizeof(es));
    BG_AddPlayerStateEvent(e, 0, &ps);
    // The footstep queued behind shows that a player-only event is skipped without ending the
    // transfer.
    BG_AddPlayerStateEvent(EV_FOOTSTEP_RUN, 0, &ps);
    BG_PlayerStateToEntityStateEvents(&ps, &es);
    ASSERT_EQ(es.eventSequence, 1) << e;
    EXPECT_EQ(es.events[0], EV_FOOTSTEP_RUN);
  }
  for (uint32_t e : {1u, 25u, 62u, 120u, 134u, 154u, 179u}) EXPECT_FALSE(BG_IsPlayerOnlyEvent(e)) << e;
}

TEST_F(EventsTest, TheEntityRingKeepsTheLowByteAndTheWordAfterTheStateByteIsCleared) {
  // A nonzero start value makes the clearing visible.
  es.eventWord = 0xDEADBEEF;
  // 0x1FF is 511; its low byte is 255.
  BG_AddEntityStateEvent(0x1FF, 77, &es);
  EXPECT_EQ(es.events[0], 0xFF);
  EXPECT_EQ(es.eventParms[0], 77u);
  BG_AddEntityStateEvent(EV_NONE, 1, &es);
  EXPECT_EQ(es.eventSequence, 1);
  // The player rings are empty here, so the word is cleared even when no event is sent.
  BG_PlayerStateToEntityStateEvents(&ps, &es);
  EXPECT_EQ(es.eventWord, 0u);
}

TEST_F(EventsTest, ASentSequencePastTheCurrentOneSendsNothingAndIsPulledBack) {
  BG_AddPlayerStateEvent(EV_JUMP, 0, &ps);
  // The sent counter is now 9 against a current sequence of 1.
  ps.eventSequenceSent = 9;
  BG_PlayerStateToEntityStateEvents(&ps, &es);
  EXPECT_EQ(es.eventSequence, 0);
  EXPECT_EQ(ps.eventSequenceSent, 1);
}

}  // namespace
