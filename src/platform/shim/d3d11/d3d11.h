// A recording graphics device in place of the system's Direct3D 11 and DXGI:
// the factory with its adapters, outputs and display modes, a device of
// feature level 11.0 with its immediate and deferred contexts, resources,
// views, state objects, shaders, queries and swap chains on the headless
// windows of the win32 layer. Nothing reaches a GPU. Every object keeps the
// description it was made from; creations and calls are checked as the API
// checks them and refused with its result codes (the reason, one line, is
// kept for ShimD3D_LastError); every context call is recorded, draws with
// the state they ran with, and Present closes a frame record that tests read
// back. Draws whose vertex shader is the layer's pass-through marker are
// rasterised in software into their colour and depth targets. Tests script
// query and present answers, reach any resource's texels and count what a
// frame did through the controls at the end of this header.
//
// Reference counts: Release answers the references callers still hold.
// Views keep their resource, bound objects stay alive while bound and
// command lists keep what they name, through references of their own that
// the count does not show; an object goes once both kinds are gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ShimWindow;

// ===========================================================================
// Result codes
// ===========================================================================

using HRESULT = int32_t;
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DXGI_STATUS_OCCLUDED = 0x087A0001;
inline constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);
inline constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002u);
inline constexpr HRESULT DXGI_ERROR_MORE_DATA = static_cast<HRESULT>(0x887A0003u);
inline constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004u);
inline constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = static_cast<HRESULT>(0x887A0005u);
inline constexpr HRESULT DXGI_ERROR_DEVICE_HUNG = static_cast<HRESULT>(0x887A0006u);
inline constexpr HRESULT DXGI_ERROR_DEVICE_RESET = static_cast<HRESULT>(0x887A0007u);
inline constexpr HRESULT DXGI_ERROR_WAS_STILL_DRAWING = static_cast<HRESULT>(0x887A000Au);
inline constexpr HRESULT DXGI_ERROR_DRIVER_INTERNAL_ERROR = static_cast<HRESULT>(0x887A0020u);
inline constexpr HRESULT DXGI_ERROR_NOT_CURRENTLY_AVAILABLE = static_cast<HRESULT>(0x887A0022u);
inline constexpr HRESULT D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS = static_cast<HRESULT>(0x887C0001u);
inline constexpr HRESULT D3D11_ERROR_TOO_MANY_UNIQUE_VIEW_OBJECTS = static_cast<HRESULT>(0x887C0003u);
inline constexpr HRESULT D3D11_ERROR_DEFERRED_CONTEXT_MAP_WITHOUT_INITIAL_DISCARD =
    static_cast<HRESULT>(0x887C0004u);

// ===========================================================================
// Interface identifiers
// ===========================================================================

// Which interface QueryInterface, GetBuffer, GetParent and CreateDXGIFactory
// are asked for. Our own numbering: only the layer compares them.
struct IID {
  uint32_t value;
  friend bool operator==(const IID& a, const IID& b) { return a.value == b.value; }
};
using REFIID = const IID&;
using GUID = IID;
using REFGUID = const IID&;
inline constexpr IID IID_IUnknown{1};
inline constexpr IID IID_IDXGIObject{2};
inline constexpr IID IID_IDXGIFactory{3};
inline constexpr IID IID_IDXGIFactory1{4};
inline constexpr IID IID_IDXGIAdapter{5};
inline constexpr IID IID_IDXGIOutput{6};
inline constexpr IID IID_IDXGISwapChain{7};
inline constexpr IID IID_IDXGIDevice{8};
inline constexpr IID IID_ID3D11Device{20};
inline constexpr IID IID_ID3D11DeviceContext{21};
inline constexpr IID IID_ID3D11DeviceChild{22};
inline constexpr IID IID_ID3D11Resource{23};
inline constexpr IID IID_ID3D11Buffer{24};
inline constexpr IID IID_ID3D11Texture1D{25};
inline constexpr IID IID_ID3D11Texture2D{26};
inline constexpr IID IID_ID3D11Texture3D{27};
inline constexpr IID IID_ID3D11View{28};
inline constexpr IID IID_ID3D11ShaderResourceView{29};
inline constexpr IID IID_ID3D11RenderTargetView{30};
inline constexpr IID IID_ID3D11DepthStencilView{31};
inline constexpr IID IID_ID3D11UnorderedAccessView{32};
// The private-data key of an object's debug name (SetPrivateData).
inline constexpr IID WKPDID_D3DDebugObjectName{100};

// ===========================================================================
// Formats
// ===========================================================================

enum DXGI_FORMAT : uint32_t {
  DXGI_FORMAT_UNKNOWN = 0,
  DXGI_FORMAT_R32G32B32A32_TYPELESS = 1,
  DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
  DXGI_FORMAT_R32G32B32A32_UINT = 3,
  DXGI_FORMAT_R32G32B32A32_SINT = 4,
  DXGI_FORMAT_R32G32B32_TYPELESS = 5,
  DXGI_FORMAT_R32G32B32_FLOAT = 6,
  DXGI_FORMAT_R32G32B32_UINT = 7,
  DXGI_FORMAT_R32G32B32_SINT = 8,
  DXGI_FORMAT_R16G16B16A16_TYPELESS = 9,
  DXGI_FORMAT_R16G16B16A16_FLOAT = 10,
  DXGI_FORMAT_R16G16B16A16_UNORM = 11,
  DXGI_FORMAT_R16G16B16A16_UINT = 12,
  DXGI_FORMAT_R16G16B16A16_SNORM = 13,
  DXGI_FORMAT_R16G16B16A16_SINT = 14,
  DXGI_FORMAT_R32G32_TYPELESS = 15,
  DXGI_FORMAT_R32G32_FLOAT = 16,
  DXGI_FORMAT_R32G32_UINT = 17,
  DXGI_FORMAT_R32G32_SINT = 18,
  DXGI_FORMAT_R32G8X24_TYPELESS = 19,
  DXGI_FORMAT_D32_FLOAT_S8X24_UINT = 20,
  DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS = 21,
  DXGI_FORMAT_X32_TYPELESS_G8X24_UINT = 22,
  DXGI_FORMAT_R10G10B10A2_TYPELESS = 23,
  DXGI_FORMAT_R10G10B10A2_UNORM = 24,
  DXGI_FORMAT_R10G10B10A2_UINT = 25,
  DXGI_FORMAT_R11G11B10_FLOAT = 26,
  DXGI_FORMAT_R8G8B8A8_TYPELESS = 27,
  DXGI_FORMAT_R8G8B8A8_UNORM = 28,
  DXGI_FORMAT_R8G8B8A8_UNORM_SRGB = 29,
  DXGI_FORMAT_R8G8B8A8_UINT = 30,
  DXGI_FORMAT_R8G8B8A8_SNORM = 31,
  DXGI_FORMAT_R8G8B8A8_SINT = 32,
  DXGI_FORMAT_R16G16_TYPELESS = 33,
  DXGI_FORMAT_R16G16_FLOAT = 34,
  DXGI_FORMAT_R16G16_UNORM = 35,
  DXGI_FORMAT_R16G16_UINT = 36,
  DXGI_FORMAT_R16G16_SNORM = 37,
  DXGI_FORMAT_R16G16_SINT = 38,
  DXGI_FORMAT_R32_TYPELESS = 39,
  DXGI_FORMAT_D32_FLOAT = 40,
  DXGI_FORMAT_R32_FLOAT = 41,
  DXGI_FORMAT_R32_UINT = 42,
  DXGI_FORMAT_R32_SINT = 43,
  DXGI_FORMAT_R24G8_TYPELESS = 44,
  DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
  DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46,
  DXGI_FORMAT_X24_TYPELESS_G8_UINT = 47,
  DXGI_FORMAT_R8G8_TYPELESS = 48,
  DXGI_FORMAT_R8G8_UNORM = 49,
  DXGI_FORMAT_R8G8_UINT = 50,
  DXGI_FORMAT_R8G8_SNORM = 51,
  DXGI_FORMAT_R8G8_SINT = 52,
  DXGI_FORMAT_R16_TYPELESS = 53,
  DXGI_FORMAT_R16_FLOAT = 54,
  DXGI_FORMAT_D16_UNORM = 55,
  DXGI_FORMAT_R16_UNORM = 56,
  DXGI_FORMAT_R16_UINT = 57,
  DXGI_FORMAT_R16_SNORM = 58,
  DXGI_FORMAT_R16_SINT = 59,
  DXGI_FORMAT_R8_TYPELESS = 60,
  DXGI_FORMAT_R8_UNORM = 61,
  DXGI_FORMAT_R8_UINT = 62,
  DXGI_FORMAT_R8_SNORM = 63,
  DXGI_FORMAT_R8_SINT = 64,
  DXGI_FORMAT_A8_UNORM = 65,
  DXGI_FORMAT_R1_UNORM = 66,
  DXGI_FORMAT_R9G9B9E5_SHAREDEXP = 67,
  DXGI_FORMAT_R8G8_B8G8_UNORM = 68,
  DXGI_FORMAT_G8R8_G8B8_UNORM = 69,
  DXGI_FORMAT_BC1_TYPELESS = 70,
  DXGI_FORMAT_BC1_UNORM = 71,
  DXGI_FORMAT_BC1_UNORM_SRGB = 72,
  DXGI_FORMAT_BC2_TYPELESS = 73,
  DXGI_FORMAT_BC2_UNORM = 74,
  DXGI_FORMAT_BC2_UNORM_SRGB = 75,
  DXGI_FORMAT_BC3_TYPELESS = 76,
  DXGI_FORMAT_BC3_UNORM = 77,
  DXGI_FORMAT_BC3_UNORM_SRGB = 78,
  DXGI_FORMAT_BC4_TYPELESS = 79,
  DXGI_FORMAT_BC4_UNORM = 80,
  DXGI_FORMAT_BC4_SNORM = 81,
  DXGI_FORMAT_BC5_TYPELESS = 82,
  DXGI_FORMAT_BC5_UNORM = 83,
  DXGI_FORMAT_BC5_SNORM = 84,
  DXGI_FORMAT_B5G6R5_UNORM = 85,
  DXGI_FORMAT_B5G5R5A1_UNORM = 86,
  DXGI_FORMAT_B8G8R8A8_UNORM = 87,
  DXGI_FORMAT_B8G8R8X8_UNORM = 88,
  DXGI_FORMAT_R10G10B10_XR_BIAS_A2_UNORM = 89,
  DXGI_FORMAT_B8G8R8A8_TYPELESS = 90,
  DXGI_FORMAT_B8G8R8A8_UNORM_SRGB = 91,
  DXGI_FORMAT_B8G8R8X8_TYPELESS = 92,
  DXGI_FORMAT_B8G8R8X8_UNORM_SRGB = 93,
  DXGI_FORMAT_BC6H_TYPELESS = 94,
  DXGI_FORMAT_BC6H_UF16 = 95,
  DXGI_FORMAT_BC6H_SF16 = 96,
  DXGI_FORMAT_BC7_TYPELESS = 97,
  DXGI_FORMAT_BC7_UNORM = 98,
  DXGI_FORMAT_BC7_UNORM_SRGB = 99,
};
// One past the last format number the layer knows.
inline constexpr uint32_t SHIM_D3D_FORMAT_COUNT = 100;

