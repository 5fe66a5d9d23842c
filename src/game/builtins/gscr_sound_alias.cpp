// Sound alias fields (written and read on the first alias of a loaded
// list), the DSP bus names, the Doppler factor, the two ambient tracks
// (each slot held both in its configstring and in the sound system's slot
// record) and the entity sound events: pitch, volume and sound stops.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bgame/bg_events.h"
#include "core/text/com_string.h"
#include "core/text/info_string.h"
#include "database/records/db_records.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/gscr_sound.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_events.h"
#include "game/g_public.h"
#include "sound/snd_public.h"

using gscr::fail;

namespace {

// ======== alias fields ========

enum class FieldKind : uint8_t {
  U8,         // integer, low 8 bits
  I16,        // integer, 16 bits
  I32,        // integer
  FLOAT,
  LOOP,       // "rlooping" / "looping" in the flag word
  VOL_MOD,    // volume-mod group name, 16-bit index
  SPATIALIZE, // "2d" in the flag word
  DSP_BUS,    // DSP bus name, 8-bit index
  REVERB,     // "fulldrylevel" in the flag word
};

// One field a script may write: its script name, the way argument 2 is converted, and its byte
// offset from the start of the SoundAlias record.
struct AliasField {
  const char* name;
  FieldKind kind;
  int32_t offset;
};

namespace sa = snd_alias;
// The setter looks names up here, while pushField has its own chain of names. A new row therefore
// needs a branch there too before scripts can read it back. Names found only in pushField, such as
// "length", "sequence" and "subtitle", are read-only.
constexpr AliasField WRITABLE_FIELDS[] = {
    {"playbackPercentage", FieldKind::U8, sa::PLAYBACK_PERCENT},
    {"probability", FieldKind::FLOAT, sa::PROBABILITY},
    {"loop", FieldKind::LOOP, sa::FLAGS},
    {"vol_min", FieldKind::FLOAT, sa::VOL_MIN},
    {"vol_max", FieldKind::FLOAT, sa::VOL_MAX},
    {"vol_mod", FieldKind::VOL_MOD, sa::VOL_MOD},
    {"masterpriority", FieldKind::U8, sa::MASTER_PRIORITY},
    {"masterpercent", FieldKind::FLOAT, sa::MASTER_PERCENT},
    {"slavepercent", FieldKind::FLOAT, sa::SLAVE_PERCENT},
    {"priority", FieldKind::U8, sa::PRIORITY},
    {"poly", FieldKind::I16, sa::POLY},
    {"pitch_min", FieldKind::FLOAT, sa::PITCH_MIN},
    {"pitch_max", FieldKind::FLOAT, sa::PITCH_MAX},
    {"dist_min", FieldKind::FLOAT, sa::DIST_MIN},
    {"dist_max", FieldKind::FLOAT, sa::DIST_MAX},
    {"spatialize", FieldKind::SPATIALIZE, sa::FLAGS},
    {"dsp_bus", FieldKind::DSP_BUS, sa::DSP_BUS},
    {"reverb", FieldKind::REVERB, sa::FLAGS},
    {"reverbwetmixoverride", FieldKind::FLOAT, sa::REVERB_OVERRIDE},
    {"focusPercentage", FieldKind::FLOAT, sa::FOCUS_PERCENT},
    {"startdelay", FieldKind::I32, sa::START_DELAY},
    {"lfe percentage", FieldKind::FLOAT, sa::LFE_PERCENT},
    {"center percentage", FieldKind::FLOAT, sa::CENTER_PERCENT},
    {"smartpanDistance2d", FieldKind::FLOAT, sa::SMARTPAN_2D},
    {"smartpanDistance3d", FieldKind::FLOAT, sa::SMARTPAN_3D},
    {"smartpanAttenuation3d", FieldKind::FLOAT, sa::SMARTPAN_ATTENUATION_3D},
    {"velocity_min", FieldKind::FLOAT, sa::VELOCITY_MIN},
    {"stereo3dAngle", FieldKind::I16, sa::STEREO_3D_ANGLE},
    {"stereo3dStart", FieldKind::FLOAT, sa::STEREO_3D_START},
    {"stereo3dEnd", FieldKind::FLOAT, sa::STEREO_3D_END},
};

// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble.
// Nothing checks the offset or the type, so T must have the width and format the record holds
// there.
template <typename T>
T readAt(const SoundAlias* alias, int32_t offset) {
  T value{};
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(alias) + offset, sizeof(T));
  return value;
}
// The mirror of readAt. A T wider than the field would overwrite its neighbours, so the kind in
// the table must agree with the record.
template <typename T>
void writeAt(SoundAlias* alias, int32_t offset, T value) {
  std::memcpy(reinterpret_cast<unsigned char*>(alias) + offset, &value, sizeof(T));
}

