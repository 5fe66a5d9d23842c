// A stand-in for the database's alias-list lookup: the lists a test names
// are found by name (while installed), every other name finds nothing.
#pragma once

#include <map>
#include <string>

#include "sound/frontend/snd_alias.h"
#include "sound/snd_public.h"

namespace snd_test {
inline std::map<std::string, SoundAliasList*>& namedLists() {
  static std::map<std::string, SoundAliasList*> named;
  return named;
}
inline SoundAliasList* findNamedList(const char* name, uint32_t, bool* isDefault) {
  *isDefault = false;
  auto it = namedLists().find(name);
  return it == namedLists().end() ? nullptr : it->second;
}
inline constexpr SndAliasListSource NAMED_LIST_SOURCE{findNamedList};
}  // namespace snd_test

class SndTestNamedLists {
 public:
  SndTestNamedLists() : saved_(SND_GetAliasListSource()) {
    snd_test::namedLists().clear();
    SND_SetAliasListSource(&snd_test::NAMED_LIST_SOURCE);
  }
  ~SndTestNamedLists() {
    SND_SetAliasListSource(saved_);
    snd_test::namedLists().clear();
  }
  SndTestNamedLists(const SndTestNamedLists&) = delete;
  SndTestNamedLists& operator=(const SndTestNamedLists&) = delete;
  void add(SoundAliasList* list) { snd_test::namedLists()[list->aliasName] = list; }

 private:
  const SndAliasListSource* saved_;
};
