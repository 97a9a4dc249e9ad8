// The simulated PC's files and folders: Windows paths mapped below the host
// root, letter case ignored, read-only files, WOW64 file-system redirection
// per thread, and scripted read and write failures.
#include <algorithm>
#include <fstream>

#include "os/sim/machine_state.h"
#include "os/sim/pe_version.h"
#include "os/sim/sim_text.h"

namespace os::sim {

namespace fs = std::filesystem;

namespace {

// C runtime error numbers of _waccess.
constexpr int kEnoent = 2;
// Write access asked of a file marked read-only answers this, as _waccess does.
constexpr int kEacces = 13;
// Answered for any mode other than 0, 2, 4 or 6, before the path is looked at.
constexpr int kEinval = 22;
constexpr uint32_t kErrorDirectory = 267;  // ERROR_DIRECTORY: not a folder

// The name as the host stores it, so comparisons and FindFiles results keep the on-disk spelling
// rather than the caller's.
std::wstring NameOf(const fs::path& host) { return text::FromUtf8(text::HostPathToUtf8(host.filename())); }

// The host entry of `folder` whose name equals `name` ignoring case.
std::optional<fs::path> FindEntry(const fs::path& folder, const std::wstring& name) {
  // A linear scan; an iteration error, such as a missing or unreadable folder, ends it, so that
  // case looks the same as no match. For example, "SYSTEM32" finds the host entry "System32".
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (text::EqualNoCase(NameOf(it->path()), name)) return it->path();
  }
  return std::nullopt;
}

// Folders a 32-bit program still sees in the real System32.
bool ExemptFromRedirection(const winpath::Path& p) {
  // Part 0 is Windows and part 1 is System32, so exempt names start at part 2; the System32 folder
  // itself is always redirected. For example, C:\Windows\System32\drivers\etc\hosts stays put,
  // while C:\Windows\System32\drivers\x.sys moves to SysWOW64.
  if (p.parts.size() < 3) return false;
  for (const wchar_t* name : {L"catroot", L"catroot2", L"DriverStore", L"LogFiles", L"spool"})
    if (text::EqualNoCase(p.parts[2], name)) return true;
  return p.parts.size() >= 4 && text::EqualNoCase(p.parts[2], L"drivers") && text::EqualNoCase(p.parts[3], L"etc");
}

// What a 32-bit program sees of the Windows folder while redirection is on.
void Redirect(winpath::Path& p) {
  // Only the first part is compared, so a Windows folder at the top of any drive letter qualifies.
  if (p.parts.size() < 2 || !text::EqualNoCase(p.parts[0], L"Windows")) return;
  if (text::EqualNoCase(p.parts[1], L"System32") && !ExemptFromRedirection(p)) {
    p.parts[1] = L"SysWOW64";
  } else if (text::EqualNoCase(p.parts[1], L"Sysnative")) {
    p.parts[1] = L"System32";
  }
}

// An empty span with truncation creates or empties the file. The answer is false when the host
// file cannot be opened or the flush fails.
bool WriteHost(const fs::path& host, std::span<const uint8_t> data, bool append) {
  std::ofstream out(host, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out.flush());
}

// Fault patterns may be written with forward slashes; they are compared with the backslash form
// that winpath Text produces.
std::wstring ReplaceSlashes(std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

}  // namespace

// ---------------------------------------------------------------- State helpers
fs::path SimMachine::State::HostOf(const winpath::Path& p) const {
  // While the host folders exist, each part is matched ignoring case to an existing entry, keeping
  // its on-disk spelling. After the first missing part the rest are appended as given. For
  // example, with only root/C/Windows present, C:\WINDOWS\Temp\new.txt maps to
  // root/C/Windows/Temp/new.txt.
  fs::path host = root / std::string(1, static_cast<char>(p.drive));
  std::error_code ec;
  bool known = fs::is_directory(host, ec);
  for (const auto& part : p.parts) {
    if (known) {
      if (auto match = FindEntry(host, part)) {
        host = *match;
        known = fs::is_directory(host, ec);
        continue;
      }
      // Below a missing entry nothing can exist, so later parts skip the directory scan.
      known = false;
    }
    host /= text::HostPathFromUtf8(text::ToUtf8(part));
  }
  return host;
}

// Callers hold the mutex. Redirection applies only on a WOW64 machine. A thread with no entry
// counts as redirected; only a thread whose entry is true is exempt.
bool SimMachine::State::RedirectsLocked() const {
  if (!windows.wow64) return false;
  auto it = redirectionOff.find(std::this_thread::get_id());
  return it == redirectionOff.end() || !it->second;
}

std::optional<SimMachine::State::Resolved> SimMachine::State::ResolveLocked(const std::wstring& path,
                                                                            uint32_t* error, bool redirect) {
  // Relative paths are made absolute against the current folder; on failure winpath has set the
  // error.
  auto win = winpath::Resolve(path, currentDir, error);
  if (!win) return std::nullopt;
  // Redirection is applied before the host mapping, so the host path names the redirected folder.
  if (redirect && RedirectsLocked()) Redirect(*win);
  return Resolved{*win, HostOf(*win)};
}

// As Windows reports it: if C:\x exists, C:\x\a.txt is "file not found"; if C:\x is missing, it is
// "path not found".
uint32_t SimMachine::State::MissingError(const Resolved& r) {
  std::error_code ec;
  return fs::is_directory(r.host.parent_path(), ec) ? err::kFileNotFound : err::kPathNotFound;
}

// The first matching entry in list order wins, and 0 means no fault. Entries with a room limit are
// left to RoomFaultLocked.
uint32_t SimMachine::State::FileFaultLocked(const std::vector<FileFault>& list, const winpath::Path& path) const {
  std::wstring full = path.Text();
  for (const auto& f : list)
    if (!f.room && text::WildcardMatch(ReplaceSlashes(f.pattern), full)) return f.error;
  return 0;
}

// A room fault fires only when the resulting size exceeds the room. With room 100, appending 30
// bytes to an 80-byte file gives 110 and fails; a total of exactly 100 passes.
uint32_t SimMachine::State::RoomFaultLocked(const winpath::Path& path, uint64_t size) const {
  std::wstring full = path.Text();
  for (const auto& f : faults.writeErrors)
    if (f.room && size > *f.room && text::WildcardMatch(ReplaceSlashes(f.pattern), full)) return f.error;
  return 0;
}

// Takes no lock and applies neither redirection nor scripted faults. A path that does not resolve
// is ignored.
void PutFolder(SimMachine::State& s, const std::wstring& windowsPath) {
  auto win = winpath::Resolve(windowsPath, s.currentDir, nullptr);
  if (!win) return;
  std::error_code ec;
  fs::create_directories(s.HostOf(*win), ec);
}

void PutFile(SimMachine::State& s, const std::wstring& windowsPath, const Bytes& data) {
  auto win = winpath::Resolve(windowsPath, s.currentDir, nullptr);
  // The root has no parent and cannot be a file. Missing parent folders are created first.
  if (!win || win->IsRoot()) return;
  std::error_code ec;
  fs::create_directories(s.HostOf(win->Parent()), ec);
  WriteHost(s.HostOf(*win), data, false);
}

// ---------------------------------------------------------------- surface
int SimMachine::Access(const std::wstring& path, int mode) {
  // The modes are existence (0), write (2), read (4) and both (6). They are validated before the
  // lock is taken.
  if (mode != 0 && mode != 2 && mode != 4 && mode != 6) return kEinval;
  std::lock_guard lock(state_->mutex);
  auto r = state_->ResolveLocked(path, nullptr);
  std::error_code ec;
  if (!r) return kEnoent;
  auto status = fs::status(r->host, ec);
  if (!fs::exists(status)) return kEnoent;
  // Only a write check on a regular file can fail. Folders and read access always pass. The
  // read-only set is keyed by the folded Windows path after redirection.
  if ((mode & 2) && fs::is_regular_file(status) && state_->readOnly.count(text::Fold(r->win.Text()))) return kEacces;
  return 0;
}

bool SimMachine::IsDirectory(const std::wstring& path) {
  std::lock_guard lock(state_->mutex);
  auto r = state_->ResolveLocked(path, nullptr);
  std::error_code ec;
  // False for a path that does not resolve, for a missing entry and for a file.
  return r && fs::is_directory(r->host, ec);
}

std::optional<Bytes> SimMachine::ReadFile(const std::wstring& path, uint32_t* error) {
  // Lets callers pass a null error pointer.
  uint32_t dummy = 0;
  if (!error) error = &dummy;
  std::lock_guard lock(state_->mutex);
  auto r = state_->ResolveLocked(path, error);
  if (!r) return std::nullopt;
  // A scripted read fault is checked before existence, so it also hits files that are missing.
  if ((*error = state_->FileFaultLocked(state_->faults.readErrors, r->win)) != 0) return std::nullopt;
  std::error_code ec;
  auto status = fs::status(r->host, ec);
  if (!fs::exists(status)) {
    *error = State::MissingError(*r);
    return std::nullopt;
  }
  // Opening a folder or another non-regular entry as a file is refused as access denied.
  if (!fs::is_regular_file(status)) {
    *error = err::kAccessDenied;
    return std::nullopt;
  }
  std::ifstream in(r->host, std::ios::binary);
  // In blocks straight into the buffer, not a character at a time: the
  // fuzzing targets read files for every input.
  constexpr size_t kBlock = 65536;
  Bytes data;
  // Each pass grows the buffer by 64 KiB, reads into it, then trims to what arrived; the end of
  // file stops the loop. For example, a 100000-byte file reads 65536 bytes, then 34464 bytes and
  // stops.
  for (;;) {
    const size_t have = data.size();
    data.resize(have + kBlock);
    in.read(reinterpret_cast<char*>(data.data() + have), kBlock);
    data.resize(have + static_cast<size_t>(in.gcount()));
    if (!in) break;
  }
  // Reaching the end of the file sets only failbit; badbit means a real read error.
  if (in.bad()) {
    *error = err::kAccessDenied;
    return std::nullopt;
  }
  *error = 0;
  return data;
}

namespace {

// Writes or appends to a file whose folder exists. `createNew` refuses a file
// that is already there; otherwise only a read-only file or a folder in its
// place refuses the data.
uint32_t StoreFile(SimMachine::State& s, const std::wstring& path, std::span<const uint8_t> data, bool createNew,
                   bool append) {
  // The lock is taken here, so WriteFile and AppendFile do not take it themselves.
  std::lock_guard lock(s.mutex);
  uint32_t error = 0;
  auto r = s.ResolveLocked(path, &error);
  if (!r) return error;
  if (r->win.IsRoot()) return err::kAccessDenied;
  // A scripted write fault is checked before the parent folder, so it fires even when the folder
  // is missing.
  if (uint32_t fault = s.FileFaultLocked(s.faults.writeErrors, r->win)) return fault;
  std::error_code ec;
  if (!fs::is_directory(r->host.parent_path(), ec)) return err::kPathNotFound;
  auto status = fs::status(r->host, ec);
  if (fs::exists(status)) {
    // createNew refuses anything already there, including a folder.
    if (createNew) return err::kFileExists;
    if (!fs::is_regular_file(status)) return err::kAccessDenied;
    if (s.readOnly.count(text::Fold(r->win.Text()))) return err::kAccessDenied;
  }
  // Only an append keeps the old bytes, so only an append counts the current size toward the room
  // limit.
  const uint64_t held = append && fs::is_regular_file(status) ? fs::file_size(r->host, ec) : 0;
  if (uint32_t full = s.RoomFaultLocked(r->win, held + data.size())) {
    // The file is opened (created or emptied) before its data find no room.
    if (!append) WriteHost(r->host, {}, false);
    return full;
  }
  // Any host write failure is reported as access denied.
  return WriteHost(r->host, data, append) ? err::kSuccess : err::kAccessDenied;
}

}  // namespace

uint32_t SimMachine::WriteFile(const std::wstring& path, std::span<const uint8_t> data, bool createNew) {
  return StoreFile(*state_, path, data, createNew, false);
}

uint32_t SimMachine::AppendFile(const std::wstring& path, std::span<const uint8_t> data) {
  return StoreFile(*state_, path, data, false, true);
}

// Scripted write faults are not consulted here. A folder named as a file is refused with access
// denied.
uint32_t SimMachine::DeleteFile(const std::wstring& path) {
  std::lock_guard lock(state_->mutex);
  uint32_t error = 0;
  auto r = state_->ResolveLocked(path, &error);
  if (!r) return error;
  std::error_code ec;
  auto status = fs::status(r->host, ec);
  if (!fs::exists(status)) return State::MissingError(*r);
  std::wstring key = text::Fold(r->win.Text());
  if (!fs::is_regular_file(status) || state_->readOnly.count(key)) return err::kAccessDenied;
  if (!fs::remove(r->host, ec)) return err::kAccessDenied;
  return err::kSuccess;
}

uint32_t SimMachine::CreateDirectory(const std::wstring& path) {
  std::lock_guard lock(state_->mutex);
  uint32_t error = 0;
  auto r = state_->ResolveLocked(path, &error);
  if (!r) return error;
  std::error_code ec;
  // The existence check precedes the fault check, so an existing folder answers already-exists
  // even when a fault is scripted.
  if (r->win.IsRoot() || fs::exists(r->host, ec)) return err::kAlreadyExists;
  if (uint32_t fault = state_->FileFaultLocked(state_->faults.writeErrors, r->win)) return fault;
  if (!fs::is_directory(r->host.parent_path(), ec)) return err::kPathNotFound;
  return fs::create_directory(r->host, ec) ? err::kSuccess : err::kAccessDenied;
}

uint32_t SimMachine::RemoveDirectory(const std::wstring& path) {
  std::lock_guard lock(state_->mutex);
  uint32_t error = 0;
  auto r = state_->ResolveLocked(path, &error);
  if (!r) return error;
  if (r->win.IsRoot()) return err::kAccessDenied;
  std::error_code ec;
  auto status = fs::status(r->host, ec);
  if (!fs::exists(status)) return State::MissingError(*r);
  // A file given where a folder is expected answers ERROR_DIRECTORY.
  if (!fs::is_directory(status)) return kErrorDirectory;
  if (!fs::is_empty(r->host, ec)) return err::kDirNotEmpty;
  return fs::remove(r->host, ec) ? err::kSuccess : err::kAccessDenied;
}

// The pattern is split into a folder part and a name. "C:\logs\*.txt" gives "C:\logs\" and
// "*.txt"; "C:*.txt" gives "C:" and "*.txt"; "a.txt" has no folder part.
std::vector<std::wstring> SimMachine::FindFiles(const std::wstring& patternIn) {
  std::wstring pattern = ReplaceSlashes(patternIn);
  size_t cut = pattern.find_last_of(L'\\');
  std::wstring folder, name;
  if (cut != std::wstring::npos) {
    folder = pattern.substr(0, cut + 1);
    name = pattern.substr(cut + 1);
  } else if (pattern.size() >= 2 && pattern[1] == L':') {
    folder = pattern.substr(0, 2);
    name = pattern.substr(2);
  } else {
    name = pattern;
  }
  // A pattern ending in a backslash has no name and finds nothing.
  if (name.empty()) return {};
  std::lock_guard lock(state_->mutex);
  std::vector<std::wstring> names;
  std::error_code ec;
  if (name.find_first_of(L"*?") == std::wstring::npos) {
    // One name: the entry itself, in the case it has on disk.
    auto r = state_->ResolveLocked(folder + name, nullptr);
    if (r && !r->win.IsRoot() && fs::exists(r->host, ec)) names.push_back(NameOf(r->host));
    return names;
  }
  // No folder part means the current folder.
  auto r = state_->ResolveLocked(folder.empty() ? std::wstring(L".") : folder, nullptr);
  if (!r || !fs::is_directory(r->host, ec)) return names;
  for (auto it = fs::directory_iterator(r->host, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::wstring entry = NameOf(it->path());
    if (text::WildcardMatch(name, entry)) names.push_back(entry);
  }
  // Sorting by folded name makes the order independent of host directory order and of letter case.
  std::sort(names.begin(), names.end(),
            [](const std::wstring& a, const std::wstring& b) { return text::Fold(a) < text::Fold(b); });
  return names;
}

std::wstring SimMachine::CurrentDirectory() {
  std::lock_guard lock(state_->mutex);
  return state_->currentDir;
}

uint32_t SimMachine::SetCurrentDirectory(const std::wstring& path) {
  std::lock_guard lock(state_->mutex);
  uint32_t error = 0;
  // The folder is checked as the thread sees it, but kept as it was named.
  auto named = winpath::Resolve(path, state_->currentDir, &error);
  if (!named) return error;
  auto r = state_->ResolveLocked(path, &error);
  if (!r) return error;
  std::error_code ec;
  auto status = fs::status(r->host, ec);
  if (!fs::exists(status)) return State::MissingError(*r);
  if (!fs::is_directory(status)) return kErrorDirectory;
  state_->currentDir = named->Text();
  return err::kSuccess;
}

// These two fields are returned without taking the mutex.
std::wstring SimMachine::ModuleFileName() { return state_->modulePath; }
std::wstring SimMachine::TempPath() { return state_->tempPath; }
// A fixed path, whatever the redirection state.
std::wstring SimMachine::SystemDirectory() { return L"C:\\Windows\\system32"; }

// Goes through ReadFile, so redirection and read faults apply. Any read error answers nullopt and
// the error code is dropped.
std::optional<std::array<uint16_t, 4>> SimMachine::FileVersion(const std::wstring& path) {
  uint32_t error = 0;
  auto data = ReadFile(path, &error);
  if (!data) return std::nullopt;
  return ReadPeFileVersion(*data);
}

// The mark is keyed by the folded, redirected Windows path, and the file's existence is not
// checked. A path that does not resolve is ignored.
void SimMachine::SetReadOnly(const std::wstring& path, bool readOnly) {
  std::lock_guard lock(state_->mutex);
  auto r = state_->ResolveLocked(path, nullptr);
  if (!r) return;
  std::wstring key = text::Fold(r->win.Text());
  if (readOnly) {
    state_->readOnly.insert(key);
  } else {
    state_->readOnly.erase(key);
  }
}

}  // namespace os::sim
