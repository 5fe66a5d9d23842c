// The fog settings reader. The text is first compacted (white space
// dropped, lower case, line comments gone) so that every statement is
// "key=value;" with nothing between; the sets are then read in two passes:
// the plain fields first, then the fog overrides and the staged lists that
// name other sets.
#include "cgame/cg_fogsets.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/print.h"
#include "renderer/r_public.h"

namespace {

// Holds the table of fog sets read from a settings file and converts sets to and from the
// renderer's packed fog block. CG_LoadFogSettingsFile replaces the table: it compacts the text,
// lets readSet fill one entry per creation call, and then runs readReferences, which needs the
// finished table because a set may name a later one. Sets refer to each other by table index, so
// an index is good only until the next load or reset. CG_FogSetToBlock and CG_FogBlockToSet turn
// half distances into densities and colours into packed words, and back.
constexpr std::string_view SET_CALL_A = "ent=maps\\_utility::create_vision_set_fog(";
constexpr std::string_view SET_CALL_B = "ent=maps\\mp\\_art::create_vision_set_fog(";
// Like the other search strings these must be lower case and free of spaces, because they are
// compared with the compacted text.
constexpr std::string_view CHANGES_CALL_A = "maps\\_utility::vision_set_fog_changes";
constexpr std::string_view CHANGES_CALL_B = "maps\\mp\\_art::vision_set_fog_changes";
// The first pass skips statements with these two keys; readReferences handles them.
constexpr std::string_view KEY_OVERRIDE = "ent.hdroverride";
constexpr std::string_view KEY_STAGED = "ent.stagedvisionsets";
// Fog that falls off as exp(-density * distance) is at one half where density * distance equals ln
// 2, which links a half distance to a density.
constexpr float LN2 = 0.69314718f;
// Lower bound for both densities and half distances before they divide LN2, so zero gives about
// 5.8 million instead of infinity.
constexpr float MIN_DENSITY = 1.1920929e-7f;
// Stands in for "no height fog": a half distance this long gives a density of about 0.0000069.
constexpr float NO_HEIGHT_FOG_DISTANCE = 100000.0f;

// Entries below count are valid, in file order without gaps.
struct FogSetTable {
  VisionFogSet sets[FOG_SET_MAX];
  int32_t count;
};
// One table for the whole process, not one per client.
FogSetTable table;

// One set while its statements are read: the record, the keys read only
// into temporaries, and which keys were given.
struct SetReading {
  // Must stay the first member: it keeps the offsets of the given flags above 0, and FogKey uses
  // offset 0 to mean "no flag".
  VisionFogSet set;
  int32_t heightFogEnabled;
  int32_t atmosSkyFalloffEnabled;
  int32_t atmosHeightFogEnabled;
  // These four flags separate a key that was written from a default, since the value alone cannot
  // show it.
  uint8_t givenColorIntensity;
  uint8_t givenSunColorIntensity;
  uint8_t givenHeightBase;
  uint8_t givenHeightHalf;
};

// Both integer types store 0 or 1, but FIELD_INT_BYTE writes one byte and FIELD_INT four. The type
// must fit the field's size, or the write spills into its neighbours.
enum FieldType : uint8_t { FIELD_FLOAT, FIELD_INT_BYTE, FIELD_INT, FIELD_VEC3 };
struct FogKey {
  const char* key;  // lower case
  uint32_t offset;  // in SetReading
  FieldType type;
  uint32_t givenOffset;  // the flag the key sets, 0 for none
};
// Offsets are counted from the start of SetReading, so one base pointer reaches both the record's
// fields and the temporaries.
#define SET_FIELD(f) uint32_t(offsetof(SetReading, set) + offsetof(VisionFogSet, f))
#define SET_ELEM(f, i) uint32_t(SET_FIELD(f) + (i) * sizeof(float))
#define TEMP(f) uint32_t(offsetof(SetReading, f))
// Keys are compared whole, so the order does not matter and a key that begins like another is not
// mistaken for it.
constexpr FogKey KEYS[] = {
    {"ent.startdist", SET_FIELD(startDist), FIELD_FLOAT, 0},
    {"ent.halfwaydist", SET_FIELD(halfwayDist), FIELD_FLOAT, 0},
    {"ent.red", SET_ELEM(color, 0), FIELD_FLOAT, 0},
    {"ent.green", SET_ELEM(color, 1), FIELD_FLOAT, 0},
    {"ent.blue", SET_ELEM(color, 2), FIELD_FLOAT, 0},
    {"ent.hdrcolorintensity", SET_FIELD(hdrColorIntensity), FIELD_FLOAT, TEMP(givenColorIntensity)},
    {"ent.maxopacity", SET_FIELD(maxOpacity), FIELD_FLOAT, 0},
    {"ent.transitiontime", SET_FIELD(transitionTime), FIELD_FLOAT, 0},
    {"ent.sunfogenabled", SET_FIELD(sunFogEnabled), FIELD_INT_BYTE, 0},
    {"ent.sunred", SET_ELEM(sunColor, 0), FIELD_FLOAT, 0},
    {"ent.sungreen", SET_ELEM(sunColor, 1), FIELD_FLOAT, 0},
    {"ent.sunblue", SET_ELEM(sunColor, 2), FIELD_FLOAT, 0},
    {"ent.hdrsuncolorintensity", SET_FIELD(hdrSunColorIntensity), FIELD_FLOAT, TEMP(givenSunColorIntensity)},
    {"ent.sundir", SET_FIELD(sunDir), FIELD_VEC3, 0},
    {"ent.sunbeginfadeangle", SET_FIELD(sunBeginFadeAngle), FIELD_FLOAT, 0},
    {"ent.sunendfadeangle", SET_FIELD(sunEndFadeAngle), FIELD_FLOAT, 0},
    {"ent.normalfogscale", SET_FIELD(normalFogScale), FIELD_FLOAT, 0},
    {"ent.skyfogintensity", SET_FIELD(skyFogIntensity), FIELD_FLOAT, 0},
    {"ent.skyfogminangle", SET_FIELD(skyFogMinAngle), FIELD_FLOAT, 0},
    {"ent.skyfogmaxangle", SET_FIELD(skyFogMaxAngle), FIELD_FLOAT, 0},
    {"ent.heightfogenabled", TEMP(heightFogEnabled), FIELD_INT, 0},
    {"ent.heightfogbaseheight", SET_FIELD(heightFogBaseHeight), FIELD_FLOAT, TEMP(givenHeightBase)},
    {"ent.heightfoghalfplanedistance", SET_FIELD(heightFogHalfPlaneDistance), FIELD_FLOAT, TEMP(givenHeightHalf)},
    {"ent.atmosfogenabled", SET_FIELD(atmosFogEnabled), FIELD_INT_BYTE, 0},
    {"ent.atmosfogsunfogcolor", SET_FIELD(atmosFogSunFogColor), FIELD_VEC3, 0},
    {"ent.atmosfoghazecolor", SET_FIELD(atmosFogHazeColor), FIELD_VEC3, 0},
    {"ent.atmosfoghazestrength", SET_FIELD(atmosFogHazeStrength), FIELD_FLOAT, 0},
    {"ent.atmosfoghazespread", SET_FIELD(atmosFogHazeSpread), FIELD_FLOAT, 0},
    {"ent.atmosfogextinctionstrength", SET_FIELD(atmosFogExtinctionStrength), FIELD_FLOAT, 0},
    {"ent.atmosfoginscatterstrength", SET_FIELD(atmosFogInScatterStrength), FIELD_FLOAT, 0},
    {"ent.atmosfoghalfplanedistance", SET_FIELD(atmosFogHalfPlaneDistance), FIELD_FLOAT, 0},
    {"ent.atmosfogstartdistance", SET_FIELD(atmosFogStartDistance), FIELD_FLOAT, 0},
    {"ent.atmosfogdistancescale", SET_FIELD(atmosFogDistanceScale), FIELD_FLOAT, 0},
    {"ent.atmosfogskydistance", SET_FIELD(atmosFogSkyDistance), FIELD_FLOAT, 0},
    {"ent.atmosfogskyangularfalloffenabled", TEMP(atmosSkyFalloffEnabled), FIELD_INT, 0},
    {"ent.atmosfogskyfalloffstartangle", SET_FIELD(atmosFogSkyFalloffStartAngle), FIELD_FLOAT, 0},
    {"ent.atmosfogskyfalloffanglerange", SET_FIELD(atmosFogSkyFalloffAngleRange), FIELD_FLOAT, 0},
    {"ent.atmosfogsundirection", SET_FIELD(atmosFogSunDirection), FIELD_VEC3, 0},
    {"ent.atmosfogheightfogenabled", TEMP(atmosHeightFogEnabled), FIELD_INT, 0},
    {"ent.atmosfogheightfogbaseheight", SET_FIELD(atmosFogHeightFogBaseHeight), FIELD_FLOAT, 0},
    {"ent.atmosfogheightfoghalfplanedistance", SET_FIELD(atmosFogHeightFogHalfPlaneDistance), FIELD_FLOAT, 0},
};
#undef SET_FIELD
#undef SET_ELEM
#undef TEMP

// A view of the compact text with bounded searches.
struct Span {
  const char* p;
  const char* end;
  bool startsWith(std::string_view s) const {
    // The length is checked first, so the compare does not read past end.
    return size_t(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
  }
};
// A match must lie wholly before end, which keeps a search for one set from running into the next.
const char* findIn(const char* p, const char* end, std::string_view s) {
  const std::string_view hay(p, size_t(end - p));
  const size_t at = hay.find(s);
  return at == std::string_view::npos ? nullptr : p + at;
}
const char* findChar(const char* p, const char* end, char c) {
  const void* at = std::memchr(p, c, size_t(end - p));
  return static_cast<const char*>(at);
}

// Quoted names are compacted too: "MP Dust" is stored as "mpdust", and exact lookups have to use
// that form.
std::string compact(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (p[0] == '/' && p[1] == '/') {
      while (p[1] && p[1] != '\n') ++p;
      continue;
    }
    // The character functions need a non-negative value, and a plain char above 127 may be
    // negative.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (std::isspace(c)) continue;
    out.push_back(char(std::tolower(c)));
  }
  return out;
}

// A value's text as a terminated copy (values longer than the copy read
// their first characters).
struct ValueText {
  char text[128];
  ValueText(const char* p, const char* end) {
    // Leaves room for the terminator, which the C number parsers rely on; a value keeps at most
    // 127 characters.
    const size_t n = std::min(size_t(end - p), sizeof(text) - 1);
    std::memcpy(text, p, n);
    text[n] = '\0';
  }
};

// Returns false when no number can be read, which makes readSet drop the whole set. Text after a
// valid number is ignored, so "1.5x" reads as 1.5.
bool readValue(const FogKey& key, const char* p, const char* end, SetReading* r) {
  const ValueText v(p, end);
  char* out = reinterpret_cast<char*>(r) + key.offset;
  char* stop = nullptr;
  switch (key.type) {
    case FIELD_FLOAT: {
      const float f = std::strtof(v.text, &stop);
      if (stop == v.text) return false;
      std::memcpy(out, &f, sizeof(f));
      break;
    }
    case FIELD_INT:
    case FIELD_INT_BYTE: {
      // Any whole number other than 0 counts as on: "2" gives 1, while "0.5" stops at the point
      // and gives 0.
      const long n = std::strtol(v.text, &stop, 10);
      if (stop == v.text) return false;
      if (key.type == FIELD_INT_BYTE) {
        *reinterpret_cast<uint8_t*>(out) = n != 0 ? 1 : 0;
      } else {
        const int32_t i = n != 0 ? 1 : 0;
        std::memcpy(out, &i, sizeof(i));
      }
      break;
    }
    case FIELD_VEC3: {
      float x[3];
      // Expects the form "(x,y,z)" with all three numbers; the closing bracket is not checked.
      if (std::sscanf(v.text, "(%f,%f,%f", &x[0], &x[1], &x[2]) != 3) return false;
      std::memcpy(out, x, sizeof(x));
      break;
    }
  }
  // Reached only after a successful read, so a flag means that a usable value was stored.
  if (key.givenOffset) reinterpret_cast<uint8_t*>(r)[key.givenOffset] = 1;
  return true;
}

// A zero vector is left as it is.
void normalize(float* v) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 0.0f)
    for (int32_t i = 0; i < 3; ++i) v[i] /= len;
}

