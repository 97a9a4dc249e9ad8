/*
 * Builds JSON scenarios for whole-program runs and runs the program as a child process against
 * them. RunHub, RootHubs and HubChain shape the USB tree. RunMachine puts that tree into the
 * run_pc.json machine and seeds each hub half's power key, and IniResource rewrites the shipped
 * configuration. ProgramRunTest::Run writes the machine into a temporary folder, starts the
 * program with environment variables naming it and the state file, and reads the saved state back.
 * It checks that the filter driver refused nothing and that the power settings came back
 * unchanged, and lastRegistry_ carries the registry into the next non-fresh run.
 */
#include "tests/support/program_run.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "os/sim/machine.h"
#include "os/sim/sim_registry.h"
#include "tests/support/sim_pc.h"

namespace testsupport {

namespace {

std::string Instance(int hub, bool usb3) {
  char text[32];
  // Hub 3's USB 3 half gives "7&731603&0&3"; %02d pads to two digits, so hub numbers above 99 make
  // the text longer.
  std::snprintf(text, sizeof text, "7&7316%02d&0&%d", hub, usb3 ? 3 : 2);
  return text;
}

// Every family hub of an "attached" tree.
void CollectHubs(const nlohmann::json& attached, std::vector<int>& hubs) {
  for (const auto& node : attached) {
    // The hub number is the id after its first three characters, so "hub12" gives 12; an id with
    // no digits there makes stoi throw.
    if (node.value("kind", "") == "tlx508x") hubs.push_back(std::stoi(node.at("id").get<std::string>().substr(3)));
    if (node.contains("attached")) CollectHubs(node.at("attached"), hubs);
  }
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

}  // namespace

PowerSettings PowerSettingsOf(const nlohmann::json& registry) {
  // Through the simulated registry, so that the scenario's short forms and
  // the saved state's {"type", "hex"} compare alike.
  os::sim::Registry loaded;
  loaded.Load(registry.is_object() ? registry : nlohmann::json::object());
  const nlohmann::json saved = loaded.Save();
  PowerSettings settings;
  for (const auto& [key, values] : saved.items())
    for (const auto& [name, data] : values.items()) {
      std::string upper = Upper(name);
      // Key and value name match without regard to case, but the map key keeps the value name as
      // written, so two registries spelling a name differently compare unequal.
      if (upper == "IDLEINWORKINGSTATE" || upper == "ENABLESELECTIVESUSPEND" || upper == "SELECTIVESUSPENDENABLED")
        settings[Upper(key) + " : " + name] = data.dump();
    }
  return settings;
}

nlohmann::json RunHub(int n, int usb3Port, int usb2Port, const nlohmann::json& extra) {
  // Both halves share this serial; hub 5 gets "TLX7316005".
  const std::string serial = "TLX" + std::to_string(7316000 + n);
  nlohmann::json hub = {{"kind", "tlx508x"},
                        {"id", "hub" + std::to_string(n)},
                        {"usb3", {{"port", usb3Port}, {"instance", Instance(n, true)}, {"serial", serial}}},
                        {"usb2", {{"port", usb2Port}, {"instance", Instance(n, false)}, {"serial", serial}}},
                        {"chip", {{"runningVersion", kOldVersion}, {"revision", "0x11"}}},
                        {"attached", nlohmann::json::array()}};
  hub.merge_patch(extra);
  return hub;
}

nlohmann::json RootHubs(int count, const nlohmann::json& extra) {
  nlohmann::json hubs = nlohmann::json::array();
  for (int i = 0; i < count; ++i) hubs.push_back(RunHub(i, 2 * i + 1, 2 * i + 2, extra));
  return hubs;
}

nlohmann::json HubChain(int count, const nlohmann::json& extra) {
  nlohmann::json chain = nlohmann::json::array();
  // Built from the deepest hub outwards: each new hub takes the chain so far as its "attached"
  // list, so count 3 nests hub2 in hub1 in hub0. Only hub0 uses two ports, the others put both
  // halves on port 1, and count 0 gives an empty array.
  for (int i = count - 1; i >= 0; --i) {
    nlohmann::json hub = i == 0 ? RunHub(0, 1, 2, extra) : RunHub(i, 1, 1, extra);
    if (!chain.empty()) hub["attached"] = chain;
    chain = nlohmann::json::array({hub});
  }
  return chain;
}

std::string PowerKey(int hub, bool usb3) {
  return std::string("SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_3A9E&PID_") + (usb3 ? "0570" : "0571") + "\\" +
         Instance(hub, usb3) + "\\Device Parameters\\WDF";
}

nlohmann::json RunMachine(const nlohmann::json& hubs) {
  std::ifstream in(std::string(TLX_SOURCE_DIR) + "/tests/scenarios/run_pc.json");
  nlohmann::json machine = nlohmann::json::parse(in);
  machine["usb"]["hostControllers"][0]["rootHub"]["attached"] = hubs;
  std::vector<int> ids;
  CollectHubs(hubs, ids);
  for (int id : ids)
    for (bool usb3 : {true, false}) machine["registry"][PowerKey(id, usb3)] = {{"IdleInWorkingState", 1}};
  return machine;
}

std::vector<uint8_t> SourceFile(const std::string& relativePath) {
  std::ifstream in(std::string(TLX_SOURCE_DIR) + "/" + relativePath, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> CarriedImage() { return SourceFile("resources/230830_15_01_04.bin"); }

nlohmann::json IniResource(const std::map<std::string, std::string>& changes) {
  auto bytes = SourceFile("resources/TLX508xFWUpg.ini");
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string text, line;
  while (std::getline(in, line)) {
    // The carriage return of a CRLF line is stripped here and every line is written back with
    // CRLF, so the result uses CRLF throughout.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto eq = line.find('=');
    if (eq != std::string::npos) {
      // Keys match exactly as written left of '=', with no trimming or case folding, so a line
      // "Key =1" is not changed by "Key".
      auto it = changes.find(line.substr(0, eq));
      if (it != changes.end()) line = it->first + "=" + it->second;
    }
    text += line + "\r\n";
  }
  return nlohmann::json::array({{{"type", "INI"}, {"id", 138}, {"text", text}}});
}

void ProgramRunTest::SetUp() { folder = FreshTempFolder("tlx-run-test"); }

void ProgramRunTest::TearDown() {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

RunOutcome ProgramRunTest::Run(const nlohmann::json& machine, const std::vector<std::string>& args, bool fresh) {
  const std::filesystem::path state = folder / "state.json";
  // Removing a state file that isn't there is not an error, so a first fresh run works.
  if (fresh) std::filesystem::remove(state);
  EnvVars env = {{"TLX_SIM_STATE", state.string()}};
  if (!machine.is_null()) {
    std::string path = (folder / "machine.json").string();
    std::ofstream(path) << machine.dump(1);
    env.push_back({"TLX_SIM_MACHINE", path});
  }
  // A scenario without a registry section runs on the built-in machine's.
  const bool ownRegistry = !machine.is_null() && machine.contains("registry");
  nlohmann::json before = fresh ? (ownRegistry ? machine : os::sim::SimMachine::DefaultScenario())
                                      .value("registry", nlohmann::json::object())
                                : lastRegistry_;
  RunOutcome outcome;
  outcome.child = RunChild(TLX_PROGRAM, args, env);
  outcome.state = SavedState(state);
  // Whatever the run did, it sent only requests the command table allows.
  EXPECT_EQ(outcome.state.RefusedRequests(), std::vector<std::string>()) << "requests refused by the filter driver";
  // Kept before the power check below, so the next non-fresh run compares against what this run
  // saved.
  lastRegistry_ = outcome.state.Json().value("registry", nlohmann::json::object());
  // Whatever the run did and however it ended, the hubs' power settings are
  // as before; only "/UN" keeps them switched off on purpose.
  bool keepsSettings = std::any_of(args.begin(), args.end(), [](const std::string& a) { return Upper(a) == "/UN"; });
  // Compared only when child.exited is set and the run saved a registry section.
  if (outcome.child.exited && outcome.state.Json().contains("registry") && !keepsSettings) {
    EXPECT_EQ(PowerSettingsOf(before), PowerSettingsOf(lastRegistry_)) << "the run left power settings changed";
  }
  return outcome;
}

RunOutcome ProgramRunTest::RunBuiltIn(const std::vector<std::string>& args, bool fresh) {
  return Run(nullptr, args, fresh);
}

std::string ProgramRunTest::PutHostFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  // The file lands in the run folder beside machine.json; the bare name is returned for the
  // scenario's "host" entry.
  std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return name;
}

}  // namespace testsupport
