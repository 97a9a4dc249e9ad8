// Any text as a Linux user's machine description (TLX_SIM_MACHINE) and, after
// a NUL byte, as the state an earlier run saved (TLX_SIM_STATE): the machine
// is built from them as the environment's machine is, or refused with a
// reason; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "os/sim/machine.h"
#include "os/sim/scenario.h"

namespace {

namespace fs = std::filesystem;

std::optional<nlohmann::json> Parse(std::string_view text) {
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// The folders a scenario's relative "host" paths and the machine's drives live in.
struct Folders {
  fs::path base;
  fs::path root;
  Folders() {
    std::error_code ec;
    fs::path shm = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    base = shm / ("tlx-fuzz-loader-" + std::to_string(::getpid()));
    root = base / "pc";
    fs::create_directories(root, ec);
  }
  ~Folders() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Folders folders;
  static const nlohmann::json builtIn = os::sim::SimMachine::DefaultScenario();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\0');
  auto given = Parse(input.substr(0, cut));
  if (!given) return 0;
  std::optional<nlohmann::json> saved;
  if (cut != std::string_view::npos) {
    saved = Parse(input.substr(cut + 1));
    if (!saved) return 0;
  }
  nlohmann::json scenario = os::sim::WithBuiltInSections(builtIn, *given);
  os::sim::ResolveHostPaths(scenario, folders.base);
  if (scenario.is_object()) scenario["debugToStderr"] = false;

  try {
    auto machine = std::make_shared<os::sim::SimMachine>(scenario, folders.root, saved ? &*saved : nullptr);
    // A machine that was built has its program on a drive and a folder for temporary files.
    const std::wstring module = machine->ModuleFileName();
    if (module.size() < 4 || module[1] != L':') __builtin_trap();
    if (machine->TempPath().empty() || machine->TempPath().back() != L'\\') __builtin_trap();
  } catch (const std::exception&) {
    // Refused with its reason, as FromEnvironment prints it.
  }
  std::error_code ec;
  fs::remove_all(folders.root, ec);
  fs::create_directories(folders.root, ec);
  return 0;
}