// Runs once all statements are read, because the keys can come in any order and these rules depend
// on several of them together.
void applyPostSetDefaults(SetReading* r) {
  VisionFogSet& s = r->set;
  // Height fog needs its switch, its base and its half distance. If one is missing, values already
  // read for the others are replaced as well.
  if (!(r->heightFogEnabled && r->givenHeightBase && r->givenHeightHalf)) {
    s.heightFogHalfPlaneDistance = NO_HEIGHT_FOG_DISTANCE;
    s.heightFogBaseHeight = 0.0f;
  }
  // Sun values written in the file are dropped when sun fog is off. The intensity of 1 set here
  // lasts only if the intensity key was given; otherwise the split at the end computes it from the
  // white colour.
  if (!s.sunFogEnabled) {
    s.sunColor[0] = s.sunColor[1] = s.sunColor[2] = 1.0f;
    s.hdrSunColorIntensity = 1.0f;
    s.sunDir[0] = 1.0f;
    s.sunDir[1] = s.sunDir[2] = 0.0f;
    s.sunBeginFadeAngle = s.sunEndFadeAngle = 0.0f;
  }
  // With atmospheric fog off its fields stay as they were read, and the direction is not
  // normalized.
  if (s.atmosFogEnabled) {
    if (!r->atmosSkyFalloffEnabled) {
      s.atmosFogSkyFalloffStartAngle = -90.0f;
      s.atmosFogSkyFalloffAngleRange = 9000.0f;
    }
    normalize(s.atmosFogSunDirection);
    if (!r->atmosHeightFogEnabled) {
      s.atmosFogHeightFogBaseHeight = 0.0f;
      s.atmosFogHeightFogHalfPlaneDistance = NO_HEIGHT_FOG_DISTANCE;
    }
  }
  // A color without its own intensity is taken as one linear value to be split. With a given
  // intensity the color stays exactly as written. This must follow the sun defaults, which change
  // the color being split.
  if (!r->givenColorIntensity) CG_SplitColorIntensity(s.color, &s.hdrColorIntensity);
  if (!r->givenSunColorIntensity) CG_SplitColorIntensity(s.sunColor, &s.hdrSunColorIntensity);
}

