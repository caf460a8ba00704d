// Encoded pictures for the avatar tests: real ones, and small files whose header claims a size
// their data does not have.
#pragma once

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdint>

namespace testing_support {

inline QByteArray encodedPicture(int width, int height, const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

inline uint32_t crc32Of(const QByteArray& bytes) {
  uint32_t crc = 0xffffffffu;
  for (char c : bytes) {
    crc ^= static_cast<uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A 1x1 PNG whose header (with a valid checksum) claims width x height.
inline QByteArray pngClaiming(int width, int height) {
  QByteArray bytes = encodedPicture(1, 1, "PNG");
  auto put = [&bytes](int at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
  };
  // Signature (8), IHDR length (4), "IHDR" (4), width, height; the checksum covers type and data.
  put(16, static_cast<uint32_t>(width));
  put(20, static_cast<uint32_t>(height));
  put(29, crc32Of(bytes.mid(12, 17)));
  return bytes;
}

// An 8x8 JPEG whose frame header claims width x height (each below 65536).
inline QByteArray jpegClaiming(int width, int height) {
  QByteArray bytes = encodedPicture(8, 8, "JPG");
  const int frame = bytes.indexOf(QByteArray("\xff\xc0", 2));
  EXPECT_GT(frame, 0) << "a baseline frame header";
  if (frame <= 0) return bytes;
  // Marker (2), length (2), precision (1), then height and width, two bytes each.
  bytes[frame + 5] = static_cast<char>(height >> 8);
  bytes[frame + 6] = static_cast<char>(height);
  bytes[frame + 7] = static_cast<char>(width >> 8);
  bytes[frame + 8] = static_cast<char>(width);
  return bytes;
}

}  // namespace testing_support
