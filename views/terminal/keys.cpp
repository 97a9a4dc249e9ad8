#include "views/terminal/keys.h"

namespace terminal {

namespace {

constexpr char kEsc = '\033';
constexpr uint32_t kButtonsMask = 0x0F;
constexpr uint32_t kOkCancel = 0x01;

// Length of the escape sequence starting at `at` (ESC '[' ... final byte, or
// ESC 'O' and one byte); 1 for a lone ESC.
size_t SequenceLength(std::string_view bytes, size_t at) {
  if (at + 1 >= bytes.size()) return 1;
  char kind = bytes[at + 1];
  if (kind == 'O') return at + 2 < bytes.size() ? 3 : 2;
  if (kind != '[') return 1;
  size_t end = at + 2;
  while (end < bytes.size()) {
    auto c = static_cast<unsigned char>(bytes[end]);
    ++end;
    if (c >= 0x40 && c <= 0x7E) break;  // the final byte
  }
  return end - at;
}

}  // namespace

std::vector<Key> DecodeKeys(std::string_view bytes) {
  std::vector<Key> keys;
  for (size_t i = 0; i < bytes.size();) {
    char c = bytes[i];
    if (c == kEsc) {
      size_t length = SequenceLength(bytes, i);
      if (length == 1) keys.push_back(Key::kEscape);
      i += length;
      continue;
    }
    if (c == '\r' || c == '\n') {
      keys.push_back(Key::kEnter);
      // One Enter even when the terminal sends CR LF.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else if (c == 'q' || c == 'Q') {
      keys.push_back(Key::kQuit);
    }
    ++i;
  }
  return keys;
}

int BoxAnswer(Key key, uint32_t style) {
  switch (key) {
    case Key::kEnter: return 1;
    case Key::kEscape: return (style & kButtonsMask) == kOkCancel ? 2 : 1;
    default: return 0;
  }
}

}  // namespace terminal
