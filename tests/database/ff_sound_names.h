// What the tests of records that name sounds share: sound alias lists for
// their sound-name members to find. The lists are synthetic headers (the
// alias list's name first, the rest zero) linked into a zone of their own,
// as a loaded zone's would be (their live headers are the pool's), with
// "null", the type's default, among them;
// a name missing from them resolves to a default made under that name.
#pragma once

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "database/db_access.h"
#include "database/db_link.h"
#include "database/db_zone.h"
#include "ff_asset_env.h"

class FFSoundNames {
 public:
  // Links a list of each name (and "null") into the zone "sound_names".
  explicit FFSoundNames(const std::vector<std::string>& names) {
    zone_ = DB_AddZoneRecord("sound_names", DB_ZONE_CODE);
    const uint16_t saved = DB_GetCurrentZoneIndex();
    DB_SetCurrentZoneIndex(zone_);
    add("null");
    for (const std::string& n : names) add(n);
    DB_SetCurrentZoneIndex(saved);
  }
  // The live header of the list of that name (null when the name is no
  // list of these).
  const SoundAliasList* operator[](const std::string& name) const {
    for (size_t i = 0; i < mine_.size(); ++i)
      if (mine_[i] == name) return live_[i];
    return nullptr;
  }
  uint16_t zone() const { return zone_; }

 private:
  // The lists' names outlive the test: the fixture's tear-down still walks
  // the zone (the pool's headers point at them) after this object is gone.
  static std::deque<std::string>& names() {
    static std::deque<std::string> kept;
    return kept;
  }
  void add(const std::string& name) {
    mine_.push_back(name);
    names().push_back(name);
    std::vector<uint64_t> header((DB_GetAssetTypeSize(ASSET_TYPE_SOUND) + 7) / 8);
    DB_SetXAssetHeaderName(ASSET_TYPE_SOUND, header.data(), names().back().c_str());
    // The pool takes a copy of the header.
    XAssetHeader h{header.data()};
    DBExclusiveScope exclusive;
    live_.push_back(static_cast<const SoundAliasList*>(DB_LinkXAssetEntry(ASSET_TYPE_SOUND, &h)->header.data));
  }

  uint16_t zone_;
  std::vector<std::string> mine_;
  std::vector<const SoundAliasList*> live_;
};

// The name of the sound a loaded member holds ("" for null).
inline std::string FFTest_SoundName(const SoundAliasList* member) {
  return member ? DB_GetXAssetHeaderName(ASSET_TYPE_SOUND, member) : "";
}