// Calls a statement walk on each statement of [p, end): developer blocks
// are skipped whole, "}" ends the walk. The visitor returns false to stop
// (the walk then returns false).
template <typename Visit>
bool walkStatements(const char* p, const char* end, Visit&& visit) {
  while (p < end) {
    const Span s{p, end};
    if (s.startsWith("}")) return true;
    // Skipped only where a statement would begin. The search for the closing mark starts after the
    // opening one, so "/#/" does not close itself, and an unclosed block runs to the end.
    if (s.startsWith("/#") || s.startsWith("/$")) {
      const char* close = findIn(p + 2, end, p[1] == '#' ? "#/" : "$/");
      p = close ? close + 2 : end;
      continue;
    }
    // The visitor gets the statement without its semicolon; a last statement without one is still
    // visited.
    const char* semi = findChar(p, end, ';');
    const char* stop = semi ? semi : end;
    if (!visit(p, stop)) return false;
    p = semi ? semi + 1 : end;
  }
  return true;
}

// The quoted name at p (at most 63 characters) into out; returns the
// position after the closing quote, null when there is none or it is too
// long.
const char* readQuotedName(const char* p, const char* end, char (&out)[FOG_SET_NAME_SIZE]) {
  if (p >= end || *p != '"') return nullptr;
  const char* close = findChar(p + 1, end, '"');
  // A longer name is refused rather than cut, so two long names cannot become the same.
  if (!close || close - (p + 1) > FOG_SET_NAME_SIZE - 1) return nullptr;
  const size_t n = size_t(close - (p + 1));
  std::memcpy(out, p + 1, n);
  out[n] = '\0';
  return close + 1;
}

