// The program's embedded payloads: the executable's PE resources (type name,
// number, language 1028), which an administrator may replace with a resource
// editor; without one, the payload tables compiled into the program.
#include "os/win32/win_handles.h"
#include "os/win32/windows_surface_impl.h"
#include "resources/embedded.h"

namespace os::win32 {

namespace {
constexpr WORD kPayloadLanguage = 1028;

std::wstring UpperAscii(std::wstring text) {
  for (auto& c : text) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return text;
}

std::optional<Bytes> PeResource(const std::wstring& type, uint32_t id) {
  HRSRC found = ::FindResourceExW(nullptr, type.c_str(), MAKEINTRESOURCEW(id), kPayloadLanguage);
  if (!found) found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(id), type.c_str());
  if (!found) return std::nullopt;
  HGLOBAL loaded = ::LoadResource(nullptr, found);
  DWORD size = ::SizeofResource(nullptr, found);
  const auto* bytes = loaded ? static_cast<const uint8_t*>(::LockResource(loaded)) : nullptr;
  if (!bytes && size) return std::nullopt;
  return Bytes(bytes, bytes + size);
}
}  // namespace

bool IsDriverPackagePayload(const std::wstring& type, uint32_t id) {
  std::wstring t = UpperAscii(type);
  return t == L"SYS" || t == L"CAT" || (t == L"INF" && id == 157);
}

std::optional<Bytes> WindowsSurface::FindResource(const std::wstring& type, uint32_t id) {
  if (auto resource = PeResource(type, id)) return resource;
  // The compiled-in tables carry stand-ins of the chip maker's filter driver
  // package (files without code). Installed on a real Windows, the stand-in
  // would be registered as an upper filter of the whole USB class and stop
  // every USB device; so the real backend never hands them out, and the
  // installation fails as it does with a missing package.
  if (IsDriverPackagePayload(type, id)) return std::nullopt;
  std::wstring wanted = UpperAscii(type);
  for (const auto& r : resources::All()) {
    if (r.id == id && UpperAscii(r.type) == wanted) return Bytes(r.data, r.data + r.size);
  }
  return std::nullopt;
}

}  // namespace os::win32