// Bytes of one element (of one 4 x 4 block for block-compressed formats); 0
// for an unknown or unusable format.
uint32_t ShimD3D_FormatBytes(DXGI_FORMAT format);
bool ShimD3D_FormatIsBlockCompressed(DXGI_FORMAT format);
// The typeless member of the format's family (the format itself when it
// has none).
DXGI_FORMAT ShimD3D_FormatFamily(DXGI_FORMAT format);

// ===========================================================================
// Enumerations and flags
// ===========================================================================

enum D3D_FEATURE_LEVEL : uint32_t {
  D3D_FEATURE_LEVEL_9_1 = 0x9100,
  D3D_FEATURE_LEVEL_9_3 = 0x9300,
  D3D_FEATURE_LEVEL_10_0 = 0xA000,
  D3D_FEATURE_LEVEL_10_1 = 0xA100,
  D3D_FEATURE_LEVEL_11_0 = 0xB000,
  D3D_FEATURE_LEVEL_11_1 = 0xB100,
};
enum D3D_DRIVER_TYPE : uint32_t {
  D3D_DRIVER_TYPE_UNKNOWN = 0,
  D3D_DRIVER_TYPE_HARDWARE = 1,
  D3D_DRIVER_TYPE_REFERENCE = 2,
  D3D_DRIVER_TYPE_NULL = 3,
  D3D_DRIVER_TYPE_SOFTWARE = 4,
  D3D_DRIVER_TYPE_WARP = 5,
};
inline constexpr uint32_t D3D11_SDK_VERSION = 7;
inline constexpr uint32_t D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1;
inline constexpr uint32_t D3D11_CREATE_DEVICE_DEBUG = 0x2;
inline constexpr uint32_t D3D11_CREATE_DEVICE_BGRA_SUPPORT = 0x20;
inline constexpr uint32_t D3D11_CREATE_DEVICE_PREVENT_ALTERING_LAYER_SETTINGS_FROM_REGISTRY = 0x80;

enum D3D11_USAGE : uint32_t {
  D3D11_USAGE_DEFAULT = 0,
  D3D11_USAGE_IMMUTABLE = 1,
  D3D11_USAGE_DYNAMIC = 2,
  D3D11_USAGE_STAGING = 3,
};
inline constexpr uint32_t D3D11_BIND_VERTEX_BUFFER = 0x1;
inline constexpr uint32_t D3D11_BIND_INDEX_BUFFER = 0x2;
inline constexpr uint32_t D3D11_BIND_CONSTANT_BUFFER = 0x4;
inline constexpr uint32_t D3D11_BIND_SHADER_RESOURCE = 0x8;
inline constexpr uint32_t D3D11_BIND_STREAM_OUTPUT = 0x10;
inline constexpr uint32_t D3D11_BIND_RENDER_TARGET = 0x20;
inline constexpr uint32_t D3D11_BIND_DEPTH_STENCIL = 0x40;
inline constexpr uint32_t D3D11_BIND_UNORDERED_ACCESS = 0x80;
inline constexpr uint32_t D3D11_CPU_ACCESS_WRITE = 0x10000;
inline constexpr uint32_t D3D11_CPU_ACCESS_READ = 0x20000;
inline constexpr uint32_t D3D11_RESOURCE_MISC_GENERATE_MIPS = 0x1;
inline constexpr uint32_t D3D11_RESOURCE_MISC_SHARED = 0x2;
inline constexpr uint32_t D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4;
inline constexpr uint32_t D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS = 0x10;
inline constexpr uint32_t D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS = 0x20;
inline constexpr uint32_t D3D11_RESOURCE_MISC_BUFFER_STRUCTURED = 0x40;
inline constexpr uint32_t D3D11_RESOURCE_MISC_RESOURCE_CLAMP = 0x80;

enum D3D11_RESOURCE_DIMENSION : uint32_t {
  D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
  D3D11_RESOURCE_DIMENSION_BUFFER = 1,
  D3D11_RESOURCE_DIMENSION_TEXTURE1D = 2,
  D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
  D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4,
};

enum D3D11_MAP : uint32_t {
  D3D11_MAP_READ = 1,
  D3D11_MAP_WRITE = 2,
  D3D11_MAP_READ_WRITE = 3,
  D3D11_MAP_WRITE_DISCARD = 4,
  D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};
inline constexpr uint32_t D3D11_MAP_FLAG_DO_NOT_WAIT = 0x100000;
inline constexpr uint32_t D3D11_CLEAR_DEPTH = 0x1;
inline constexpr uint32_t D3D11_CLEAR_STENCIL = 0x2;

enum D3D11_PRIMITIVE_TOPOLOGY : uint32_t {
  D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
  D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
  D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2,
  D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
  D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
  D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
  D3D11_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST = 33,
  D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST = 35,
  D3D11_PRIMITIVE_TOPOLOGY_16_CONTROL_POINT_PATCHLIST = 48,
  D3D11_PRIMITIVE_TOPOLOGY_32_CONTROL_POINT_PATCHLIST = 64,
};
enum D3D11_INPUT_CLASSIFICATION : uint32_t {
  D3D11_INPUT_PER_VERTEX_DATA = 0,
  D3D11_INPUT_PER_INSTANCE_DATA = 1,
};
inline constexpr uint32_t D3D11_APPEND_ALIGNED_ELEMENT = 0xFFFFFFFFu;

enum D3D11_COMPARISON_FUNC : uint32_t {
  D3D11_COMPARISON_NEVER = 1,
  D3D11_COMPARISON_LESS = 2,
  D3D11_COMPARISON_EQUAL = 3,
  D3D11_COMPARISON_LESS_EQUAL = 4,
  D3D11_COMPARISON_GREATER = 5,
  D3D11_COMPARISON_NOT_EQUAL = 6,
  D3D11_COMPARISON_GREATER_EQUAL = 7,
  D3D11_COMPARISON_ALWAYS = 8,
};
enum D3D11_DEPTH_WRITE_MASK : uint32_t { D3D11_DEPTH_WRITE_MASK_ZERO = 0, D3D11_DEPTH_WRITE_MASK_ALL = 1 };
enum D3D11_STENCIL_OP : uint32_t {
  D3D11_STENCIL_OP_KEEP = 1,
  D3D11_STENCIL_OP_ZERO = 2,
  D3D11_STENCIL_OP_REPLACE = 3,
  D3D11_STENCIL_OP_INCR_SAT = 4,
  D3D11_STENCIL_OP_DECR_SAT = 5,
  D3D11_STENCIL_OP_INVERT = 6,
  D3D11_STENCIL_OP_INCR = 7,
  D3D11_STENCIL_OP_DECR = 8,
};
enum D3D11_BLEND : uint32_t {
  D3D11_BLEND_ZERO = 1,
  D3D11_BLEND_ONE = 2,
  D3D11_BLEND_SRC_COLOR = 3,
  D3D11_BLEND_INV_SRC_COLOR = 4,
  D3D11_BLEND_SRC_ALPHA = 5,
  D3D11_BLEND_INV_SRC_ALPHA = 6,
  D3D11_BLEND_DEST_ALPHA = 7,
  D3D11_BLEND_INV_DEST_ALPHA = 8,
  D3D11_BLEND_DEST_COLOR = 9,
  D3D11_BLEND_INV_DEST_COLOR = 10,
  D3D11_BLEND_SRC_ALPHA_SAT = 11,
  D3D11_BLEND_BLEND_FACTOR = 14,
  D3D11_BLEND_INV_BLEND_FACTOR = 15,
  D3D11_BLEND_SRC1_COLOR = 16,
  D3D11_BLEND_INV_SRC1_COLOR = 17,
  D3D11_BLEND_SRC1_ALPHA = 18,
  D3D11_BLEND_INV_SRC1_ALPHA = 19,
};
enum D3D11_BLEND_OP : uint32_t {
  D3D11_BLEND_OP_ADD = 1,
  D3D11_BLEND_OP_SUBTRACT = 2,
  D3D11_BLEND_OP_REV_SUBTRACT = 3,
  D3D11_BLEND_OP_MIN = 4,
  D3D11_BLEND_OP_MAX = 5,
};
inline constexpr uint8_t D3D11_COLOR_WRITE_ENABLE_ALL = 0xF;
enum D3D11_FILL_MODE : uint32_t { D3D11_FILL_WIREFRAME = 2, D3D11_FILL_SOLID = 3 };
enum D3D11_CULL_MODE : uint32_t { D3D11_CULL_NONE = 1, D3D11_CULL_FRONT = 2, D3D11_CULL_BACK = 3 };
enum D3D11_FILTER : uint32_t {
  D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
  D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
  D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
  D3D11_FILTER_ANISOTROPIC = 0x55,
  D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT = 0x80,
  D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR = 0x95,
  D3D11_FILTER_COMPARISON_ANISOTROPIC = 0xD5,
};
enum D3D11_TEXTURE_ADDRESS_MODE : uint32_t {
  D3D11_TEXTURE_ADDRESS_WRAP = 1,
  D3D11_TEXTURE_ADDRESS_MIRROR = 2,
  D3D11_TEXTURE_ADDRESS_CLAMP = 3,
  D3D11_TEXTURE_ADDRESS_BORDER = 4,
  D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5,
};

