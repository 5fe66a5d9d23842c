// The fast-file writer: lays out a zone's records as the engine's loader
// will read them and packs the result into a fast file in any compression,
// optionally signed.
//
// The layout half mirrors the load stream step for step: it keeps the same
// seven block positions, the same push stack with block 0 rewinding, the
// same alignments and alias slots, so every encoded offset it writes names
// the bytes the loader will have placed there. The generated Save_<Record>
// emitters (ff_records_save.h) drive it exactly as the Load_<Record>
// loaders drive the stream.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "database/db_file.h"
#include "database/db_load.h"

// How the content stream is packed.
enum class FFCompression {
  ZLIB,         // one zlib stream
  STORED,       // the bytes as they are
  BLOCKS_ZLIB,  // segments of zlib blocks
  BLOCKS_LZ4,   // segments of LZ4 blocks
};
// "zlib", "stored", "blocks-zlib", "blocks-lz4"; false for anything else.
bool FF_ParseCompression(const std::string& text, FFCompression* out);
const char* FF_CompressionName(FFCompression c);

struct FFWriteOptions {
  FFCompression compression = FFCompression::BLOCKS_LZ4;
  // Signing: the RSA private key (DER) and the zone name the signature
  // chunk carries (empty: the zone's own name).
  std::vector<uint8_t> signingKey;
  std::string signedName;
  // Block modes: bytes of content per block (at most 65536) and blocks per
  // segment (0: one segment).
  uint32_t blockSize = 65536;
  uint32_t blocksPerSegment = 16;
  // Block modes: cut blocks so that block and segment headers straddle the
  // boundaries where the loader's input changes (disc reads of 256 KB, or
  // 16 KB chunks of a signed file).
  bool straddle = false;
  uint32_t version = DB_FF_VERSION;
  // Header fields the loader hands on: stream records and byte counts.
  std::vector<XStreamRecord> streamRecords;
  uint64_t zoneBytes = 0;
  uint64_t totalBytes = 0;
};

// A writer failure (an impossible layout, a bad key); the tools report it.
struct FFWriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class FFWriter {
 public:
  FFWriter();

  // ======== what the generated emitters call ========

  // The record's bytes at the current position (nothing is written in block
  // 2); answers where they are in the content, for the members' patches.
  uint64_t writeRecord(const void* data, uint64_t size);
  void push(uint32_t block);
  void pop();
  // A text member stored at content offset `at` holding the text.
  void saveString(uint64_t at, const char* text);
  // A member at `at` naming an asset through an 8-byte cell holding its
  // text (the cell aligned to 8; null: no asset). Cells of the same text in
  // a lasting block are written once and named by offset afterwards.
  void saveNameCell(uint64_t at, const char* text);
  // A pointer member at `at` to `bytes` of data: null, an encoded offset to
  // the same data placed earlier (shared; also to data lying inside data
  // placed earlier), or the data following at the aligned position.
  // Answers the data's content offset when it followed, else -1.
  int64_t savePointer(uint64_t at, const void* data, bool shared, uint32_t alignment, uint64_t bytes);
  // An aliased data pointer at `at` (DB_BeginAliasedArray): null, an
  // encoded offset naming the slot of the same data written earlier, or the
  // data following with a slot of its own. Answers the data's content
  // offset when it followed, else -1.
  int64_t saveAliasedPointer(uint64_t at, const void* data, uint32_t alignment, uint64_t bytes);
  // Shared pointers may name every element of the data savePointer just
  // placed (an early array), not only its first.
  void shareElements(const void* data, uint64_t elementSize, uint64_t count);
  // A reference to a type this build has no record layout for: only null
  // can be written.
  void saveUndescribedRef(XAssetType type, uint64_t at, const void* header);
  // An asset reference at `at`: true when the header must follow (the
  // caller writes it); alias asks for a slot later references can name.
  bool beginAssetRef(XAssetType type, uint64_t at, const void* header, uint32_t alignment, bool alias);
  void endAssetRef(XAssetType type, const void* header);

  // ======== the zone ========

