// A fresh simulated PC for one test: its drives live in a new temporary host
// folder, it is installed as the OS backend, and a process end throws
// os::ProcessExit instead of ending the test binary.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "os/sim/machine.h"

namespace testsupport {

class SimPc {
 public:
  explicit SimPc(const nlohmann::json& scenario = os::sim::SimMachine::DefaultScenario());
  ~SimPc();  // uninstalls the machine and deletes its folder
  SimPc(const SimPc&) = delete;
  SimPc& operator=(const SimPc&) = delete;

  os::sim::SimMachine& Machine() { return *machine_; }
  const std::filesystem::path& Root() const { return root_; }

  // Host-side helpers for arranging and inspecting the machine's files.
  void PutFile(const std::wstring& windowsPath, const std::string& bytes);
  bool FileExists(const std::wstring& windowsPath);
  std::string ReadFile(const std::wstring& windowsPath);

 private:
  std::filesystem::path root_;
  std::shared_ptr<os::sim::SimMachine> machine_;
};

// A new empty temporary folder, removed by the caller.
std::filesystem::path FreshTempFolder(const std::string& prefix);

}  // namespace testsupport