enum D3D11_SRV_DIMENSION : uint32_t {
  D3D11_SRV_DIMENSION_UNKNOWN = 0,
  D3D11_SRV_DIMENSION_BUFFER = 1,
  D3D11_SRV_DIMENSION_TEXTURE1D = 2,
  D3D11_SRV_DIMENSION_TEXTURE1DARRAY = 3,
  D3D11_SRV_DIMENSION_TEXTURE2D = 4,
  D3D11_SRV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D11_SRV_DIMENSION_TEXTURE2DMS = 6,
  D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY = 7,
  D3D11_SRV_DIMENSION_TEXTURE3D = 8,
  D3D11_SRV_DIMENSION_TEXTURECUBE = 9,
  D3D11_SRV_DIMENSION_TEXTURECUBEARRAY = 10,
  D3D11_SRV_DIMENSION_BUFFEREX = 11,
};
enum D3D11_RTV_DIMENSION : uint32_t {
  D3D11_RTV_DIMENSION_UNKNOWN = 0,
  D3D11_RTV_DIMENSION_BUFFER = 1,
  D3D11_RTV_DIMENSION_TEXTURE1D = 2,
  D3D11_RTV_DIMENSION_TEXTURE1DARRAY = 3,
  D3D11_RTV_DIMENSION_TEXTURE2D = 4,
  D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D11_RTV_DIMENSION_TEXTURE2DMS = 6,
  D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY = 7,
  D3D11_RTV_DIMENSION_TEXTURE3D = 8,
};
enum D3D11_DSV_DIMENSION : uint32_t {
  D3D11_DSV_DIMENSION_UNKNOWN = 0,
  D3D11_DSV_DIMENSION_TEXTURE1D = 1,
  D3D11_DSV_DIMENSION_TEXTURE1DARRAY = 2,
  D3D11_DSV_DIMENSION_TEXTURE2D = 3,
  D3D11_DSV_DIMENSION_TEXTURE2DARRAY = 4,
  D3D11_DSV_DIMENSION_TEXTURE2DMS = 5,
  D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY = 6,
};
enum D3D11_UAV_DIMENSION : uint32_t {
  D3D11_UAV_DIMENSION_UNKNOWN = 0,
  D3D11_UAV_DIMENSION_BUFFER = 1,
  D3D11_UAV_DIMENSION_TEXTURE1D = 2,
  D3D11_UAV_DIMENSION_TEXTURE1DARRAY = 3,
  D3D11_UAV_DIMENSION_TEXTURE2D = 4,
  D3D11_UAV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D11_UAV_DIMENSION_TEXTURE3D = 8,
};
inline constexpr uint32_t D3D11_BUFFEREX_SRV_FLAG_RAW = 0x1;
inline constexpr uint32_t D3D11_BUFFER_UAV_FLAG_RAW = 0x1;
inline constexpr uint32_t D3D11_BUFFER_UAV_FLAG_APPEND = 0x2;
inline constexpr uint32_t D3D11_BUFFER_UAV_FLAG_COUNTER = 0x4;
inline constexpr uint32_t D3D11_DSV_READ_ONLY_DEPTH = 0x1;
inline constexpr uint32_t D3D11_DSV_READ_ONLY_STENCIL = 0x2;

enum D3D11_QUERY : uint32_t {
  D3D11_QUERY_EVENT = 0,
  D3D11_QUERY_OCCLUSION = 1,
  D3D11_QUERY_TIMESTAMP = 2,
  D3D11_QUERY_TIMESTAMP_DISJOINT = 3,
  D3D11_QUERY_PIPELINE_STATISTICS = 4,
  D3D11_QUERY_OCCLUSION_PREDICATE = 5,
};
inline constexpr uint32_t D3D11_ASYNC_GETDATA_DONOTFLUSH = 0x1;

enum D3D11_DEVICE_CONTEXT_TYPE : uint32_t {
  D3D11_DEVICE_CONTEXT_IMMEDIATE = 0,
  D3D11_DEVICE_CONTEXT_DEFERRED = 1,
};

// Format support bits (CheckFormatSupport).
inline constexpr uint32_t D3D11_FORMAT_SUPPORT_BUFFER = 0x1;
inline constexpr uint32_t D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER = 0x2;
inline constexpr uint32_t D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER = 0x4;
inline constexpr uint32_t D3D11_FORMAT_SUPPORT_TEXTURE1D = 0x10;
inline constexpr uint32_t D3D11_FORMAT_SUPPORT_TEXTURE2D = 0x20;
inline constexpr uint32_t D3D11_FORMAT_SUPPORT_TEXTURE3D = 0x40;
inline constexpr uint32_t D3D11_FORMAT_SUPPORT_TEXTURECUBE = 0x80;
inline constexpr uint32_t D3D11_FORMAT_SUPPORT_SHADER_LOAD = 0x100;
inline constexpr uint32_t D3D11_FORMAT_SUPPORT_SHADER_SAMPLE = 0x200;
inline constexpr uint32_t D3D11_FORMAT_SUPPORT_MIP = 0x1000;
inline constexpr uint32_t D3D11_FORMAT_SUPPORT_MIP_AUTOGEN = 0x2000;
inline constexpr uint32_t D3D11_FORMAT_SUPPORT_RENDER_TARGET = 0x4000;
inline constexpr uint32_t D3D11_FORMAT_SUPPORT_BLENDABLE = 0x8000;
inline constexpr uint32_t D3D11_FORMAT_SUPPORT_DEPTH_STENCIL = 0x10000;
inline constexpr uint32_t D3D11_FORMAT_SUPPORT_CPU_LOCKABLE = 0x20000;
inline constexpr uint32_t D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE = 0x40000;
inline constexpr uint32_t D3D11_FORMAT_SUPPORT_DISPLAY = 0x80000;
inline constexpr uint32_t D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET = 0x200000;
inline constexpr uint32_t D3D11_FORMAT_SUPPORT_TYPED_UNORDERED_ACCESS_VIEW = 0x4000000;

// Limits of feature level 11.0 the layer checks.
inline constexpr uint32_t D3D11_REQ_TEXTURE1D_U_DIMENSION = 16384;
inline constexpr uint32_t D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION = 16384;
inline constexpr uint32_t D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION = 2048;
inline constexpr uint32_t D3D11_REQ_TEXTURECUBE_DIMENSION = 16384;
inline constexpr uint32_t D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION = 2048;
inline constexpr uint32_t D3D11_REQ_MIP_LEVELS = 15;
inline constexpr uint32_t D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT = 4096;  // 16-byte elements
inline constexpr uint32_t D3D11_REQ_MAXANISOTROPY = 16;
inline constexpr uint32_t D3D11_REQ_MULTISAMPLE_SAMPLE_COUNT = 32;
inline constexpr uint32_t D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT = 32;
inline constexpr uint32_t D3D11_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT = 32;
inline constexpr uint32_t D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT = 128;
inline constexpr uint32_t D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT = 14;
inline constexpr uint32_t D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT = 16;
inline constexpr uint32_t D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT = 8;
inline constexpr uint32_t D3D11_PS_CS_UAV_REGISTER_COUNT = 8;
inline constexpr uint32_t D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE = 16;
inline constexpr uint32_t D3D11_REQ_BLEND_OBJECT_COUNT_PER_DEVICE = 4096;
inline constexpr uint32_t D3D11_SO_BUFFER_SLOT_COUNT = 4;
// A structured buffer's element stride.
inline constexpr uint32_t D3D11_REQ_STRUCTURE_BYTE_STRIDE_MAX = 2048;

// DXGI.
inline constexpr uint32_t DXGI_USAGE_SHADER_INPUT = 0x10;
inline constexpr uint32_t DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
inline constexpr uint32_t DXGI_USAGE_BACK_BUFFER = 0x40;
enum DXGI_SWAP_EFFECT : uint32_t {
  DXGI_SWAP_EFFECT_DISCARD = 0,
  DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
  DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
  DXGI_SWAP_EFFECT_FLIP_DISCARD = 4,
};
inline constexpr uint32_t DXGI_SWAP_CHAIN_FLAG_NONPREROTATED = 0x1;
inline constexpr uint32_t DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 0x2;
inline constexpr uint32_t DXGI_SWAP_CHAIN_FLAG_GDI_COMPATIBLE = 0x4;
inline constexpr uint32_t DXGI_MWA_NO_WINDOW_CHANGES = 0x1;
inline constexpr uint32_t DXGI_MWA_NO_ALT_ENTER = 0x2;
inline constexpr uint32_t DXGI_MWA_NO_PRINT_SCREEN = 0x4;
inline constexpr uint32_t DXGI_PRESENT_TEST = 0x1;
inline constexpr uint32_t DXGI_PRESENT_DO_NOT_SEQUENCE = 0x2;
inline constexpr uint32_t DXGI_ENUM_MODES_INTERLACED = 0x1;
inline constexpr uint32_t DXGI_ENUM_MODES_SCALING = 0x2;
inline constexpr uint32_t DXGI_MAX_SWAP_CHAIN_BUFFERS = 16;
enum DXGI_MODE_SCANLINE_ORDER : uint32_t {
  DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0,
  DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE = 1,
};
enum DXGI_MODE_SCALING : uint32_t {
  DXGI_MODE_SCALING_UNSPECIFIED = 0,
  DXGI_MODE_SCALING_CENTERED = 1,
  DXGI_MODE_SCALING_STRETCHED = 2,
};

