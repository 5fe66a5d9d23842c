// The format table: element sizes, families and kinds, what each format
// may be used for, and the texel conversions of the formats the rasteriser,
// the copies and the pictures read and write.
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/shim/d3d11/d3d11_local.h"

namespace shimd3d {

namespace {

// Stands for a format the table does not know. Its zero size and FK_NONE kind are what callers
// test, so an unknown format needs no null check.
constexpr FormatInfo NONE{0, FK_NONE, DXGI_FORMAT_UNKNOWN, 0};

// One row per DXGI_FORMAT number: bytes, kind, the typeless head of its family, and channel count.
// The constructor is constexpr, so the rows are worked out at compile time. For the block formats,
// bytes counts one 4x4 block and not one texel, which ResourceCore::layOut relies on for its
// pitches.
struct Table {
  FormatInfo info[SHIM_D3D_FORMAT_COUNT];
  constexpr Table() : info{} {
    // Numbers that no line below sets, such as 0, 66, 68, 69 and 89, keep this entry and so count
    // as unknown.
    for (FormatInfo& f : info) f = NONE;
    // Fills a run of numbers that starts with its typeless format. The rest take their kinds in
    // order, so kinds needs last - first entries. With set(27, 32, ...), 27 is typeless, 28 takes
    // kinds[0] (UNORM), 29 takes kinds[1] (SRGB) and 32 takes kinds[4] (SINT).
    auto set = [&](uint32_t first, uint32_t last, uint8_t bytes, FormatKind typelessKind, uint8_t channels,
                   const FormatKind* kinds) {
      for (uint32_t f = first; f <= last; ++f)
        info[f] = FormatInfo{bytes, f == first ? typelessKind : kinds[f - first - 1], DXGI_FORMAT(first), channels};
    };
    // The order in these lists is the order in which DXGI numbers the typed members of a family.
    // Swapping two entries would give formats each other's kind without a compile error.
    const FormatKind f_u_s_i[] = {FK_FLOAT, FK_UINT, FK_SINT};
    const FormatKind f_un_u_sn_si[] = {FK_FLOAT, FK_UNORM, FK_UINT, FK_SNORM, FK_SINT};
    const FormatKind un_srgb_u_sn_si[] = {FK_UNORM, FK_SRGB, FK_UINT, FK_SNORM, FK_SINT};
    const FormatKind f_un_u_sn_si4[] = {FK_FLOAT, FK_UNORM, FK_UINT, FK_SNORM, FK_SINT};
    const FormatKind un_u_sn_si[] = {FK_UNORM, FK_UINT, FK_SNORM, FK_SINT};
    set(1, 4, 16, FK_TYPELESS, 4, f_u_s_i);
    set(5, 8, 12, FK_TYPELESS, 3, f_u_s_i);
    set(9, 14, 8, FK_TYPELESS, 4, f_un_u_sn_si);
    set(15, 18, 8, FK_TYPELESS, 2, f_u_s_i);
    info[19] = {8, FK_TYPELESS, DXGI_FORMAT(19), 2};
    // Depth with stencil takes 8 bytes: a 32-bit float, the stencil byte and three bytes of
    // padding. The two view-only rows after it each show a single channel of the same texel.
    info[20] = {8, FK_DEPTH, DXGI_FORMAT(19), 2};
    info[21] = {8, FK_VIEWONLY, DXGI_FORMAT(19), 1};
    info[22] = {8, FK_VIEWONLY, DXGI_FORMAT(19), 1};
    info[23] = {4, FK_TYPELESS, DXGI_FORMAT(23), 4};
    // The UNORM member is FK_PACKED while its UINT sibling is FK_UINT. Rules that go by kind
    // therefore have to name this one, as formatCanRender and formatCanVertex do.
    info[24] = {4, FK_PACKED, DXGI_FORMAT(23), 4};
    info[25] = {4, FK_UINT, DXGI_FORMAT(23), 4};
    info[26] = {4, FK_PACKED, DXGI_FORMAT(26), 3};
    set(27, 32, 4, FK_TYPELESS, 4, un_srgb_u_sn_si);
    set(33, 38, 4, FK_TYPELESS, 2, f_un_u_sn_si4);
    info[39] = {4, FK_TYPELESS, DXGI_FORMAT(39), 1};
    // These two read the depth part and the stencil part of a 24/8 texel. They are neither depth
    // nor colour kinds, so they can be sampled but not rendered to.
    info[40] = {4, FK_DEPTH, DXGI_FORMAT(39), 1};
    info[41] = {4, FK_FLOAT, DXGI_FORMAT(39), 1};
    info[42] = {4, FK_UINT, DXGI_FORMAT(39), 1};
    info[43] = {4, FK_SINT, DXGI_FORMAT(39), 1};
    info[44] = {4, FK_TYPELESS, DXGI_FORMAT(44), 2};
    info[45] = {4, FK_DEPTH, DXGI_FORMAT(44), 2};
    info[46] = {4, FK_VIEWONLY, DXGI_FORMAT(44), 1};
    info[47] = {4, FK_VIEWONLY, DXGI_FORMAT(44), 1};
    set(48, 52, 2, FK_TYPELESS, 2, un_u_sn_si);
    info[53] = {2, FK_TYPELESS, DXGI_FORMAT(53), 1};
    info[54] = {2, FK_FLOAT, DXGI_FORMAT(53), 1};
    info[55] = {2, FK_DEPTH, DXGI_FORMAT(53), 1};
    info[56] = {2, FK_UNORM, DXGI_FORMAT(53), 1};
    info[57] = {2, FK_UINT, DXGI_FORMAT(53), 1};
    info[58] = {2, FK_SNORM, DXGI_FORMAT(53), 1};
    info[59] = {2, FK_SINT, DXGI_FORMAT(53), 1};
    set(60, 64, 1, FK_TYPELESS, 1, un_u_sn_si);
    // A family of its own with no typeless head, so a view of it fits only a resource of exactly
    // this format.
    info[65] = {1, FK_UNORM, DXGI_FORMAT(65), 1};
    info[67] = {4, FK_PACKED, DXGI_FORMAT(67), 3};
    // Each block family has two typed members after its typeless one, so one two-entry list serves
    // all of them. The sizes passed below are 8 or 16 bytes per block.
    const FormatKind bc2[] = {FK_BLOCK, FK_BLOCK};
    set(70, 72, 8, FK_TYPELESS, 4, bc2);
    set(73, 75, 16, FK_TYPELESS, 4, bc2);
    set(76, 78, 16, FK_TYPELESS, 4, bc2);
    set(79, 81, 8, FK_TYPELESS, 1, bc2);
    set(82, 84, 16, FK_TYPELESS, 2, bc2);
    info[85] = {2, FK_PACKED, DXGI_FORMAT(85), 3};
    info[86] = {2, FK_PACKED, DXGI_FORMAT(86), 4};
    // The typed formats 87 and 88 come before their typeless heads 90 and 92 in number. The set
    // helper takes the first number as the family, so these rows are written out by hand.
    info[87] = {4, FK_UNORM, DXGI_FORMAT(90), 4};
    info[88] = {4, FK_UNORM, DXGI_FORMAT(92), 3};
    info[90] = {4, FK_TYPELESS, DXGI_FORMAT(90), 4};
    info[91] = {4, FK_SRGB, DXGI_FORMAT(90), 4};
    info[92] = {4, FK_TYPELESS, DXGI_FORMAT(92), 3};
    info[93] = {4, FK_SRGB, DXGI_FORMAT(92), 3};
    set(94, 96, 16, FK_TYPELESS, 3, bc2);
    set(97, 99, 16, FK_TYPELESS, 4, bc2);
  }
};
constexpr Table TABLE;

// The ranges go by number and take in the typeless member of each block family too.
bool isBlockCompressed(uint32_t f) { return (f >= 70 && f <= 84) || (f >= 94 && f <= 99); }

// The standard sRGB curve: a straight line near black and a power above it. The two parts meet at
// 0.04045, which gives about 0.00313, the threshold of linearToSrgb.
float srgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
// The clamp comes first so that a negative value never reaches the power. For example, 0.5 gives
// 1.055 * 0.749 - 0.055, about 0.735.
float linearToSrgb(float c) {
  c = clamp01(c);
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// An 8-bit sRGB channel has 256 values: their linear values are worked out
// once with the same formula, so a decode is a look-up with the same result.
struct SrgbTable {
  float linear[256];
  SrgbTable() {
    for (int i = 0; i < 256; ++i) linear[i] = srgbToLinear(fromUnorm8(uint8_t(i)));
  }
};
float srgb8ToLinear(uint8_t v) {
  // Built on the first call. C++ makes the initialisation of a local static thread-safe, so
  // decoding threads may race to get here.
  static const SrgbTable table;
  return table.linear[v];
}

// Being constexpr, it can serve both the check below and the start value of UNORM8_FLOAT, which
// then needs no start-up code.
constexpr std::array<float, 256> unorm8Floats() {
  std::array<float, 256> t{};
  for (int i = 0; i < 256; ++i) t[size_t(i)] = float(i) / 255.0f;
  return t;
}
// Checks that both ends are exact: full white must decode to 1.0 and not to a value just beside
// it.
static_assert(unorm8Floats()[255] == 1.0f && unorm8Floats()[0] == 0.0f);

}  // namespace

// Division in a constant expression rounds as at run time (IEEE single), so
// the table holds exactly what v / 255.0f gives; it is filled before any code
// runs.
const std::array<float, 256> UNORM8_FLOAT = unorm8Floats();

// A number at or past the end of the table gets NONE instead of a read out of bounds. The
// reference points at static data and stays valid.
const FormatInfo& formatInfo(DXGI_FORMAT format) { return format < SHIM_D3D_FORMAT_COUNT ? TABLE.info[format] : NONE; }
bool formatKnown(DXGI_FORMAT format) { return formatInfo(format).kind != FK_NONE; }
// True for the D formats alone. The typeless and view-only relatives of a depth format need
// formatFamilyIsDepth.
bool formatIsDepth(DXGI_FORMAT format) { return formatInfo(format).kind == FK_DEPTH; }

// The 32/8 and 24/8 families hold nothing but depth data, so all their members count. The R32 and
// R16 families also hold ordinary colour formats, so only their typeless head and their D format
// count: R32_TYPELESS gives true, R32_FLOAT gives false.
bool formatFamilyIsDepth(DXGI_FORMAT format) {
  const DXGI_FORMAT family = formatInfo(format).family;
  return family == DXGI_FORMAT_R32G8X24_TYPELESS || family == DXGI_FORMAT_R24G8_TYPELESS ||
         format == DXGI_FORMAT_R32_TYPELESS || format == DXGI_FORMAT_R16_TYPELESS || formatIsDepth(format);
}

bool formatCanRender(DXGI_FORMAT format) {
  const FormatInfo& fi = formatInfo(format);
  switch (fi.kind) {
    case FK_UNORM:
    case FK_SNORM:
    case FK_UINT:
    case FK_SINT:
    case FK_FLOAT:
    case FK_SRGB:
      // Twelve bytes means the three-channel 32-bit formats, which are refused as targets.
      return fi.bytes != 12;
    case FK_PACKED:
      return format == DXGI_FORMAT_R10G10B10A2_UNORM || format == DXGI_FORMAT_R11G11B10_FLOAT ||
             format == DXGI_FORMAT_B5G6R5_UNORM || format == DXGI_FORMAT_B5G5R5A1_UNORM;
    // Typeless, depth, view-only, block and unknown formats end up here.
    default:
      return false;
  }
}

bool formatCanDisplay(DXGI_FORMAT format) {
  return format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB ||
         format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB ||
         format == DXGI_FORMAT_R10G10B10A2_UNORM || format == DXGI_FORMAT_R16G16B16A16_FLOAT;
}

bool formatCanVertex(DXGI_FORMAT format) {
  const FormatInfo& fi = formatInfo(format);
  switch (fi.kind) {
    case FK_UNORM:
    case FK_SNORM:
    case FK_UINT:
    case FK_SINT:
    case FK_FLOAT:
      // A8_UNORM has the same kind as R8_UNORM in the table, so it has to be excluded by name.
      return format != DXGI_FORMAT_A8_UNORM;
    case FK_PACKED:
      return format == DXGI_FORMAT_R10G10B10A2_UNORM || format == DXGI_FORMAT_R11G11B10_FLOAT;
    default:
      return format == DXGI_FORMAT_R10G10B10A2_UINT;
  }
}

// Integer, block and view-only formats pass. A depth texture is sampled through another member of
// its family, for example an R32_FLOAT view of an R32_TYPELESS resource.
bool formatCanSample(DXGI_FORMAT format) {
  const FormatKind k = formatInfo(format).kind;
  return k != FK_NONE && k != FK_TYPELESS && k != FK_DEPTH;
}

// Equal formats pass before the table is looked at, so true does not mean the format is known.
// Otherwise the resource must be the typeless head of the view's family: 27 can be viewed as 28 or
// 29, but a resource made as 28 cannot be viewed as 29.
bool viewFormatFits(DXGI_FORMAT resource, DXGI_FORMAT view) {
  if (resource == view) return true;
  const FormatInfo& r = formatInfo(resource);
  const FormatInfo& v = formatInfo(view);
  return r.kind == FK_TYPELESS && v.kind != FK_NONE && v.family == resource;
}

// Builds the D3D11 support bits from the predicates above, so the answer agrees with them.
// R32G32B32_FLOAT, for example, gets load, sample and vertex use but no target bits, because
// formatCanRender refuses 12-byte texels.
uint32_t formatSupport(DXGI_FORMAT format) {
  const FormatInfo& fi = formatInfo(format);
  if (fi.kind == FK_NONE) return 0;
  uint32_t s = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_TEXTURE1D | D3D11_FORMAT_SUPPORT_MIP |
               D3D11_FORMAT_SUPPORT_TEXTURECUBE | D3D11_FORMAT_SUPPORT_CPU_LOCKABLE;
  // The early returns matter: the lines below them assume a typed format that is not a depth one.
  if (fi.kind == FK_TYPELESS) return s;
  if (fi.kind == FK_DEPTH) return s | D3D11_FORMAT_SUPPORT_DEPTH_STENCIL | D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET;
  if (!isBlockCompressed(format)) s |= D3D11_FORMAT_SUPPORT_TEXTURE3D | D3D11_FORMAT_SUPPORT_BUFFER;
  if (fi.kind != FK_BLOCK) s |= D3D11_FORMAT_SUPPORT_SHADER_LOAD;
  if (formatCanSample(format)) s |= D3D11_FORMAT_SUPPORT_SHADER_SAMPLE;
  if (formatCanVertex(format)) s |= D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER;
  if (format == DXGI_FORMAT_R16_UINT || format == DXGI_FORMAT_R32_UINT) s |= D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER;
  if (formatCanRender(format)) {
    s |= D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET |
         D3D11_FORMAT_SUPPORT_TYPED_UNORDERED_ACCESS_VIEW;
    // Integer targets can be rendered to but get no blending, mip generation or resolve, all of
    // which mix values.
    if (fi.kind != FK_UINT && fi.kind != FK_SINT)
      s |= D3D11_FORMAT_SUPPORT_BLENDABLE | D3D11_FORMAT_SUPPORT_MIP_AUTOGEN | D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE;
  }
  if (formatCanDisplay(format)) s |= D3D11_FORMAT_SUPPORT_DISPLAY;
  return s;
}

// Widens a 16-bit float by moving its fields. Every half value fits a float exactly, so nothing is
// rounded.
float halfToFloat(uint16_t h) {
  const uint32_t sign = uint32_t(h & 0x8000u) << 16;
  const uint32_t exponent = (h >> 10) & 0x1Fu;
  uint32_t mantissa = h & 0x3FFu;
  uint32_t bits;
  if (exponent == 0) {
    if (mantissa == 0) {
      bits = sign;
    } else {
      // A subnormal half has no implicit leading one, so the mantissa is shifted until bit 10 is
      // set and the exponent is lowered to match. Mantissa 1 takes ten shifts, leaving e at 9 and
      // an exponent field of 103, which is 2^-24.
      int32_t e = -1;
      do {
        ++e;
        mantissa <<= 1;
      } while (!(mantissa & 0x400u));
      bits = sign | (uint32_t(127 - 15 - e) << 23) | ((mantissa & 0x3FFu) << 13);
    }
  } else if (exponent == 31) {
    // Exponent 31 is infinity or NaN. Keeping the mantissa bits makes a NaN stay a NaN.
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else {
    // The exponent bias goes from 15 to 127, hence 112. For 0x3C00 the field 15 becomes 127, which
    // is 1.0.
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  }
  float f;
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}

uint16_t floatToHalf(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof(bits));
  const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
  const int32_t exponent = int32_t((bits >> 23) & 0xFFu) - 127 + 15;
  const uint32_t mantissa = bits & 0x7FFFFFu;
  // Infinity keeps a zero mantissa. A NaN becomes one fixed NaN with its sign, since the upper
  // bits of its payload might all be zero and would turn it into infinity.
  if (((bits >> 23) & 0xFFu) == 0xFFu) return uint16_t(sign | 0x7C00u | (mantissa ? 0x200u : 0));
  // Too large for a half, so it becomes infinity: 65536 has exponent 16, which gives 31 here.
  if (exponent >= 31) return uint16_t(sign | 0x7C00u);
  if (exponent <= 0) {
    // Below half of the smallest subnormal, so only the sign is left.
    if (exponent < -10) return sign;
    // A subnormal result: the implicit leading one is made explicit and shifted into place. For
    // 2^-24 the exponent is -9, the shift is 10 and m is 0x2000, which rounds to 0x0001.
    const uint32_t m = (mantissa | 0x800000u) >> (1 - exponent);
    return uint16_t(sign | ((m + 0x1000u) >> 13));
  }
  return uint16_t(sign | (uint32_t(exponent) << 10) | ((mantissa + 0x1000u) >> 13));
}

// Reads one texel as RGBA floats. Channels the format lacks become 0, and a missing alpha becomes
// 1. For a format without a case it returns false and leaves c untouched, so callers must check
// the result.
bool decodeTexel(DXGI_FORMAT format, const uint8_t* t, float c[4]) {
  auto u8 = [&](int i) { return fromUnorm8(t[i]); };
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
      for (int i = 0; i < 4; ++i) c[i] = u8(i);
      return true;
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
      // Only the colour channels follow the sRGB curve. Alpha is stored linearly.
      for (int i = 0; i < 3; ++i) c[i] = srgb8ToLinear(t[i]);
      c[3] = u8(3);
      return true;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
      // Blue comes first in memory, so bytes 0 and 2 change places. The X8 byte carries no meaning
      // and is replaced by full alpha.
      c[0] = u8(2), c[1] = u8(1), c[2] = u8(0), c[3] = format == DXGI_FORMAT_B8G8R8X8_UNORM ? 1.0f : u8(3);
      return true;
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
      c[0] = srgb8ToLinear(t[2]), c[1] = srgb8ToLinear(t[1]), c[2] = srgb8ToLinear(t[0]), c[3] = u8(3);
      return true;
    case DXGI_FORMAT_R8_UNORM:
      c[0] = u8(0), c[1] = c[2] = 0.0f, c[3] = 1.0f;
      return true;
    case DXGI_FORMAT_A8_UNORM:
      c[0] = c[1] = c[2] = 0.0f, c[3] = u8(0);
      return true;
    case DXGI_FORMAT_R8G8_UNORM:
      c[0] = u8(0), c[1] = u8(1), c[2] = 0.0f, c[3] = 1.0f;
      return true;
    case DXGI_FORMAT_R16G16B16A16_FLOAT: {
      uint16_t h[4];
      // Texel pointers are plain bytes that need not be aligned for wider types, so values are
      // copied out rather than read through a cast.
      std::memcpy(h, t, 8);
      for (int i = 0; i < 4; ++i) c[i] = halfToFloat(h[i]);
      return true;
    }
    case DXGI_FORMAT_R16_FLOAT: {
      uint16_t h;
      std::memcpy(&h, t, 2);
      c[0] = halfToFloat(h), c[1] = c[2] = 0.0f, c[3] = 1.0f;
      return true;
    }
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
      std::memcpy(c, t, 16);
      return true;
    case DXGI_FORMAT_R32_FLOAT:
      std::memcpy(c, t, 4);
      c[1] = c[2] = 0.0f, c[3] = 1.0f;
      return true;
    case DXGI_FORMAT_R10G10B10A2_UNORM: {
      uint32_t v;
      std::memcpy(&v, t, 4);
      // Red is in the lowest ten bits, then green, then blue. Alpha has the top two bits and so
      // only four steps: 0, 1/3, 2/3 and 1.
      c[0] = (v & 0x3FF) / 1023.0f, c[1] = ((v >> 10) & 0x3FF) / 1023.0f, c[2] = ((v >> 20) & 0x3FF) / 1023.0f;
      c[3] = (v >> 30) / 3.0f;
      return true;
    }
    case DXGI_FORMAT_R11G11B10_FLOAT: {
      uint32_t v;
      std::memcpy(&v, t, 4);
      // Each channel is a half float without sign and with fewer mantissa bits.
      c[0] = halfToFloat(uint16_t((v & 0x7FF) << 4));
      // An 11-bit channel has five exponent and six mantissa bits, so a shift by 4 puts its
      // exponent where a half has it: 0x3C0 becomes 0x3C00, or 1.0. Blue has one mantissa bit
      // fewer and needs a shift by 5.
      c[1] = halfToFloat(uint16_t(((v >> 11) & 0x7FF) << 4));
      c[2] = halfToFloat(uint16_t(((v >> 22) & 0x3FF) << 5));
      c[3] = 1.0f;
      return true;
    }
    default:
      return false;
  }
}

// The reverse of decodeTexel, with the same formats; a format added to one needs a case in the
// other. It writes just the bytes of one texel, and for other formats returns false without
// writing.
bool encodeTexel(DXGI_FORMAT format, const float c[4], uint8_t* t) {
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
      for (int i = 0; i < 4; ++i) t[i] = toUnorm8(c[i]);
      return true;
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
      for (int i = 0; i < 3; ++i) t[i] = toUnorm8(linearToSrgb(c[i]));
      t[3] = toUnorm8(c[3]);
      return true;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
      t[0] = toUnorm8(c[2]), t[1] = toUnorm8(c[1]), t[2] = toUnorm8(c[0]);
      // The unused byte is written as 255 and not left to chance, so equal colours give equal
      // bytes.
      t[3] = format == DXGI_FORMAT_B8G8R8X8_UNORM ? 255 : toUnorm8(c[3]);
      return true;
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
      t[0] = toUnorm8(linearToSrgb(c[2])), t[1] = toUnorm8(linearToSrgb(c[1])), t[2] = toUnorm8(linearToSrgb(c[0]));
      t[3] = toUnorm8(c[3]);
      return true;
    case DXGI_FORMAT_R8_UNORM:
      t[0] = toUnorm8(c[0]);
      return true;
    case DXGI_FORMAT_A8_UNORM:
      t[0] = toUnorm8(c[3]);
      // The single byte of A8 is alpha, so it comes from c[3] and not from red.
      return true;
    case DXGI_FORMAT_R8G8_UNORM:
      t[0] = toUnorm8(c[0]), t[1] = toUnorm8(c[1]);
      return true;
    case DXGI_FORMAT_R16G16B16A16_FLOAT: {
      uint16_t h[4];
      for (int i = 0; i < 4; ++i) h[i] = floatToHalf(c[i]);
      std::memcpy(t, h, 8);
      return true;
    }
    case DXGI_FORMAT_R16_FLOAT: {
      const uint16_t h = floatToHalf(c[0]);
      std::memcpy(t, &h, 2);
      return true;
    }
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
      std::memcpy(t, c, 16);
      return true;
    case DXGI_FORMAT_R32_FLOAT:
      std::memcpy(t, c, 4);
      return true;
    case DXGI_FORMAT_R10G10B10A2_UNORM: {
      // Adding 0.5 rounds to nearest. The clamp keeps each field at 1023 or 3 at most, so that no
      // channel spills into its neighbour's bits.
      const uint32_t v = uint32_t(clamp01(c[0]) * 1023 + 0.5f) | (uint32_t(clamp01(c[1]) * 1023 + 0.5f) << 10) |
                         (uint32_t(clamp01(c[2]) * 1023 + 0.5f) << 20) | (uint32_t(clamp01(c[3]) * 3 + 0.5f) << 30);
      std::memcpy(t, &v, 4);
      return true;
    }
    case DXGI_FORMAT_R11G11B10_FLOAT: {
      // These channels have no sign, so negative values become 0. The mask also removes the sign
      // of -0.0, which would otherwise land in the next channel. The shift cuts the surplus
      // mantissa bits: 1.0 is 0x3C00 and gives 0x3C0 for red and 0x1E0 for blue.
      auto part = [](float v, int shift) { return uint32_t(floatToHalf(std::max(v, 0.0f)) & 0x7FFF) >> shift; };
      const uint32_t v = part(c[0], 4) | (part(c[1], 4) << 11) | (part(c[2], 5) << 22);
      std::memcpy(t, &v, 4);
      return true;
    }
    default:
      return false;
  }
}