// Loop, spatialize and reverb share one flag word, so each writer names the bits it owns in clear
// and all others survive. Clearing the two loop bits with set 0, for example, leaves the 2D bit as
// it was.
void setFlags(SoundAlias* alias, uint32_t clear, uint32_t set) {
  writeAt<uint32_t>(alias, sa::FLAGS, (readAt<uint32_t>(alias, sa::FLAGS) & ~clear) | set);
}

// Reads argument 2 as the field wants it and stores it; false after a
// script error (the field then keeps its value).
bool storeField(SoundAlias* alias, const AliasField& field) {
  switch (field.kind) {
    case FieldKind::U8:
      // The cast keeps the low 8 bits without an error: 300 is stored as 44.
      writeAt<uint8_t>(alias, field.offset, static_cast<uint8_t>(Scr_GetInt(2)));
      return true;
    case FieldKind::I16:
      // Values beyond 16 bits wrap in the same way: 40000 is stored as -25536.
      writeAt<int16_t>(alias, field.offset, static_cast<int16_t>(Scr_GetInt(2)));
      return true;
    case FieldKind::I32:
      writeAt<int32_t>(alias, field.offset, Scr_GetInt(2));
      return true;
    case FieldKind::FLOAT:
      writeAt<float>(alias, field.offset, Scr_GetFloat(2));
      return true;
    case FieldKind::LOOP: {
      const char* value = Scr_GetString(2);
      // Both loop bits are decided together, so going from "rlooping" to "looping" also drops the
      // random start. Any other word, "nonlooping" among them, clears both.
      const uint32_t set = I_stricmp(value, "rlooping") == 0 ? (sa::FLAG_LOOPING | sa::FLAG_RANDOM_START)
                           : I_stricmp(value, "looping") == 0 ? sa::FLAG_LOOPING
                                                              : 0u;
      setFlags(alias, sa::FLAG_LOOPING | sa::FLAG_RANDOM_START, set);
      return true;
    }
    case FieldKind::VOL_MOD:
      writeAt<int16_t>(alias, field.offset, static_cast<int16_t>(SND_GetVolModIndex(Scr_GetString(2))));
      return true;
    case FieldKind::SPATIALIZE:
      // Only "2d" sets the bit; every other word, not just "3d", makes the alias 3D.
      setFlags(alias, sa::FLAG_2D, I_stricmp(Scr_GetString(2), "2d") == 0 ? sa::FLAG_2D : 0u);
      return true;
    case FieldKind::DSP_BUS: {
      // An unknown bus has no index the mixer could use.
      const char* name = Scr_GetString(2);
      const int32_t bus = SND_GetDspBusIndex(name);
      // The index is checked while it is still 32 bits wide. After the cast to 8 bits a -1 would
      // read as 255 and look like a bus number.
      if (bus < 0 || bus >= SND_BUS_COUNT) return fail(va("'%s' is not a sound bus", name));
      writeAt<uint8_t>(alias, field.offset, static_cast<uint8_t>(bus));
      return true;
    }
    case FieldKind::REVERB:
      setFlags(alias, sa::FLAG_FULL_DRY, I_stricmp(Scr_GetString(2), "fulldrylevel") == 0 ? sa::FLAG_FULL_DRY : 0u);
      return true;
  }
  // Each kind above returns by itself, so this line is only the answer for a value outside the
  // enumeration.
  return true;
}