// ===========================================================================
// Records
// ===========================================================================

struct RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
using D3D11_RECT = RECT;
// A monitor's identity: any number that tells monitors apart (0 for none).
using HMONITOR = uintptr_t;

struct DXGI_RATIONAL {
  uint32_t Numerator;
  uint32_t Denominator;
};
struct DXGI_MODE_DESC {
  uint32_t Width;
  uint32_t Height;
  DXGI_RATIONAL RefreshRate;
  DXGI_FORMAT Format;
  DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
  DXGI_MODE_SCALING Scaling;
};
static_assert(sizeof(DXGI_MODE_DESC) == 28);
struct DXGI_SAMPLE_DESC {
  uint32_t Count;
  uint32_t Quality;
};
struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  uint32_t BufferUsage;
  uint32_t BufferCount;
  ShimWindow* OutputWindow;
  int32_t Windowed;
  DXGI_SWAP_EFFECT SwapEffect;
  uint32_t Flags;
};
struct LUID {
  uint32_t LowPart;
  int32_t HighPart;
};
// Descriptions are wide (16-bit) text, as the system gives them.
struct DXGI_ADAPTER_DESC {
  char16_t Description[128];
  uint32_t VendorId;
  uint32_t DeviceId;
  uint32_t SubSysId;
  uint32_t Revision;
  size_t DedicatedVideoMemory;
  size_t DedicatedSystemMemory;
  size_t SharedSystemMemory;
  LUID AdapterLuid;
};
struct DXGI_OUTPUT_DESC {
  char16_t DeviceName[32];
  RECT DesktopCoordinates;
  int32_t AttachedToDesktop;
  uint32_t Rotation;
  HMONITOR Monitor;
};

struct D3D11_BUFFER_DESC {
  uint32_t ByteWidth;
  D3D11_USAGE Usage;
  uint32_t BindFlags;
  uint32_t CPUAccessFlags;
  uint32_t MiscFlags;
  uint32_t StructureByteStride;
};
struct D3D11_SUBRESOURCE_DATA {
  const void* pSysMem;
  uint32_t SysMemPitch;
  uint32_t SysMemSlicePitch;
};
struct D3D11_TEXTURE1D_DESC {
  uint32_t Width;
  uint32_t MipLevels;
  uint32_t ArraySize;
  DXGI_FORMAT Format;
  D3D11_USAGE Usage;
  uint32_t BindFlags;
  uint32_t CPUAccessFlags;
  uint32_t MiscFlags;
};
struct D3D11_TEXTURE2D_DESC {
  uint32_t Width;
  uint32_t Height;
  uint32_t MipLevels;
  uint32_t ArraySize;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
  D3D11_USAGE Usage;
  uint32_t BindFlags;
  uint32_t CPUAccessFlags;
  uint32_t MiscFlags;
};
struct D3D11_TEXTURE3D_DESC {
  uint32_t Width;
  uint32_t Height;
  uint32_t Depth;
  uint32_t MipLevels;
  DXGI_FORMAT Format;
  D3D11_USAGE Usage;
  uint32_t BindFlags;
  uint32_t CPUAccessFlags;
  uint32_t MiscFlags;
};

struct D3D11_BUFFER_SRV {
  uint32_t FirstElement;  // also ElementOffset
  uint32_t NumElements;   // also ElementWidth
};
struct D3D11_BUFFEREX_SRV {
  uint32_t FirstElement;
  uint32_t NumElements;
  uint32_t Flags;
};
struct D3D11_TEX_SRV {
  uint32_t MostDetailedMip;
  uint32_t MipLevels;
};
struct D3D11_TEX_ARRAY_SRV {
  uint32_t MostDetailedMip;
  uint32_t MipLevels;
  uint32_t FirstArraySlice;
  uint32_t ArraySize;
};
struct D3D11_TEXCUBE_ARRAY_SRV {
  uint32_t MostDetailedMip;
  uint32_t MipLevels;
  uint32_t First2DArrayFace;
  uint32_t NumCubes;
};
struct D3D11_TEX2DMS_SRV {
  uint32_t UnusedField_NothingToDefine;
};
struct D3D11_TEX2DMS_ARRAY_SRV {
  uint32_t FirstArraySlice;
  uint32_t ArraySize;
};
struct D3D11_SHADER_RESOURCE_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_SRV_DIMENSION ViewDimension;
  union {
    D3D11_BUFFER_SRV Buffer;
    D3D11_TEX_SRV Texture1D;
    D3D11_TEX_ARRAY_SRV Texture1DArray;
    D3D11_TEX_SRV Texture2D;
    D3D11_TEX_ARRAY_SRV Texture2DArray;
    D3D11_TEX2DMS_SRV Texture2DMS;
    D3D11_TEX2DMS_ARRAY_SRV Texture2DMSArray;
    D3D11_TEX_SRV Texture3D;
    D3D11_TEX_SRV TextureCube;
    D3D11_TEXCUBE_ARRAY_SRV TextureCubeArray;
    D3D11_BUFFEREX_SRV BufferEx;
  };
};
struct D3D11_BUFFER_RTV {
  uint32_t FirstElement;
  uint32_t NumElements;
};
struct D3D11_TEX_MIP_SLICE {
  uint32_t MipSlice;
};
struct D3D11_TEX_ARRAY_MIP_SLICE {
  uint32_t MipSlice;
  uint32_t FirstArraySlice;
  uint32_t ArraySize;
};
struct D3D11_TEX3D_RTV {
  uint32_t MipSlice;
  uint32_t FirstWSlice;
  uint32_t WSize;
};
struct D3D11_RENDER_TARGET_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_RTV_DIMENSION ViewDimension;
  union {
    D3D11_BUFFER_RTV Buffer;
    D3D11_TEX_MIP_SLICE Texture1D;
    D3D11_TEX_ARRAY_MIP_SLICE Texture1DArray;
    D3D11_TEX_MIP_SLICE Texture2D;
    D3D11_TEX_ARRAY_MIP_SLICE Texture2DArray;
    D3D11_TEX2DMS_SRV Texture2DMS;
    D3D11_TEX2DMS_ARRAY_SRV Texture2DMSArray;
    D3D11_TEX3D_RTV Texture3D;
  };
};
struct D3D11_DEPTH_STENCIL_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_DSV_DIMENSION ViewDimension;
  uint32_t Flags;
  union {
    D3D11_TEX_MIP_SLICE Texture1D;
    D3D11_TEX_ARRAY_MIP_SLICE Texture1DArray;
    D3D11_TEX_MIP_SLICE Texture2D;
    D3D11_TEX_ARRAY_MIP_SLICE Texture2DArray;
    D3D11_TEX2DMS_SRV Texture2DMS;
    D3D11_TEX2DMS_ARRAY_SRV Texture2DMSArray;
  };
};
struct D3D11_BUFFER_UAV {
  uint32_t FirstElement;
  uint32_t NumElements;
  uint32_t Flags;
};
struct D3D11_UNORDERED_ACCESS_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_UAV_DIMENSION ViewDimension;
  union {
    D3D11_BUFFER_UAV Buffer;
    D3D11_TEX_MIP_SLICE Texture1D;
    D3D11_TEX_ARRAY_MIP_SLICE Texture1DArray;
    D3D11_TEX_MIP_SLICE Texture2D;
    D3D11_TEX_ARRAY_MIP_SLICE Texture2DArray;
    D3D11_TEX3D_RTV Texture3D;
  };
};

struct D3D11_RENDER_TARGET_BLEND_DESC {
  int32_t BlendEnable;
  D3D11_BLEND SrcBlend;
  D3D11_BLEND DestBlend;
  D3D11_BLEND_OP BlendOp;
  D3D11_BLEND SrcBlendAlpha;
  D3D11_BLEND DestBlendAlpha;
  D3D11_BLEND_OP BlendOpAlpha;
  uint8_t RenderTargetWriteMask;
};
struct D3D11_BLEND_DESC {
  int32_t AlphaToCoverageEnable;
  int32_t IndependentBlendEnable;
  D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};