// Accepts the depth formats together with the typeless and depth-reading members of their
// families. The stencil pointer may be null. On false neither output has been written.
bool decodeDepth(DXGI_FORMAT format, const uint8_t* t, float* depth, uint8_t* stencil) {
  uint8_t s = 0;
  switch (format) {
    case DXGI_FORMAT_D32_FLOAT:
    case DXGI_FORMAT_R32_TYPELESS:
    case DXGI_FORMAT_R32_FLOAT:
      std::memcpy(depth, t, 4);
      break;
    case DXGI_FORMAT_D32_FLOAT_S8X24_UINT:
    case DXGI_FORMAT_R32G8X24_TYPELESS:
    case DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS:
      std::memcpy(depth, t, 4);
      // The stencil byte follows the four bytes of the depth float.
      s = t[4];
      break;
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
    case DXGI_FORMAT_R24G8_TYPELESS:
    case DXGI_FORMAT_R24_UNORM_X8_TYPELESS: {
      uint32_t v;
      std::memcpy(&v, t, 4);
      *depth = (v & 0xFFFFFFu) / 16777215.0f;
      s = uint8_t(v >> 24);
      break;
    }
    case DXGI_FORMAT_D16_UNORM:
    case DXGI_FORMAT_R16_TYPELESS:
    case DXGI_FORMAT_R16_UNORM: {
      uint16_t v;
      std::memcpy(&v, t, 2);
      *depth = v / 65535.0f;
      break;
    }
    default:
      return false;
  }
  // Formats without a stencil part report 0 rather than leaving the caller's value as it was.
  if (stencil) *stencil = s;
  return true;
}