  // Index of the text in the zone's script-string list (entry 0 is the
  // null string).
  uint32_t scriptString(const std::string& text);
  // An asset of the asset array; types without a loader keep `stored` as
  // their header value.
  void addAsset(XAssetType type, const void* header, bool alias = false);
  void addRawAsset(XAssetType type, uint64_t stored);
  // The render-state table's counts (descriptors are filled with their
  // index); absent unless set.
  void setRenderStates(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
  // The descriptors of one of the table's five arrays (0: depth-stencil
  // key pairs, 1: blend key triples, 2-4: the constant-buffer sizes of the
  // three classes) as 32-bit words in place of the index fill; words past
  // the array's size are dropped, missing ones are 0.
  void setRenderStateWords(uint32_t array, std::vector<uint32_t> words);
  // Texts are placed once and named by offset afterwards (when false, every
  // string member carries its own copy).
  void setShareStrings(bool share) { shareStrings_ = share; }

  // Lays out the content and packs it into a fast file for the zone name.
  std::vector<uint8_t> finish(const std::string& zoneName, const FFWriteOptions& options);
  // The decompressed content of the last finish (XFile first), and the
  // block sizes it asked for.
  const std::vector<uint8_t>& content() const { return content_; }
  const uint64_t* blockSizes() const { return extent_; }
  // Where the last finish put the asset array and each asset's header
  // record in the content (tests patch them).
  uint64_t assetArrayOffset() const { return assetArrayAt_; }
  uint64_t headerOffset(size_t asset) const { return headerAt_.at(asset); }

 private:
  struct Entry {
    uint64_t offset;
    uint32_t block;
  };
  struct AssetEntry {
    XAssetType type;
    const void* header;
    uint64_t stored;
    bool alias;
    bool raw;
  };

  void patch(uint64_t at, uint64_t value);
  void advance(uint64_t bytes);
  void alignTo(uint32_t alignment);
  uint64_t insertPointer();
  void layOut();
  void writeRenderStates();

  std::vector<uint8_t> content_;
  uint32_t block_ = XFILE_BLOCK_TEMP;
  uint64_t offset_ = 0;
  uint64_t saved_[MAX_XFILE_COUNT] = {};
  uint64_t extent_[MAX_XFILE_COUNT] = {};
  std::vector<Entry> stack_;
  // Data placed in a lasting block: its encoded offset.
  std::map<const void*, uint64_t> placed_;
  // The same data by its extent: bytes and encoded offset of its start.
  std::map<const uint8_t*, std::pair<uint64_t, uint64_t>> placedRanges_;
  std::map<std::string, uint64_t> placedTexts_;
  std::map<std::string, uint64_t> placedCells_;
  // Alias slots by (type, header): the encoded offset of the slot.
  std::map<std::pair<uint32_t, const void*>, uint64_t> slots_;
  // Slots of aliased data, by the data: the encoded offset of the slot.
  std::map<const void*, uint64_t> dataSlots_;
  std::vector<std::pair<std::pair<uint32_t, const void*>, uint64_t>> pendingSlots_;
  std::vector<std::string> strings_;
  std::map<std::string, uint32_t> stringIndex_;
  std::vector<AssetEntry> assets_;
  bool renderStates_ = false;
  uint32_t renderCounts_[5] = {};
  std::vector<uint32_t> renderWords_[5];
  bool renderWordsSet_[5] = {};
  bool shareStrings_ = true;
  uint64_t assetArrayAt_ = 0;
  std::vector<uint64_t> headerAt_;
};

// The name an asset header keeps at nameOffset (null for a null header);
// members that name assets are written as that name.
inline const char* FF_HeaderName(const void* header, uint32_t nameOffset) {
  if (!header) return nullptr;
  const char* name;
  __builtin_memcpy(&name, static_cast<const uint8_t*>(header) + nameOffset, sizeof(name));
  return name;
}

// The packing half on its own: a fast file from decompressed content.
std::vector<uint8_t> FF_PackFastFile(const std::vector<uint8_t>& content, const std::string& zoneName,
                                     const FFWriteOptions& options);
// The case-insensitive hash string tables store with each cell.
int32_t FF_StringTableHash(const char* text);
// zlib-compresses a text (with zlib header), as raw files store it.
std::vector<uint8_t> FF_Deflate(const void* data, uint64_t size);
// Makes an RSA-2048 key pair: private and public key (270 bytes), DER.
void FF_MakeKeyPair(std::vector<uint8_t>* privateKey, std::vector<uint8_t>* publicKey);