// The first alias of the loaded list argument 0 names (null: none).
SoundAlias* loadedAlias() { return SND_GetFirstAliasOfList(SND_FindLoadedAliasList(Scr_GetString(0))); }

// The inverse of the words the LOOP kind stores. A random start without looping still reads as
// "nonlooping", because the random bit matters here only together with the looping bit.
const char* loopName(uint32_t flags) {
  const bool looping = (flags & sa::FLAG_LOOPING) != 0, random = (flags & sa::FLAG_RANDOM_START) != 0;
  if (looping && random) return "rlooping";
  return looping ? "looping" : "nonlooping";
}

// Pushes the value of a field; false for a name that is no field.
bool pushField(const SoundAlias* alias, const char* name) {
  // Names are compared without regard to case, as the setter does, so one spelling works for both
  // builtins.
  const auto is = [name](const char* field) { return I_stricmp(name, field) == 0; };
  const auto text = [alias](int32_t offset) { Scr_AddString(SND_GetAliasText(alias, offset)); };
  const auto f = [alias](int32_t offset) { Scr_AddFloat(readAt<float>(alias, offset)); };
  const uint32_t flags = readAt<uint32_t>(alias, sa::FLAGS);
  if (is("length")) {
    Scr_AddFloat(SND_GetAliasLengthSeconds(alias));
  } else if (is("speakermap")) {
    // An alias without a speaker map pushes nothing yet still counts as a known field. The caller
    // therefore adds no empty string, and the script gets no result.
    const char* map = nullptr;
    // No speaker map: no result at all.
    if (SND_GetAliasSpeakerMapName(alias, &map)) Scr_AddString(map);
  } else if (is("name")) {
    text(sa::NAME);
  } else if (is("secondaryaliasname")) {
    text(sa::SECONDARY_NAME);
  } else if (is("squelchname")) {
    text(sa::SQUELCH_NAME);
  } else if (is("sequence")) {
    Scr_AddInt(readAt<uint8_t>(alias, sa::SEQUENCE));
  } else if (is("playbackPercentage")) {
    Scr_AddInt(readAt<uint8_t>(alias, sa::PLAYBACK_PERCENT));
  } else if (is("probability")) {
    f(sa::PROBABILITY);
  } else if (is("context")) {
    Scr_AddString(SND_GetAliasContextName(alias));
  } else if (is("loop")) {
    Scr_AddString(loopName(flags));
  } else if (is("vol_min")) {
    f(sa::VOL_MIN);
  } else if (is("vol_max")) {
    f(sa::VOL_MAX);
  } else if (is("vol_mod")) {
    // The record holds only the group's index, so the name is looked up on each read. The type
    // read here must stay the int16_t that storeField writes.
    Scr_AddString(SND_GetVolModName(readAt<int16_t>(alias, sa::VOL_MOD)));
  } else if (is("masterpriority")) {
    Scr_AddInt(readAt<uint8_t>(alias, sa::MASTER_PRIORITY));
  } else if (is("masterpercent")) {
    f(sa::MASTER_PERCENT);
  } else if (is("slavepercent")) {
    f(sa::SLAVE_PERCENT);
  } else if (is("priority")) {
    Scr_AddInt(readAt<uint8_t>(alias, sa::PRIORITY));
  } else if (is("poly")) {
    Scr_AddInt(readAt<int16_t>(alias, sa::POLY));
  } else if (is("pitch_min")) {
    f(sa::PITCH_MIN);
  } else if (is("pitch_max")) {
    f(sa::PITCH_MAX);
  } else if (is("dist_min")) {
    f(sa::DIST_MIN);
  } else if (is("dist_max")) {
    f(sa::DIST_MAX);
  } else if (is("spatialize")) {
    Scr_AddString((flags & sa::FLAG_2D) ? "2d" : "3d");
  } else if (is("dsp_bus")) {
    Scr_AddString(SND_GetDspBusName(readAt<uint8_t>(alias, sa::DSP_BUS)));
  } else if (is("reverb")) {
    // An alias without the flag gives an empty string, the same answer the builtin gives for an
    // unknown field or an alias that is not loaded.
    Scr_AddString((flags & sa::FLAG_FULL_DRY) ? "fulldrylevel" : "");
  } else if (is("reverbwetmixoverride")) {
    f(sa::REVERB_OVERRIDE);
  } else if (is("focusPercentage")) {
    f(sa::FOCUS_PERCENT);
  } else if (is("chainaliasname")) {
    text(sa::CHAIN_NAME);
  } else if (is("startdelay")) {
    Scr_AddInt(readAt<int32_t>(alias, sa::START_DELAY));
  } else if (is("lfe percentage")) {
    f(sa::LFE_PERCENT);
  } else if (is("center percentage")) {
    f(sa::CENTER_PERCENT);
  } else if (is("smartpanDistance2d")) {
    f(sa::SMARTPAN_2D);
  } else if (is("smartpanDistance3d")) {
    f(sa::SMARTPAN_3D);
  } else if (is("smartpanAttenuation3d")) {
    f(sa::SMARTPAN_ATTENUATION_3D);
  } else if (is("velocity_min")) {
    f(sa::VELOCITY_MIN);
  } else if (is("stereo3dAngle")) {
    // The angle is stored as a 16-bit integer but handed back as a float: a script that sets 45
    // reads 45.0, and one that sets 45 as part of a larger value reads what fits in 16 bits.
    Scr_AddFloat(static_cast<float>(readAt<int16_t>(alias, sa::STEREO_3D_ANGLE)));
  } else if (is("stereo3dStart")) {
    f(sa::STEREO_3D_START);
  } else if (is("stereo3dEnd")) {
    f(sa::STEREO_3D_END);
  } else if (is("subtitle")) {
    text(sa::SUBTITLE);
  } else {
    // Nothing has been pushed on this path, which lets the caller push its own fallback.
    return false;
  }
  return true;
}

