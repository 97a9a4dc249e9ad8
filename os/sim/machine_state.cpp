// The machine's lasting state between two runs of the tool (TLX_SIM_STATE):
// registry, disk content, restart count, other running processes and each
// simulated device's own state.
#include <fstream>

#include "os/sim/machine_state.h"
#include "os/sim/json_number.h"
#include "os/sim/sim_text.h"

namespace os::sim {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Stored under "format" in every saved state.
constexpr int kStateFormat = 1;

// The last piece of a host path as a Windows name. Used both for drive folders and for each piece
// of a relative path.
std::wstring NameOf(const fs::path& host) { return text::FromUtf8(text::HostPathToUtf8(host.filename())); }

// Every folder and file of every drive, parents before their content.
json SaveDisk(const SimMachine::State& s) {
  json files = json::array();
  std::error_code ec;
  std::vector<std::pair<fs::path, std::wstring>> entries;  // host path, Windows path
  for (auto drive = fs::directory_iterator(s.root, ec); !ec && drive != fs::directory_iterator();
       drive.increment(ec)) {
    std::wstring letter = NameOf(drive->path());
    // Only single-letter folders A to Z directly below root count as drives. Anything else below
    // root is not saved.
    if (letter.size() != 1 || letter[0] < L'A' || letter[0] > L'Z' || !drive->is_directory()) continue;
    std::error_code walkError;
    for (auto it = fs::recursive_directory_iterator(drive->path(), walkError);
         !walkError && it != fs::recursive_directory_iterator(); it.increment(walkError)) {
      // Symbolic links are left out of the saved disk.
      if (it->is_symlink()) continue;
      std::wstring win = letter + L":";
      // Example: root/C/Windows/a.dll relative to root/C gives "C:" + "\Windows" + "\a.dll".
      for (const auto& piece : fs::relative(it->path(), drive->path(), ec)) win += L"\\" + NameOf(piece);
      entries.emplace_back(it->path(), win);
    }
  }
  // Paths compare piece by piece, so a folder sorts before everything inside it. This gives the
  // parents-first order and a stable file list.
  std::sort(entries.begin(), entries.end());
  for (const auto& [host, win] : entries) {
    json item{{"path", text::ToUtf8(win)}};
    if (fs::is_directory(host, ec)) {
      item["directory"] = true;
    } else {
      std::ifstream in(host, std::ios::binary);
      Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      item["base64"] = text::ToBase64(data);
      // Stored by folded Windows path, the same form ApplySavedState puts back into readOnly.
      if (s.readOnly.count(text::Fold(win))) item["readOnly"] = true;
    }
    files.push_back(item);
  }
  return files;
}

}  // namespace

// Registry, disk, restart count and processes are taken in one hold of the lock. Providers are
// copied out and add their own state only after the lock is released, since mutex is never held
// across a DeviceProvider call.
json SimMachine::SaveState() {
  json state;
  std::vector<std::shared_ptr<DeviceProvider>> providers;
  {
    std::lock_guard lock(state_->mutex);
    const State& s = *state_;
    state["format"] = kStateFormat;
    state["registry"] = s.registry.Save();
    state["files"] = SaveDisk(s);
    state["restartCount"] = s.restartCount;
    json processes = json::array();
    for (const auto& p : s.processes) {
      if (p.pid == s.selfPid) continue;  // the tool's process ends with it
      processes.push_back({{"name", text::ToUtf8(p.baseName)}, {"pid", p.pid}, {"canOpen", p.canOpen}});
    }
    state["processes"] = processes;
    providers = s.providers;
  }
  for (const auto& p : providers) p->SaveState(state);
  return state;
}

// Each section present in the saved object replaces or overlays the scenario's. An absent section
// leaves the scenario's value, and saved files are written over the disk without removing files
// the save lacks.
void ApplySavedState(SimMachine::State& s, const json& saved) {
  if (!saved.is_object()) throw std::invalid_argument("the saved state must be a JSON object");
  if (saved.contains("registry")) {
    s.registry.Clear();
    s.registry.Load(saved.at("registry"));
  }
  if (saved.contains("files")) {
    for (const auto& item : saved.at("files")) {
      std::wstring path = text::FromUtf8(item.at("path").get<std::string>());
      if (item.value("directory", false)) {
        PutFolder(s, path);
        continue;
      }
      auto data = text::FromBase64(item.value("base64", std::string()));
      if (!data) throw std::invalid_argument("saved state: bad file content for " + item.at("path").get<std::string>());
      PutFile(s, path, *data);
      if (item.value("readOnly", false)) s.readOnly.insert(text::Fold(path));
    }
  }
  // Kept as it was when the key is absent.
  s.restartCount = WholeNumberOr(saved, "restartCount", s.restartCount);
  if (saved.contains("processes")) {
    std::vector<ProcessEntry> list;
    for (const auto& item : saved.at("processes")) {
      ProcessEntry e{WholeNumber<uint32_t>(item.at("pid"), "pid"), text::FromUtf8(item.at("name").get<std::string>()),
                     item.value("canOpen", true)};
      // Any saved entry with the tool's own pid is dropped, and the live entry for selfPid is
      // appended afterwards. So the tool's own process is neither duplicated nor replaced by the
      // save.
      if (e.pid != s.selfPid) list.push_back(e);
    }
    for (const auto& p : s.processes)
      if (p.pid == s.selfPid) list.push_back(p);
    s.processes = list;
  }
}

// The first caller sets stateWritten under the lock, and later calls return at once. The state
// file is therefore written and the root removed at most once.
void SimMachine::State::Finish(SimMachine& machine) {
  std::string path;
  bool removeRoot = false;
  {
    std::lock_guard lock(mutex);
    if (stateWritten) return;
    stateWritten = true;
    path = statePath;
    removeRoot = ownsRoot;
  }
  if (!path.empty()) {
    // Written beside and renamed, so a crash never leaves half a state.
    std::string temporary = path + ".tmp";
    {
      std::ofstream out(text::HostPathFromUtf8(temporary), std::ios::binary | std::ios::trunc);
      // SaveState takes the lock itself, which is why this runs after the lock scope above has
      // closed.
      out << machine.SaveState().dump(1);
    }
    std::error_code ec;
    // A failed rename is ignored; the state stays in the .tmp file and the target keeps its
    // previous content.
    fs::rename(text::HostPathFromUtf8(temporary), text::HostPathFromUtf8(path), ec);
  }
  if (removeRoot) {
    std::error_code ec;
    // Only a root the machine created itself is removed; errors are ignored.
    fs::remove_all(root, ec);
  }
}

}  // namespace os::sim
