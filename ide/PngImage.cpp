#include "ide/PngImage.h"

#include <png.h>

#include "ide/AtomicFile.h"

static_assert(sizeof(CPngImage::Pixel) == 4, "pixels are handed to libpng as RGBA bytes");

std::optional<CPngImage> CPngImage::Load(const std::string& path, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = "cannot read the picture \"" + path + "\": " + image.message;
    return std::nullopt;
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    error = "the picture \"" + path + "\" is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
            " pixels; at most " + std::to_string(kMaxSide) + " on a side are read";
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  CPngImage picture(image.width, image.height);
  if (!png_image_finish_read(&image, nullptr, picture.m_pixels.data(), 0, nullptr)) {
    error = "cannot read the picture \"" + path + "\": " + image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

bool CPngImage::Save(const std::string& path, std::string& error) const {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = m_nWidth;
  image.height = m_nHeight;
  image.format = PNG_FORMAT_RGBA;
  // Encoded in memory (first asking for the size), then written as the other files are.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, m_pixels.data(), 0, nullptr)) {
    error = "cannot encode the picture \"" + path + "\": " + image.message;
    return false;
  }
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, m_pixels.data(), 0, nullptr)) {
    error = "cannot encode the picture \"" + path + "\": " + image.message;
    return false;
  }
  bytes.resize(size);
  return CAtomicFile::Write(path, bytes, error);
}
