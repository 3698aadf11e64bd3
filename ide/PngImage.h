// CPngImage: a picture as 8-bit RGBA pixels, read from and written to PNG files (libpng).
//
// Files are untrusted (a reference picture may be anything someone committed): Load refuses
// pictures larger than kMaxSide on either side before any pixel memory is taken, and every
// libpng failure is a value with its reason, never a jump out of our frames.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CPngImage {
 public:
  static constexpr std::uint32_t kMaxSide = 16384;

  struct Pixel {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Pixel&) const = default;
  };

  CPngImage(std::uint32_t width, std::uint32_t height) : m_nWidth(width), m_nHeight(height), m_pixels(std::size_t{width} * height) {}

  static std::optional<CPngImage> Load(const std::string& path, std::string& error);
  // Written to a temporary name and renamed over path.
  bool Save(const std::string& path, std::string& error) const;

  std::uint32_t GetWidth() const { return m_nWidth; }
  std::uint32_t GetHeight() const { return m_nHeight; }
  const Pixel& At(std::uint32_t x, std::uint32_t y) const { return m_pixels[std::size_t{y} * m_nWidth + x]; }
  Pixel& At(std::uint32_t x, std::uint32_t y) { return m_pixels[std::size_t{y} * m_nWidth + x]; }

 private:
  std::uint32_t m_nWidth = 0;
  std::uint32_t m_nHeight = 0;
  std::vector<Pixel> m_pixels;
};
