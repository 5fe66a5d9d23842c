// Animation records made in memory for the anim tests.
#include "xanim_builder.h"

#include <algorithm>
#include <cstring>

namespace {

// Fabricates animation records on the heap. anim() orders the parts by rotation kind, appends
// their frame tables and keys to growing streams, and copies each stream into an array that the
// record points at. The delta, notetrack, channel and variant methods then extend a record that
// anim() made, and the keyed delta tracks read its numframes to pick the width of their frame
// numbers. Records and texts sit in deques that grow only at the end, so pointers already handed
// out stay valid.
uint16_t keyFrame(uint32_t k, uint32_t n, uint32_t numFrames) { return n ? uint16_t(k * numFrames / n) : 0; }

// One vector per data stream. Parts are appended back to back with no marker between them, so a
// reader has to walk them in the same order. numFrames has to be set before keyTable() runs, since
// it selects the table layout.
struct Streams {
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> shorts;
  std::vector<float> floats;
  std::vector<int16_t> keyShorts;
  std::vector<uint8_t> keyBytes;
  std::vector<uint16_t> indices;
  uint32_t numFrames;

  // Writes n, the last key's number, to shorts and then the frames of n + 1 keys. With 30 frames
  // and n = 3 the frames are 0, 10, 20 and 30. With n = 0 there is a single key at frame 0, and
  // keyFrame() skips the division.
  void keyTable(uint16_t n) {
    shorts.push_back(n);
    if (numFrames < XANIM_WIDE_FRAME_COUNT) {
      for (uint32_t k = 0; k <= n; ++k) bytes.push_back(uint8_t(keyFrame(k, n, numFrames)));
    } else if (n < XANIM_COARSE_KEY_COUNT) {
      for (uint32_t k = 0; k <= n; ++k) shorts.push_back(keyFrame(k, n, numFrames));
    } else {
      const uint32_t coarse = XAnimCoarseCount(n);
      // Shorts gets only each 256th key. The loop stops one short of the coarse count so that the
      // last slot always holds key n: with n = 600 and a count of 4, the slots are keys 0, 256,
      // 512 and 600. The full table goes to indices.
      for (uint32_t i = 0; i + 1 < coarse; ++i) shorts.push_back(keyFrame(i * 256, n, numFrames));
      shorts.push_back(keyFrame(n, n, numFrames));
      for (uint32_t k = 0; k <= n; ++k) indices.push_back(keyFrame(k, n, numFrames));
    }
  }
};

}  // namespace

const char* XAnimBuilder::keep(const std::string& text) { return texts_.emplace_back(text).c_str(); }

void* XAnimBuilder::allocate(int32_t size) {
  // Tables and trees of the tests live until the process ends (held here,
  // so they stay reachable).
  static std::deque<std::unique_ptr<uint64_t[]>> blocks;
  // The size is rounded up to whole 8-byte words (13 bytes take 2 words), and the trailing
  // parentheses zero them.
  return blocks.emplace_back(new uint64_t[(size_t(size) + 7) / 8]()).get();
}

