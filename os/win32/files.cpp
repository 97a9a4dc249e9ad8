// Files and folders of the real Windows backend.
#include <io.h>

#include <cerrno>

#include "os/win32/system_library.h"
#include "os/win32/win_handles.h"
#include "os/win32/windows_surface_impl.h"

namespace os::win32 {

namespace {
// Asks a Windows call that fills a buffer of characters and answers the
// length it needs, growing the buffer until the text fits.
template <typename Call>
std::wstring GrowingText(Call call) {
  // Example: for a 300-character directory, the first call with 260 characters answers 301 (the
  // length with its null), so the buffer grows to 302. The second call answers 300, which fits,
  // and the text is trimmed to 300.
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = call(text.data(), static_cast<DWORD>(text.size()));
    // A zero answer means failure or empty text, and both give an empty string.
    if (length == 0) return {};
    if (length < text.size()) {
      text.resize(length);
      return text;
    }
    text.resize(static_cast<size_t>(length) + 1);
  }
}
}  // namespace

int WindowsSurface::Access(const std::wstring& path, int mode) {
  // Returns 0 when the access is allowed, and otherwise the errno value _waccess set, not a
  // Windows error.
  return ::_waccess(path.c_str(), mode) == 0 ? 0 : errno;
}

bool WindowsSurface::IsDirectory(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  // A missing path gives INVALID_FILE_ATTRIBUTES, so it counts as no directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<Bytes> WindowsSurface::ReadFile(const std::wstring& path, uint32_t* error) {
  auto fail = [&](uint32_t code) -> std::optional<Bytes> {
    if (error) *error = code;
    return std::nullopt;
  };
  // Share flags let the file be read while other programs have it open for writing.
  Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return fail(LastError());
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) return fail(LastError());
  // Files larger than 2 GiB minus one byte are refused with kNotEnoughMemory before any buffer is
  // allocated.
  if (size.QuadPart > 0x7FFFFFFF) return fail(err::kNotEnoughMemory);
  Bytes data(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < data.size()) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), data.data() + done, static_cast<DWORD>(data.size() - done), &got, nullptr))
      return fail(LastError());
    // The result is trimmed to the bytes actually read, so a file that shrank during the read
    // yields a shorter buffer, not an error.
    if (got == 0) break;  // the file shrank while it was read
    done += got;
  }
  data.resize(done);
  if (error) *error = 0;
  return data;
}

namespace {
// A single WriteFile call writes the data. A partial write reports ERROR_WRITE_FAULT, and sizes
// above MAXDWORD are refused before the cast could truncate them.
uint32_t WriteAll(HANDLE file, std::span<const uint8_t> data) {
  if (data.size() > MAXDWORD) return err::kInvalidParameter;
  DWORD written = 0;
  if (!::WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr)) return LastError();
  return written == data.size() ? err::kSuccess : static_cast<uint32_t>(ERROR_WRITE_FAULT);
}
}  // namespace

uint32_t WindowsSurface::WriteFile(const std::wstring& path, std::span<const uint8_t> data, bool createNew) {
  // With createNew an existing file makes the open fail; without it an existing file is truncated
  // and rewritten.
  Handle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            createNew ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return LastError();
  return WriteAll(file.get(), data);
}

uint32_t WindowsSurface::AppendFile(const std::wstring& path, std::span<const uint8_t> data) {
  // With only FILE_APPEND_DATA, every write lands at the end of the file. The file is created if
  // it is missing.
  Handle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return LastError();
  return WriteAll(file.get(), data);
}

uint32_t WindowsSurface::DeleteFile(const std::wstring& path) {
  return ::DeleteFileW(path.c_str()) ? err::kSuccess : LastError();
}

uint32_t WindowsSurface::CreateDirectory(const std::wstring& path) {
  return ::CreateDirectoryW(path.c_str(), nullptr) ? err::kSuccess : LastError();
}

uint32_t WindowsSurface::RemoveDirectory(const std::wstring& path) {
  return ::RemoveDirectoryW(path.c_str()) ? err::kSuccess : LastError();
}

// Returns bare names without folders, and an empty list when nothing matches or the search fails.
// A pattern such as "dir\\*" also yields "." and "..".
std::vector<std::wstring> WindowsSurface::FindFiles(const std::wstring& pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.emplace_back(found.cFileName);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

std::wstring WindowsSurface::CurrentDirectory() {
  return GrowingText([](wchar_t* buffer, DWORD size) { return ::GetCurrentDirectoryW(size, buffer); });
}

uint32_t WindowsSurface::SetCurrentDirectory(const std::wstring& path) {
  return ::SetCurrentDirectoryW(path.c_str()) ? err::kSuccess : LastError();
}

std::wstring WindowsSurface::ModuleFileName() {
  // GetModuleFileNameW answers the full size when the buffer is too small
  // (and cuts the text), so the buffer grows until the answer is shorter.
  return GrowingText([](wchar_t* buffer, DWORD size) { return ::GetModuleFileNameW(nullptr, buffer, size); });
}

std::wstring WindowsSurface::TempPath() {
  return GrowingText([](wchar_t* buffer, DWORD size) { return ::GetTempPathW(size, buffer); });
}

std::wstring WindowsSurface::SystemDirectory() {
  return GrowingText([](wchar_t* buffer, DWORD size) { return ::GetSystemDirectoryW(buffer, size); });
}

// Returns major, minor, build and revision. For example, a dwFileVersionMS of 0x00020005 gives 2
// and 5 as the first two parts.
std::optional<std::array<uint16_t, 4>> WindowsSurface::FileVersion(const std::wstring& path) {
  // VERSION.dll is no known DLL: taken from System32 only.
  static const auto sizeOf = SystemFunction<decltype(&::GetFileVersionInfoSizeW)>(L"version.dll", "GetFileVersionInfoSizeW");
  static const auto infoOf = SystemFunction<decltype(&::GetFileVersionInfoW)>(L"version.dll", "GetFileVersionInfoW");
  static const auto query = SystemFunction<decltype(&::VerQueryValueW)>(L"version.dll", "VerQueryValueW");
  if (!sizeOf || !infoOf || !query) return std::nullopt;
  DWORD ignored = 0;
  DWORD size = sizeOf(path.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<uint8_t> block(size);
  if (!infoOf(path.c_str(), 0, size, block.data())) return std::nullopt;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  if (!query(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) || !fixed ||
      fixedSize < sizeof(VS_FIXEDFILEINFO))
    return std::nullopt;
  return std::array<uint16_t, 4>{HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                                 HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)};
}

}  // namespace os::win32
