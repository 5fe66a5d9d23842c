// The fast-file writer: the layout that mirrors the load stream, and the
// packing into headers, compression, segments and signed chunks.
#include "ff_writer.h"

#define LTM_DESC
#include <lz4.h>
#include <tomcrypt.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "database/records/db_records.h"
#include "ff_records_save.h"

namespace {

// The bytes the engine's streaming registration takes from block 5 for a
// header that follows: a material's image list (two 16-bit numbers per
// texture), a model's material pairs (at most one per surface); composite
// models have none.
uint64_t streamInfoBytes(XAssetType type, const void* header) {
  if (type == ASSET_TYPE_MATERIAL) return 4u * static_cast<const Material*>(header)->textureCount;
  if (type == ASSET_TYPE_XMODEL) {
    const XModel* model = static_cast<const XModel*>(header);
    return (model->flags & XMODEL_FLAG_COMPOSITE) ? 0 : 4u * model->numsurfs;
  }
  return 0;
}

constexpr uint64_t NO_OUTPUT = ~0ull;

uint64_t alignUp(uint64_t v, uint64_t a) { return (v + a - 1) & ~(a - 1); }

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void set64(std::vector<uint8_t>& out, uint64_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t encode(uint32_t block, uint64_t offset) {
  if (offset >= 0xFFFFFFFFull) throw FFWriteError("a block outgrew what encoded offsets can name");
  return DB_EncodeOffset(block, static_cast<uint32_t>(offset));
}

void prepareCrypto() {
  static bool ready = false;
  if (ready) return;
  ltc_mp = ltm_desc;
  register_hash(&sha256_desc);
  register_prng(&sprng_desc);
  ready = true;
}

void sha256(const uint8_t* data, uint64_t size, uint8_t* digest) {
  hash_state md;
  sha256_init(&md);
  sha256_process(&md, data, static_cast<unsigned long>(size));
  sha256_done(&md, digest);
}

// ======== block encoders ========

uint64_t zlibStoredSize(uint32_t size) { return uint64_t{size} + 11; }

// A zlib stream with header whose size is known in advance: one stored
// block (at most 65535 bytes), 11 bytes more than the data.
std::vector<uint8_t> zlibStored(const uint8_t* data, uint32_t size) {
  std::vector<uint8_t> out(zlibStoredSize(size));
  const uint8_t header[7] = {0x78, 0x01, 0x01, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                             static_cast<uint8_t>(~size), static_cast<uint8_t>(~size >> 8)};
  std::memcpy(out.data(), header, sizeof header);
  if (size) std::memcpy(out.data() + sizeof header, data, size);
  const uint32_t adler = static_cast<uint32_t>(adler32(1, data, size));
  for (int i = 0; i < 4; ++i) out[sizeof header + size + i] = static_cast<uint8_t>(adler >> (8 * (3 - i)));
  return out;
}

// An LZ4 block of literals only, whose size is known in advance.
std::vector<uint8_t> lz4Literals(const uint8_t* data, uint32_t size) {
  std::vector<uint8_t> out;
  out.push_back(static_cast<uint8_t>((size < 15 ? size : 15) << 4));
  if (size >= 15) {
    uint32_t rest = size - 15;
    while (rest >= 255) {
      out.push_back(255);
      rest -= 255;
    }
    out.push_back(static_cast<uint8_t>(rest));
  }
  out.insert(out.end(), data, data + size);
  return out;
}
uint64_t lz4LiteralsSize(uint32_t size) { return 1 + (size >= 15 ? (size - 15) / 255 + 1 : 0) + uint64_t{size}; }

std::vector<uint8_t> compressBlock(bool lz4, const uint8_t* data, uint32_t size) {
  std::vector<uint8_t> out;
  if (lz4) {
    out.resize(static_cast<size_t>(LZ4_compressBound(static_cast<int>(size))));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(data), reinterpret_cast<char*>(out.data()),
                                       static_cast<int>(size), static_cast<int>(out.size()));
    if (n <= 0) throw FFWriteError("LZ4 compression failed");
    out.resize(static_cast<size_t>(n));
  } else {
    uLongf n = compressBound(size);
    out.resize(n);
    if (compress2(out.data(), &n, data, size, Z_DEFAULT_COMPRESSION) != Z_OK) throw FFWriteError("zlib compression failed");
    out.resize(n);
  }
  return out;
}

// Segments of blocks. `boundary(k)` is the k-th stream offset at which the
// loader's input changes; with straddling, blocks are cut so that the
// headers after them cross those offsets (a block header for even k, a new
// segment's header for odd k).
template <typename Boundary>
std::vector<uint8_t> packBlocks(const std::vector<uint8_t>& content, const FFWriteOptions& o, Boundary boundary) {
  const bool lz4 = o.compression == FFCompression::BLOCKS_LZ4;
  const uint8_t kind = lz4 ? DB_FF_BLOCK_LZ4 : DB_FF_BLOCK_ZLIB;
  const uint32_t blockSize = std::min<uint32_t>(std::max<uint32_t>(o.blockSize, 1), DB_BLOCK_MAX_UNCOMPRESSED);
  std::vector<uint8_t> out;
  int64_t segmentAt = -1;
  uint64_t segmentSize = 0;
  uint32_t segmentBlocks = 0;
  uint64_t k = 0;
  while (boundary(k) <= 0) ++k;

  auto endSegment = [&] {
    if (segmentAt < 0) return;
    set64(out, static_cast<uint64_t>(segmentAt), segmentSize);
    segmentAt = -1;
  };
  auto writeBlock = [&](const std::vector<uint8_t>& data, uint32_t size) {
    put32(out, static_cast<uint32_t>(data.size()));
    put32(out, size);
    out.insert(out.end(), data.begin(), data.end());
    while (out.size() % 4) out.push_back(0);
    segmentSize += size;
    ++segmentBlocks;
  };

  uint64_t cursor = 0;
  while (cursor < content.size()) {
    if (segmentAt < 0) {
      segmentAt = static_cast<int64_t>(out.size());
      segmentSize = 0;
      segmentBlocks = 0;
      for (int i = 0; i < 11; ++i) out.push_back(0);
      out.push_back(kind);
    }
    const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(blockSize, content.size() - cursor));
    const uint8_t* data = content.data() + cursor;
    std::vector<uint8_t> packed = compressBlock(lz4, data, size);
    const uint64_t pos = out.size();
    bool cut = false;
    if (o.straddle) {
      while (static_cast<uint64_t>(boundary(k)) < pos + 16) ++k;
      const uint64_t b = static_cast<uint64_t>(boundary(k));
      const uint64_t end = pos + 8 + alignUp(packed.size(), 4);
      const uint64_t target = b - ((k % 2) ? 8 : 4);
      if (end > target && target >= pos + 8) {
        // Cut this block so that it ends exactly at the target.
        const uint64_t room = target - pos - 8;
        for (uint32_t u = static_cast<uint32_t>(std::min<uint64_t>(size, room)); ; --u) {
          const uint64_t c = lz4 ? lz4LiteralsSize(u) : zlibStoredSize(u);
          if (alignUp(c, 4) == room && (lz4 || u <= 65535)) {
            writeBlock(lz4 ? lz4Literals(data, u) : zlibStored(data, u), u);
            cursor += u;
            cut = true;
            break;
          }
          if (u == 0 || alignUp(c, 4) + 300 < room) break;
        }
        if (cut) {
          if (k % 2) endSegment();
          ++k;
          continue;
        }
      }
    }
    writeBlock(packed, size);
    cursor += size;
    if (o.blocksPerSegment && segmentBlocks >= o.blocksPerSegment) endSegment();
  }
  endSegment();
  return out;
}

