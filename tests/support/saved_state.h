// Reading what a run left on a simulated PC: the state file the program saves
// when TLX_SIM_STATE names one (disk, registry, restart count, hub chips).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testsupport {

std::vector<uint8_t> FromBase64(const std::string& text);

class SavedState {
 public:
  explicit SavedState(const std::filesystem::path& file);
  explicit SavedState(nlohmann::json state) : state_(std::move(state)) {}

  const nlohmann::json& Json() const { return state_; }
  // A file's bytes (paths compared ignoring case); nullopt when it is not there.
  std::optional<std::vector<uint8_t>> File(const std::string& windowsPath) const;
  bool Exists(const std::string& windowsPath) const;  // file or folder
  // A REG_DWORD value; nullopt when the key or value is missing.
  std::optional<uint32_t> Dword(const std::string& key, const std::string& value) const;
  // The strings of a REG_MULTI_SZ value (empty when missing).
  std::vector<std::string> MultiSz(const std::string& key, const std::string& value) const;
  int RestartCount() const { return state_.value("restartCount", 0); }

  // A family hub's flash image area (64 KiB), running version and reset count.
  std::vector<uint8_t> Image(const std::string& hub, int image) const;
  std::string RunningVersion(const std::string& hub) const;
  uint32_t ResetCount(const std::string& hub) const;
  // Requests the simulated filter driver refused in the run (empty: none).
  std::vector<std::string> RefusedRequests() const;

 private:
  const nlohmann::json* RegistryValue(const std::string& key, const std::string& value) const;
  nlohmann::json state_;
};

}  // namespace testsupport