// ======== Doppler ========

constexpr float DOPPLER_SPEED_OF_SOUND = 13397.0f;
// The limits of the finished pitch, applied after the exponent.
constexpr float DOPPLER_MIN = 0.1f, DOPPLER_MAX = 1.99f;

// The speed of sound a call without its own takes: the current Doppler
// preset's when one is set and gives a speed, else the engine's default.
float dopplerSpeedOfSound() {
  const DopplerPreset* preset = SND_GetDopplerPreset();
  return preset && preset->speedOfSound > 0.0f ? preset->speedOfSound : DOPPLER_SPEED_OF_SOUND;
}

float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// v normalised in place; a zero vector stays zero.
void normalize(float* v) {
  const float length = std::sqrt(dot(v, v));
  // The guard avoids a division by zero for equal positions or equal velocities, so callers need
  // not test for them.
  if (length == 0.0f) return;
  for (int i = 0; i < 3; ++i) v[i] /= length;
}

// ======== ambient tracks ========

constexpr int32_t AMBIENT_VOLUME_MAX = 1000;

// Seconds to milliseconds, the nearest whole one (halves up).
int32_t msNearest(float seconds) { return gscr::saturatedInt(std::floor(seconds * 1000.0f + 0.5f)); }

// The struct wraps the array so that a slot's text can be returned and copied by value.
struct SlotText {
  char text[SND_AMBIENT_TEXT_SIZE];
};
SlotText slotText(int32_t slot) {
  // The text starts out all zero, so it reads as an empty slot until the sound system fills it.
  SlotText t{};
  SND_GetAmbientSlot(slot, t.text, sizeof(t.text));
  return t;
}
// Slot names are alias names: well below the info value limit.
const char* slotName(const SlotText& t) { return Info_ValueForKey(t.text, "n"); }
// A slot is free when it has no name or when its "s" value is non-zero, which marks a track that
// is stopping. The text t\500\n\rain\s\1 still names rain but may be replaced; a playing track has
// no "s", and atoi turns the empty value into 0.
bool slotIsFree(const SlotText& t) { return std::atoi(Info_ValueForKey(t.text, "s")) != 0 || !slotName(t)[0]; }