std::vector<uint8_t> signStream(std::vector<uint8_t> stream, const std::string& name, const FFWriteOptions& o) {
  prepareCrypto();
  stream.resize(alignUp(std::max<uint64_t>(stream.size(), 1), DB_CHUNK_SIZE), 0);
  const uint64_t dataChunks = stream.size() / DB_CHUNK_SIZE;
  const uint64_t groups = (dataChunks + DB_CHUNKS_PER_GROUP - 1) / DB_CHUNKS_PER_GROUP;
  if (groups > DB_MAX_HASH_CHUNKS) throw FFWriteError("too much content for a signed fast file");
  if (name.size() >= DB_SIG_NAME_SIZE) throw FFWriteError("a signed zone's name must be shorter than 32 characters");

  std::vector<std::vector<uint8_t>> hashChunks(groups, std::vector<uint8_t>(DB_CHUNK_SIZE, 0));
  for (uint64_t i = 0; i < dataChunks; ++i)
    sha256(stream.data() + i * DB_CHUNK_SIZE, DB_CHUNK_SIZE,
           hashChunks[i / DB_CHUNKS_PER_GROUP].data() + (i % DB_CHUNKS_PER_GROUP) * DB_SHA256_SIZE);

  std::vector<uint8_t> sig(DB_CHUNK_SIZE, 0);
  std::memcpy(sig.data(), DB_FF_MAGIC_SIGNATURE, DB_FF_MAGIC_SIZE);
  std::memcpy(sig.data() + DB_SIG_NAME_OFFSET, name.data(), name.size());
  for (uint64_t j = 0; j < groups; ++j)
    sha256(hashChunks[j].data(), DB_CHUNK_SIZE, sig.data() + DB_SIG_HASHES_OFFSET + j * DB_SHA256_SIZE);
  sha256(sig.data() + DB_SIG_NAME_OFFSET, DB_SIG_SIGNED_END - DB_SIG_NAME_OFFSET, sig.data() + DB_SIG_DIGEST_OFFSET);

  rsa_key key;
  if (rsa_import(o.signingKey.data(), o.signingKey.size(), &key) != CRYPT_OK) throw FFWriteError("bad signing key");
  unsigned long length = DB_RSA_SIGNATURE_SIZE;
  const int result = rsa_sign_hash_ex(sig.data() + DB_SIG_DIGEST_OFFSET, DB_SHA256_SIZE,
                                      sig.data() + DB_SIG_SIGNATURE_OFFSET, &length, LTC_PKCS_1_PSS, nullptr,
                                      find_prng("sprng"), find_hash("sha256"), DB_RSA_SALT_LENGTH, &key);
  rsa_free(&key);
  if (result != CRYPT_OK || length != DB_RSA_SIGNATURE_SIZE) throw FFWriteError("signing failed");

  std::vector<uint8_t> out = sig;
  for (uint64_t j = 0; j < groups; ++j) {
    out.insert(out.end(), hashChunks[j].begin(), hashChunks[j].end());
    const uint64_t first = j * DB_CHUNKS_PER_GROUP;
    const uint64_t last = std::min<uint64_t>(first + DB_CHUNKS_PER_GROUP, dataChunks);
    out.insert(out.end(), stream.begin() + static_cast<int64_t>(first * DB_CHUNK_SIZE),
               stream.begin() + static_cast<int64_t>(last * DB_CHUNK_SIZE));
  }
  return out;
}

}  // namespace