struct D3D11_DEPTH_STENCILOP_DESC {
  D3D11_STENCIL_OP StencilFailOp;
  D3D11_STENCIL_OP StencilDepthFailOp;
  D3D11_STENCIL_OP StencilPassOp;
  D3D11_COMPARISON_FUNC StencilFunc;
};
struct D3D11_DEPTH_STENCIL_DESC {
  int32_t DepthEnable;
  D3D11_DEPTH_WRITE_MASK DepthWriteMask;
  D3D11_COMPARISON_FUNC DepthFunc;
  int32_t StencilEnable;
  uint8_t StencilReadMask;
  uint8_t StencilWriteMask;
  D3D11_DEPTH_STENCILOP_DESC FrontFace;
  D3D11_DEPTH_STENCILOP_DESC BackFace;
};
struct D3D11_RASTERIZER_DESC {
  D3D11_FILL_MODE FillMode;
  D3D11_CULL_MODE CullMode;
  int32_t FrontCounterClockwise;
  int32_t DepthBias;
  float DepthBiasClamp;
  float SlopeScaledDepthBias;
  int32_t DepthClipEnable;
  int32_t ScissorEnable;
  int32_t MultisampleEnable;
  int32_t AntialiasedLineEnable;
};
struct D3D11_SAMPLER_DESC {
  D3D11_FILTER Filter;
  D3D11_TEXTURE_ADDRESS_MODE AddressU;
  D3D11_TEXTURE_ADDRESS_MODE AddressV;
  D3D11_TEXTURE_ADDRESS_MODE AddressW;
  float MipLODBias;
  uint32_t MaxAnisotropy;
  D3D11_COMPARISON_FUNC ComparisonFunc;
  float BorderColor[4];
  float MinLOD;
  float MaxLOD;
};
struct D3D11_INPUT_ELEMENT_DESC {
  const char* SemanticName;
  uint32_t SemanticIndex;
  DXGI_FORMAT Format;
  uint32_t InputSlot;
  uint32_t AlignedByteOffset;
  D3D11_INPUT_CLASSIFICATION InputSlotClass;
  uint32_t InstanceDataStepRate;
};
struct D3D11_VIEWPORT {
  float TopLeftX;
  float TopLeftY;
  float Width;
  float Height;
  float MinDepth;
  float MaxDepth;
};
struct D3D11_BOX {
  uint32_t left;
  uint32_t top;
  uint32_t front;
  uint32_t right;
  uint32_t bottom;
  uint32_t back;
};
struct D3D11_MAPPED_SUBRESOURCE {
  void* pData;
  uint32_t RowPitch;
  uint32_t DepthPitch;
};
struct D3D11_QUERY_DESC {
  D3D11_QUERY Query;
  uint32_t MiscFlags;
};
struct D3D11_QUERY_DATA_TIMESTAMP_DISJOINT {
  uint64_t Frequency;
  int32_t Disjoint;
};
struct D3D11_QUERY_DATA_PIPELINE_STATISTICS {
  uint64_t IAVertices, IAPrimitives, VSInvocations, GSInvocations, GSPrimitives, CInvocations, CPrimitives,
      PSInvocations, HSInvocations, DSInvocations, CSInvocations;
};

// ===========================================================================
// Interfaces
// ===========================================================================

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  // The references callers still hold after this one.
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

class ID3D11Device;
class ID3D11ClassLinkage;  // never made: linkage arguments are null

class ID3D11DeviceChild : public IUnknown {
 public:
  virtual void GetDevice(ID3D11Device** device) = 0;
  // WKPDID_D3DDebugObjectName names the object (kept for the live-object
  // list); other keys are kept and answered back.
  virtual HRESULT SetPrivateData(REFGUID guid, uint32_t size, const void* data) = 0;
  virtual HRESULT GetPrivateData(REFGUID guid, uint32_t* size, void* data) = 0;

 protected:
  ~ID3D11DeviceChild() = default;
};

class ID3D11Resource : public ID3D11DeviceChild {
 public:
  virtual void GetType(D3D11_RESOURCE_DIMENSION* dimension) = 0;

 protected:
  ~ID3D11Resource() = default;
};
class ID3D11Buffer : public ID3D11Resource {
 public:
  virtual void GetDesc(D3D11_BUFFER_DESC* desc) = 0;

 protected:
  ~ID3D11Buffer() = default;
};
class ID3D11Texture1D : public ID3D11Resource {
 public:
  virtual void GetDesc(D3D11_TEXTURE1D_DESC* desc) = 0;

 protected:
  ~ID3D11Texture1D() = default;
};
class ID3D11Texture2D : public ID3D11Resource {
 public:
  virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;

 protected:
  ~ID3D11Texture2D() = default;
};
class ID3D11Texture3D : public ID3D11Resource {
 public:
  virtual void GetDesc(D3D11_TEXTURE3D_DESC* desc) = 0;

 protected:
  ~ID3D11Texture3D() = default;
};

class ID3D11View : public ID3D11DeviceChild {
 public:
  // The resource the view shows (one more reference for the caller).
  virtual void GetResource(ID3D11Resource** resource) = 0;

 protected:
  ~ID3D11View() = default;
};
class ID3D11ShaderResourceView : public ID3D11View {
 public:
  virtual void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) = 0;

 protected:
  ~ID3D11ShaderResourceView() = default;
};
class ID3D11RenderTargetView : public ID3D11View {
 public:
  virtual void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) = 0;

 protected:
  ~ID3D11RenderTargetView() = default;
};
class ID3D11DepthStencilView : public ID3D11View {
 public:
  virtual void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) = 0;

 protected:
  ~ID3D11DepthStencilView() = default;
};
class ID3D11UnorderedAccessView : public ID3D11View {
 public:
  virtual void GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC* desc) = 0;

 protected:
  ~ID3D11UnorderedAccessView() = default;
};

class ID3D11BlendState : public ID3D11DeviceChild {
 public:
  virtual void GetDesc(D3D11_BLEND_DESC* desc) = 0;

 protected:
  ~ID3D11BlendState() = default;
};
class ID3D11DepthStencilState : public ID3D11DeviceChild {
 public:
  virtual void GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) = 0;

 protected:
  ~ID3D11DepthStencilState() = default;
};
class ID3D11RasterizerState : public ID3D11DeviceChild {
 public:
  virtual void GetDesc(D3D11_RASTERIZER_DESC* desc) = 0;

 protected:
  ~ID3D11RasterizerState() = default;
};
class ID3D11SamplerState : public ID3D11DeviceChild {
 public:
  virtual void GetDesc(D3D11_SAMPLER_DESC* desc) = 0;

 protected:
  ~ID3D11SamplerState() = default;
};
class ID3D11InputLayout : public ID3D11DeviceChild {
 protected:
  ~ID3D11InputLayout() = default;
};
class ID3D11VertexShader : public ID3D11DeviceChild {
 protected:
  ~ID3D11VertexShader() = default;
};
class ID3D11HullShader : public ID3D11DeviceChild {
 protected:
  ~ID3D11HullShader() = default;
};
class ID3D11DomainShader : public ID3D11DeviceChild {
 protected:
  ~ID3D11DomainShader() = default;
};
class ID3D11GeometryShader : public ID3D11DeviceChild {
 protected:
  ~ID3D11GeometryShader() = default;
};
class ID3D11PixelShader : public ID3D11DeviceChild {
 protected:
  ~ID3D11PixelShader() = default;
};
class ID3D11ComputeShader : public ID3D11DeviceChild {
 protected:
  ~ID3D11ComputeShader() = default;
};

class ID3D11Asynchronous : public ID3D11DeviceChild {
 public:
  virtual uint32_t GetDataSize() = 0;

 protected:
  ~ID3D11Asynchronous() = default;
};
class ID3D11Query : public ID3D11Asynchronous {
 public:
  virtual void GetDesc(D3D11_QUERY_DESC* desc) = 0;

 protected:
  ~ID3D11Query() = default;
};

class ID3D11CommandList : public ID3D11DeviceChild {
 public:
  virtual uint32_t GetContextFlags() = 0;

 protected:
  ~ID3D11CommandList() = default;
};

