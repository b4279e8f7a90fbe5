// Reads the pixels of a PNG as a renderer writes it (8-bit RGB or RGBA, not
// interlaced), for tests that check what a picture shows where.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace notepack::testing {

// Unpacks a PNG held in memory into plain pixels that a test can look up by position and compare
// with a colour written as hex text. Decoding walks the chunks, joins the compressed data,
// inflates it in one go and then undoes the row filters from top to bottom, since a row may build
// on the one above. Lookups drop alpha, so comparisons see red, green and blue alone.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

// "#rrggbb"
inline Rgb rgb(std::string_view hex) {
  const auto part = [&](std::size_t at) {
    return static_cast<std::uint8_t>(
        std::strtoul(std::string(hex.substr(at, 2)).c_str(), nullptr, 16));
  };
  return {part(1), part(3), part(5)};
}

class PngImage {
 public:
  unsigned width() const { return width_; }
  unsigned height() const { return height_; }
  Rgb at(unsigned x, unsigned y) const {
    // Pixels lie row by row without padding: with width 10 and 3 channels, (2, 1) starts at (10 +
    // 2) * 3 = 36. Both coordinates must be inside the image, for nothing here checks them.
    const std::size_t i = (std::size_t{y} * width_ + x) * channels_;
    return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
  }

  // Nothing when the bytes are not a PNG of the kind described above.
  static std::optional<PngImage> decode(const std::string& png) {
    if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
    PngImage image;
    std::string compressed;
    std::size_t at = 8;
    // 12 is the size of a chunk without data: length, type and checksum, 4 bytes each.
    while (at + 12 <= png.size()) {
      const std::size_t length = big(png, at);
      const std::string type = png.substr(at + 4, 4);
      if (at + 12 + length > png.size()) return std::nullopt;
      const std::string data = png.substr(at + 8, length);
      if (type == "IHDR") {
        image.width_ = static_cast<unsigned>(big(data, 0));
        image.height_ = static_cast<unsigned>(big(data, 4));
        const auto depth = static_cast<unsigned char>(data[8]);
        const auto colour = static_cast<unsigned char>(data[9]);
        if (depth != 8 || (colour != 2 && colour != 6) || data[12] != 0) return std::nullopt;
        image.channels_ = colour == 6 ? 4 : 3;
      } else if (type == "IDAT") {
        // The IDAT chunks are pieces of one zlib stream, so they are inflated only once joined.
        compressed += data;
      }
      at += 12 + length;
    }
    const std::size_t stride = std::size_t{image.width_} * image.channels_;
    // Each row has one extra byte in front, which names its filter.
    std::vector<std::uint8_t> raw((stride + 1) * image.height_);
    uLongf rawSize = raw.size();
    // Channels stay 0 when no IHDR was met.
    if (image.channels_ == 0 ||
        uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(compressed.data()),
                   compressed.size()) != Z_OK ||
        rawSize != raw.size()) {
      return std::nullopt;
    }
    image.pixels_.resize(stride * image.height_);
    for (std::size_t y = 0; y < image.height_; ++y) {
      const std::uint8_t filter = raw[y * (stride + 1)];
      const std::uint8_t* in = &raw[y * (stride + 1) + 1];
      std::uint8_t* out = &image.pixels_[y * stride];
      const std::uint8_t* up = y > 0 ? out - stride : nullptr;
      for (std::size_t i = 0; i < stride; ++i) {
        // The neighbour to the left is a whole pixel back, not a byte, and counts as 0 at the
        // row's start.
        const int a = i >= image.channels_ ? out[i - image.channels_] : 0;
        const int b = up != nullptr ? up[i] : 0;
        const int c = (up != nullptr && i >= image.channels_) ? up[i - image.channels_] : 0;
        int value = in[i];
        switch (filter) {
          case 0:
            break;
          case 1:
            value += a;
            break;
          case 2:
            value += b;
            break;
          case 3:
            value += (a + b) / 2;
            break;
          case 4: {
            const int p = a + b - c;
            const int pa = std::abs(p - a);
            const int pb = std::abs(p - b);
            const int pc = std::abs(p - c);
            // Ties go to a, then b: a=50, b=60, c=40 give p=70 and distances 20, 10, 30, so b is
            // added.
            value += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            break;
          }
          default:
            return std::nullopt;
        }
        // The sum wraps modulo 256, as the filters require: 300 is stored as 44.
        out[i] = static_cast<std::uint8_t>(value);
      }
    }
    return image;
  }

 private:
  static std::size_t big(const std::string& s, std::size_t at) {
    std::size_t value = 0;
    // Big-endian; the cast keeps bytes from 0x80 up from turning negative.
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(s[at + i]);
    return value;
  }

  unsigned width_ = 0;
  unsigned height_ = 0;
  unsigned channels_ = 0;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace notepack::testing
