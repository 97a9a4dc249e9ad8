// Building a simulated PC from its scenario: Windows version, registry,
// filter driver, processes, payload stand-ins, faults and the disk.
#include "os/sim/scenario.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "os/sim/command_line.h"
#include "os/sim/json_number.h"
#include "os/sim/machine_state.h"
#include "os/sim/pe_version.h"
#include "os/sim/sim_text.h"

namespace os::sim {

namespace {

using nlohmann::json;

// Key paths carry no hive prefix; Registry::SplitKey drops a leading HKLM or HKEY_LOCAL_MACHINE,
// so stored paths start below that level.
const wchar_t kCurrentVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
const wchar_t kUsbClassKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
const wchar_t kFilterServiceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\TALXFILTER";
// WriteDisk writes this file when the driver is present. The ImagePath set by RegisterFilter names
// the same file under \SystemRoot.
const wchar_t kDriverFile[] = L"C:\\Windows\\System32\\drivers\\vudovezovire.sys";
const wchar_t kFilterName[] = L"TALXFILTER";
// The error a fault with a "room" member reports, unless the entry gives its own "error".
constexpr uint32_t kDiskFull = 112;  // ERROR_DISK_FULL

// Reads a string member as UTF-8 and widens it. A missing member yields `fallback`, and a member
// that is not a string makes json's get throw.
std::wstring WideOf(const json& section, const char* name, const std::wstring& fallback) {
  return section.contains(name) ? text::FromUtf8(section.at(name).get<std::string>()) : fallback;
}

// A path the scenario gives as a full Windows path ("C:\\..."), in its
// resolved form (one kind of separator, no "." or ".." pieces).
winpath::Path FullPathOf(const json& scenario, const char* name, const std::wstring& fallback) {
  const std::wstring given = WideOf(scenario, name, fallback);
  // Only a drive letter, a colon and a separator count as full. "C:foo" and "\\foo" are refused
  // even though Resolve could complete them against C:\.
  const bool full = given.size() > 2 && given[1] == L':' && (given[2] == L'\\' || given[2] == L'/');
  auto path = winpath::Resolve(given, L"C:\\", nullptr);
  if (!full || !path) throw std::invalid_argument(std::string(name) + " must be a full Windows path");
  return *path;
}

// Every member has a default, so an empty section describes 64-bit Windows 10, build 19045, with
// WOW64.
void ReadWindows(WindowsConfig& w, const json& section) {
  w.major = WholeNumberOr(section, "major", 10u);
  w.minor = WholeNumberOr(section, "minor", 0u);
  w.build = WholeNumberOr(section, "build", 19045u);
  w.platformId = WholeNumberOr(section, "platformId", 2u);
  const uint32_t bits = WholeNumberOr(section, "bits", 64u);
  if (bits != 32 && bits != 64) throw std::invalid_argument("windows.bits must be 32 or 64");
  w.is64 = bits == 64;
  // wow64 defaults to is64, so a 32-bit machine without the member passes the check below. Only an
  // explicit wow64 true on 32 bits throws.
  w.wow64 = section.value("wow64", w.is64);
  if (w.wow64 && !w.is64) throw std::invalid_argument("windows.wow64 needs 64-bit Windows");
  // Windows 10 and later tell a program without a manifest that they are 6.2.
  bool compatibilityLie = w.major >= 10;
  w.reportedMajor = WholeNumberOr(section, "reportedMajor", compatibilityLie ? 6u : w.major);
  w.reportedMinor = WholeNumberOr(section, "reportedMinor", compatibilityLie ? 2u : w.minor);
  w.hasIsWow64Process = section.value("hasIsWow64Process", true);
}

std::vector<FileFault> ReadFileFaults(const json& list) {
  std::vector<FileFault> out;
  // Each entry is either a bare path, which fails with access denied, or an object with "path" and
  // optional "room" and "error".
  for (const auto& item : list) {
    if (item.is_string()) {
      out.push_back({text::FromUtf8(item.get<std::string>()), err::kAccessDenied, std::nullopt});
    } else {
      FileFault fault{text::FromUtf8(item.at("path").get<std::string>()), err::kAccessDenied, std::nullopt};
      if (const json* room = MemberOf(item, "room")) {
        // A "room" of 0 to 2^40 switches the default error to disk full. The "error" read on the
        // next step overrides whichever default applies, so {"room": 0, "error": 5} keeps room 0
        // with error 5.
        fault.room = static_cast<uint64_t>(WholeNumberIn(*room, "room", 0, int64_t{1} << 40));
        fault.error = kDiskFull;
      }
      fault.error = WholeNumberOr(item, "error", fault.error);
      out.push_back(fault);
    }
  }
  return out;
}

void ReadFaults(Faults& f, const json& section) {
  // The two lists are replaced only when present. The scalar members below are reset to their
  // defaults whenever absent.
  if (section.contains("writeErrors")) f.writeErrors = ReadFileFaults(section.at("writeErrors"));
  if (section.contains("readErrors")) f.readErrors = ReadFileFaults(section.at("readErrors"));
  f.enumProcessesError = WholeNumberOr(section, "enumProcessesError", 0u);
  f.restartMachineError = WholeNumberOr(section, "restartMachineError", 0u);
  f.deviceRestartRefused = section.value("deviceRestartRefused", false);
  for (const auto& key : section.value("registryWriteDenied", json::array())) {
    // Each denied key is stored as its split, case-folded names, so "HKLM\\Software\\X" and
    // "software/x" produce the same entry.
    auto names = Registry::SplitKey(text::FromUtf8(key.get<std::string>()));
    for (auto& n : names) n = text::Fold(n);
    f.registryWriteDenied.push_back(names);
  }
  const json startErrors = section.value("processStartErrors", json::object());
  // Names are folded, so names differing only in case share one entry.
  for (const auto& [name, error] : startErrors.items())
    f.processStartErrors[text::Fold(text::FromUtf8(name))] = WholeNumber<uint32_t>(error, name);
}

// The version values GetOSVersion reads, unless the scenario gives them.
void FillVersionValues(SimMachine::State& s) {
  Registry& r = s.registry;
  // Set fails on a missing key, so the key is created first.
  r.Create(kCurrentVersionKey);
  // The major and minor DWORDs exist only for major 10 and above. Each value is written only if
  // the scenario's registry lacks it, so a scenario can supply its own, even ones that contradict
  // "windows".
  if (s.windows.major >= 10 && r.Query(kCurrentVersionKey, L"CurrentMajorVersionNumber", nullptr) != 0)
    r.Set(kCurrentVersionKey, L"CurrentMajorVersionNumber", RegDword(s.windows.major));
  if (s.windows.major >= 10 && r.Query(kCurrentVersionKey, L"CurrentMinorVersionNumber", nullptr) != 0)
    r.Set(kCurrentVersionKey, L"CurrentMinorVersionNumber", RegDword(s.windows.minor));
  // The build is stored as decimal text, such as "19045", for every Windows version.
  if (r.Query(kCurrentVersionKey, L"CurrentBuildNumber", nullptr) != 0)
    r.Set(kCurrentVersionKey, L"CurrentBuildNumber", RegSz(std::to_wstring(s.windows.build)));
}

// An installed filter: listed in the USB class's upper filters, with its
// service key.
void RegisterFilter(Registry& r) {
  r.Create(kUsbClassKey);
  RegValue current;
  std::vector<std::wstring> filters;
  // Keeps any UpperFilters list the scenario's registry gave; a missing value starts an empty
  // list.
  if (r.Query(kUsbClassKey, L"UpperFilters", &current) == 0) filters = MultiSzStrings(current);
  for (const auto& f : filters)
    if (text::EqualNoCase(f, kFilterName)) return;
  filters.push_back(kFilterName);
  r.Set(kUsbClassKey, L"UpperFilters", RegMultiSz(filters));
  r.Create(kFilterServiceKey);
  r.Set(kFilterServiceKey, L"Type", RegDword(1));
  r.Set(kFilterServiceKey, L"Start", RegDword(3));
  r.Set(kFilterServiceKey, L"ErrorControl", RegDword(1));
  r.Set(kFilterServiceKey, L"Group", RegSz(L"PNP Filter"));
  r.Set(kFilterServiceKey, L"ImagePath", RegSz(L"\\SystemRoot\\System32\\drivers\\vudovezovire.sys"));
}

void ReadProcesses(SimMachine::State& s, const json& list) {
  // Explicit pids and selfPid are reserved first, so pids handed out to entries without one never
  // collide with them.
  std::set<uint32_t> used{s.selfPid};
  for (const auto& item : list)
    if (item.is_object() && item.contains("pid")) used.insert(WholeNumber<uint32_t>(item.at("pid"), "pid"));
  auto freePid = [&] {
    while (used.count(s.nextPid)) s.nextPid += 4;
    used.insert(s.nextPid);
    return s.nextPid;
  };
  for (const auto& item : list) {
    ProcessEntry e;
    if (item.is_string()) {
      e.baseName = text::FromUtf8(item.get<std::string>());
      e.pid = freePid();
    } else {
      e.baseName = text::FromUtf8(item.at("name").get<std::string>());
      e.pid = item.contains("pid") ? WholeNumber<uint32_t>(item.at("pid"), "pid") : freePid();
      // Only object entries can set canOpen; string entries keep ProcessEntry's default.
      e.canOpen = item.value("canOpen", true);
    }
    s.processes.push_back(e);
  }
  // The tool itself, listed after the processes that were running before it.
  s.processes.push_back({s.selfPid, BaseName(s.modulePath), true});
}

void ReadResources(SimMachine::State& s, const json& list) {
  for (const auto& item : list) {
    // Entries are keyed by folded type name and numeric id. "remove": true stores nullopt and
    // anything else stores the content, so a later entry with the same key replaces an earlier
    // one.
    auto key = std::make_pair(text::Fold(text::FromUtf8(item.at("type").get<std::string>())),
                              WholeNumber<uint32_t>(item.at("id"), "id"));
    if (item.value("remove", false)) {
      s.resourceOverrides[key] = std::nullopt;
    } else {
      s.resourceOverrides[key] = ContentOf(item);
    }
  }
}

// Returns everything before the last separator: "C:\\A\\b.exe" gives "C:\\A". A path without any
// separator comes back whole.
std::wstring FolderOf(const std::wstring& path) {
  size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? path : path.substr(0, cut);
}

void WriteDisk(SimMachine::State& s, const json& scenario) {
  PutFolder(s, L"C:\\Windows\\System32\\drivers");
  if (s.windows.is64) PutFolder(s, L"C:\\Windows\\SysWOW64\\drivers");
  // The system programs and the library the tool starts by their full paths
  // (a 32-bit caller with redirection on finds the SysWOW64 copies).
  for (const wchar_t* folder : {L"C:\\Windows\\System32\\", L"C:\\Windows\\SysWOW64\\"}) {
    // A 32-bit machine gets no SysWOW64 copies.
    if (!s.windows.is64 && std::wstring(folder).find(L"SysWOW64") != std::wstring::npos) continue;
    for (const wchar_t* file : {L"cmd.exe", L"rundll32.exe", L"setupapi.dll"})
      PutFile(s, std::wstring(folder) + file, MakePeWithVersion(10, 0, 19041, 1, false));
  }
  PutFolder(s, s.tempPath);
  PutFolder(s, FolderOf(s.modulePath));
  // The program file itself, as the build stamps it.
  PutFile(s, s.modulePath, MakePeWithVersion(3, 0, 0, 3, false));

  // "file" decides whether the driver file is written and defaults to "installed". ApplyScenario
  // reads "registered" the same way, so installed true with file false gives registry entries
  // without the file.
  const json driver = scenario.value("filterDriver", json::object());
  if (driver.value("file", driver.value("installed", false))) {
    // The default version is 1.0.7.0. The image is PE32+ on 64-bit Windows and PE32 on 32-bit.
    auto version = ParseVersionText(driver.value("version", std::string("1.0.7.0")));
    if (!version) throw std::invalid_argument("filterDriver.version must look like 1.0.7.0");
    PutFile(s, kDriverFile, MakePeWithVersion((*version)[0], (*version)[1], (*version)[2], (*version)[3],
                                              s.windows.is64));
  }

  // The scenario's own "files" are written after the built-in ones above.
  for (const auto& item : scenario.value("files", json::array())) {
    std::wstring path = text::FromUtf8(item.at("path").get<std::string>());
    // A "directory" entry makes only the folder; any content members are ignored.
    if (item.value("directory", false)) {
      PutFolder(s, path);
      continue;
    }
    PutFile(s, path, ContentOf(item));
    if (item.value("readOnly", false)) {
      // Read-only paths are resolved against currentDir, which is the module's folder, and stored
      // folded. A path Resolve refuses is still written but is not marked read-only.
      auto resolved = winpath::Resolve(path, s.currentDir, nullptr);
      if (resolved) s.readOnly.insert(text::Fold(resolved->Text()));
    }
  }
}

}  // namespace

std::optional<std::array<uint16_t, 4>> ParseVersionText(const std::string& textIn) {
  std::array<uint16_t, 4> parts{};
  std::istringstream in(textIn);
  for (int i = 0; i < 4; ++i) {
    long value = -1;
    if (!(in >> value) || value < 0 || value > 0xFFFF) return std::nullopt;
    parts[i] = static_cast<uint16_t>(value);
    if (i < 3 && in.get() != '.') return std::nullopt;
  }
  if (in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return parts;
}

Bytes ContentOf(const json& entry) {
  // The members are checked in a fixed order (text, hex, base64, version, host). The first one
  // present wins and the rest are ignored.
  if (entry.contains("text")) {
    std::string t = entry.at("text").get<std::string>();
    return Bytes(t.begin(), t.end());
  }
  if (entry.contains("hex")) {
    auto bytes = text::FromHex(entry.at("hex").get<std::string>());
    if (!bytes) throw std::invalid_argument("bad hex content: " + entry.dump());
    return *bytes;
  }
  if (entry.contains("base64")) {
    auto bytes = text::FromBase64(entry.at("base64").get<std::string>());
    if (!bytes) throw std::invalid_argument("bad base64 content: " + entry.dump());
    return *bytes;
  }
  if (entry.contains("version")) {
    auto v = ParseVersionText(entry.at("version").get<std::string>());
    if (!v) throw std::invalid_argument("bad version: " + entry.dump());
    // A "version" entry is PE32+ unless "pe32" is true.
    return MakePeWithVersion((*v)[0], (*v)[1], (*v)[2], (*v)[3], !entry.value("pe32", false));
  }
  if (entry.contains("host")) {
    std::string path = entry.at("host").get<std::string>();
    // A relative host path counts from the host process's working directory unless
    // ResolveHostPaths has already rebased it.
    std::ifstream in(text::HostPathFromUtf8(path), std::ios::binary);
    if (!in) throw std::invalid_argument("cannot read host file " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return {};
}

json WithBuiltInSections(json builtIn, const json& given) {
  if (!given.is_object()) return given;  // refused with its reason when the machine is built
  // The merge is top-level only. A given "windows" section replaces the built-in one whole, so
  // built-in members of it that the file leaves out are lost.
  for (const auto& [name, section] : given.items()) builtIn[name] = section;
  return builtIn;
}

void ResolveHostPaths(json& scenario, const std::filesystem::path& base) {
  for (const char* section : {"files", "resources"}) {
    // Only string "host" members of object entries in array sections change. Anything malformed is
    // left for ContentOf or ApplyScenario to refuse.
    if (!scenario.is_object() || !scenario.contains(section) || !scenario[section].is_array()) continue;
    for (auto& item : scenario[section]) {
      if (!item.is_object() || !item.contains("host") || !item["host"].is_string()) continue;
      auto path = text::HostPathFromUtf8(item["host"].get<std::string>());
      // Absolute host paths are kept as they are.
      if (path.is_relative()) item["host"] = text::HostPathToUtf8(base / path);
    }
  }
}

void ApplyScenario(SimMachine::State& s, const json& scenario, bool writeFiles) {
  if (!scenario.is_object()) throw std::invalid_argument("the machine description must be a JSON object");
  // The windows section must be read before FillVersionValues and WriteDisk, which both use it.
  ReadWindows(s.windows, scenario.value("windows", json::object()));
  const winpath::Path module = FullPathOf(scenario, "module", L"C:\\TLXTool\\7316FWUpgradeTool.exe");
  // A bare root such as "C:\\" passes FullPathOf, but a module needs a parent folder and a base
  // name.
  if (module.IsRoot()) throw std::invalid_argument("module must be a full Windows path");
  s.modulePath = module.Text();
  s.currentDir = module.Parent().Text();
  // GetTempPathW answers a full path that ends with a backslash.
  s.tempPath = FullPathOf(scenario, "temp", L"C:\\Users\\Tech\\AppData\\Local\\Temp\\").Text();
  // Whatever form Resolve gives, the stored temp path ends with one backslash: "C:\\Temp" becomes
  // "C:\\Temp\\".
  if (s.tempPath.back() != L'\\') s.tempPath += L'\\';
  // selfPid must be set before ReadProcesses reserves it.
  s.selfPid = WholeNumberOr(scenario, "pid", 7316u);
  s.programRunMs = WholeNumberOr(scenario, "programRunMs", 200u);
  s.debugToStderr = scenario.value("debugToStderr", true);
  ReadFaults(s.faults, scenario.value("faults", json::object()));

  // The scenario's registry loads first, so FillVersionValues and RegisterFilter only add what it
  // lacks.
  s.registry.Load(scenario.value("registry", json::object()));
  FillVersionValues(s);
  const json driver = scenario.value("filterDriver", json::object());
  if (driver.value("registered", driver.value("installed", false))) RegisterFilter(s.registry);

  ReadProcesses(s, scenario.value("processes", json::array()));
  ReadResources(s, scenario.value("resources", json::array()));
  // Message box answers are queued in the order given.
  for (const auto& answer : scenario.value("messageBoxAnswers", json::array())) s.answers.push_back(WholeNumber<int>(answer, "messageBoxAnswers"));
  // With writeFiles false the disk is left untouched, while everything else is still read.
  if (writeFiles) WriteDisk(s, scenario);
}

}  // namespace os::sim