// ===========================================================================
// Helpers
// ===========================================================================

bool FF_ParseCompression(const std::string& text, FFCompression* out) {
  static const std::pair<const char*, FFCompression> names[] = {
      {"zlib", FFCompression::ZLIB},
      {"stored", FFCompression::STORED},
      {"blocks-zlib", FFCompression::BLOCKS_ZLIB},
      {"blocks-lz4", FFCompression::BLOCKS_LZ4},
  };
  for (const auto& [name, c] : names)
    if (text == name) {
      *out = c;
      return true;
    }
  return false;
}

const char* FF_CompressionName(FFCompression c) {
  switch (c) {
    case FFCompression::ZLIB: return "zlib";
    case FFCompression::STORED: return "stored";
    case FFCompression::BLOCKS_ZLIB: return "blocks-zlib";
    case FFCompression::BLOCKS_LZ4: return "blocks-lz4";
  }
  return "";
}

int32_t FF_StringTableHash(const char* text) {
  uint32_t h = 0;
  for (const char* p = text; p && *p; ++p) {
    int8_t c = static_cast<int8_t>(*p);
    if (c >= 'A' && c <= 'Z') c = static_cast<int8_t>(c - 'A' + 'a');
    h = h * 31 + static_cast<uint32_t>(static_cast<int32_t>(c));
  }
  return static_cast<int32_t>(h);
}

std::vector<uint8_t> FF_Deflate(const void* data, uint64_t size) {
  uLongf n = compressBound(static_cast<uLong>(size));
  std::vector<uint8_t> out(n);
  if (compress2(out.data(), &n, static_cast<const Bytef*>(data), static_cast<uLong>(size), Z_BEST_COMPRESSION) != Z_OK)
    throw FFWriteError("zlib compression failed");
  out.resize(n);
  return out;
}

