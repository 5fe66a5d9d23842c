// FLAC fixtures of the sound tests, made with libFLAC's encoder in memory,
// and libFLAC's own decode of them to compare against.
#pragma once

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace snd_flac_fixture {

// The defaults make one second of stereo: frames counts samples per channel, so 48000 frames at
// 48000 Hz hold 96000 samples.
struct Options {
  uint32_t channels = 2;
  uint32_t rate = 48000;
  uint32_t frames = 48000;
  uint32_t blockSize = 1024;
  bool seekTable = true;
  // The APPLICATION block's identifier ("" for none); "fsiz" carries the
  // size of the audio frames.
  std::string application = "fsiz";
  bool verbatim = false;  // noise-like content that compresses badly
};

// Interleaved 16-bit samples: a tone per channel (or noise), never silent.
inline std::vector<int16_t> MakePcm(const Options& o) {
  std::vector<int16_t> pcm(static_cast<size_t>(o.frames) * o.channels);
  // A fixed seed gives the same noise on every run.
  uint32_t seed = 12345;
  for (uint32_t i = 0; i < o.frames; ++i)
    for (uint32_t c = 0; c < o.channels; ++c) {
      int32_t v;
      if (o.verbatim) {
        // The unsigned product wraps modulo 2^32, which the generator relies on; the upper 16 bits
        // become the sample.
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<int16_t>(seed >> 16);
      } else {
        // Channel 0 carries 440 Hz and channel 1 carries 660 Hz. The peak of 12001 fits 16 bits,
        // and the + 1 makes the first frame 1 instead of 0.
        v = static_cast<int32_t>(12000.0 * std::sin(6.283185307 * (440.0 + 220.0 * c) * i / o.rate)) + 1;
      }
      pcm[static_cast<size_t>(i) * o.channels + c] = static_cast<int16_t>(v);
    }
  return pcm;
}

struct Encoded {
  std::vector<uint8_t> bytes;
  uint32_t headerSize = 0;  // the audio frames start here
  // Right only once headerSize is set; while it is 0 the metadata counts as audio too.
  uint32_t dataSize() const { return static_cast<uint32_t>(bytes.size()) - headerSize; }
};

// The write position is kept apart from the vector's size because the encoder goes back to rewrite
// its header.
struct Sink {
  std::vector<uint8_t>* out;
  size_t pos;
};

inline FLAC__StreamEncoderWriteStatus sinkWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                                uint32_t, uint32_t, void* client) {
  Sink& s = *static_cast<Sink*>(client);
  // The vector only grows. After a seek back, a write replaces bytes in place and leaves what
  // follows untouched.
  if (s.pos + bytes > s.out->size()) s.out->resize(s.pos + bytes);
  std::memcpy(s.out->data() + s.pos, buffer, bytes);
  s.pos += bytes;
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}
inline FLAC__StreamEncoderSeekStatus sinkSeek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
  static_cast<Sink*>(client)->pos = static_cast<size_t>(offset);
  return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}
inline FLAC__StreamEncoderTellStatus sinkTell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
  *offset = static_cast<Sink*>(client)->pos;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// The end of the metadata blocks (each a 4-byte header: last flag, type,
// 24-bit length).
inline uint32_t HeaderEnd(const std::vector<uint8_t>& b) {
  // Skips the 4-byte "fLaC" marker in front of the first block.
  size_t p = 4;
  while (p + 4 <= b.size()) {
    const bool last = (b[p] & 0x80) != 0;
    // The length is big-endian and leaves out the block's own header: bytes 00 00 22 mean 34, so a
    // first block at 4 ends at 4 + 4 + 34 = 42.
    const size_t len = static_cast<size_t>(b[p + 1]) << 16 | static_cast<size_t>(b[p + 2]) << 8 | b[p + 3];
    p += 4 + len;
    if (last) break;
  }
  return static_cast<uint32_t>(p);
}