class ID3D11DeviceContext : public ID3D11DeviceChild {
 public:
  // Shader stages: vertex, hull, domain, geometry, pixel, compute.
  virtual void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassLinkage* const* instances, uint32_t count) = 0;
  virtual void HSSetShader(ID3D11HullShader* shader, ID3D11ClassLinkage* const* instances, uint32_t count) = 0;
  virtual void DSSetShader(ID3D11DomainShader* shader, ID3D11ClassLinkage* const* instances, uint32_t count) = 0;
  virtual void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassLinkage* const* instances, uint32_t count) = 0;
  virtual void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassLinkage* const* instances, uint32_t count) = 0;
  virtual void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassLinkage* const* instances, uint32_t count) = 0;
  virtual void VSSetConstantBuffers(uint32_t start, uint32_t count, ID3D11Buffer* const* buffers) = 0;
  virtual void HSSetConstantBuffers(uint32_t start, uint32_t count, ID3D11Buffer* const* buffers) = 0;
  virtual void DSSetConstantBuffers(uint32_t start, uint32_t count, ID3D11Buffer* const* buffers) = 0;
  virtual void GSSetConstantBuffers(uint32_t start, uint32_t count, ID3D11Buffer* const* buffers) = 0;
  virtual void PSSetConstantBuffers(uint32_t start, uint32_t count, ID3D11Buffer* const* buffers) = 0;
  virtual void CSSetConstantBuffers(uint32_t start, uint32_t count, ID3D11Buffer* const* buffers) = 0;
  virtual void VSSetShaderResources(uint32_t start, uint32_t count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void HSSetShaderResources(uint32_t start, uint32_t count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void DSSetShaderResources(uint32_t start, uint32_t count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void GSSetShaderResources(uint32_t start, uint32_t count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void PSSetShaderResources(uint32_t start, uint32_t count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void CSSetShaderResources(uint32_t start, uint32_t count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void VSSetSamplers(uint32_t start, uint32_t count, ID3D11SamplerState* const* samplers) = 0;
  virtual void HSSetSamplers(uint32_t start, uint32_t count, ID3D11SamplerState* const* samplers) = 0;
  virtual void DSSetSamplers(uint32_t start, uint32_t count, ID3D11SamplerState* const* samplers) = 0;
  virtual void GSSetSamplers(uint32_t start, uint32_t count, ID3D11SamplerState* const* samplers) = 0;
  virtual void PSSetSamplers(uint32_t start, uint32_t count, ID3D11SamplerState* const* samplers) = 0;
  virtual void CSSetSamplers(uint32_t start, uint32_t count, ID3D11SamplerState* const* samplers) = 0;
  virtual void CSSetUnorderedAccessViews(uint32_t start, uint32_t count, ID3D11UnorderedAccessView* const* views,
                                         const uint32_t* initialCounts) = 0;
  virtual void VSGetShader(ID3D11VertexShader** shader, ID3D11ClassLinkage** instances, uint32_t* count) = 0;
  virtual void PSGetShader(ID3D11PixelShader** shader, ID3D11ClassLinkage** instances, uint32_t* count) = 0;
  virtual void PSGetShaderResources(uint32_t start, uint32_t count, ID3D11ShaderResourceView** views) = 0;

  // Input assembler.
  virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
  virtual void IASetVertexBuffers(uint32_t start, uint32_t count, ID3D11Buffer* const* buffers,
                                  const uint32_t* strides, const uint32_t* offsets) = 0;
  virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, uint32_t offset) = 0;
  virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
  virtual void IAGetIndexBuffer(ID3D11Buffer** buffer, DXGI_FORMAT* format, uint32_t* offset) = 0;

  // Rasterizer and output merger.
  virtual void RSSetState(ID3D11RasterizerState* state) = 0;
  virtual void RSSetViewports(uint32_t count, const D3D11_VIEWPORT* viewports) = 0;
  virtual void RSSetScissorRects(uint32_t count, const D3D11_RECT* rects) = 0;
  virtual void RSGetViewports(uint32_t* count, D3D11_VIEWPORT* viewports) = 0;
  virtual void OMSetRenderTargets(uint32_t count, ID3D11RenderTargetView* const* views,
                                  ID3D11DepthStencilView* depth) = 0;
  virtual void OMGetRenderTargets(uint32_t count, ID3D11RenderTargetView** views, ID3D11DepthStencilView** depth) = 0;
  virtual void OMSetBlendState(ID3D11BlendState* state, const float factor[4], uint32_t sampleMask) = 0;
  virtual void OMSetDepthStencilState(ID3D11DepthStencilState* state, uint32_t stencilRef) = 0;

  // Draws and dispatches.
  virtual void Draw(uint32_t vertexCount, uint32_t startVertex) = 0;
  virtual void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) = 0;
  virtual void DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                             uint32_t startInstance) = 0;
  virtual void DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndex,
                                    int32_t baseVertex, uint32_t startInstance) = 0;
  virtual void DrawIndexedInstancedIndirect(ID3D11Buffer* args, uint32_t offset) = 0;
  virtual void Dispatch(uint32_t x, uint32_t y, uint32_t z) = 0;
  virtual void DispatchIndirect(ID3D11Buffer* args, uint32_t offset) = 0;

  // Clears.
  virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) = 0;
  virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) = 0;
  virtual void ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView* view, const uint32_t values[4]) = 0;
  virtual void ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView* view, const float values[4]) = 0;

  // CPU access and copies.
  virtual HRESULT Map(ID3D11Resource* resource, uint32_t subresource, D3D11_MAP type, uint32_t flags,
                      D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
  virtual void Unmap(ID3D11Resource* resource, uint32_t subresource) = 0;
  virtual void UpdateSubresource(ID3D11Resource* resource, uint32_t subresource, const D3D11_BOX* box,
                                 const void* data, uint32_t rowPitch, uint32_t depthPitch) = 0;
  virtual void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) = 0;
  virtual void CopySubresourceRegion(ID3D11Resource* destination, uint32_t destinationSubresource, uint32_t x,
                                     uint32_t y, uint32_t z, ID3D11Resource* source, uint32_t sourceSubresource,
                                     const D3D11_BOX* box) = 0;
  virtual void ResolveSubresource(ID3D11Resource* destination, uint32_t destinationSubresource,
                                  ID3D11Resource* source, uint32_t sourceSubresource, DXGI_FORMAT format) = 0;
  virtual void GenerateMips(ID3D11ShaderResourceView* view) = 0;

  // Queries.
  virtual void Begin(ID3D11Asynchronous* async) = 0;
  virtual void End(ID3D11Asynchronous* async) = 0;
  // S_FALSE while the result is not ready; S_OK with the result.
  virtual HRESULT GetData(ID3D11Asynchronous* async, void* data, uint32_t size, uint32_t flags) = 0;

  // The whole pipeline back to its defaults; hand the queued work over.
  virtual void ClearState() = 0;
  virtual void Flush() = 0;

  // Deferred contexts record into a command list that the immediate
  // context executes.
  virtual HRESULT FinishCommandList(int32_t restoreDeferredContextState, ID3D11CommandList** list) = 0;
  virtual void ExecuteCommandList(ID3D11CommandList* list, int32_t restoreContextState) = 0;
  virtual D3D11_DEVICE_CONTEXT_TYPE GetType() = 0;

  // A named marker in the recorded call stream (the engine's own passes).
  virtual void SetMarker(const char* name) = 0;

 protected:
  ~ID3D11DeviceContext() = default;
};

class ID3D11Device : public IUnknown {
 public:
  virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                               ID3D11Buffer** buffer) = 0;
  virtual HRESULT CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                  ID3D11Texture1D** texture) = 0;
  virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                  ID3D11Texture2D** texture) = 0;
  virtual HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                  ID3D11Texture3D** texture) = 0;
  // A null description views the whole resource in its own format.
  virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                           ID3D11ShaderResourceView** view) = 0;
  virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                         ID3D11RenderTargetView** view) = 0;
  virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                         ID3D11DepthStencilView** view) = 0;
  virtual HRESULT CreateUnorderedAccessView(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                            ID3D11UnorderedAccessView** view) = 0;
  // Equal descriptions give the same object (one more reference).
  virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
  virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) = 0;
  virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) = 0;
  virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) = 0;
  virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count, const void* bytecode,
                                    size_t bytecodeLength, ID3D11InputLayout** layout) = 0;
  virtual HRESULT CreateVertexShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                                     ID3D11VertexShader** shader) = 0;
  virtual HRESULT CreateHullShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                                   ID3D11HullShader** shader) = 0;
  virtual HRESULT CreateDomainShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                                     ID3D11DomainShader** shader) = 0;
  virtual HRESULT CreateGeometryShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                                       ID3D11GeometryShader** shader) = 0;
  virtual HRESULT CreatePixelShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                                    ID3D11PixelShader** shader) = 0;
  virtual HRESULT CreateComputeShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                                      ID3D11ComputeShader** shader) = 0;
  virtual HRESULT CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query) = 0;
  virtual HRESULT CreateDeferredContext(uint32_t flags, ID3D11DeviceContext** context) = 0;
  virtual HRESULT CheckFormatSupport(DXGI_FORMAT format, uint32_t* support) = 0;
  // Quality levels of a sample count for a format: 0 when the count is not
  // supported.
  virtual HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, uint32_t sampleCount, uint32_t* levels) = 0;
  virtual void GetImmediateContext(ID3D11DeviceContext** context) = 0;
  virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
  virtual uint32_t GetCreationFlags() = 0;
  // S_OK while the device works; the reason it was removed after.
  virtual HRESULT GetDeviceRemovedReason() = 0;

 protected:
  ~ID3D11Device() = default;
};

class IDXGIAdapter;
class IDXGIOutput;

class IDXGIObject : public IUnknown {
 public:
  virtual HRESULT GetParent(REFIID riid, void** parent) = 0;

 protected:
  ~IDXGIObject() = default;
};
class IDXGIOutput : public IDXGIObject {
 public:
  virtual HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) = 0;
  // With null modes, the count of modes of that format; a count too small
  // for all of them gives that many and DXGI_ERROR_MORE_DATA.
  virtual HRESULT GetDisplayModeList(DXGI_FORMAT format, uint32_t flags, uint32_t* count, DXGI_MODE_DESC* modes) = 0;
  virtual HRESULT FindClosestMatchingMode(const DXGI_MODE_DESC* mode, DXGI_MODE_DESC* closest,
                                          IUnknown* device) = 0;

 protected:
  ~IDXGIOutput() = default;
};
class IDXGIAdapter : public IDXGIObject {
 public:
  virtual HRESULT EnumOutputs(uint32_t index, IDXGIOutput** output) = 0;
  virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;

 protected:
  ~IDXGIAdapter() = default;
};
class IDXGIDevice : public IDXGIObject {
 public:
  virtual HRESULT GetAdapter(IDXGIAdapter** adapter) = 0;

 protected:
  ~IDXGIDevice() = default;
};
class IDXGISwapChain : public IDXGIObject {
 public:
  // Shows the back buffer and closes the device's frame record.
  virtual HRESULT Present(uint32_t syncInterval, uint32_t flags) = 0;
  virtual HRESULT GetBuffer(uint32_t buffer, REFIID riid, void** surface) = 0;
  virtual HRESULT SetFullscreenState(int32_t fullscreen, IDXGIOutput* target) = 0;
  virtual HRESULT GetFullscreenState(int32_t* fullscreen, IDXGIOutput** target) = 0;
  virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
  // Every reference to the back buffer (views too) must be gone.
  virtual HRESULT ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, DXGI_FORMAT format,
                                uint32_t flags) = 0;
  virtual HRESULT ResizeTarget(const DXGI_MODE_DESC* mode) = 0;
  virtual HRESULT GetContainingOutput(IDXGIOutput** output) = 0;

 protected:
  ~IDXGISwapChain() = default;
};
class IDXGIFactory : public IDXGIObject {
 public:
  virtual HRESULT EnumAdapters(uint32_t index, IDXGIAdapter** adapter) = 0;
  virtual HRESULT MakeWindowAssociation(ShimWindow* window, uint32_t flags) = 0;
  virtual HRESULT GetWindowAssociation(ShimWindow** window) = 0;
  virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) = 0;

 protected:
  ~IDXGIFactory() = default;
};

// ===========================================================================
// Entry points
// ===========================================================================

// riid: IID_IDXGIFactory or IID_IDXGIFactory1.
HRESULT CreateDXGIFactory(REFIID riid, void** factory);
// A device of feature level 11.0 on the adapter (null: the first adapter,
// with the hardware driver type). With neither device nor context asked
// for, only the feature level is answered (S_FALSE).
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void* software, uint32_t flags,
                          const D3D_FEATURE_LEVEL* featureLevels, uint32_t featureLevelCount, uint32_t sdkVersion,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** context);

// Subresource number of a mip level in an array slice.
inline constexpr uint32_t D3D11CalcSubresource(uint32_t mipSlice, uint32_t arraySlice, uint32_t mipLevels) {
  return mipSlice + arraySlice * mipLevels;
}

