// The filter driver package: the names, folders and payloads of the driver
// `vudovezovire` (service and filter name TALXFILTER) that the program carries,
// and the writer that puts one payload on disk. The package operations
// themselves are members of the dialog and of the utility object
// (driver_package.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace driverpkg {

inline constexpr const wchar_t* kUsbClassKey =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
inline constexpr const wchar_t* kUpperFilters = L"UpperFilters";
inline constexpr const wchar_t* kFilterName = L"TALXFILTER";
// The version of the driver the program carries.
inline constexpr const wchar_t* kCarriedVersion = L"1.0.7.0";

// Below the temporary folder: "TLX508xFW" and in it "FilterDriver".
inline constexpr const wchar_t* kPackageFolder = L"TLX508xFW";
inline constexpr const wchar_t* kDriverFolder = L"\\FilterDriver";
inline constexpr const wchar_t* kInfFile = L"\\vudovezovire.inf";
inline constexpr const wchar_t* kCatFile = L"\\vudovezovire.cat";
inline constexpr const wchar_t* kSysFile = L"\\vudovezovire.sys";
inline constexpr const wchar_t* kI386Folder = L"\\i386";
inline constexpr const wchar_t* kAmd64Folder = L"\\amd64";
inline constexpr const wchar_t* kSupportLibrary = L"\\k9371937.DLL";
inline constexpr const wchar_t* kDebugRuntime = L"\\msvcrtd.dll";
inline constexpr const wchar_t* kUninstallScript = L"\\DeleteVudovezovire.bat";
inline constexpr const wchar_t* kRunDll = L"\\rundll32.exe";  // never written; deleted in case an old package left it

// The device console program, joined to a folder without a trailing
// backslash: Windows drops the dot that then ends the folder name.
inline constexpr const wchar_t* kDevcon32 = L".\\devcon.exe";
inline constexpr const wchar_t* kDevcon64 = L".\\devconAMD64.exe";

// The installer and the uninstall script run with administrator rights from
// a folder anybody can write to: every program and library they start is
// named by its full path in the system folder, never found through the
// search path (which looks in the program's and the current folder first).
struct Command {
  std::wstring application;
  std::wstring commandLine;
};
// rundll32 with setupapi's InstallHinfSection on the package's installation
// file (relative to the driver folder, the installer's working folder).
Command InstallCommand(const std::wstring& systemFolder);
// How long the installer may take, its prompts answered by a person included.
inline constexpr uint32_t kInstallerLimitMs = 10 * 60 * 1000;
// The command interpreter running the uninstall script of `driverFolder`.
Command UninstallCommand(const std::wstring& systemFolder, const std::wstring& driverFolder);

// Where the installed driver file lies below a system folder.
inline constexpr const wchar_t* kInstalledDriverFormat = L"\\%s%s";
inline constexpr const wchar_t* kDriversFolderName = L"drivers";
inline constexpr const wchar_t* kInstalledDriverName = L"\\vudovezovire.sys";
inline constexpr const wchar_t* kSysWow64 = L"C:\\Windows\\SysWOW64";

// Payloads by resource type and number.
struct Payload {
  const wchar_t* type;
  uint32_t id;
};
inline constexpr Payload kInfPayload{L"INF", 157};
inline constexpr Payload kCatPayload{L"CAT", 156};
inline constexpr Payload kSys32Payload{L"SYS", 154};
inline constexpr Payload kSys64Payload{L"SYS", 155};       // before Windows 10
inline constexpr Payload kSys64Win10Payload{L"SYS", 165};  // Windows 10 and later (the same file)
inline constexpr Payload kSupportLibraryPayload{L"DLL", 148};
inline constexpr Payload kDebugRuntimePayload{L"DLL", 147};
inline constexpr Payload kScriptPayload{L"BAT", 164};
inline constexpr Payload kDevcon32Payload{L"EXE", 158};
inline constexpr Payload kDevcon64Payload{L"EXE", 152};

// Paths are built in buffers of this many characters, terminator included.
inline constexpr size_t kPathBufferChars = 255;

// temp + "TLX508xFW" + "\\FilterDriver".
std::wstring DriverFolder(const std::wstring& tempPath);

// Writes one payload to `base` followed by the folder pieces and the file
// piece, creating each folder that does not exist yet and replacing an
// existing file (deleted, then created anew). Answers 0 or a Windows error.
uint32_t WritePayload(Payload payload, const std::wstring& base, const std::vector<const wchar_t*>& folders,
                      const wchar_t* file);

}  // namespace driverpkg