// pcm must hold at least o.frames * o.channels samples, as MakePcm gives for the same options.
inline Encoded Encode(const Options& o, const std::vector<int16_t>& pcm) {
  Encoded e;
  FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(enc, o.channels);
  FLAC__stream_encoder_set_bits_per_sample(enc, 16);
  FLAC__stream_encoder_set_sample_rate(enc, o.rate);
  FLAC__stream_encoder_set_compression_level(enc, o.verbatim ? 0 : 5);
  FLAC__stream_encoder_set_blocksize(enc, o.blockSize);
  // libFLAC's init refuses a stream outside the streamable subset while the subset is asked for,
  // so a block size such as 8192 has to switch it off.
  FLAC__stream_encoder_set_streamable_subset(enc, o.blockSize <= 4608 && o.blockSize >= 16);
  std::vector<FLAC__StreamMetadata*> meta;
  if (o.seekTable) {
    FLAC__StreamMetadata* st = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
    // One seek point per quarter second: with the defaults, at samples 0, 12000, 24000 and 36000.
    FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(st, o.rate / 4, o.frames);
    FLAC__metadata_object_seektable_template_sort(st, true);
    meta.push_back(st);
  }
  if (!o.application.empty()) {
    FLAC__StreamMetadata* app = FLAC__metadata_object_new(FLAC__METADATA_TYPE_APPLICATION);
    // Four bytes are copied whatever the text's length, so a non-empty identifier must have four
    // characters.
    std::memcpy(app->data.application.id, o.application.data(), 4);
    FLAC__byte zero[4] = {0, 0, 0, 0};
    // The zeros hold the place of the size, which is known only after encoding. The final true
    // makes libFLAC copy them, so the local array may go.
    FLAC__metadata_object_application_set_data(app, zero, 4, true);
    meta.push_back(app);
  }
  // The encoder uses these blocks without taking ownership, so they are deleted only after it has
  // finished.
  if (!meta.empty()) FLAC__stream_encoder_set_metadata(enc, meta.data(), static_cast<uint32_t>(meta.size()));
  Sink sink{&e.bytes, 0};
  // Seek and tell let the encoder return at the end to fill in the stream info and the seek
  // points.
  FLAC__stream_encoder_init_stream(enc, sinkWrite, sinkSeek, sinkTell, nullptr, &sink);
  // libFLAC takes each sample as a 32-bit integer, whatever the bit depth.
  std::vector<FLAC__int32> wide(pcm.begin(), pcm.end());
  FLAC__stream_encoder_process_interleaved(enc, wide.data(), o.frames);
  // Writes the last, perhaps partial, block and completes the header, so the bytes may be measured
  // only after this call.
  FLAC__stream_encoder_finish(enc);
  FLAC__stream_encoder_delete(enc);
  for (FLAC__StreamMetadata* m : meta) FLAC__metadata_object_delete(m);
  e.headerSize = HeaderEnd(e.bytes);
  // The frames' size into the "fsiz" block, little-endian.
  if (o.application == "fsiz")
    for (size_t p = 4; p + 8 <= e.headerSize; ++p)
      if (std::memcmp(&e.bytes[p], "fsiz", 4) == 0) {
        const uint32_t size = e.dataSize();
        // The size goes right after the identifier, low byte first: 0x00012345 is stored as 45 23
        // 01 00.
        for (int i = 0; i < 4; ++i) e.bytes[p + 4 + i] = static_cast<uint8_t>(size >> (8 * i));
        break;
      }
  return e;
}

// libFLAC's own decode of a whole stream, interleaved 16-bit.
struct RefDecode {
  const uint8_t* data;
  // data is borrowed, so the encoded bytes must outlive the decode; pos is how far refRead has
  // come.
  size_t size, pos;
  std::vector<int16_t> out;
};
inline FLAC__StreamDecoderReadStatus refRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                             void* client) {
  RefDecode& r = *static_cast<RefDecode*>(client);
  // Hands over no more than is left; once nothing is left, the count of 0 is reported as the end
  // of the stream.
  const size_t n = std::min(*bytes, r.size - r.pos);
  std::memcpy(buffer, r.data + r.pos, n);
  r.pos += n;
  *bytes = n;
  return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}
inline FLAC__StreamDecoderWriteStatus refWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                               const FLAC__int32* const samples[], void* client) {
  RefDecode& r = *static_cast<RefDecode*>(client);
  // libFLAC delivers one array per channel; the loops interleave them to match the layout of
  // MakePcm.
  for (uint32_t i = 0; i < frame->header.blocksize; ++i)
    for (uint32_t c = 0; c < frame->header.channels; ++c) r.out.push_back(static_cast<int16_t>(samples[c][i]));
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
// libFLAC requires an error callback, so an empty one is given.
inline void refError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

inline std::vector<int16_t> ReferenceDecode(const std::vector<uint8_t>& bytes) {
  RefDecode r{bytes.data(), bytes.size(), 0, {}};
  FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
  // The four null callbacks are seek, tell, length and end of file, which a decode straight from
  // start to end can do without.
  FLAC__stream_decoder_init_stream(dec, refRead, nullptr, nullptr, nullptr, nullptr, refWrite, nullptr, refError, &r);
  FLAC__stream_decoder_process_until_end_of_stream(dec);
  FLAC__stream_decoder_delete(dec);
  return r.out;
}

}  // namespace snd_flac_fixture