// The one place that writes a slot. The record and the configstring must get the same text, since
// AmbientPlay and AmbientStop decide from the record what is playing.
void storeSlot(int32_t slot, const char* text) {
  SND_SetAmbientSlot(slot, text);
  G_SetConfigstring(CS_AMBIENT_TRACKS + slot, text);
}

// The text of a slot's track stopping with the fade (false when it would
// not fit: an alias name that long never played).
bool stopText(const char* name, int32_t fade, char* out) {
  // For the name rain and a fade of 500 this gives t\500\n\rain\s\1. The name is kept so that the
  // text still tells which track is fading.
  return Com_sprintf(out, SND_AMBIENT_TEXT_SIZE, "t\\%i\\n\\%s\\s\\%i", fade, name, 1) >= 0 ||
         fail("the ambient track's text does not fit");
}

// ======== entity sound events ========

struct SoundEventRange {
  uint32_t event;
  // The bounds both check the argument and scale the number that is sent. SetVolume 0.5 on 0 to 1
  // and ScaleVolume 2.0 on 0 to 4 both become 32767, so whoever unpacks the event needs the same
  // bounds to get the value back.
  float minimum;
  float maximum;
  const char* usage;
};
constexpr SoundEventRange SET_PITCH{EV_SOUND_ALIAS_SET_PITCH, 0.001f, 2.0f, "USAGE: <entity> SetPitch( <pitch>, [<time>] )"};
constexpr SoundEventRange SCALE_PITCH{EV_SOUND_ALIAS_SCALE_PITCH, 0.01f, 4.0f,
                                      "USAGE: <entity> ScalePitch( <scale>, [<time>] )"};
constexpr SoundEventRange SET_VOLUME{EV_SOUND_ALIAS_SET_VOLUME, 0.0f, 1.0f,
                                     "USAGE: <entity> SetVolume( <volume>, [<time>] )"};
constexpr SoundEventRange SCALE_VOLUME{EV_SOUND_ALIAS_SCALE_VOLUME, 0.0f, 4.0f,
                                       "USAGE: <entity> ScaleVolume( <scale>, [<time>] )"};
// The time shares a 32-bit event parameter with the value and has its low 16 bits, hence 65535
// milliseconds at most.
constexpr float SOUND_EVENT_TIME_MAX_MS = 65535.0f;
// The bit GScr_PlaySoundCommon also clears when an entity plays a sound.
constexpr uint8_t SOUND_FLAG_UNNOTIFIED = 0x1;
// The first entity type StopSounds refuses; types 0 to 15 are accepted.
constexpr uint8_t SOUND_STOP_ENTITY_TYPES = 16;

// Packs a value and an optional time into one event parameter. The value's place within its range
// goes into the high 16 bits and the milliseconds into the low 16. Everything is checked first, so
// a refused call adds no event.
void soundEvent(ScrEntRef self, const SoundEventRange& range) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  const uint32_t n = Scr_GetNumParam();
  if (n < 1 || n > 2) {
    fail(range.usage);
    return;
  }
  const float value = Scr_GetFloat(0);
  // The test is written as a negated "inside" so that a NaN, for which every comparison is false,
  // is refused too.
  if (!(value >= 0.0f && value >= range.minimum && value <= range.maximum)) {
    fail(va("the value %g is outside %g to %g", static_cast<double>(value), static_cast<double>(range.minimum),
            static_cast<double>(range.maximum)));
    return;
  }
  // The range is mapped onto 0 to 65535 and the fraction dropped: a volume of 0.5 gives 32767.5
  // and so 32767. The check above keeps the result within 16 bits, so the shift below loses
  // nothing.
  const uint32_t position =
      static_cast<uint32_t>((value - range.minimum) / (range.maximum - range.minimum) * 65535.0f);
  uint32_t time = 0;
  if (n == 2) {
    const float ms = Scr_GetFloat(1) * 1000.0f;
    // A larger time would spill into the half that holds the value. The negated form refuses a NaN
    // here as well.
    if (!(ms >= 0.0f && ms <= SOUND_EVENT_TIME_MAX_MS)) {
      fail("the time must lie within 0 and 65.535 seconds");
      return;
    }
    time = static_cast<uint32_t>(ms);
  }
  // Volume 0.5 over 2 seconds is sent as 32767 in the high half and 2000 in the low half. Without
  // a time argument the low half is 0.
  G_AddEvent(ent, range.event, (position << 16) | time);
}

}  // namespace