void FF_MakeKeyPair(std::vector<uint8_t>* privateKey, std::vector<uint8_t>* publicKey) {
  prepareCrypto();
  rsa_key key;
  if (rsa_make_key(nullptr, find_prng("sprng"), 256, 65537, &key) != CRYPT_OK) throw FFWriteError("key generation failed");
  std::vector<uint8_t> buffer(4096);
  unsigned long n = buffer.size();
  if (rsa_export(buffer.data(), &n, PK_PRIVATE, &key) != CRYPT_OK) throw FFWriteError("key export failed");
  privateKey->assign(buffer.begin(), buffer.begin() + static_cast<int64_t>(n));
  n = buffer.size();
  if (rsa_export(buffer.data(), &n, PK_PUBLIC, &key) != CRYPT_OK) throw FFWriteError("key export failed");
  publicKey->assign(buffer.begin(), buffer.begin() + static_cast<int64_t>(n));
  rsa_free(&key);
}

std::vector<uint8_t> FF_PackFastFile(const std::vector<uint8_t>& content, const std::string& zoneName,
                                     const FFWriteOptions& o) {
  const bool isSigned = !o.signingKey.empty();
  std::vector<uint8_t> header;
  header.reserve(DB_FF_HEADER_SIZE + DB_FF_HEADER_TAIL_SIZE + o.streamRecords.size() * sizeof(XStreamRecord));
  const char* magic = isSigned ? DB_FF_MAGIC_SIGNED : DB_FF_MAGIC_UNSIGNED;
  for (uint32_t i = 0; i < DB_FF_MAGIC_SIZE; ++i) header.push_back(static_cast<uint8_t>(magic[i]));
  put32(header, o.version);
  header.push_back(0);
  switch (o.compression) {
    case FFCompression::ZLIB: header.push_back(DB_FF_COMPRESSION_ZLIB); break;
    case FFCompression::STORED: header.push_back(DB_FF_COMPRESSION_STORED); break;
    default: header.push_back(DB_FF_COMPRESSION_BLOCKS); break;
  }
  header.push_back(0);
  header.push_back(0);
  put32(header, 0);
  put32(header, 0);
  put32(header, static_cast<uint32_t>(o.streamRecords.size()));
  for (const XStreamRecord& r : o.streamRecords) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&r);
    header.insert(header.end(), p, p + sizeof(r));
  }
  put64(header, o.zoneBytes);
  put64(header, o.totalBytes);

  std::vector<uint8_t> stream;
  switch (o.compression) {
    case FFCompression::STORED:
      stream = content;
      break;
    case FFCompression::ZLIB:
      stream = FF_Deflate(content.data(), content.size());
      break;
    default: {
      const int64_t headerSize = static_cast<int64_t>(header.size());
      if (isSigned)
        stream = packBlocks(content, o, [](uint64_t k) { return static_cast<int64_t>(k * DB_CHUNK_SIZE); });
      else
        stream = packBlocks(content, o,
                            [headerSize](uint64_t k) { return static_cast<int64_t>(k * DB_READ_SIZE) - headerSize; });
      break;
    }
  }
  if (isSigned) stream = signStream(std::move(stream), o.signedName.empty() ? zoneName : o.signedName, o);
  header.insert(header.end(), stream.begin(), stream.end());
  return header;
}

// ===========================================================================
// The layout
// ===========================================================================

FFWriter::FFWriter() { strings_.push_back(""); }

void FFWriter::patch(uint64_t at, uint64_t value) {
  if (at == NO_OUTPUT || at >= content_.size()) return;
  set64(content_, at, value);
}

void FFWriter::advance(uint64_t bytes) {
  offset_ += bytes;
  extent_[block_] = std::max(extent_[block_], offset_);
}

void FFWriter::alignTo(uint32_t alignment) {
  offset_ = alignUp(offset_, alignment);
  extent_[block_] = std::max(extent_[block_], offset_);
}

