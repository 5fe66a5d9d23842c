// Sounds of the client game's sound cache for the tests of the code that
// plays by sound index: each sound given is a one-alias list entered in the
// asset database under its name, named by its sound configstring and cached
// from it the way the map start caches the map's sounds. The index plays
// are then read back from the recording sound system by sound index (the
// recorder and the first-alias picks must be on; cg_test_sound_plays.h).
// The fixture owns the database's pools while it lives: unit tests only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "cgame/cg_start.h"
#include "database/db_entries.h"
#include "database/records/db_records.h"
#include "script/scr_stringlist.h"
#include "sound/snd_standin.h"
#include "sound/snd_test_requests.h"

class CgTestSoundCache {
 public:
  CgTestSoundCache() {
    // The configstrings the cache reads are canonical strings.
    ownStrings_ = !ScrString_IsInitialized();
    if (ownStrings_) ScrString_Init();
    DB_InitPools();
    CG_ClearSoundCache();
  }
  ~CgTestSoundCache() {
    CG_ClearSoundCache();
    for (const auto& [alias, index] : indexOf_) CG_SetConfigstringHandle(CS_SOUNDS + index, 0);
    DB_InitPools();
    if (ownStrings_) ScrString_Shutdown();
  }
  CgTestSoundCache(const CgTestSoundCache&) = delete;
  CgTestSoundCache& operator=(const CgTestSoundCache&) = delete;

  // Sound index `index` names a loaded sound of one alias; its alias.
  const SoundAlias* give(int32_t index) {
    const std::string& name = names_.emplace_back("test_sound_" + std::to_string(index));
    SoundAlias& alias = aliases_.emplace_back();
    alias.aliasName = name.c_str();
    XAssetEntry* entry = DB_AllocXAssetEntry(ASSET_TYPE_SOUND, 0);
    SoundAliasList* list = entry->header.sound;
    *list = SoundAliasList{};
    list->name = name.c_str();
    list->head = &alias;
    list->count = 1;
    // Handed out as it is: nothing of it waits for a load.
    entry->flags |= XASSET_FLAG_COMPLETE;
    DB_LinkEntryIntoBucket(entry);
    CG_SetConfigstring(CS_SOUNDS + index, name.c_str());
    CG_CacheSoundConfigstring(index);
    indexOf_[&alias] = index;
    return &alias;
  }

  // The plays by sound index since the sound recorder was last cleared,
  // each as "owner x y z index", with " master" for a master sound and
  // " timing T" for a timing value other than 0.
  std::vector<std::string> plays() const {
    std::vector<std::string> out;
    for (const StandInCall& c : SND_StandInRecorder().calls()) {
      // AtOrigin: alias owner x y z offset saveFlags updateFlags timing;
      // AsMaster: alias owner x y z offset saveFlags timing.
      const bool master = c.name == "SND_PlaySoundAliasAsMaster";
      if (c.name != "SND_PlaySoundAliasAtOrigin" && !master) continue;
      void* alias = nullptr;
      int32_t owner = 0, offset = 0, flag = 0, update = 0, timing = 0;
      char x[32], y[32], z[32];
      if (master ? std::sscanf(c.args.c_str(), "%p %d %31s %31s %31s %d %d %d", &alias, &owner, x, y, z, &offset,
                               &flag, &timing) != 8
                 : std::sscanf(c.args.c_str(), "%p %d %31s %31s %31s %d %d %d %d", &alias, &owner, x, y, z, &offset,
                               &flag, &update, &timing) != 9)
        continue;
      const auto it = indexOf_.find(static_cast<const SoundAlias*>(alias));
      std::string line = std::to_string(owner) + " " + x + " " + y + " " + z + " " +
                         (it == indexOf_.end() ? std::string("?") : std::to_string(it->second));
      if (master) line += " master";
      if (timing) line += " timing " + std::to_string(timing);
      out.push_back(line);
    }
    return out;
  }

 private:
  std::deque<std::string> names_;
  std::deque<SoundAlias> aliases_;
  std::map<const SoundAlias*, int32_t> indexOf_;
  bool ownStrings_ = false;
};
