// The filter driver's installer (rundll32 + setupapi's InstallHinfSection)
// and the package's uninstall script, modelled on the simulated PC.
//
// Installation ("DefaultInstall"): copies <inf folder>\amd64 or \i386
// \vudovezovire.sys (by the machine's bitness) to the drivers folder, appends
// TALXFILTER to "UpperFilters" of the USB class key and adds the service key.
// Uninstallation ("DefaultUninstall"): deletes the driver file, removes
// TALXFILTER from "UpperFilters" and deletes the service key.
//
// Both run as native programs of the machine (no WOW64 redirection) with
// administrator rights, so the script goes straight to its uninstall line.
// Registry write access is checked before anything changes, so a scenario
// that denies writing to the class key makes either program do nothing.
#include "os/sim/driver_programs.h"

#include <algorithm>

#include "os/sim/command_line.h"
#include "os/sim/machine.h"
#include "os/sim/sim_registry.h"
#include "os/sim/sim_text.h"

namespace os::sim {

namespace {

const wchar_t kUsbClassKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
const wchar_t kServicesKey[] = L"SYSTEM\\CurrentControlSet\\Services";
const wchar_t kServiceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\TALXFILTER";
const wchar_t kFilterName[] = L"TALXFILTER";
const wchar_t kDriverFile[] = L"C:\\Windows\\System32\\drivers\\vudovezovire.sys";
const wchar_t kDriverFileName[] = L"vudovezovire.sys";
const wchar_t kScriptName[] = L"DeleteVudovezovire.bat";
const wchar_t kInfName[] = L"vudovezovire.inf";

constexpr uint32_t kExitOk = 0;
constexpr uint32_t kExitFailed = 1;

ProcessResult Exit(uint32_t code) { return ProcessResult{0, true, code}; }

bool IsFullPath(const std::wstring& path) {
  return (path.size() > 1 && path[1] == L':') || (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
}

std::wstring FolderOf(const std::wstring& path) {
  size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// The folder a started program works in.
std::wstring WorkingFolder(SimMachine& machine, const ProcessLaunch& launch) {
  return launch.workingDir.empty() ? machine.CurrentDirectory() : launch.workingDir;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  wchar_t last = folder.back();
  return last == L'\\' || last == L'/' ? folder + name : folder + L"\\" + name;
}

// The installer and the script's command interpreter are 64-bit programs on
// a 64-bit Windows: they see the real system folder.
void RunNative(SimMachine& machine) {
  if (machine.IsWow64Process()) machine.DisableFsRedirection();
}

std::vector<std::wstring> UpperFilters(SimMachine& machine) {
  RegValue value;
  if (machine.RegQueryValue(kUsbClassKey, L"UpperFilters", &value) != 0 || value.type != RegType::kMultiSz) return {};
  return MultiSzStrings(value);
}

bool IsOurFilter(const std::wstring& name) { return text::EqualNoCase(name, kFilterName); }

// Opens (or creates) the keys the section writes; false when writing is denied.
bool CanWriteRegistry(SimMachine& machine) {
  return machine.RegCreateKey(kUsbClassKey) == 0 && machine.RegCreateKey(kServicesKey) == 0;
}

// FLG_ADDREG_APPEND: TALXFILTER after the filters already listed, once.
uint32_t AppendFilter(SimMachine& machine) {
  auto filters = UpperFilters(machine);
  if (std::none_of(filters.begin(), filters.end(), IsOurFilter)) filters.push_back(kFilterName);
  return machine.RegSetValue(kUsbClassKey, L"UpperFilters", RegMultiSz(filters));
}

// FLG_DELREG_MULTI_SZ_DELSTRING: only TALXFILTER leaves the list.
uint32_t RemoveFilter(SimMachine& machine) {
  RegValue value;
  if (machine.RegQueryValue(kUsbClassKey, L"UpperFilters", &value) != 0) return 0;
  auto filters = MultiSzStrings(value);
  std::erase_if(filters, IsOurFilter);
  return machine.RegSetValue(kUsbClassKey, L"UpperFilters", RegMultiSz(filters));
}

uint32_t AddService(SimMachine& machine) {
  if (uint32_t error = machine.RegCreateKey(kServiceKey)) return error;
  const std::pair<const wchar_t*, RegValue> values[] = {
      {L"Type", RegDword(1)},          // kernel driver
      {L"Start", RegDword(3)},         // demand start
      {L"ErrorControl", RegDword(1)},  // normal
      {L"Group", RegSz(L"PNP Filter")},
      {L"ImagePath", RegSz(L"\\SystemRoot\\System32\\drivers\\vudovezovire.sys")},
  };
  for (const auto& [name, value] : values)
    if (uint32_t error = machine.RegSetValue(kServiceKey, name, value)) return error;
  return 0;
}

ProcessResult Install(SimMachine& machine, const std::wstring& infFolder) {
  const wchar_t* platform = machine.Is64BitWindows() ? L"amd64" : L"i386";
  uint32_t error = 0;
  auto driver = machine.ReadFile(Join(Join(infFolder, platform), kDriverFileName), &error);
  if (!driver || !CanWriteRegistry(machine)) return Exit(kExitFailed);
  if (machine.WriteFile(kDriverFile, *driver, false) != 0) return Exit(kExitFailed);
  if (AppendFilter(machine) != 0 || AddService(machine) != 0) return Exit(kExitFailed);
  return Exit(kExitOk);
}

ProcessResult Uninstall(SimMachine& machine) {
  if (!CanWriteRegistry(machine)) return Exit(kExitFailed);
  if (machine.Access(kDriverFile, 0) == 0) machine.DeleteFile(kDriverFile);
  uint32_t error = RemoveFilter(machine);
  uint32_t serviceError = machine.RegDeleteKeyTree(kServiceKey);
  if (serviceError == err::kFileNotFound) serviceError = 0;  // already gone
  return Exit(error || serviceError ? kExitFailed : kExitOk);
}

// "setupapi,InstallHinfSection" (any letter case, ".dll" optional).
bool IsInstallHinfSection(const std::wstring& entry) {
  size_t comma = entry.find(L',');
  if (comma == std::wstring::npos) return false;
  std::wstring library = entry.substr(0, comma);
  return (text::EqualNoCase(library, L"setupapi") || text::EqualNoCase(library, L"setupapi.dll") ||
          text::EqualNoCase(library, L"C:\\Windows\\System32\\setupapi.dll")) &&
         text::EqualNoCase(entry.substr(comma + 1), L"InstallHinfSection");
}

// The installation file must be there and carry the section it is asked for.
bool InfHasSection(SimMachine& machine, const std::wstring& infPath, const std::wstring& section) {
  uint32_t error = 0;
  auto inf = machine.ReadFile(infPath, &error);
  if (!inf) return false;
  std::wstring content = text::Fold(std::wstring(inf->begin(), inf->end()));
  return content.find(text::Fold(L"[" + section + L"]")) != std::wstring::npos &&
         content.find(text::Fold(kFilterName)) != std::wstring::npos;
}

// rundll32.exe setupapi,InstallHinfSection <section> 132 <inf path>
ProcessResult RunDll32(SimMachine& machine, const ProcessLaunch& launch) {
  RunNative(machine);
  ProgramCall call = ProgramCallOf(launch);
  if (call.args.size() < 4 || !IsInstallHinfSection(call.args[0])) return Exit(kExitFailed);
  const std::wstring& section = call.args[1];
  // The path is the rest of the line: InstallHinfSection takes it unquoted.
  std::wstring infPath = call.args[3];
  for (size_t i = 4; i < call.args.size(); ++i) infPath += L" " + call.args[i];
  if (!IsFullPath(infPath)) infPath = Join(WorkingFolder(machine, launch), infPath);
  if (!InfHasSection(machine, infPath, section)) return Exit(kExitFailed);
  if (text::EqualNoCase(section, L"DefaultInstall")) return Install(machine, FolderOf(infPath));
  if (text::EqualNoCase(section, L"DefaultUninstall")) return Uninstall(machine);
  return Exit(kExitFailed);
}

// DeleteVudovezovire.bat: runs the uninstall section of the installation
// file in its own folder through rundll32, as a process of its own.
ProcessResult RunUninstallScript(SimMachine& machine, const ProcessLaunch& launch) {
  RunNative(machine);
  ProgramCall call = ProgramCallOf(launch);
  std::wstring script = IsFullPath(call.program) ? call.program : Join(WorkingFolder(machine, launch), call.program);
  if (machine.Access(script, 0) != 0) return Exit(kExitFailed);  // "is not recognized as a command"
  std::wstring folder = FolderOf(script);
  ProcessLaunch uninstall;
  uninstall.commandLine = L"\"C:\\Windows\\System32\\rundll32.exe\" C:\\Windows\\System32\\setupapi.dll,InstallHinfSection "
                          L"DefaultUninstall 132 " + Join(folder, kInfName);
  uninstall.workingDir = folder;
  ProcessResult result = machine.RunProcess(uninstall, kInfinite);
  return Exit(result.startError != 0 ? kExitFailed : result.exitCode);
}

// cmd.exe [/d] [/s] /c <command>: runs the command as a process of its own
// in the same folder and ends with its exit code. With /s the first and the
// last double quote of the command are dropped (cmd's rule for a quoted
// path that may hold blanks).
ProcessResult RunCommandInterpreter(SimMachine& machine, const ProcessLaunch& launch) {
  const std::wstring line = launch.commandLine;
  const std::wstring folded = text::Fold(line);
  size_t c = folded.find(text::Fold(L" /c "));
  if (c == std::wstring::npos) return Exit(kExitFailed);
  std::wstring command = line.substr(c + 4);
  if (folded.find(text::Fold(L" /s ")) < c) {
    size_t first = command.find(L'"');
    size_t last = command.rfind(L'"');
    if (first != std::wstring::npos && last != first) {
      command.erase(last, 1);
      command.erase(first, 1);
    }
  }
  ProcessLaunch inner;
  inner.commandLine = command;
  inner.workingDir = WorkingFolder(machine, launch);
  ProcessResult result = machine.RunProcess(inner, kInfinite);
  return Exit(result.startError != 0 ? kExitFailed : result.exitCode);
}

}  // namespace

void RegisterDriverPrograms(SimMachine& machine) {
  machine.RegisterProgram(L"cmd.exe", RunCommandInterpreter);
  machine.RegisterProgram(L"rundll32.exe", RunDll32);
  machine.RegisterProgram(kScriptName, RunUninstallScript);
}

}  // namespace os::sim