uint64_t FFWriter::writeRecord(const void* data, uint64_t size) {
  if (block_ == XFILE_BLOCK_RUNTIME || !size) {
    advance(size);
    return block_ == XFILE_BLOCK_RUNTIME ? NO_OUTPUT : content_.size();
  }
  const uint64_t at = content_.size();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  content_.insert(content_.end(), p, p + size);
  advance(size);
  return at;
}

void FFWriter::push(uint32_t block) {
  if (stack_.size() >= static_cast<size_t>(DB_MAX_STREAM_DEPTH)) throw FFWriteError("records nest too deeply");
  Entry e{0, block_};
  if (block != block_) {
    saved_[block_] = offset_;
    block_ = block;
    offset_ = saved_[block];
  }
  e.offset = offset_;
  stack_.push_back(e);
}

void FFWriter::pop() {
  const Entry e = stack_.back();
  stack_.pop_back();
  if (block_ == XFILE_BLOCK_TEMP) offset_ = e.offset;
  if (e.block != block_) {
    saved_[block_] = offset_;
    block_ = e.block;
    offset_ = saved_[e.block];
  }
}

void FFWriter::saveString(uint64_t at, const char* text) {
  if (!text) {
    patch(at, 0);
    return;
  }
  const bool lasting = block_ != XFILE_BLOCK_TEMP && block_ != XFILE_BLOCK_RUNTIME;
  if (shareStrings_ && lasting) {
    auto it = placedTexts_.find(text);
    if (it != placedTexts_.end()) {
      patch(at, it->second);
      return;
    }
    placedTexts_[text] = encode(block_, offset_);
  }
  patch(at, DB_PTR_FOLLOW);
  if (block_ == XFILE_BLOCK_RUNTIME) {
    advance(1);
    return;
  }
  writeRecord(text, std::strlen(text) + 1);
}

void FFWriter::saveNameCell(uint64_t at, const char* text) {
  if (!text) {
    patch(at, 0);
    return;
  }
  const bool lasting = block_ != XFILE_BLOCK_TEMP && block_ != XFILE_BLOCK_RUNTIME;
  if (shareStrings_ && lasting) {
    auto it = placedCells_.find(text);
    if (it != placedCells_.end()) {
      patch(at, it->second);
      return;
    }
  }
  patch(at, DB_PTR_FOLLOW);
  alignTo(8);
  if (shareStrings_ && lasting) placedCells_[text] = encode(block_, offset_);
  const uint64_t follow = DB_PTR_FOLLOW;
  const uint64_t cell = writeRecord(&follow, sizeof(follow));
  // Block 2 holds zeros: the cell names nothing and no text follows.
  if (block_ != XFILE_BLOCK_RUNTIME) saveString(cell, text);
}

int64_t FFWriter::savePointer(uint64_t at, const void* data, bool shared, uint32_t alignment, uint64_t bytes) {
  if (!data) {
    patch(at, 0);
    return -1;
  }
  if (shared) {
    auto it = placed_.find(data);
    if (it != placed_.end()) {
      patch(at, it->second);
      return -1;
    }
    // Inside data placed earlier (a node's plane among the planes): the
    // offset of that place.
    const uint8_t* p = static_cast<const uint8_t*>(data);
    auto r = placedRanges_.upper_bound(p);
    if (r != placedRanges_.begin()) {
      --r;
      const uint64_t delta = static_cast<uint64_t>(p - r->first);
      if (delta < r->second.first && bytes <= r->second.first - delta) {
        patch(at, r->second.second + delta);
        return -1;
      }
    }
  }
  patch(at, DB_PTR_FOLLOW);
  alignTo(alignment);
  if (shared && block_ != XFILE_BLOCK_TEMP) {
    placed_[data] = encode(block_, offset_);
    if (bytes) placedRanges_[static_cast<const uint8_t*>(data)] = {bytes, placed_[data]};
  }
  const uint64_t where = writeRecord(data, bytes);
  return where == NO_OUTPUT ? -1 : static_cast<int64_t>(where);
}

int64_t FFWriter::saveAliasedPointer(uint64_t at, const void* data, uint32_t alignment, uint64_t bytes) {
  if (!data) {
    patch(at, 0);
    return -1;
  }
  auto it = dataSlots_.find(data);
  if (it != dataSlots_.end()) {
    patch(at, it->second);
    return -1;
  }
  patch(at, DB_PTR_FOLLOW_ALIAS);
  const uint64_t slot = insertPointer();
  alignTo(alignment);
  const uint64_t where = writeRecord(data, bytes);
  dataSlots_[data] = slot;
  return where == NO_OUTPUT ? -1 : static_cast<int64_t>(where);
}