XAnim* XAnimBuilder::anim(const std::string& name, uint16_t numFrames, const std::vector<Part>& parts,
                          uint8_t flags) {
  XAnim& a = anims_.emplace_back();
  // delta() takes a null deltaPart to mean that none exists yet, so the record has to start
  // zeroed.
  std::memset(&a, 0, sizeof(a));
  a.name = keep(name);
  a.numframes = numFrames;
  a.flags = flags;
  a.framerate = 30.0f;
  a.frequency = numFrames ? 30.0f / float(numFrames) : 0.0f;

  std::vector<Part> sorted = parts;
  // Bones of one rotation kind become one run, so partCounts is enough to tell the kinds apart.
  // Stable sorting keeps the caller's order within a kind.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Part& x, const Part& y) { return x.rotation < y.rotation; });
  a.boneCount = uint8_t(sorted.size());
  a.names = array<ScrString>(sorted.size() + 1);
  Streams s;
  s.numFrames = numFrames;
  for (size_t i = 0; i < sorted.size(); ++i) {
    const Part& p = sorted[i];
    a.names[i] = ScrString_Intern(p.bone.c_str(), 0);
    ++a.partCounts[p.rotation];
    switch (p.rotation) {
      case XANIM_PART_YAW:
      case XANIM_PART_QUAT: {
        s.keyTable(p.lastKey);
        const int comps = p.rotation == XANIM_PART_YAW ? 2 : 4;
        for (uint32_t k = 0; k <= p.lastKey; ++k)
          for (int c = 0; c < comps; ++c) s.keyShorts.push_back(int16_t(k + c));
        break;
      }
      case XANIM_PART_CONST_YAW:
        // A constant rotation is one key placed directly in shorts. It has no frame table, and
        // lastKey is ignored.
        s.shorts.insert(s.shorts.end(), {0, 32767});
        break;
      case XANIM_PART_CONST_QUAT:
        s.shorts.insert(s.shorts.end(), {0, 0, 0, 32767});
        break;
      default:
        break;
    }
  }
  // Translations are grouped by their own kind, which breaks the order of names. Each part
  // therefore starts with its index in the sorted list. If sorted part 0 is constant and part 1 is
  // small, index 1 is written first.
  for (int kind = XANIM_PART_SMALL_TRANS; kind <= XANIM_PART_NO_TRANS; ++kind) {
    for (size_t i = 0; i < sorted.size(); ++i) {
      const Part& p = sorted[i];
      if (p.translation != kind) continue;
      ++a.partCounts[kind];
      // In a narrow animation the frame table goes to this same stream, so the index must be
      // pushed before keyTable().
      s.bytes.push_back(uint8_t(i));
      if (kind == XANIM_PART_SMALL_TRANS || kind == XANIM_PART_TRANS) {
        s.keyTable(p.lastKey);
        s.floats.insert(s.floats.end(), {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f});
        for (uint32_t k = 0; k <= p.lastKey; ++k)
          for (uint32_t c = 1; c <= 3; ++c) {
            // The cast wraps: key 100 has 300 as its third component, which is stored as 44.
            if (kind == XANIM_PART_SMALL_TRANS) s.keyBytes.push_back(uint8_t(k * c));
            else s.keyShorts.push_back(int16_t(uint16_t(k * c)));
          }
      } else if (kind == XANIM_PART_CONST_TRANS) {
        s.floats.insert(s.floats.end(), {1.0f, 2.0f, 3.0f});
      }
    }
  }
  auto place = [&](auto& v, auto*& out, auto& count) {
    using T = std::decay_t<decltype(v[0])>;
    // The spare element gives even an empty stream a real array. The count leaves it out.
    T* p = array<T>(v.size() + 1);
    std::copy(v.begin(), v.end(), p);
    out = reinterpret_cast<std::remove_reference_t<decltype(out)>>(p);
    count = static_cast<std::remove_reference_t<decltype(count)>>(v.size());
  };
  place(s.bytes, a.dataByte, a.dataByteCount);
  place(s.shorts, a.dataShort, a.dataShortCount);
  place(s.floats, a.dataInt, a.dataIntCount);
  place(s.keyShorts, a.randomDataShort, a.randomDataShortCount);
  place(s.keyBytes, a.randomDataByte, a.randomDataByteCount);
  place(s.indices, a.indices16, a.indexCount);
  return &a;
}

// Created on first use, so that the translation and rotation tracks of one animation share a
// single part.
XAnimDeltaPart* XAnimBuilder::delta(XAnim* anim) {
  if (anim->deltaPart == nullptr) anim->deltaPart = array<XAnimDeltaPart>(1);
  return anim->deltaPart;
}

namespace {

// Frame numbers after a part, one or two bytes each by the frame count.
void putFrames(uint8_t* at, const std::vector<uint16_t>& frames, uint32_t numFrames) {
  for (size_t i = 0; i < frames.size(); ++i) {
    // The width depends on the animation's frame count alone, not on the width of the keys.
    if (numFrames < XANIM_WIDE_FRAME_COUNT) at[i] = uint8_t(frames[i]);
    else std::memcpy(at + 2 * i, &frames[i], 2);
  }
}

}  // namespace

// The frame numbers follow the record in the same block, while the keys get a block of their own.
// frames must not be empty, because size holds its length minus one; keys holds three values per
// frame.
void XAnimBuilder::deltaTrans(XAnim* anim, const std::vector<uint16_t>& keys, const std::vector<uint16_t>& frames,
                              bool small, const float* min, const float* size) {
  auto* t = reinterpret_cast<XAnimDeltaTrans*>(bytes(sizeof(XAnimDeltaTrans) + 2 * frames.size() + 8));
  t->size = uint16_t(frames.size() - 1);
  t->smallTrans = small ? 1 : 0;
  std::memcpy(t->u.frames.mins, min, 12);
  std::memcpy(t->u.frames.size, size, 12);
  uint8_t* k = bytes(keys.size() * 2 + 2);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (small) k[i] = uint8_t(keys[i]);
    else std::memcpy(k + 2 * i, &keys[i], 2);
  }
  t->u.frames.frames = k;
  putFrames(reinterpret_cast<uint8_t*>(t) + sizeof(XAnimDeltaTrans), frames, anim->numframes);
  delta(anim)->trans = t;
}

