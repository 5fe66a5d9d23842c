// The client game's sound plays as the recording sound system saw them,
// for the tests of the code that plays them. The recorder and the
// first-alias picks must be on (CgTest_RecordSounds(true),
// SndTest_SetPickFirstAlias(true)), and the lists alias-list records
// (SndTest_AddAliasList).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sound/snd_standin.h"
#include "sound/snd_test_requests.h"

// One line per started list: "owner x y z list" (the list's pointer).
inline std::vector<std::string> CgTest_ListPlays() {
  std::vector<std::string> out;
  std::string list, owner;
  for (const StandInCall& c : SND_StandInRecorder().calls()) {
    if (c.name == "SND_PickSoundAlias") {
      const size_t a = c.args.find(' ');
      const size_t b = c.args.find(' ', a + 1);
      list = c.args.substr(0, a);
      owner = c.args.substr(a + 1, b - a - 1);
    } else if (c.name == "SND_PlaySoundAliasWithParams" && !list.empty()) {
      // alias volume pitch owner x y z offset flag
      std::vector<std::string> f;
      size_t at = 0;
      while (at <= c.args.size()) {
        const size_t next = c.args.find(' ', at);
        f.push_back(c.args.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) break;
        at = next + 1;
      }
      if (f.size() >= 7) out.push_back(f[3] + " " + f[4] + " " + f[5] + " " + f[6] + " " + list);
      list.clear();
    }
  }
  return out;
}

// The same for the named sound assets: "owner name", from the lookups.
inline std::vector<std::string> CgTest_AssetPlays() {
  std::vector<std::string> out;
  for (const StandInCall& c : SND_StandInRecorder().calls()) {
    if (c.name != "SND_PickSoundAliasByName") continue;
    const size_t space = c.args.rfind(' ');
    out.push_back(c.args.substr(space + 1) + " " + c.args.substr(0, space));
  }
  return out;
}

inline std::string CgTest_Pointer(const void* p) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", p);
  return text;
}

// The picks of alias lists (also without the first-alias picks and with
// stand-in list pointers): "list owner".
inline std::vector<std::string> CgTest_ListPicks() {
  std::vector<std::string> out;
  for (const StandInCall& c : SND_StandInRecorder().calls())
    if (c.name == "SND_PickSoundAlias") out.push_back(c.args);
  return out;
}
inline int32_t CgTest_CountListPicks(const void* list) {
  const std::string text = CgTest_Pointer(list) + " ";
  int32_t n = 0;
  for (const std::string& args : CgTest_ListPicks())
    if (args.rfind(text, 0) == 0) ++n;
  return n;
}
// Starts and ends the recording of the sound system for a test.
inline void CgTest_RecordSounds(bool on) {
  SND_StandInRecorder().clear();
  SND_StandInRecorder().enable(on);
  SndTest_RecordRequests(on);
}
