// The program's embedded payloads: the executable's PE resources, found by
// type name and number (language 1028, else any language), so that an
// administrator can replace one with a resource editor. The driver package
// payloads are in the executable only when it was built with the chip
// maker's package (cmake/ResourceScript.cmake).
#include "os/win32/win_handles.h"
#include "os/win32/windows_surface_impl.h"

namespace os::win32 {

namespace {
constexpr WORD kPayloadLanguage = 1028;
}  // namespace

std::optional<Bytes> WindowsSurface::FindResource(const std::wstring& type, uint32_t id) {
  HRSRC found = ::FindResourceExW(nullptr, type.c_str(), MAKEINTRESOURCEW(id), kPayloadLanguage);
  if (!found) found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(id), type.c_str());
  if (!found) return std::nullopt;
  HGLOBAL loaded = ::LoadResource(nullptr, found);
  DWORD size = ::SizeofResource(nullptr, found);
  const auto* bytes = loaded ? static_cast<const uint8_t*>(::LockResource(loaded)) : nullptr;
  if (!bytes && size) return std::nullopt;
  return Bytes(bytes, bytes + size);
}

}  // namespace os::win32