// size stays 0 in the zeroed block, and the value is stored in the record itself.
void XAnimBuilder::deltaTransConst(XAnim* anim, const float* value) {
  auto* t = reinterpret_cast<XAnimDeltaTrans*>(bytes(sizeof(XAnimDeltaTrans)));
  std::memcpy(t->u.frame0, value, 12);
  delta(anim)->trans = t;
}

// With at most one frame, the four values go into the record and size stays 0. Otherwise size is
// the last key's index and keys holds four values per frame.
void XAnimBuilder::deltaQuat(XAnim* anim, const std::vector<int16_t>& keys, const std::vector<uint16_t>& frames) {
  auto* q = reinterpret_cast<XAnimDeltaQuat*>(bytes(sizeof(XAnimDeltaQuat) + 2 * frames.size() + 8));
  if (frames.size() <= 1) {
    std::memcpy(q->u.frame0, keys.data(), 8);
  } else {
    q->size = uint16_t(frames.size() - 1);
    uint8_t* k = bytes(keys.size() * 2);
    std::memcpy(k, keys.data(), keys.size() * 2);
    q->u.frames.frames = k;
    putFrames(reinterpret_cast<uint8_t*>(q) + sizeof(XAnimDeltaQuat), frames, anim->numframes);
  }
  delta(anim)->quat = q;
}

void XAnimBuilder::deltaQuat2D(XAnim* anim, const std::vector<int16_t>& keys, const std::vector<uint16_t>& frames) {
  auto* q = reinterpret_cast<XAnimDeltaQuat2*>(bytes(sizeof(XAnimDeltaQuat2) + 2 * frames.size() + 8));
  if (frames.size() <= 1) {
    std::memcpy(q->u.frame0, keys.data(), 4);
  } else {
    q->size = uint16_t(frames.size() - 1);
    uint8_t* k = bytes(keys.size() * 2);
    std::memcpy(k, keys.data(), keys.size() * 2);
    q->u.frames.frames = k;
    putFrames(reinterpret_cast<uint8_t*>(q) + sizeof(XAnimDeltaQuat2), frames, anim->numframes);
  }
  delta(anim)->quat2 = q;
}

void XAnimBuilder::notetracks(XAnim* anim, const std::vector<std::pair<std::string, float>>& tracks) {
  anim->notify = array<XAnimNotetrack>(tracks.size() + 1);
  for (size_t i = 0; i < tracks.size(); ++i)
    anim->notify[i] = {ScrString_Intern(tracks[i].first.c_str(), 0), tracks[i].second};
  anim->notifyCount = uint8_t(tracks.size());
}

void XAnimBuilder::blendShapeChannels(XAnim* anim, const std::vector<std::string>& names) {
  anim->entryNames = array<ScrString>(names.size() + 1);
  for (size_t i = 0; i < names.size(); ++i) anim->entryNames[i] = ScrString_Intern(names[i].c_str(), 0);
  anim->entryCount = uint16_t(names.size());
}

// Only the first record carries variantCount, which excludes itself. The further variants copy its
// frame count and flags but have no parts. Empty weights throw from at().
std::vector<XAnim*> XAnimBuilder::variants(XAnim* first, const std::vector<uint8_t>& weights) {
  std::vector<XAnim*> chain{first};
  first->variantWeight = weights.at(0);
  first->variantCount = uint8_t(weights.size() - 1);
  for (size_t i = 1; i < weights.size(); ++i) {
    XAnim* v = anim(std::string(first->name) + "_" + std::to_string(i), first->numframes, {}, first->flags);
    v->variantWeight = weights[i];
    chain.back()->secondName = v->name;
    chain.back()->nextVariant = v;
    chain.push_back(v);
  }
  return chain;
}

XAnims* XAnimBuilder::anims(uint32_t size) {
  XAnims* table = XAnimCreateAnims("test", size, allocate);
  for (uint32_t i = 0; i < size; ++i) {
    table->entries[i] = XAnimEntry{};
    // Value-initialisation would leave 0 here, so -1 is set separately.
    table->entries[i].firstTransition = -1;
  }
  return table;
}