void FFWriter::shareElements(const void* data, uint64_t elementSize, uint64_t count) {
  auto it = placed_.find(data);
  if (!data || it == placed_.end()) return;
  const uint32_t block = static_cast<uint32_t>(it->second >> 32);
  const uint64_t offset = (it->second & 0xFFFFFFFFull) - 1;
  for (uint64_t i = 1; i < count; ++i)
    placed_[static_cast<const uint8_t*>(data) + i * elementSize] = encode(block, offset + i * elementSize);
}

void FFWriter::saveUndescribedRef(XAssetType type, uint64_t at, const void* header) {
  if (header) throw FFWriteError("no record layout for asset type " + std::to_string(uint32_t{type}));
  patch(at, 0);
}

uint64_t FFWriter::insertPointer() {
  push(XFILE_BLOCK_LARGE);
  alignTo(8);
  const uint64_t slot = offset_;
  advance(8);
  pop();
  return encode(XFILE_BLOCK_LARGE, slot);
}

bool FFWriter::beginAssetRef(XAssetType type, uint64_t at, const void* header, uint32_t alignment, bool alias) {
  push(XFILE_BLOCK_TEMP);
  if (!header) {
    patch(at, 0);
    return false;
  }
  const auto key = std::make_pair(uint32_t{type}, header);
  auto it = slots_.find(key);
  if (it != slots_.end()) {
    patch(at, it->second);
    return false;
  }
  patch(at, alias ? DB_PTR_FOLLOW_ALIAS : DB_PTR_FOLLOW);
  alignTo(alignment);
  if (alias) pendingSlots_.push_back({key, insertPointer()});
  extent_[XFILE_BLOCK_STREAM_RUNTIME] += streamInfoBytes(type, header);
  return true;
}

void FFWriter::endAssetRef(XAssetType type, const void* header) {
  const auto key = std::make_pair(uint32_t{type}, header);
  if (!pendingSlots_.empty() && pendingSlots_.back().first == key) {
    slots_[key] = pendingSlots_.back().second;
    pendingSlots_.pop_back();
  }
  pop();
}

uint32_t FFWriter::scriptString(const std::string& text) {
  if (text.empty()) return 0;
  auto it = stringIndex_.find(text);
  if (it != stringIndex_.end()) return it->second;
  const uint32_t index = static_cast<uint32_t>(strings_.size());
  strings_.push_back(text);
  stringIndex_[text] = index;
  return index;
}

void FFWriter::addAsset(XAssetType type, const void* header, bool alias) {
  assets_.push_back({type, header, 0, alias, false});
}

void FFWriter::addRawAsset(XAssetType type, uint64_t stored) { assets_.push_back({type, nullptr, stored, false, true}); }

void FFWriter::setRenderStates(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
  renderStates_ = true;
  const uint32_t counts[5] = {a, b, c, d, e};
  std::copy(counts, counts + 5, renderCounts_);
}

void FFWriter::setRenderStateWords(uint32_t array, std::vector<uint32_t> words) {
  if (array >= 5) return;
  renderWords_[array] = std::move(words);
  renderWordsSet_[array] = true;
}

