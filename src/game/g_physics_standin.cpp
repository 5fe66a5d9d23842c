// Recording stand-in of what the server game answers physics: the state of
// breakable glass pieces and the contacts reported on the game's contact
// material. (Model indices are answered by the model table, g_models.cpp.)
#include <cstring>
#include <map>
#include <mutex>

#include "core/calllog.h"
#include "game/g_public.h"
#include "game/g_standin.h"

namespace {

struct PhysicsAnswers {
  std::mutex lock;
  std::map<uint16_t, uint8_t> partStates;
  std::vector<GameContactRecord> contacts;
};
PhysicsAnswers answers;

// Most contacts kept for the tests; older ones are dropped.
constexpr size_t MAX_RECORDED_CONTACTS = 256;

}  // namespace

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
  answers.partStates.clear();
  answers.contacts.clear();
}
