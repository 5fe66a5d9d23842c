// Test controls of the client game's stand-ins: the weapon presentations'
// services. Only tests include this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The weapon presentations' services: the sounds played, looped and
// stopped, and the clock, frame length and local player the stand-in
// answers.
struct SoundAliasList;
struct ClientSoundRecord {
  char kind;  // 'p' played, 'l' looped, 's' stopped
  int32_t entityNum;
  const SoundAliasList* alias;  // looped and stopped
  char name[64];                // played
  float fraction;               // looped
};
std::vector<ClientSoundRecord> CG_StandInClientSounds();
void CG_StandInSetFrameTime(int32_t msec);
// The local entities taken since the last reset, in order.
struct LocalEntity;
std::vector<const LocalEntity*> CG_StandInLocalEntities();
void CG_StandInSetLocalPlayerEntityNum(int32_t entityNum);
void CG_StandInSetThermalTracerMaterial(const struct Material* material);
// Forgets the sounds, frees the local entities, and sets the frame length
// to 50 ms, the local player to entity 0 and no thermal material.
void CG_StandInResetWeaponServices();

// The server commands the client executed since the last reset, oldest
// first ("cs" commands included).
std::vector<std::string> CG_StandInExecutedServerCommands();
// Forgets the executed commands (the copies are kept).
void CG_StandInClearExecutedServerCommands();