bool encodeDepth(DXGI_FORMAT format, float depth, const uint8_t* stencil, uint8_t* t) {
  const float d = clamp01(depth);
  switch (format) {
    case DXGI_FORMAT_D32_FLOAT:
    case DXGI_FORMAT_R32_TYPELESS:
      // Float depth is stored as given, not clamped. Only the integer formats use d.
      std::memcpy(t, &depth, 4);
      return true;
    case DXGI_FORMAT_D32_FLOAT_S8X24_UINT:
    case DXGI_FORMAT_R32G8X24_TYPELESS:
      std::memcpy(t, &depth, 4);
      // With no stencil given, the stored stencil byte stays, and the padding bytes are left alone
      // either way.
      if (stencil) t[4] = *stencil;
      return true;
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
    case DXGI_FORMAT_R24G8_TYPELESS: {
      uint32_t v;
      std::memcpy(&v, t, 4);
      v = (v & 0xFF000000u) | uint32_t(d * 16777215.0f + 0.5f);
      if (stencil) v = (v & 0xFFFFFFu) | (uint32_t(*stencil) << 24);
      std::memcpy(t, &v, 4);
      return true;
    }
    case DXGI_FORMAT_D16_UNORM:
    case DXGI_FORMAT_R16_TYPELESS: {
      // Rounds to the nearest of 65536 steps: 0.5 becomes 32768 and 1.0 becomes 65535. The clamp
      // keeps the result within 16 bits.
      const uint16_t v = uint16_t(d * 65535.0f + 0.5f);
      std::memcpy(t, &v, 2);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace shimd3d

using namespace shimd3d;

// Bytes per texel, or per 4x4 block for block formats; 0 for an unknown format.
uint32_t ShimD3D_FormatBytes(DXGI_FORMAT format) { return formatInfo(format).bytes; }
bool ShimD3D_FormatIsBlockCompressed(DXGI_FORMAT format) { return formatInfo(format).kind == FK_BLOCK; }
DXGI_FORMAT ShimD3D_FormatFamily(DXGI_FORMAT format) {
  const FormatInfo& fi = formatInfo(format);
  // An unknown format is its own family, so comparing the families of two different unknown
  // formats does not make them look related.
  return fi.kind == FK_NONE ? format : fi.family;
}