// ======== alias fields and queries ========

void GScr_SetSoundAliasField(ScrEntRef, uint32_t) {
  if (!gscr::countIs(3, "USAGE: SetSoundAliasField( <alias>, <field>, <value> )")) return;
  SoundAlias* alias = loadedAlias();
  // An alias that is not loaded is passed over without an error, before the field name is even
  // read.
  if (!alias) return;
  const char* name = Scr_GetString(1);
  for (const AliasField& field : WRITABLE_FIELDS) {
    if (I_stricmp(name, field.name) != 0) continue;
    // The result is not needed: on failure storeField has already raised the script error and left
    // the field unchanged. A name that matches no row falls out of the loop and changes nothing.
    storeField(alias, field);
    return;
  }
}

void GScr_GetSoundAliasField(ScrEntRef, uint32_t) {
  if (!gscr::countIs(2, "USAGE: GetSoundAliasField( <alias>, <field> )")) return;
  const SoundAlias* alias = loadedAlias();
  const char* name = Scr_GetString(1);
  // The order matters: pushField must not see a null alias, and the empty string may be added only
  // when pushField has pushed nothing.
  if (!alias || !pushField(alias, name)) Scr_AddString("");
}

void GScr_SoundExists(ScrEntRef, uint32_t) { Scr_AddInt(SND_FindLoadedAliasList(Scr_GetString(0)) ? 1 : 0); }

void GScr_GetDspBusCount(ScrEntRef, uint32_t) { Scr_AddInt(SND_GetDspBusCount()); }

void GScr_GetDspBusName(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: GetDspBusName( <index> )")) return;
  const int32_t index = Scr_GetInt(0);
  // The valid range follows the sound system's own count, the number GetDspBusCount returns, so a
  // script can loop from 0 to that count minus 1.
  if (index < 0 || index >= SND_GetDspBusCount()) {
    fail(va("sound bus %d does not exist", index));
    return;
  }
  Scr_AddString(SND_GetDspBusName(index));
}

