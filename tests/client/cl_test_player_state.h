// The local player's state as a test sets it: the server's message read
// hands it to the client through the local channel, and the input code
// copies it from there. `PlayerStateEdit().get().weaponFlags = x;` edits the
// state the client holds and hands the result back when the statement ends.
#pragma once

#include "bgame/bg_player_state.h"
#include "client/cl_parse.h"

class PlayerStateEdit {
 public:
  PlayerStateEdit() { CL_CopyPlayerState(0, &ps_); }
  ~PlayerStateEdit() { CL_SetPlayerState(0, &ps_); }
  PlayerStateEdit(const PlayerStateEdit&) = delete;
  PlayerStateEdit& operator=(const PlayerStateEdit&) = delete;
  PlayerState& get() { return ps_; }

 private:
  PlayerState ps_;
};