// Reads one set from the text just after the creation call's opening bracket. out is written only
// on success, while statementsStart is already set when a bad value makes the read fail.
bool readSet(const char* p, const char* end, VisionFogSet* out, const char** statementsStart) {
  SetReading r{};
  // The defaults go in before the statements, so a key missing from the file keeps its default.
  CG_InitFogSet(&r.set);
  const char* afterName = readQuotedName(p, end, r.set.name);
  if (!afterName) return false;
  // Skips the rest of the creation call; the set's statements begin after its semicolon.
  const char* semi = findChar(afterName, end, ';');
  const char* body = semi ? semi + 1 : end;
  *statementsStart = body;
  const bool ok = walkStatements(body, end, [&](const char* s, const char* stop) {
    const Span st{s, stop};
    if (st.startsWith("sunflare") || st.startsWith(KEY_OVERRIDE) || st.startsWith(KEY_STAGED) ||
        st.startsWith(CHANGES_CALL_A) || st.startsWith(CHANGES_CALL_B))
      return true;
    // The first "=" splits key from value. Statements without one and unknown keys are passed
    // over, so they do not spoil the set.
    const char* eq = findChar(s, stop, '=');
    if (!eq) return true;
    const std::string_view key(s, size_t(eq - s));
    for (const FogKey& k : KEYS) {
      if (key != k.key) continue;
      return readValue(k, eq + 1, stop, &r);
    }
    return true;
  });
  if (!ok) return false;
  applyPostSetDefaults(&r);
  std::memcpy(out, &r.set, sizeof(*out));
  return true;
}

