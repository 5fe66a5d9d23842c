// Recording stand-in of what the server game answers physics: the models
// cached for model indices, the state of breakable glass pieces, and the
// contacts reported on the game's contact material.
#include <cstring>
#include <map>
#include <mutex>

#include "core/calllog.h"
#include "game/g_public.h"
#include "game/g_standin.h"

namespace {

struct ModelAnswer {
  const PhysCollmap* collmap;
  bool hasBounds;
  float bounds[6];
};

struct PhysicsAnswers {
  std::mutex lock;
  std::map<int32_t, ModelAnswer> models;
  std::map<uint16_t, uint8_t> partStates;
  std::vector<GameContactRecord> contacts;
};
PhysicsAnswers answers;

// Most contacts kept for the tests; older ones are dropped.
constexpr size_t MAX_RECORDED_CONTACTS = 256;

}  // namespace

const PhysCollmap* G_GetModelPhysCollmap(int32_t modelIndex) {
  std::lock_guard<std::mutex> hold(answers.lock);
  const auto it = answers.models.find(modelIndex);
  return it == answers.models.end() ? nullptr : it->second.collmap;
}

bool G_ModelHasBounds(int32_t modelIndex, float* outBounds) {
  std::lock_guard<std::mutex> hold(answers.lock);
  const auto it = answers.models.find(modelIndex);
  if (it == answers.models.end() || !it->second.hasBounds) return false;
  std::memcpy(outBounds, it->second.bounds, sizeof(it->second.bounds));
  return true;
}

bool G_IsPhysicsPartPresent(uint16_t pieceIndex) {
  std::lock_guard<std::mutex> hold(answers.lock);
  const auto it = answers.partStates.find(pieceIndex);
  return it == answers.partStates.end() || it->second < 2;
}

void G_PhysicsContactCallback(const float* position, const float* normal) {
  CallLog_Record("G_PhysicsContactCallback");
  std::lock_guard<std::mutex> hold(answers.lock);
  if (answers.contacts.size() >= MAX_RECORDED_CONTACTS) answers.contacts.erase(answers.contacts.begin());
  GameContactRecord r;
  std::memcpy(r.position, position, sizeof(r.position));
  std::memcpy(r.normal, normal, sizeof(r.normal));
  answers.contacts.push_back(r);
}

void G_StandInSetModelPhysCollmap(int32_t modelIndex, const PhysCollmap* collmap) {
  std::lock_guard<std::mutex> hold(answers.lock);
  answers.models[modelIndex].collmap = collmap;
}

void G_StandInSetModelBounds(int32_t modelIndex, const float* bounds) {
  std::lock_guard<std::mutex> hold(answers.lock);
  ModelAnswer& m = answers.models[modelIndex];
  m.hasBounds = bounds != nullptr;
  if (bounds) std::memcpy(m.bounds, bounds, sizeof(m.bounds));
}

void G_StandInSetPhysicsPartState(uint16_t pieceIndex, uint8_t state) {
  std::lock_guard<std::mutex> hold(answers.lock);
  answers.partStates[pieceIndex] = state;
}

std::vector<GameContactRecord> G_StandInGameContacts() {
  std::lock_guard<std::mutex> hold(answers.lock);
  return answers.contacts;
}

void G_StandInResetPhysics() {
  std::lock_guard<std::mutex> hold(answers.lock);
  answers.models.clear();
  answers.partStates.clear();
  answers.contacts.clear();
}
