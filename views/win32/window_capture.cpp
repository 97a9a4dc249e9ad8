/*
 * Captures a window's on-screen pixels into a WindowPicture and writes them out as BMP or PNG
 * without an image library. CaptureWindow repaints the window at once, copies its whole device
 * context (frame included) into a top-down 32-bit DIB section and keeps 0x00RRGGBB pixels. SaveBmp
 * and SavePng each build the whole file in memory with the little- and big-endian writers, and
 * SavePng wraps its rows in stored deflate blocks with CRC-32 and Adler-32 checksums. Every step
 * that fails returns an empty picture or false.
 */
#include "views/win32/window_capture.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <memory>

#include "views/win32/gdi_objects.h"

namespace ui {

namespace {

struct DcRelease {
  HWND hwnd;
  void operator()(HDC dc) const { ::ReleaseDC(hwnd, dc); }
};
struct DcDelete {
  void operator()(HDC dc) const { ::DeleteDC(dc); }
};
struct FileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};

template <typename T>
void Put(std::vector<uint8_t>& out, T value) {
  // Little-endian: the lowest byte goes first, so Put<uint16_t>(0x1234) writes 0x34, 0x12.
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // Reflected CRC-32: 0u - (crc & 1) is all ones when the low bit is set, so the polynomial is
    // XORed only then, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// One PNG chunk: length, type, data, CRC of type and data.
void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  // The CRC covers the type and the data but not the length written before them.
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBigEndian(out, Crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out = {0x78, 0x01};
  constexpr size_t kBlock = 65535;
  size_t at = 0;
  // A do-while so an empty input still gets one final stored block of length 0.
  do {
    // Blocks hold at most 65535 bytes: 70000 raw bytes give a block of 65535 and a last block of
    // 4465.
    const size_t size = std::min(kBlock, raw.size() - at);
    out.push_back(at + size == raw.size() ? 1 : 0);  // last block flag, type "stored"
    Put<uint16_t>(out, static_cast<uint16_t>(size));
    // Each stored block repeats its length as the one's complement.
    Put<uint16_t>(out, static_cast<uint16_t>(~size));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
               raw.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  } while (at < raw.size());
  // Adler-32 of the uncompressed data, stored big-endian, ends the zlib stream.
  uint32_t a = 1;
  uint32_t b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBigEndian(out, (b << 16) | a);
  return out;
}

bool WriteFile(const std::vector<uint8_t>& bytes, const std::wstring& path) {
  std::unique_ptr<FILE, FileClose> file(::_wfopen(path.c_str(), L"wb"));
  // The file is closed by FileClose on every path; a short write returns false.
  return file && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

}  // namespace

uint32_t WindowPicture::ColourAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const uint32_t rgb = pixels[static_cast<size_t>(y) * width + x];
  // Red and blue swap places, making a COLORREF; points outside the picture read as 0.
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

WindowPicture CaptureWindow(HWND hwnd) {
  WindowPicture picture;
  if (!::IsWindow(hwnd)) return picture;
  ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  RECT frame;
  ::GetWindowRect(hwnd, &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  if (width <= 0 || height <= 0) return picture;

  // GetWindowDC covers the whole window rectangle, caption and frame included, to match the size
  // taken from GetWindowRect.
  std::unique_ptr<HDC__, DcRelease> window(::GetWindowDC(hwnd), DcRelease{hwnd});
  if (!window) return picture;
  std::unique_ptr<HDC__, DcDelete> memory(::CreateCompatibleDC(window.get()));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so the first row in memory is the top of the window.
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  Bitmap bitmap(::CreateDIBSection(window.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!memory || !bitmap || !bits) return picture;
  {
    // The selection lives only for the copy, so the bitmap is deselected again before its bits are
    // read.
    Selection chosen(memory.get(), bitmap.get());
    if (!::BitBlt(memory.get(), 0, 0, width, height, window.get(), 0, 0, SRCCOPY)) return picture;
    ::GdiFlush();
  }
  const auto* rows = static_cast<const uint32_t*>(bits);
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(rows, rows + static_cast<size_t>(width) * height);
  // The top byte of each 32-bit pixel is not colour and is cleared, so pixels compare as
  // 0x00RRGGBB.
  for (uint32_t& pixel : picture.pixels) pixel &= 0x00FFFFFF;
  return picture;
}

bool SaveBmp(const WindowPicture& picture, const std::wstring& path) {
  if (picture.Empty()) return false;
  // BMP rows are padded to 4 bytes: a width of 5 gives 15 bytes, rounded up to 16.
  const uint32_t rowBytes = (static_cast<uint32_t>(picture.width) * 3 + 3) & ~3u;
  const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(picture.height);
  std::vector<uint8_t> out;
  out.reserve(54 + imageBytes);
  out.push_back('B');
  out.push_back('M');
  Put<uint32_t>(out, 54 + imageBytes);
  Put<uint32_t>(out, 0);
  // 54 bytes of headers (14 for the file, 40 for the info header) come before the pixels.
  Put<uint32_t>(out, 54);
  Put<uint32_t>(out, 40);
  Put<int32_t>(out, picture.width);
  Put<int32_t>(out, picture.height);  // bottom row first
  Put<uint16_t>(out, 1);
  Put<uint16_t>(out, 24);
  Put<uint32_t>(out, 0);
  Put<uint32_t>(out, imageBytes);
  Put<int32_t>(out, 2835);  // 72 dpi
  Put<int32_t>(out, 2835);
  Put<uint32_t>(out, 0);
  Put<uint32_t>(out, 0);
  for (int y = picture.height - 1; y >= 0; --y) {
    const size_t start = out.size();
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t rgb = picture.pixels[static_cast<size_t>(y) * picture.width + x];
      // BMP stores each pixel as blue, green, red.
      out.push_back(static_cast<uint8_t>(rgb));
      out.push_back(static_cast<uint8_t>(rgb >> 8));
      out.push_back(static_cast<uint8_t>(rgb >> 16));
    }
    // The padding bytes are zero.
    out.resize(start + rowBytes, 0);
  }
  return WriteFile(out, path);
}

bool SavePng(const WindowPicture& picture, const std::wstring& path) {
  if (picture.Empty()) return false;
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(picture.height) * (1 + 3 * static_cast<size_t>(picture.width)));
  for (int y = 0; y < picture.height; ++y) {
    // Each PNG scanline starts with its filter type byte.
    raw.push_back(0);  // no filter
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t rgb = picture.pixels[static_cast<size_t>(y) * picture.width + x];
      // PNG stores red, green, blue, in that order.
      raw.push_back(static_cast<uint8_t>(rgb >> 16));
      raw.push_back(static_cast<uint8_t>(rgb >> 8));
      raw.push_back(static_cast<uint8_t>(rgb));
    }
  }
  std::vector<uint8_t> header;
  PutBigEndian(header, static_cast<uint32_t>(picture.width));
  PutBigEndian(header, static_cast<uint32_t>(picture.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutChunk(out, "IHDR", header);
  // The whole image goes into a single IDAT chunk.
  PutChunk(out, "IDAT", StoredZlib(raw));
  PutChunk(out, "IEND", {});
  return WriteFile(out, path);
}

}  // namespace ui