// Returns the first match in file order: "dust" finds "dust_night" if that set stands before
// "dust". An empty prefix matches the first set.
uint16_t findSetByPrefix(std::string_view prefix) {
  for (int32_t i = 0; i < table.count; ++i)
    if (std::string_view(table.sets[i].name).starts_with(prefix)) return uint16_t(i);
  return FOG_SET_NONE;
}

// The second pass over one set's statements. Returns false when a staged
// list ran past the set's 16 entries.
bool readReferences(int32_t index, const char* body, const char* end) {
  // Changes the table entry in place; the walk covers the same statements as the first pass.
  VisionFogSet& set = table.sets[index];
  bool withinBound = true;
  walkStatements(body, end, [&](const char* s, const char* stop) {
    const Span st{s, stop};
    if (st.startsWith(std::string(KEY_OVERRIDE) + "=")) {
      char name[FOG_SET_NAME_SIZE];
      if (readQuotedName(s + KEY_OVERRIDE.size() + 1, stop, name)) {
        // The override needs the full name, unlike staged names, which match by prefix. An unknown
        // name leaves the set without an override.
        const uint16_t target = CG_FindFogSet(name);
        if (target != FOG_SET_NONE) set.fogOverride = target;
      }
    } else if (st.startsWith(std::string(KEY_STAGED) + "=[")) {
      // Steps over the key and the two characters "=[" to the first list entry.
      const char* p = s + KEY_STAGED.size() + 2;
      const char* close = findChar(p, stop, ']');
      const char* listEnd = close ? close : stop;
      while (p < listEnd) {
        const char* open = findChar(p, listEnd, '"');
        if (!open) break;
        const char* shut = findChar(open + 1, listEnd, '"');
        if (!shut) break;
        p = shut + 1;
        // Names that are too long or match no set are skipped without a gap, so stagedSets stays
        // packed up to stagedCount.
        if (shut - (open + 1) > FOG_SET_NAME_SIZE - 1) continue;
        const uint16_t match = findSetByPrefix(std::string_view(open + 1, size_t(shut - (open + 1))));
        if (match == FOG_SET_NONE) continue;
        // Checked before the write, as the array is full here. The break leaves just this list;
        // later statements, such as an override, are still read.
        if (set.stagedCount >= FOG_SET_STAGED_MAX) {
          withinBound = false;
          break;
        }
        set.stagedSets[set.stagedCount++] = match;
      }
    }
    return true;
  });
  return withinBound;
}

