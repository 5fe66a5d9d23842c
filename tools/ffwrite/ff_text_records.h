// Records from text: any described record built from a small nested text
// form, so that ffwrite descriptions (and content tools) can write every
// asset type the record descriptions know, without code per type.
//
//   asset material mc/test {            # type, name (set in the header)
//     techniqueSet techset:ts/lit       # a header defined before, by name
//     textures [ { semantic 2  image { mapType 3 pixels @img.bin } } ]
//     strings [ "alpha" "beta" ]        # counts counted by one member alone
//   }                                   # are set from the list's length
//
// Values: numbers (integers in any C base, floats), "texts" (backslash
// escapes n, t, backslash and quote), null, TYPE:NAME (a header of that
// asset type defined earlier in the text), { MEMBER VALUE ... } (a record:
// embedded, pointed at, or a header defined in place), [ VALUE ... ] (the
// elements an array member points at, or N members in a row), and @FILE
// (the bytes of a file, for byte arrays and raw members). Members that name
// an asset (effects and sounds named by text) also take "NAME", the name
// alone, whether or not the zone holds that asset. MEMBER.I sets the I-th of N members in a row. Members
// of a union are set by name; the record's selector must agree. Records
// that hand-written code writes (delta parts of animations) have no text
// form.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "ff_zone.h"

struct FFRecordInfo;
struct FFMemberInfo;
struct FFTextValue;

class FFTextRecords {
 public:
  // Files named by @FILE are read relative to folder.
  FFTextRecords(FFZone& zone, std::string folder) : zone_(zone), folder_(std::move(folder)) {}

  // Builds the header of asset type typeName named name from body (the
  // text from its opening brace to its closing one), lists it as an asset
  // of the zone and answers it. A bad text throws FFWriteError naming the
  // line (counted from firstLine).
  void* addAsset(const std::string& typeName, const std::string& name, const std::string& body, int firstLine);
  // The header of that type and name built so far, or null.
  void* find(const std::string& typeName, const std::string& name) const;

 private:
  void* build(const FFRecordInfo& record, const FFTextValue& object);
  void fill(const FFRecordInfo& record, uint8_t* base, const FFTextValue& object);
  // Answers the elements an array or tail member now holds.
  uint64_t assign(const FFRecordInfo& record, uint8_t* base, const FFMemberInfo& m, int index, const FFTextValue& v);
  void* pointee(const FFMemberInfo& m, const FFTextValue& v, uint64_t* count);
  void* element(const FFMemberInfo& m, uint8_t* at, const FFTextValue& v);
  void* header(int32_t assetType, const FFTextValue& v);
  void* named(int32_t assetType, const FFTextValue& v);
  void remember(int32_t assetType, const FFRecordInfo& record, void* header);

  FFZone& zone_;
  std::string folder_;
  std::map<std::pair<int32_t, std::string>, void*> headers_;
};
