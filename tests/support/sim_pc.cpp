/*
 * Sets up a simulated PC for one test and takes it down again. Its drives live in a new temporary
 * host folder, and the machine is installed as the OS backend for as long as the object lives.
 * Files are arranged and read on the host side, through the machine's mapping from Windows paths
 * to host paths.
 */
#include "tests/support/sim_pc.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

#include <unistd.h>

namespace testsupport {

std::filesystem::path FreshTempFolder(const std::string& prefix) {
  static std::atomic<int> counter{0};
  std::random_device random;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    // The process id, a per-process counter and a random number make name clashes between parallel
    // test binaries unlikely. create_directory returns false when the name already exists, so the
    // loop then tries another name.
    auto candidate = base / (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                             std::to_string(random() % 100000));
    if (std::filesystem::create_directory(candidate)) return candidate;
  }
}

SimPc::SimPc(const nlohmann::json& scenario) : root_(FreshTempFolder("tlx-test-pc")) {
  machine_ = std::make_shared<os::sim::SimMachine>(scenario, root_);
  os::Install(machine_);
  machine_->TrapProcessExit(true);
}

SimPc::~SimPc() {
  // The machine is uninstalled before it is released, so the OS surface never points at a
  // destroyed machine. The error_code overload keeps a failed removal from throwing out of the
  // destructor.
  os::Install(nullptr);
  machine_.reset();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void SimPc::PutFile(const std::wstring& windowsPath, const std::string& bytes) {
  auto host = machine_->HostPath(windowsPath);
  std::filesystem::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary) << bytes;
}

bool SimPc::FileExists(const std::wstring& windowsPath) {
  return std::filesystem::exists(machine_->HostPath(windowsPath));
}

std::string SimPc::ReadFile(const std::wstring& windowsPath) {
  std::ifstream in(machine_->HostPath(windowsPath), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testsupport