// The standard sRGB curve from linear to encoded: 0.5 becomes about 0.735, while 0 and 1 stay the
// same.
float srgbEncode(float c) { return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }

uint8_t packByte(float x) {
  // Rounds to the nearest step: 0.5 becomes 128.
  const float v = std::floor(x * 255.0f + 0.5f);
  if (!(v >= 0.0f)) return 0;  // also NaN
  return v > 255.0f ? 255 : uint8_t(v);
}

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, as CG_PackFogColor lays
// them out. The alpha byte is ignored.
void unpackColor(uint32_t packed, float* rgb) {
  rgb[0] = float((packed >> 16) & 0xff) / 255.0f;
  rgb[1] = float((packed >> 8) & 0xff) / 255.0f;
  rgb[2] = float(packed & 0xff) / 255.0f;
}

// The inverse of densityOf within the lower bound: a half distance of 1000 gives a density of
// about 0.00069, which gives 1000 again.
float halfDistance(float density) { return LN2 / std::max(density, MIN_DENSITY); }
float densityOf(float halfDist) { return LN2 / std::max(halfDist, MIN_DENSITY); }

}  // namespace

// The pointer leads into the shared table, so its contents change with the next load or reset. An
// index out of range gives null.
const VisionFogSet* CG_GetFogSet(int32_t index) {
  return index >= 0 && index < table.count ? &table.sets[index] : nullptr;
}
int32_t CG_GetFogSetCount() { return table.count; }

// Exact and case-sensitive; of two sets with the same name the first is found.
uint16_t CG_FindFogSet(const char* name) {
  if (!name) return FOG_SET_NONE;
  for (int32_t i = 0; i < table.count; ++i)
    if (std::strcmp(table.sets[i].name, name) == 0) return uint16_t(i);
  return FOG_SET_NONE;
}

void CG_InitFogSet(VisionFogSet* out) {
  *out = VisionFogSet{};
  out->hdrColorIntensity = 1.0f;
  out->hdrSunColorIntensity = 1.0f;
  out->skyFogMaxAngle = 90.0f;
  // Zero would be a valid index, the first set, so "no override" has to be written explicitly.
  out->fogOverride = FOG_SET_NONE;
}

// The argument has no effect: the one table is cleared for everybody.
void CG_ResetFogSets(int32_t) { table = FogSetTable{}; }

