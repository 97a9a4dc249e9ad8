/*
 * Resolves a Windows path text against the current folder into an upper-case drive letter and a
 * list of pieces. Separators are unified, prefixes are checked and the text is made absolute. It
 * is then split on backslashes: "." is dropped, ".." pops a piece, trailing dots and blanks are
 * trimmed, and bad characters are refused. Path rebuilds the text and its parent from those
 * pieces.
 */
#include "os/sim/win_path.h"

namespace os::sim::winpath {

namespace {

constexpr uint32_t kPathNotFound = 3;
constexpr uint32_t kInvalidName = 123;

bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
wchar_t UpperDrive(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }

std::vector<std::wstring> Split(const std::wstring& text) {
  std::vector<std::wstring> pieces;
  std::wstring piece;
  for (wchar_t c : text) {
    if (c == L'\\') {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece.push_back(c);
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

bool AllDots(const std::wstring& piece) { return piece.find_first_not_of(L'.') == std::wstring::npos; }

// Windows drops one dot that ends a folder piece, and every dot and blank
// that ends the last piece.
std::wstring TrimPiece(std::wstring piece, bool last) {
  // "." and ".." never get here, because Resolve handles them first.
  if (AllDots(piece) && piece.size() > 2) return piece;  // "..." is a real name
  if (last) {
    while (!piece.empty() && (piece.back() == L'.' || piece.back() == L' ')) piece.pop_back();
  } else if (!piece.empty() && piece.back() == L'.') {
    piece.pop_back();
  }
  return piece;
}

}  // namespace

std::wstring Path::Text() const {
  std::wstring out{drive, L':', L'\\'};
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += L'\\';
    out += parts[i];
  }
  return out;
}

Path Path::Parent() const {
  Path p = *this;
  if (!p.parts.empty()) p.parts.pop_back();
  return p;
}

bool HasInvalidNameChars(const std::wstring& piece) {
  for (wchar_t c : piece) {
    if (c < 32 || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' || c == L'?' || c == L'*' ||
        c == L'/' || c == L'\\')
      return true;
  }
  return false;
}

std::optional<Path> Resolve(const std::wstring& input, const std::wstring& currentDir, uint32_t* error) {
  uint32_t dummy = 0;
  // error may be null, in which case the codes go to a local.
  if (!error) error = &dummy;
  std::wstring path = input;
  for (auto& c : path)
    if (c == L'/') c = L'\\';
  if (path.rfind(L"\\\\?\\", 0) == 0) path.erase(0, 4);  // the long-path prefix names the same file
  // A double backslash still at the start after the long-path prefix is removed marks a UNC or
  // device path.
  if (path.empty() || path.rfind(L"\\\\", 0) == 0) {  // empty, UNC or device namespace
    *error = kPathNotFound;
    return std::nullopt;
  }

  std::wstring text;  // absolute "X:\\..." text to normalise
  // With a drive letter, "C:\x" is absolute, while "c:x" is relative to the current folder when
  // that folder is on drive C, and otherwise to the drive's root.
  if (path.size() >= 2 && path[1] == L':') {
    if (!IsLetter(path[0])) {
      *error = kInvalidName;
      return std::nullopt;
    }
    wchar_t drive = UpperDrive(path[0]);
    std::wstring rest = path.substr(2);
    if (!rest.empty() && rest[0] == L'\\') {
      text = std::wstring{drive, L':'} + rest;
    } else if (!currentDir.empty() && UpperDrive(currentDir[0]) == drive) {
      text = currentDir + L"\\" + rest;  // drive-relative: the current folder of that drive
    } else {
      text = std::wstring{drive, L':', L'\\'} + rest;
    }
  } else if (path[0] == L'\\') {
    // A root-relative path takes the current folder's drive: "\a" with current folder "D:\work"
    // gives "D:\a".
    text = currentDir.substr(0, 2) + path;
  } else {
    text = currentDir + L"\\" + path;
  }
  // A current folder without a drive letter leaves no absolute text, which is reported as path not
  // found.
  if (text.size() < 2 || text[1] != L':' || !IsLetter(text[0])) {
    *error = kPathNotFound;
    return std::nullopt;
  }

  Path out;
  out.drive = UpperDrive(text[0]);
  auto pieces = Split(text.substr(2));
  for (size_t i = 0; i < pieces.size(); ++i) {
    const auto& piece = pieces[i];
    if (piece == L".") continue;
    // ".." at the root stays at the root, so "C:\..\x" resolves to "C:\x".
    if (piece == L"..") {
      if (!out.parts.empty()) out.parts.pop_back();
      continue;
    }
    std::wstring trimmed = TrimPiece(piece, i + 1 == pieces.size());
    // A piece that trims to nothing, such as a last piece made only of blanks, is dropped.
    if (trimmed.empty()) continue;
    // Characters are checked after trimming, and one bad piece fails the whole path with 123.
    if (HasInvalidNameChars(trimmed)) {
      *error = kInvalidName;
      return std::nullopt;
    }
    out.parts.push_back(trimmed);
  }
  *error = 0;
  return out;
}

}  // namespace os::sim::winpath