void FFWriter::writeRenderStates() {
  alignTo(4);
  const uint64_t pointer = DB_PTR_FOLLOW;
  writeRecord(&pointer, 8);
  alignTo(4);
  ZoneRenderStateTable t{};
  const uint64_t follow = DB_PTR_FOLLOW;
  auto mark = [&](void* member, uint32_t count) {
    if (count) std::memcpy(member, &follow, sizeof(follow));
  };
  t.countA = renderCounts_[0];
  t.countB = renderCounts_[1];
  t.countC = renderCounts_[2];
  t.countD = renderCounts_[3];
  t.countE = renderCounts_[4];
  mark(&t.descriptorsA, t.countA);
  mark(&t.descriptorsB, t.countB);
  mark(&t.handlesA, t.countA);
  mark(&t.handlesB, t.countB);
  mark(&t.descriptorsC, t.countC);
  mark(&t.descriptorsD, t.countD);
  mark(&t.descriptorsE, t.countE);
  mark(&t.handlesC, t.countC);
  mark(&t.handlesD, t.countD);
  mark(&t.handlesE, t.countE);
  writeRecord(&t, sizeof(t));
  auto descriptors = [&](uint32_t array, uint32_t count, uint32_t size) {
    if (!count) return;
    alignTo(4);
    std::vector<uint8_t> d(uint64_t{count} * size);
    if (renderWordsSet_[array]) {
      const std::vector<uint32_t>& w = renderWords_[array];
      std::memcpy(d.data(), w.data(), std::min<size_t>(d.size(), w.size() * 4));
    } else {
      for (uint64_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i / size + 1);
    }
    writeRecord(d.data(), d.size());
  };
  auto handles = [&](uint32_t count) {
    push(XFILE_BLOCK_RUNTIME);
    if (count) {
      alignTo(8);
      advance(uint64_t{count} * 8);
    }
    pop();
  };
  descriptors(0, t.countA, 8);
  descriptors(1, t.countB, 12);
  handles(t.countA);
  handles(t.countB);
  descriptors(2, t.countC, 4);
  descriptors(3, t.countD, 4);
  descriptors(4, t.countE, 4);
  handles(t.countC);
  handles(t.countD);
  handles(t.countE);
}

void FFWriter::layOut() {
  content_.clear();
  block_ = XFILE_BLOCK_TEMP;
  offset_ = 0;
  std::fill(saved_, saved_ + MAX_XFILE_COUNT, 0);
  std::fill(extent_, extent_ + MAX_XFILE_COUNT, 0);
  stack_.clear();
  placed_.clear();
  placedRanges_.clear();
  placedTexts_.clear();
  placedCells_.clear();
  slots_.clear();
  dataSlots_.clear();
  pendingSlots_.clear();
  headerAt_.clear();
  assetArrayAt_ = 0;

  content_.resize(sizeof(XFile), 0);
  XAssetList list{};
  list.stringCount = static_cast<int32_t>(strings_.size());
  list.assetCount = static_cast<int32_t>(assets_.size());
  const uint64_t follow = DB_PTR_FOLLOW;
  std::memcpy(&list.strings, &follow, 8);
  if (!assets_.empty()) std::memcpy(&list.assets, &follow, 8);
  if (renderStates_) std::memcpy(&list.renderStates, &follow, 8);
  const uint8_t* l = reinterpret_cast<const uint8_t*>(&list);
  content_.insert(content_.end(), l, l + sizeof(list));

  push(XFILE_BLOCK_LARGE);
  alignTo(8);
  std::vector<uint64_t> entries(strings_.size(), DB_PTR_FOLLOW);
  entries[0] = 0;
  writeRecord(entries.data(), entries.size() * 8);
  for (size_t i = 1; i < strings_.size(); ++i) writeRecord(strings_[i].c_str(), strings_[i].size() + 1);
  if (renderStates_) writeRenderStates();
  pop();

  push(XFILE_BLOCK_LARGE);
  if (!assets_.empty()) {
    alignTo(4);
    std::vector<XAsset> array(assets_.size());
    for (size_t i = 0; i < assets_.size(); ++i) {
      array[i].type = assets_[i].type;
      array[i].pad = 0;
      array[i].header.data = nullptr;
    }
    const uint64_t at = writeRecord(array.data(), array.size() * sizeof(XAsset));
    assetArrayAt_ = at;
    for (size_t i = 0; i < assets_.size(); ++i) {
      const AssetEntry& a = assets_[i];
      const uint64_t headerAt = at + i * sizeof(XAsset) + 8;
      headerAt_.push_back(content_.size());
      if (a.raw) {
        patch(headerAt, a.stored);
        continue;
      }
      if (!FF_SaveDescribedAssetRef(*this, a.type, headerAt, a.header, a.alias))
        throw FFWriteError("no record layout for asset type " + std::to_string(uint32_t{a.type}));
    }
  }
  pop();

  for (uint32_t b = 0; b < MAX_XFILE_COUNT; ++b) set64(content_, 16 + 8 * b, extent_[b]);
}

std::vector<uint8_t> FFWriter::finish(const std::string& zoneName, const FFWriteOptions& options) {
  layOut();
  return FF_PackFastFile(content_, zoneName, options);
}
