#include "fuzz/support/file_machine.h"

#include "fuzz/support/file_images.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

namespace fuzzsupport {

namespace {

namespace fs = std::filesystem;

// A folder in memory when the host has one: the targets write files per input.
fs::path FreshRoot() {
  std::error_code ec;
  fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
  fs::path root = base / ("tlx-fuzz-pc-" + std::to_string(::getpid()));
  fs::remove_all(root, ec);
  fs::create_directories(root, ec);
  return root;
}

struct Installed {
  fs::path root = FreshRoot();
  std::shared_ptr<os::sim::SimMachine> machine;

  Installed() {
    nlohmann::json scenario = os::sim::SimMachine::DefaultScenario();
    scenario["debugToStderr"] = false;  // every input's debug lines would flood the log
    // A carried image of the smallest bootable size: written and read back for many inputs.
    std::string hex;
    for (uint8_t b : PlainImage(0x206)) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    scenario["resources"].push_back({{"type", "BIN"}, {"id", 166}, {"hex", hex}});
    machine = std::make_shared<os::sim::SimMachine>(scenario, root);
    machine->TrapProcessExit(true);
    os::Install(machine);
  }
  ~Installed() {
    os::Install(nullptr);
    machine.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;
};

}  // namespace

os::sim::SimMachine& FileMachine() {
  static Installed installed;
  return *installed.machine;
}

void PutMachineFile(const std::wstring& windowsPath, std::span<const uint8_t> bytes) {
  auto& machine = FileMachine();
  // Its folders first (an existing folder answers an error, which is fine).
  for (size_t cut = windowsPath.find(L'\\', 3); cut != std::wstring::npos; cut = windowsPath.find(L'\\', cut + 1))
    machine.CreateDirectory(windowsPath.substr(0, cut));
  if (machine.WriteFile(windowsPath, bytes, false) != 0) __builtin_trap();
}

}  // namespace fuzzsupport
