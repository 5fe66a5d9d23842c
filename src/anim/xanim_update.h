// The frame update of anim trees: a weight pass that blends every info's
// weight toward its goal, decides which parts of the tree really play and
// takes the frame-start snapshot (oldTime, oldCycleCount); then one or more
// time passes that move the times from that snapshot, keep sync groups in
// step, free infos that faded out and report the notetracks passed.
//
// The server runs XAnimPrepareUpdate once per frame and then
// XAnimUpdateToNextNotify until it answers false, running script threads
// between the calls; the client updates a model in one XAnimUpdate call.
// A tree is updated by one thread at a time.
#pragma once

#include <cstdint>

struct DObj;
struct XAnimPlayback;
struct XAnimTree;

// Weights below this snap to goal weight x 0.001 while blending.
inline constexpr float XANIM_WEIGHT_EPSILON = 1.0000001e-06f;
// Where a non-looping animation stops short of its end (the largest float
// below 1 but one), and how far past a notetrack a split step goes.
inline constexpr float XANIM_LAST_TIME = 0.9999999f;
inline constexpr float XANIM_SPLIT_MARGIN = 0.001f;

// The weight pass from the root when the tree plays anything.
void XAnimPrepareUpdate(DObj* obj, float dt);
// One time pass of the server's frame: true when it stopped just past a
// notetrack and must be called again for the rest of the frame.
bool XAnimUpdateToNextNotify(DObj* obj, float dt, bool splitAtNotifies);
// The client's update: animTime, fade, weight and time pass from startInfo
// (0: the root info).
void XAnimUpdate(DObj* obj, float dt, bool notify, uint32_t startInfo);

// The passes on one info. `sync` is the time block (currentAnimTime,
// oldTime, cycleCount, oldCycleCount) of the sync group the info is in, a
// zero block at the top of the tree. UpdateWeights answers whether the info
// is live and something below it plays.
bool XAnimUpdateWeights(DObj* obj, uint32_t info, const XAnimPlayback* sync, float dt, bool active);
void XAnimUpdateTime(DObj* obj, uint32_t info, float dt, bool notify);
void XAnimUpdateLeafTime(DObj* obj, uint32_t info, float dt, bool notify);
void XAnimUpdateSyncTime(DObj* obj, uint32_t info, float cycles, bool notify);
void XAnimSyncChildTime(DObj* obj, uint32_t info, bool notify, const XAnimPlayback* sync, float cycles);

// Cycles per second of an info: a leaf's animation frequency, a node's the
// weighted mean of its playing children's (times their rates).
float XAnimGetSyncFrequency(const XAnimTree* tree, uint32_t info);

// Steps the DObj's fade toward its target.
void DObjUpdateFade(DObj* obj, float dt);