// ===========================================================================
// Shader markers
// ===========================================================================

// Bytecode the layer recognises. A draw whose vertex shader was made from
// SHIM_D3D_VS_PASSTHROUGH is rasterised: the input layout's POSITION
// (R32G32B32A32_FLOAT, or R32G32B32_FLOAT with w 1) is the clip-space
// position, TEXCOORD (R32G32_FLOAT) and COLOR (R8G8B8A8_UNORM or
// R32G32B32A32_FLOAT, white without) go to the pixel shader. The pixel
// shader SHIM_D3D_PS_COLOR writes the vertex colour; SHIM_D3D_PS_TEXTURE the
// nearest texel of pixel shader view 0 times the vertex colour; any other
// pixel shader writes the colour. Triangle lists only; depth test and write
// and blending come from the bound states.
inline constexpr uint8_t SHIM_D3D_VS_PASSTHROUGH[16] = {'Q', '7', 'D', '3', 'D', 'V', 'S', 0,
                                                        'P', 'A', 'S', 'S', 'T', 'H', 'R', 'U'};
inline constexpr uint8_t SHIM_D3D_PS_COLOR[16] = {'Q', '7', 'D', '3', 'D', 'P', 'S', 0,
                                                  'C', 'O', 'L', 'O', 'U', 'R', 0, 0};
inline constexpr uint8_t SHIM_D3D_PS_TEXTURE[16] = {'Q', '7', 'D', '3', 'D', 'P', 'S', 0,
                                                    'T', 'E', 'X', 'T', 'U', 'R', 'E', 0};

// ===========================================================================
// Test controls: the machine, faults, read-back and frame inspection
// ===========================================================================

// ---- the machine ----

struct ShimD3DOutputInfo {
  const char* name;  // "\\.\DISPLAY1" style
  RECT desktop;
  bool attachedToDesktop;
  HMONITOR monitor;
  const DXGI_MODE_DESC* modes;  // answered for their own format
  uint32_t modeCount;
};
struct ShimD3DAdapterInfo {
  const char* description;
  uint32_t vendorId;
  uint32_t deviceId;
  uint64_t dedicatedVideoMemory;  // also the size past which creations fail
  uint64_t dedicatedSystemMemory;
  uint64_t sharedSystemMemory;
  D3D_FEATURE_LEVEL maxFeatureLevel;
  uint32_t maxSampleCount;  // the largest multisample count (1, 2, 4, 8, ...)
  const ShimD3DOutputInfo* outputs;
  uint32_t outputCount;
};
struct ShimD3DMachine {
  const ShimD3DAdapterInfo* adapters;
  uint32_t adapterCount;
  // A remote session: no display modes, no full screen.
  bool remoteSession;
};
// Copies the machine (its texts and lists too); null puts back the default:
// one adapter "Q7 Recording Adapter" (vendor 0x7151, 2 GiB, feature level
// 11.0, up to 8 samples) with one 1920 x 1080 output and modes of formats 28
// and 87 from 640 x 480 to 1920 x 1080. Devices made before keep theirs.
void ShimD3D_SetMachine(const ShimD3DMachine* machine);

// ---- faults ----

enum ShimD3DCall : uint32_t {
  SHIM_D3D_CALL_CREATE_FACTORY,
  SHIM_D3D_CALL_CREATE_DEVICE,
  SHIM_D3D_CALL_CREATE_SWAP_CHAIN,
  SHIM_D3D_CALL_CREATE_BUFFER,
  SHIM_D3D_CALL_CREATE_TEXTURE,
  SHIM_D3D_CALL_CREATE_VIEW,
  SHIM_D3D_CALL_CREATE_STATE,
  SHIM_D3D_CALL_CREATE_SHADER,
  SHIM_D3D_CALL_CREATE_INPUT_LAYOUT,
  SHIM_D3D_CALL_CREATE_QUERY,
  SHIM_D3D_CALL_CREATE_DEFERRED_CONTEXT,
  SHIM_D3D_CALL_MAP,
  SHIM_D3D_CALL_PRESENT,
  SHIM_D3D_CALL_COUNT,
};
// The call after `skip` more calls of that kind fails with `result` (once).
void ShimD3D_FailCall(ShimD3DCall call, uint32_t skip, HRESULT result);
// Every device is removed at the next Present, which answers
// DXGI_ERROR_DEVICE_REMOVED; GetDeviceRemovedReason then answers `reason`.
void ShimD3D_RemoveDeviceAtNextPresent(HRESULT reason);
// Faults forgotten, devices made from now on work.
void ShimD3D_ClearFaults();

// ---- errors ----

// The reason the calling thread's last refused call was refused ("" when
// none since the last clear), and how many calls were refused in all.
const char* ShimD3D_LastError();
void ShimD3D_ClearLastError();
uint64_t ShimD3D_ErrorCount();

// ---- live objects ----

enum ShimD3DKind : uint32_t {
  SHIM_D3D_KIND_FACTORY,
  SHIM_D3D_KIND_ADAPTER,
  SHIM_D3D_KIND_OUTPUT,
  SHIM_D3D_KIND_DEVICE,
  SHIM_D3D_KIND_CONTEXT,
  SHIM_D3D_KIND_SWAP_CHAIN,
  SHIM_D3D_KIND_BUFFER,
  SHIM_D3D_KIND_TEXTURE1D,
  SHIM_D3D_KIND_TEXTURE2D,
  SHIM_D3D_KIND_TEXTURE3D,
  SHIM_D3D_KIND_SRV,
  SHIM_D3D_KIND_RTV,
  SHIM_D3D_KIND_DSV,
  SHIM_D3D_KIND_UAV,
  SHIM_D3D_KIND_BLEND_STATE,
  SHIM_D3D_KIND_DEPTH_STENCIL_STATE,
  SHIM_D3D_KIND_RASTERIZER_STATE,
  SHIM_D3D_KIND_SAMPLER_STATE,
  SHIM_D3D_KIND_INPUT_LAYOUT,
  SHIM_D3D_KIND_VERTEX_SHADER,
  SHIM_D3D_KIND_HULL_SHADER,
  SHIM_D3D_KIND_DOMAIN_SHADER,
  SHIM_D3D_KIND_GEOMETRY_SHADER,
  SHIM_D3D_KIND_PIXEL_SHADER,
  SHIM_D3D_KIND_COMPUTE_SHADER,
  SHIM_D3D_KIND_QUERY,
  SHIM_D3D_KIND_COMMAND_LIST,
  SHIM_D3D_KIND_COUNT,
};
const char* ShimD3D_KindName(ShimD3DKind kind);

struct ShimD3DLiveObject {
  uint32_t id;  // unique for the process, never 0
  ShimD3DKind kind;
  uint32_t publicRefs;    // what Release would count down
  uint32_t internalRefs;  // views, bindings, command lists
  uint64_t bytes;         // video memory it takes (resources)
  std::string name;       // its debug name, if given
};
// Every object alive now, oldest first; their count; the bytes of live
// resources against the adapters' video memory.
std::vector<ShimD3DLiveObject> ShimD3D_LiveObjects();
uint32_t ShimD3D_LiveObjectCount();
uint64_t ShimD3D_VideoMemoryUsed();
// "kind id name (refs)" lines of the live objects ("" when none).
std::string ShimD3D_DescribeLiveObjects();
// The layer's own number of an object (0 for null); the object of a number
// is not handed out (it may be gone).
uint32_t ShimD3D_ObjectId(const IUnknown* object);
const char* ShimD3D_ObjectName(const IUnknown* object);

// The FNV-1a hash under which a shader's bytecode is kept, and the bytes.
uint64_t ShimD3D_ShaderHash(const ID3D11DeviceChild* shader);
std::vector<uint8_t> ShimD3D_ShaderBytecode(const ID3D11DeviceChild* shader);

// ---- bound state ----

