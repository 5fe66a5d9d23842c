// Stand-in of the client game's side of physics: the clock is what a test
// sets.
#include <mutex>

#include "cgame/cg_public.h"
#include "cgame/cg_standin.h"

namespace {

struct ClientPhysics {
  std::mutex lock;
  int32_t time;
};
ClientPhysics client;

}  // namespace

int32_t CG_GetTime() {
  std::lock_guard<std::mutex> hold(client.lock);
  return client.time;
}

void CG_StandInSetTime(int32_t time) {
  std::lock_guard<std::mutex> hold(client.lock);
  client.time = time;
}

void CG_StandInResetPhysics() {
  std::lock_guard<std::mutex> hold(client.lock);
  client.time = 0;
}
