// Materials and images as loaded records lay them out, for tests that hand
// the renderer pictures: an image record whose shader view is a recording
// device's view, and a material whose first texture is that image.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

struct Material;
struct GfxImage;
class ID3D11ShaderResourceView;

class TestMaterial {
 public:
  explicit TestMaterial(ID3D11ShaderResourceView* view) {
    image_.fill(0);
    material_.fill(0);
    texture_.fill(0);
    std::memcpy(image_.data() + IMAGE_VIEW_OFFSET, &view, sizeof(view));
    const uint8_t* image = image_.data();
    std::memcpy(texture_.data() + TEXTURE_IMAGE_OFFSET, &image, sizeof(image));
    material_[TEXTURE_COUNT_OFFSET] = 1;
    const uint8_t* textures = texture_.data();
    std::memcpy(material_.data() + TEXTURES_OFFSET, &textures, sizeof(textures));
  }
  TestMaterial(const TestMaterial&) = delete;
  TestMaterial& operator=(const TestMaterial&) = delete;
  const Material* material() const { return reinterpret_cast<const Material*>(material_.data()); }
  const GfxImage* image() const { return reinterpret_cast<const GfxImage*>(image_.data()); }

 private:
  static constexpr size_t IMAGE_VIEW_OFFSET = 8;
  static constexpr size_t TEXTURE_IMAGE_OFFSET = 8;
  static constexpr size_t TEXTURE_COUNT_OFFSET = 0x0E4;
  static constexpr size_t TEXTURES_OFFSET = 0x0F8;
  alignas(8) std::array<uint8_t, 104> image_;
  alignas(8) std::array<uint8_t, 16> texture_;
  alignas(8) std::array<uint8_t, 480> material_;
};
