// The real Windows backend: every operation of the surface forwards to the
// Windows API. The operations are implemented by concern in this folder's
// .cpp files (files, registry, system, processes, channels, devices, time
// and threads, resources).
#pragma once

#include <atomic>
#include <memory>

#include "os/os.h"
#include "os/win32/device_trace.h"
#include "os/win32/win_api.h"

namespace os::win32 {

class OpenDevices;

class WindowsSurface : public Surface {
 public:
  WindowsSurface();

  int Access(const std::wstring& path, int mode) override;
  bool IsDirectory(const std::wstring& path) override;
  std::optional<Bytes> ReadFile(const std::wstring& path, uint32_t* error) override;
  uint32_t WriteFile(const std::wstring& path, std::span<const uint8_t> data, bool createNew) override;
  uint32_t AppendFile(const std::wstring& path, std::span<const uint8_t> data) override;
  uint32_t DeleteFile(const std::wstring& path) override;
  uint32_t CreateDirectory(const std::wstring& path) override;
  uint32_t RemoveDirectory(const std::wstring& path) override;
  std::vector<std::wstring> FindFiles(const std::wstring& pattern) override;
  std::wstring CurrentDirectory() override;
  uint32_t SetCurrentDirectory(const std::wstring& path) override;
  std::wstring ModuleFileName() override;
  std::wstring TempPath() override;
  std::wstring SystemDirectory() override;
  std::optional<std::array<uint16_t, 4>> FileVersion(const std::wstring& path) override;

  uint32_t RegOpenKey(const std::wstring& key, bool write) override;
  uint32_t RegCreateKey(const std::wstring& key) override;
  uint32_t RegQueryValue(const std::wstring& key, const std::wstring& name, RegValue* value) override;
  uint32_t RegSetValue(const std::wstring& key, const std::wstring& name, const RegValue& value) override;
  uint32_t RegDeleteValue(const std::wstring& key, const std::wstring& name) override;
  uint32_t RegFlushKey(const std::wstring& key) override;
  std::vector<std::wstring> RegSubKeys(const std::wstring& key) override;

  WindowsVersion GetVersionEx() override;
  bool HasIsWow64Process() override;
  bool IsWow64Process() override;
  uint32_t DisableFsRedirection() override;
  uint32_t RevertFsRedirection() override;
  std::string ToAnsi(const std::wstring& text) override;
  std::wstring FromAnsi(const std::string& text) override;
  std::optional<Bytes> FindResource(const std::wstring& type, uint32_t id) override;
  uint32_t RestartMachine() override;
  void HoldForRun(bool running) override;
  [[noreturn]] void ExitProcess(int code) override;

  std::optional<std::vector<ProcessEntry>> EnumProcesses(uint32_t* error) override;
  uint32_t TerminateProcess(uint32_t pid, uint32_t exitCode) override;
  uint32_t CurrentProcessId() override;
  ProcessResult RunProcess(const ProcessLaunch& launch, uint32_t waitMs) override;

  void DebugOutput(const std::wstring& line) override;
  int MessageBox(const std::wstring& text, const std::wstring& caption, uint32_t style) override;
  void AttachConsole() override;
  void DetachConsole() override;
  void ConsoleWrite(const std::string& text) override;
  void ConsoleErrorWrite(const std::string& text) override;

  std::unique_ptr<Device> OpenDevice(const std::wstring& path, uint32_t* error) override;
  std::optional<std::vector<DeviceInterface>> DeviceInterfaces(const std::wstring& classGuid,
                                                               uint32_t* error) override;
  uint32_t DeviceProperty(const std::wstring& instanceId, uint32_t property, RegValue* value) override;
  StateChangeResult ChangeDeviceState(const std::wstring& instanceId, uint32_t newState) override;
  void CancelDeviceRequests() override;

  uint64_t NowMs() override;
  void Sleep(uint32_t ms) override;
  std::unique_ptr<Lock> NewLock() override;
  std::unique_ptr<Event> NewEvent(bool manualReset) override;
  std::unique_ptr<Thread> StartThread(std::function<void()> body) override;

  void SetMessageBoxOwner(HWND owner) { messageBoxOwner_ = owner; }

 private:
  std::atomic<HWND> messageBoxOwner_{nullptr};  // set and cleared by the dialog's thread, read by any
  // The device objects open now, for CancelDeviceRequests; each device
  // shares it, so one closed after the surface has gone still finds it.
  std::shared_ptr<OpenDevices> openDevices_;
  // Every device request as a line in the file TLX_DEVICE_TRACE names (nullptr: not recorded).
  std::shared_ptr<const DeviceRequestSink> deviceTrace_ = DeviceTraceFromEnvironment();
};

}  // namespace os::win32