void CG_LoadFogSettingsFile(const char* text, const char* fileName) {
  // The old sets go first, so a null or unusable text leaves an empty table, not the previous one.
  table = FogSetTable{};
  if (!text) return;
  const std::string c = compact(text);
  const char* p = c.data();
  const char* end = p + c.size();
  // The compacted text has to open with exactly this, seven characters long; anything but comments
  // and white space before it means that no set is read.
  if (!Span{p, end}.startsWith("main(){")) return;
  p += 7;
  // The first spelling of the creation call found is the one searched for.
  const char* a = findIn(p, end, SET_CALL_A);
  const char* b = findIn(p, end, SET_CALL_B);
  if (!a && !b) return;
  const std::string_view call = (a && (!b || a < b)) ? SET_CALL_A : SET_CALL_B;
  // Filled in step with the table and pointing into the compacted text, so c must live until the
  // second pass is done.
  const char* bodies[FOG_SET_MAX];
  const char* ends[FOG_SET_MAX];
  bool warned = false;
  // Warns at most once per load, so a second kind of overflow in the same file is not reported.
  auto warn = [&](const char* what) {
    if (warned) return;
    warned = true;
    Com_PrintWarning(0, "fog settings file \"%s\": %s ignored\n", fileName ? fileName : "", what);
  };
  for (const char* start = findIn(p, end, call); start;) {
    const char* nameAt = start + call.size();
    // A set's text runs up to the next creation call, or to the end of the file for the last one.
    const char* next = findIn(nameAt, end, call);
    const char* setEnd = next ? next : end;
    // Tested before readSet, which would otherwise write past the last entry.
    if (table.count >= FOG_SET_MAX) {
      warn("sets past 128");
      break;
    }
    const char* body = nullptr;
    // A set that fails is not counted, so the next one takes its slot and the indexes stay without
    // gaps.
    if (readSet(nameAt, setEnd, &table.sets[table.count], &body)) {
      bodies[table.count] = body;
      ends[table.count] = setEnd;
      ++table.count;
    }
    start = next;
  }
  for (int32_t i = 0; i < table.count; ++i)
    if (!readReferences(i, bodies[i], ends[i])) warn("staged names past 16 in a set");
}

// Splits a linear color into an sRGB color whose largest channel is 1 and a logarithmic level.
// With a light scale of 1, (0.5, 0.25, 0) becomes about (1, 0.735, 0) with level 1.84; doubling
// the color adds about 1 to the level.
void CG_SplitColorIntensity(float* color, float* intensity) {
  const float m = std::max({color[0], color[1], color[2]});
  const float lightScale = R_GetLightIntensityScale();
  // A light scale of 0 counts as 1 to avoid the division.
  const float s = lightScale != 0.0f ? 1.0f / lightScale : 1.0f;
  // The small addend keeps the logarithm finite for black.
  const float level = std::log2(m * s + 0.000061f) + 2.84f;
  // A nearly black color is not scaled up, since dividing by so small a value would magnify noise;
  // it stays as it is with intensity 1.
  if (m > 0.001f) {
    for (int32_t i = 0; i < 3; ++i) color[i] = srgbEncode(color[i] / m);
    *intensity = level;
  } else {
    *intensity = 1.0f;
  }
}

// Blue sits in the lowest byte and alpha in the highest: (1, 0.5, 0, 1) gives 0xFFFF8000.
uint32_t CG_PackFogColor(float r, float g, float b, float a) {
  return uint32_t(packByte(b)) | uint32_t(packByte(g)) << 8 | uint32_t(packByte(r)) << 16 | uint32_t(packByte(a)) << 24;
}

uint32_t CG_FogBlockWord(const GfxFogBlock* block, int32_t word) {
  uint32_t v = 0;
  // Copies the bits unchanged; a plain conversion from float would turn a packed color into
  // another number.
  std::memcpy(&v, &block->values[word], sizeof(v));
  return v;
}
void CG_SetFogBlockWord(GfxFogBlock* block, int32_t word, uint32_t value) {
  std::memcpy(&block->values[word], &value, sizeof(value));
}

