#include "ide/PngImage.h"

#include <cstdio>

#include <png.h>
#include <unistd.h>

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
  const std::string temporary = path + ".part-" + std::to_string(getpid());
  if (!png_image_write_to_file(&image, temporary.c_str(), 0, m_pixels.data(), 0, nullptr)) {
    error = "cannot write the picture \"" + path + "\": " + image.message;
    std::remove(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write the picture \"" + path + "\"";
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}