enum ShimD3DStage : uint32_t {
  SHIM_D3D_STAGE_VS,
  SHIM_D3D_STAGE_HS,
  SHIM_D3D_STAGE_DS,
  SHIM_D3D_STAGE_GS,
  SHIM_D3D_STAGE_PS,
  SHIM_D3D_STAGE_CS,
  SHIM_D3D_STAGE_COUNT,
};
// A pipeline's state by object numbers (0: nothing bound).
struct ShimD3DVertexBufferBinding {
  uint32_t buffer;
  uint32_t stride;
  uint32_t offset;
};
struct ShimD3DStageState {
  uint32_t shader;
  uint32_t constantBuffers[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT];
  uint32_t views[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT];
  uint32_t samplers[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT];
};
struct ShimD3DPipelineState {
  ShimD3DStageState stages[SHIM_D3D_STAGE_COUNT];
  uint32_t computeUavs[D3D11_PS_CS_UAV_REGISTER_COUNT];
  uint32_t inputLayout;
  D3D11_PRIMITIVE_TOPOLOGY topology;
  ShimD3DVertexBufferBinding vertexBuffers[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT];
  uint32_t indexBuffer;
  DXGI_FORMAT indexFormat;
  uint32_t indexOffset;
  uint32_t rasterizerState;
  uint32_t viewportCount;
  D3D11_VIEWPORT viewports[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE];
  uint32_t scissorCount;
  D3D11_RECT scissors[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE];
  uint32_t renderTargets[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
  uint32_t depthStencilView;
  uint32_t blendState;
  float blendFactor[4];
  uint32_t sampleMask;
  uint32_t depthStencilState;
  uint32_t stencilRef;
};
// What the context has bound now.
void ShimD3D_GetContextState(ID3D11DeviceContext* context, ShimD3DPipelineState* out);

// ---- frames ----

// The calls a context records (one record per call; calls naming several
// slots record each slot).
enum ShimD3DOp : uint16_t {
  SHIM_D3D_OP_SET_SHADER,
  SHIM_D3D_OP_SET_CONSTANT_BUFFER,
  SHIM_D3D_OP_SET_SHADER_RESOURCE,
  SHIM_D3D_OP_SET_SAMPLER,
  SHIM_D3D_OP_SET_UAV,
  SHIM_D3D_OP_SET_INPUT_LAYOUT,
  SHIM_D3D_OP_SET_VERTEX_BUFFER,
  SHIM_D3D_OP_SET_INDEX_BUFFER,
  SHIM_D3D_OP_SET_TOPOLOGY,
  SHIM_D3D_OP_SET_RASTERIZER_STATE,
  SHIM_D3D_OP_SET_VIEWPORTS,
  SHIM_D3D_OP_SET_SCISSORS,
  SHIM_D3D_OP_SET_RENDER_TARGETS,
  SHIM_D3D_OP_SET_BLEND_STATE,
  SHIM_D3D_OP_SET_DEPTH_STENCIL_STATE,
  SHIM_D3D_OP_DRAW,
  SHIM_D3D_OP_DISPATCH,
  SHIM_D3D_OP_CLEAR_RENDER_TARGET,
  SHIM_D3D_OP_CLEAR_DEPTH_STENCIL,
  SHIM_D3D_OP_CLEAR_UAV,
  SHIM_D3D_OP_MAP,
  SHIM_D3D_OP_UNMAP,
  SHIM_D3D_OP_UPDATE_SUBRESOURCE,
  SHIM_D3D_OP_COPY_RESOURCE,
  SHIM_D3D_OP_COPY_SUBRESOURCE_REGION,
  SHIM_D3D_OP_RESOLVE_SUBRESOURCE,
  SHIM_D3D_OP_GENERATE_MIPS,
  SHIM_D3D_OP_BEGIN_QUERY,
  SHIM_D3D_OP_END_QUERY,
  SHIM_D3D_OP_CLEAR_STATE,
  SHIM_D3D_OP_FLUSH,
  SHIM_D3D_OP_EXECUTE_COMMAND_LIST,
  SHIM_D3D_OP_MARKER,
  SHIM_D3D_OP_COUNT,
};
const char* ShimD3D_OpName(ShimD3DOp op);

// One recorded call. Objects are by number; `a`..`d` and the floats hold
// the call's other arguments: vertex buffers a stride, b offset; index
// buffer a format, b offset; topology a; viewports f (x, y, w, h, min, max)
// and scissors a..d per slot, with the call's count in `object`; render
// targets one record per slot with the view in `object`, the depth view in
// `object2` and the count in `a`; blend state f[0..3] factor, a mask;
// depth-stencil state a reference; clears f colour or f[0] depth, a flags,
// b stencil; draws a..d the counts (see the draw record); map a type, b
// flags, c and d the bytes mapped (low and high words); copies `object`
// destination, `object2` source, a/b subresources;
// markers a the name's index.
struct ShimD3DCallRecord {
  ShimD3DOp op;
  uint8_t stage;     // ShimD3DStage of stage calls
  uint8_t deferred;  // executed from a command list
  uint32_t slot;     // first slot / count / map type / flags by call
  uint32_t object;   // the object set or acted on
  uint32_t object2;  // a second object (copy source, depth view, ...)
  uint32_t a, b, c, d;
  float f[6];
  uint32_t draw;  // draw number of SHIM_D3D_OP_DRAW records
};
enum ShimD3DDrawKind : uint8_t {
  SHIM_D3D_DRAW,
  SHIM_D3D_DRAW_INDEXED,
  SHIM_D3D_DRAW_INSTANCED,
  SHIM_D3D_DRAW_INDEXED_INSTANCED,
  SHIM_D3D_DRAW_INDIRECT,
};
struct ShimD3DDrawRecord {
  uint32_t call;  // its index among the frame's calls
  ShimD3DDrawKind kind;
  bool dropped;     // refused (no vertex shader, no topology, ...)
  bool rasterised;  // drawn by the layer's rasteriser
  uint32_t count;   // vertices or indices per instance
  uint32_t instances;
  uint32_t start;  // first vertex or index
  int32_t baseVertex;
  uint32_t startInstance;
  uint64_t pixelsWritten;  // samples that passed and were written
};
struct ShimD3DFrame {
  uint64_t number;  // frames presented before it
  uint32_t swapChain;
  std::vector<ShimD3DCallRecord> calls;
  std::vector<ShimD3DDrawRecord> draws;
  std::vector<std::string> markers;  // SHIM_D3D_OP_MARKER's `a` indexes it
  ShimD3DPipelineState startState;   // the immediate context's when it opened
  // The back buffer as presented and the last depth target drawn into with
  // it: width, height, format and tightly packed texels (empty when none).
  uint32_t colorWidth, colorHeight;
  DXGI_FORMAT colorFormat;
  std::vector<uint8_t> color;
  uint32_t depthWidth, depthHeight;
  DXGI_FORMAT depthFormat;
  std::vector<uint8_t> depth;
  uint32_t liveObjects = 0;  // objects alive when it was presented
};
// Frames presented on any device since the process started.
uint64_t ShimD3D_PresentedFrameCount();
// The frames kept (the last `keep`, 4 by default), oldest first; a copy.
std::vector<ShimD3DFrame> ShimD3D_RecentFrames();
bool ShimD3D_LastFrame(ShimD3DFrame* out);
void ShimD3D_SetFramesKept(uint32_t keep);
// The call log of immediate contexts, on by default. With it off, their
// calls and draws are executed (state, copies, the rasteriser) but not
// recorded: frames close with no calls or draws, and there is nothing for
// ShimD3D_DrawState to replay. Deferred contexts still record their lists.
// For measuring the engine's own cost; tests leave it on.
void ShimD3D_SetCallLog(bool on);
bool ShimD3D_CallLogOn();
// Depth-only draws (the pass-through shader writing depth and no colour,
// no occlusion query running) are deferred by default: a draw changes only
// its depth texels, so it is rasterised when they are first read (a
// read-back, a copy, a draw that tests against them, the depth picture of
// a frame read through ShimD3D_LastFrame or ShimD3D_RecentFrames) and
// never when a clear overwrites them first. Reads give the texels the
// draws give at once. Off, they are rasterised as they are made. The
// counts are the process's: the draws deferred, and those drawn late.
void ShimD3D_SetDepthDrawsDeferred(bool on);
struct ShimD3DDepthDrawCounts {
  uint64_t deferred;
  uint64_t drawnLate;
};
ShimD3DDepthDrawCounts ShimD3D_DepthDrawCounts();
// The state a draw of the frame ran with (its calls replayed from the
// frame's start); false for a draw number the frame does not have.
bool ShimD3D_DrawState(const ShimD3DFrame& frame, uint32_t draw, ShimD3DPipelineState* out);
// Forgets the kept frames.
void ShimD3D_ClearFrames();

// ---- scripted answers ----

// Queries ended from now on answer GetData with S_FALSE `notReadyAnswers`
// times more after their work is done (a wait loop's retries), and
// occlusion queries count `samples` passed samples in place of the ones
// drawn when `scriptSamples` is set. Until cleared or set again.
void ShimD3D_ScriptQueryAnswers(uint32_t notReadyAnswers, bool scriptSamples, uint64_t samples);
// The next `count` presents answer these results in turn: a success code
// (S_OK, DXGI_STATUS_OCCLUDED) presents and answers it, a failure answers it
// and presents nothing. Null or 0 forgets what is left.
void ShimD3D_ScriptPresentResults(const HRESULT* results, uint32_t count);
uint32_t ShimD3D_ScriptedPresentsLeft();
// Sets the chain's full-screen state as the system does when it takes the
// display away (or gives it back) without the program asking.
void ShimD3D_SetSwapChainFullscreen(IDXGISwapChain* chain, bool fullscreen);

// ---- texels ----

// The texels of a subresource of any resource, rows tightly packed (blocks
// for compressed formats; a buffer's bytes); false for no such subresource
// or while it is mapped. Writing takes exactly the size Read gives; the
// frame's read-backs and copies see what was written.
bool ShimD3D_ReadTexels(ID3D11Resource* resource, uint32_t subresource, std::vector<uint8_t>* out);
bool ShimD3D_WriteTexels(ID3D11Resource* resource, uint32_t subresource, const std::vector<uint8_t>& texels);

// ---- counts ----

// What a frame did: draws (dropped ones too), state-setting calls, bytes
// the immediate context mapped, and the objects alive when it was
// presented.
struct ShimD3DFrameCounts {
  uint32_t draws;
  uint32_t stateChanges;
  uint64_t bytesMapped;
  uint32_t liveObjects;
};
ShimD3DFrameCounts ShimD3D_CountFrame(const ShimD3DFrame& frame);

// ---- pictures ----

// Writes texels of a colour format as an RGBA PNG image (depth formats are
// shaded grey from the nearest to the farthest value found). False when
// the format cannot be shown or the file cannot be written.
bool ShimD3D_WritePng(const char* path, uint32_t width, uint32_t height, DXGI_FORMAT format,
                      const std::vector<uint8_t>& texels);
// Writes the frame's colour target to `<base>.png` (opaque, as the screen
// shows it) and its depth target to `<base>_depth.png` (when it has one);
// false when nothing was written.
bool ShimD3D_WriteFramePngs(const ShimD3DFrame& frame, const char* base);
// The layer writes every Nth presented frame itself when the environment
// names a folder: Q7_FRAME_PNG_DIR (the folder), Q7_FRAME_PNG_EVERY (N, 60
// unless set). Read at the first present; a test may set them here (empty
// folder: off).
inline constexpr const char* SHIM_D3D_PNG_DIR_ENV = "Q7_FRAME_PNG_DIR";
inline constexpr const char* SHIM_D3D_PNG_EVERY_ENV = "Q7_FRAME_PNG_EVERY";
void ShimD3D_SetFramePngOutput(const char* folder, uint32_t every);