void CG_FogSetToBlock(const VisionFogSet* set, GfxFogBlock* out) {
  *out = GfxFogBlock{};
  // A raw copy: VisionFogSet must begin with these fields in the same order as the block's words.
  // Reordering them breaks both conversions.
  std::memcpy(out->values, set, FOG_WORD_LEADING_COUNT * sizeof(float));
  // The flags are bytes in their words; the padding beside them is not kept.
  CG_SetFogBlockWord(out, CG_FogWordOf(offsetof(VisionFogSet, sunFogEnabled)), set->sunFogEnabled);
  CG_SetFogBlockWord(out, CG_FogWordOf(offsetof(VisionFogSet, atmosFogEnabled)), set->atmosFogEnabled);
  CG_SetFogBlockWord(out, FOG_WORD_COLOR, CG_PackFogColor(set->color[0], set->color[1], set->color[2], 1.0f));
  // The block carries densities where the set has half distances. The four conversions here mirror
  // those in CG_FogBlockToSet.
  out->values[FOG_WORD_DENSITY] = densityOf(set->halfwayDist);
  CG_SetFogBlockWord(out, FOG_WORD_SUN_COLOR,
                     CG_PackFogColor(set->sunColor[0], set->sunColor[1], set->sunColor[2], 1.0f));
  out->values[FOG_WORD_HEIGHT_DENSITY] = densityOf(set->heightFogHalfPlaneDistance);
  out->values[FOG_WORD_ATMOS_DENSITY] = densityOf(set->atmosFogHalfPlaneDistance);
  out->values[FOG_WORD_ATMOS_HEIGHT_DENSITY] = densityOf(set->atmosFogHeightFogHalfPlaneDistance);
  const float* sf = set->atmosFogSunFogColor;
  CG_SetFogBlockWord(out, FOG_WORD_ATMOS_SUN_COLOR, CG_PackFogColor(sf[0], sf[1], sf[2], 1.0f));
  const float* hz = set->atmosFogHazeColor;
  CG_SetFogBlockWord(out, FOG_WORD_HAZE_COLOR, CG_PackFogColor(hz[0], hz[1], hz[2], 1.0f));
}

void CG_FogBlockToSet(const GfxFogBlock* block, VisionFogSet* out) {
  // Comes before the copy, so fields that the block does not carry have their defaults.
  CG_InitFogSet(out);
  std::memcpy(out, block->values, FOG_WORD_LEADING_COUNT * sizeof(float));
  // Takes the low byte, where CG_FogSetToBlock and the flag writers put the 0 or 1.
  out->sunFogEnabled = CG_FogBlockWord(block, CG_FogWordOf(offsetof(VisionFogSet, sunFogEnabled))) & 0xff;
  out->atmosFogEnabled = CG_FogBlockWord(block, CG_FogWordOf(offsetof(VisionFogSet, atmosFogEnabled))) & 0xff;
  std::snprintf(out->name, sizeof(out->name), "%s", "__retrieved_fog");
  out->halfwayDist = halfDistance(block->values[FOG_WORD_DENSITY]);
  out->heightFogHalfPlaneDistance = halfDistance(block->values[FOG_WORD_HEIGHT_DENSITY]);
  out->atmosFogHalfPlaneDistance = halfDistance(block->values[FOG_WORD_ATMOS_DENSITY]);
  out->atmosFogHeightFogHalfPlaneDistance = halfDistance(block->values[FOG_WORD_ATMOS_HEIGHT_DENSITY]);
  // Colors come back in steps of 1/255, so a trip through the block is not exact: 0.5 returns as
  // 128 / 255, about 0.502.
  unpackColor(CG_FogBlockWord(block, FOG_WORD_COLOR), out->color);
  unpackColor(CG_FogBlockWord(block, FOG_WORD_SUN_COLOR), out->sunColor);
  unpackColor(CG_FogBlockWord(block, FOG_WORD_ATMOS_SUN_COLOR), out->atmosFogSunFogColor);
  unpackColor(CG_FogBlockWord(block, FOG_WORD_HAZE_COLOR), out->atmosFogHazeColor);
  out->fogOverride = FOG_SET_NONE;
}
