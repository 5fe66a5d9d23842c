// Movement commands for tests: a builder of UserCmd records with the time,
// buttons, move input and view angles a test names, everything else zero
// (no melee-charge target).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "bgame/bg_player_state.h"

class UserCmdBuilder {
 public:
  UserCmdBuilder() {
    std::memset(&cmd_, 0, sizeof(cmd_));
    cmd_.aimTarget = static_cast<uint16_t>(ENTITYNUM_NONE);
  }
  explicit UserCmdBuilder(const UserCmd& from) : cmd_(from) {}

  UserCmdBuilder& time(int32_t serverTime) {
    cmd_.serverTime = serverTime;
    return *this;
  }
  // Replaces the buttons; press adds to them.
  UserCmdBuilder& buttons(uint32_t bits) {
    cmd_.buttons = bits;
    return *this;
  }
  UserCmdBuilder& press(uint32_t bits) {
    cmd_.buttons |= bits;
    return *this;
  }
  UserCmdBuilder& move(int8_t forward, int8_t right) {
    cmd_.forwardMove = forward;
    cmd_.rightMove = right;
    return *this;
  }
  UserCmdBuilder& upDown(uint8_t up, uint8_t down) {
    cmd_.fireValue = up;
    cmd_.adsValue = down;
    return *this;
  }
  // Absolute view angles in degrees, stored in 65536ths of a turn.
  UserCmdBuilder& angles(float pitch, float yaw, float roll = 0.0f) {
    cmd_.angles[0] = toShort(pitch);
    cmd_.angles[1] = toShort(yaw);
    cmd_.angles[2] = toShort(roll);
    return *this;
  }
  UserCmdBuilder& weapon(uint32_t packedWeapon) {
    cmd_.weapon = packedWeapon;
    return *this;
  }
  UserCmdBuilder& doubleTap(uint8_t direction) {
    cmd_.doubleTap = direction;
    return *this;
  }
  UserCmdBuilder& meleeCharge(uint16_t entity, uint8_t distance) {
    cmd_.aimTarget = entity;
    cmd_.meleeDistance = distance;
    return *this;
  }
  UserCmdBuilder& steer(int8_t pitch, int8_t yaw) {
    cmd_.remotePitch = pitch;
    cmd_.remoteYaw = yaw;
    return *this;
  }

  UserCmd build() const { return cmd_; }
  operator UserCmd() const { return cmd_; }

  static int32_t toShort(float degrees) {
    return static_cast<int32_t>(std::lround(degrees * 65536.0f / 360.0f)) & 0xFFFF;
  }

 private:
  UserCmd cmd_;
};