// Gives the pitch factor between two moving points, A (arguments 0 and 1) and B (arguments 2 and
// 3). B may first be moved closer to the line of relative motion; then the speeds along the line
// between the points form a ratio, which is raised to the exponent and clamped.
void GScr_GetDopplerPitch(ScrEntRef, uint32_t) {
  const uint32_t n = Scr_GetNumParam();
  if (n < 4 || n > 7) {
    fail("USAGE: GetDopplerPitch( <origin>, <velocity>, <origin>, <velocity>, [<scale>], [<exponent>], [<speed>] )");
    return;
  }
  float a[3], va_[3], b[3], vb[3];
  Scr_GetVector(0, a);
  Scr_GetVector(1, va_);
  Scr_GetVector(2, b);
  Scr_GetVector(3, vb);
  // Scale, exponent and speed in argument order, so argument i lands in entry i - 4. Those left
  // out keep these defaults, and the limit of 7 arguments keeps the index within the array.
  float optional[3] = {1.0f, 1.0f, dopplerSpeedOfSound()};
  for (uint32_t i = 4; i < n; ++i) {
    optional[i - 4] = Scr_GetFloat(i);
    // Scale and speed are used in divisions and sums that need them positive. The negated
    // comparison also refuses a NaN.
    if (!(optional[i - 4] > 0.0f)) {
      fail("GetDopplerPitch: the scale, exponent and speed must be greater than 0");
      return;
    }
  }
  const float scale = optional[0], exponent = optional[1], speed = optional[2];
  // A scale of 1 would give B back unchanged, so the step is skipped.
  if (scale != 1.0f) {
    // The part of B's offset across the relative motion shrinks by the scale.
    float d[3], rel[3];
    for (int i = 0; i < 3; ++i) {
      d[i] = b[i] - a[i];
      rel[i] = va_[i] - vb[i];
    }
    normalize(rel);
    const float along = dot(d, rel);
    // The offset is split into a part along the relative motion, which is kept, and a part across
    // it, which is divided by the scale. With A at the origin, B at (100, 40, 0), motion along x
    // and scale 2, B becomes (100, 20, 0). With no relative motion the whole offset is divided.
    for (int i = 0; i < 3; ++i) b[i] = a[i] + along * rel[i] + (d[i] - along * rel[i]) / scale;
  }
  // The unit direction from B to A. When both points coincide it stays zero, both speeds along it
  // vanish and the pitch comes out as 1.
  float u[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  normalize(u);
  const float q = dot(u, va_) + speed;
  // B closing in on A raises the ratio. With A at rest, a speed of 13397 and B approaching at
  // 1339.7, it is 14736.7 / 13397 = 1.1. A zero divisor, when A recedes exactly at the speed of
  // sound, gives 1 instead of a division by zero.
  const float ratio = q == 0.0f ? 1.0f : (dot(u, vb) + speed) / q;
  // A point faster than sound can make the ratio negative, and pow of a negative number with a
  // fractional exponent is NaN, so the absolute value is taken first.
  float pitch = std::pow(std::fabs(ratio), exponent);
  pitch = pitch < DOPPLER_MIN ? DOPPLER_MIN : (pitch > DOPPLER_MAX ? DOPPLER_MAX : pitch);
  Scr_AddFloat(pitch);
}

// ======== ambient tracks ========

void GScr_AmbientPlay(ScrEntRef, uint32_t) {
  const uint32_t n = Scr_GetNumParam();
  if (n < 1 || n > 4) {
    fail("USAGE: AmbientPlay( <alias>, [<fade in time>], [<volume>], [<exclusive>] )");
    return;
  }
  int32_t exclusive = 1;
  if (n > 3) {
    exclusive = Scr_GetInt(3);
    // Clamped instead of refused: 5 counts as 1 and -2 as 0.
    exclusive = exclusive < 0 ? 0 : (exclusive > 1 ? 1 : exclusive);
  }
  // The volume goes through the seconds converter because it too is scaled by 1000: 0.75 becomes
  // 750.
  const int32_t volume = n > 2 ? msNearest(Scr_GetFloat(2)) : AMBIENT_VOLUME_MAX;
  const int32_t fade = n > 1 ? msNearest(Scr_GetFloat(1)) : 0;
  const char* name = Scr_GetString(0);
  if (!name[0]) {
    fail("AmbientPlay: no alias named");
    return;
  }
  if (fade < 0) {
    fail("AmbientPlay: the fade time may not be negative");
    return;
  }
  // As unsigned numbers, negative volumes become very large, so one comparison refuses both ends
  // of the range.
  if (static_cast<uint32_t>(volume) > static_cast<uint32_t>(AMBIENT_VOLUME_MAX)) {
    fail("AmbientPlay: the volume must lie within 0 and 1");
    return;
  }
  if (!SND_FindAliasList(name)) {
    fail(va("AmbientPlay: sound alias '%s' does not exist", name));
    return;
  }
  int32_t playing = -1, freeSlot = -1;
  // The texts are kept past the loop because the exclusive case below needs the other slot's name.
  SlotText slots[SND_AMBIENT_SLOT_COUNT];
  for (int32_t i = 0; i < SND_AMBIENT_SLOT_COUNT; ++i) {
    // The last free slot wins but the first match is kept, so with both slots empty a track goes
    // into slot 1.
    slots[i] = slotText(i);
    if (slotIsFree(slots[i]))
      freeSlot = i;
    else if (playing < 0 && std::strcmp(slotName(slots[i]), name) == 0)
      playing = i;
  }
  // A track already playing under this name is restarted in its own slot; otherwise a free slot is
  // taken. With two other tracks playing, slot 1 is the one replaced.
  const int32_t target = playing >= 0 ? playing : (freeSlot >= 0 ? freeSlot : 1);
  // Every text is made before any is stored, so a refusal changes nothing.
  char start[SND_AMBIENT_TEXT_SIZE];
  // Rain at volume 0.75 with a fade of half a second, exclusive, gives n\rain\t\500\v\750\e\1. It
  // has no "s" key, so slotIsFree sees the slot as taken.
  if (Com_sprintf(start, sizeof(start), "n\\%s\\t\\%i\\v\\%i\\e\\%i", name, fade, volume, exclusive) < 0) {
    fail("AmbientPlay: the ambient track's text does not fit");
    return;
  }
  // This works only for slots numbered 0 and 1. More slots would need a loop that stops each of
  // the others.
  const int32_t other = 1 - target;
  char stop[SND_AMBIENT_TEXT_SIZE] = "";
  if (exclusive) {
    const char* otherName = slotName(slots[other]);
    // The other slot may be fading out already. It still has its name, so it gets a new stop text
    // with this call's fade.
    if (otherName[0] && !stopText(otherName, fade, stop)) return;
  }
  storeSlot(target, start);
  // When the other slot had no name, stop is still empty and the slot is stored empty. A call that
  // is not exclusive leaves the other slot as it is.
  if (exclusive) storeSlot(other, stop);
}

void GScr_AmbientStop(ScrEntRef, uint32_t) {
  const uint32_t n = Scr_GetNumParam();
  if (n > 2) {
    fail("USAGE: AmbientStop( [<fade out time>], [<alias>] )");
    return;
  }
  const int32_t fade = n > 0 ? msNearest(Scr_GetFloat(0)) : 0;
  if (fade < 0) {
    fail("AmbientStop: the fade time may not be negative");
    return;
  }
  const char* name = n > 1 ? Scr_GetString(1) : "";
  // Without a name both slots are given up: slot 0 gets a text with only the fade and slot 1
  // becomes empty. Neither has a name afterwards, so slotIsFree accepts both for the next track.
  if (!name[0]) {
    storeSlot(0, va("t\\%i", fade));
    storeSlot(1, "");
    return;
  }
  if (!SND_FindAliasList(name)) {
    fail(va("AmbientStop: sound alias '%s' does not exist", name));
    return;
  }
  for (int32_t i = 0; i < SND_AMBIENT_SLOT_COUNT; ++i) {
    const SlotText slot = slotText(i);
    // Free slots are skipped, so a track that is already fading out keeps its first fade time when
    // it is stopped again. If no slot plays the alias, the call changes nothing.
    if (slotIsFree(slot) || std::strcmp(slotName(slot), name) != 0) continue;
    char stop[SND_AMBIENT_TEXT_SIZE];
    if (!stopText(name, fade, stop)) return;
    storeSlot(i, stop);
  }
}

// Works on the sound system's records, from which AmbientPlay and AmbientStop read which tracks
// are playing.
void GScr_ResetSoundBuiltins() { SND_ClearAmbientSlots(); }

// ======== entity sound events ========

void GScr_SetPitch(ScrEntRef self, uint32_t) { soundEvent(self, SET_PITCH); }
void GScr_ScalePitch(ScrEntRef self, uint32_t) { soundEvent(self, SCALE_PITCH); }
void GScr_SetVolume(ScrEntRef self, uint32_t) { soundEvent(self, SET_VOLUME); }
void GScr_ScaleVolume(ScrEntRef self, uint32_t) { soundEvent(self, SCALE_VOLUME); }

void GScr_StopSounds(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  // Checked before the flag and the event, so a refused entity is left unchanged.
  if (ent->eType >= SOUND_STOP_ENTITY_TYPES) {
    fail(va("StopSounds: entity %d of type %d plays no sounds", ent->number, ent->eType));
    return;
  }
  // The other bits of soundFlags are kept. The cast brings the complement, which is computed as an
  // int, back to 8 bits.
  ent->soundFlags &= static_cast<uint8_t>(~SOUND_FLAG_UNNOTIFIED);
  G_AddEvent(ent, EV_STOPSOUNDS, 0);
}

void GScr_StopLoopSound(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  ent->soundFlags &= static_cast<uint8_t>(~SOUND_FLAG_UNNOTIFIED);
  // The loop is ended by clearing the entity's field, with no event added. StopSounds does the
  // reverse: it adds an event and does not touch loopSound.
  ent->loopSound = 0;
}
