// What the tests of the effect, sound and animation class records share on
// top of ff_asset_env.h: builders of their records for writer-made zones,
// the default effect and sound that names without an asset fall back to,
// and a load that lets a test look at a zone's memory when the load ends in
// the engine's error.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ff_asset_env.h"

// The defaults a name no zone provides becomes a copy of.
inline constexpr const char* FFTEST_DEFAULT_FX = "vfx/code/missing_fx_vizu";
inline constexpr const char* FFTEST_DEFAULT_SOUND = "null";

// Any record of the effect or sound families with its name member set.
template <typename T>
T* FFTest_Named(FFZone& z, const std::string& name) {
  T* r = z.make<T>();
  r->name = z.keep(name);
  return r;
}

// An effect of a + b + c zeroed elements, each with one sample of either
// kind (the stored counts are less one).
inline FxEffectDef* FFTest_Effect(FFZone& z, const std::string& name, int32_t a, int32_t b = 0, int32_t c = 0) {
  FxEffectDef* fx = FFTest_Named<FxEffectDef>(z, name);
  fx->elemDefCountLooping = a;
  fx->elemDefCountOneShot = b;
  fx->elemDefCountEmission = c;
  const size_t n = static_cast<size_t>(a + b + c);
  fx->elemDefs = z.make<FxElemDef>(n);
  for (size_t i = 0; i < n; ++i) {
    FxElemDef& e = fx->elemDefs[i];
    e.velSamples = z.make<FxFirstSample>();
    e.visSamples = z.make<FxSecondSample>();
  }
  return fx;
}

// An alias list of count zeroed aliases, each named after the list.
inline SoundAliasList* FFTest_AliasList(FFZone& z, const std::string& name, uint8_t count) {
  SoundAliasList* list = FFTest_Named<SoundAliasList>(z, name);
  list->count = count;
  if (count) list->head = z.make<SoundAlias>(count);
  for (uint8_t i = 0; i < count; ++i) list->head[i].aliasName = z.keep(name);
  return list;
}

// A loaded sound whose data are the bytes, in the fast file.
inline LoadedSound* FFTest_LoadedSound(FFZone& z, const std::string& name, const std::vector<uint8_t>& bytes) {
  LoadedSound* s = FFTest_Named<LoadedSound>(z, name);
  s->data.size = static_cast<uint32_t>(bytes.size());
  s->data.data = bytes.empty() ? nullptr : z.keepBytes(bytes);
  return s;
}

// Lists the defaults first, so that the names of the zone can fall back to
// them.
inline void FFTest_AddDefaults(FFZone& z) {
  z.addAsset(ASSET_TYPE_FX, FFTest_Effect(z, FFTEST_DEFAULT_FX, 0));
  z.addAsset(ASSET_TYPE_SOUND, FFTest_AliasList(z, FFTEST_DEFAULT_SOUND, 0));
}

// Content offset of a byte pattern the builder planted (the first one).
inline uint64_t FFTest_FindMarker(const std::vector<uint8_t>& content, const std::vector<uint8_t>& marker) {
  auto it = std::search(content.begin(), content.end(), marker.begin(), marker.end());
  EXPECT_NE(it, content.end());
  return static_cast<uint64_t>(it - content.begin());
}

template <typename T>
void FFTest_Patch(std::vector<uint8_t>& content, uint64_t at, T value) {
  ASSERT_LE(at + sizeof(T), content.size());
  std::memcpy(&content[at], &value, sizeof(T));
}

template <typename T>
T FFTest_ReadAt(const std::vector<uint8_t>& content, uint64_t at) {
  T v;
  std::memcpy(&v, &content[at], sizeof(T));
  return v;
}

inline bool FFTest_HasEntry(XAssetType type, const char* name) {
  DBSharedScope shared;
  return DB_FindAssetEntry(type, name) != nullptr;
}

class FFFxSoundTest : public FFTest {
 protected:
  // Loads on the database thread, as the engine does: a default a name
  // lookup makes there is not yet handed out, so the asset of that name
  // loading later in the zone replaces it at once.
  FFLoad load(const std::vector<uint8_t>& bytes, const std::string& name) {
    FFLoad result;
    Sys_RunAsThreadSlot(THREAD_CONTEXT_DATABASE, [&] { result = FFTest::load(bytes, name); });
    // The fatal exit suspends the other threads; the test goes on.
    if (result.fatal) Sys_ClearThreadsSuspendedForTest();
    return result;
  }
  // Loads the zone; when the load ends in the engine's error, inspect runs
  // while the zone's memory is still in place (before the failed zone is
  // unloaded), with the asset list as far as it was loaded.
  FFLoad loadThenInspect(const std::vector<uint8_t>& bytes, const std::string& name,
                         const std::function<void(const XAssetList&)>& inspect) {
    XZoneFile file{};
    file.fd = -1;
    file.memory = bytes.data();
    file.memoryLength = bytes.size();
    std::snprintf(file.name, sizeof(file.name), "%s", name.c_str());
    FFLoad result;
    Sys_RunAsThreadSlot(THREAD_CONTEXT_DATABASE, [&] {
      try {
        result.zone = DB_LoadZoneFile(&file, DB_ZONE_LEVEL);
      } catch (const ComErrorUnwind& e) {
        result.failed = true;
        result.code = e.code;
        result.error = Com_GetErrorText();
      } catch (const ShimProcessExit&) {
        result.failed = true;
        result.fatal = true;
        result.error = Sys_GetFatalMessage();
      }
    });
    if (!result.failed) {
      if (result.zone) loaded_.push_back(result.zone);
      return result;
    }
    if (result.fatal) Sys_ClearThreadsSuspendedForTest();
    inspect(*DB_GetCurrentAssetList());
    Com_ResetErrorState();
    DB_EndExclusive();
    DB_UnloadZoneFile(DB_FindZoneRecord(name.c_str()));
    return result;
  }
};
