/*
 * Builds the simulated USB tree in a UsbWorldCore from a scenario's JSON, and saves or restores
 * the parts of it that persist. ParseUsbScenario makes each host controller and its root hub.
 * ParseAttached then hands every entry of an "attached" list, by its kind, to ParseTlx,
 * ParseUsb3Hub or ParseGeneric; each sets defaults, lets ReadDescriptor override them from the
 * JSON, hangs the node with Attach and recurses into the node's own list. A Parent carries either
 * one hub or the two sides of a split hub, so each child lands on the side it asks for or is
 * dropped. PDO numbers and driver keys are assigned only once the whole tree exists, and
 * LoadUsbState then overlays saved PDO numbers and chip state by id.
 */
#include "os/sim/usb_scenario.h"

#include <algorithm>
#include <cwchar>

#include <nlohmann/json.hpp>

#include "os/sim/json_number.h"
#include "os/sim/scheduler.h"
#include "os/sim/usb_text.h"

namespace os::sim {

namespace {
using nlohmann::json;

// A missing key and a value that usbtext::Number cannot read both give the fallback. hexText is
// passed on for fields written as hex text, such as vid and bcdUSB.
uint32_t Num(const json& j, const char* key, uint32_t fallback, bool hexText = false) {
  auto it = j.find(key);
  if (it == j.end()) return fallback;
  return usbtext::Number(*it, hexText).value_or(fallback);
}

// A key that is present but not a string also gives the fallback.
std::wstring Text(const json& j, const char* key, const std::wstring& fallback) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return fallback;
  return usbtext::Widen(it->get<std::string>());
}

// Only a hex string of exactly six bytes makes a version. Any other length, or a non-string, gives
// nullopt, so the setting keeps its default.
std::optional<HubChip::Version> VersionText(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  auto bytes = usbtext::ParseHex(it->get<std::string>());
  if (!bytes || bytes->size() != 6) return std::nullopt;
  HubChip::Version v;
  std::copy(bytes->begin(), bytes->end(), v.begin());
  return v;
}

// A stable instance-id suffix like Windows makes: tier, a hash of the parent, port.
std::wstring InstanceSuffix(const UsbNode& node) {
  // Siblings share the hash of their parent's id and differ only by port; a node without a parent
  // hashes its own id. A node at depth 1 on port 2 gives "6&<hash>&0&2", with the tier written as
  // depth plus 5.
  uint32_t hash = 2166136261u;
  for (char c : node.parent ? node.parent->id : node.id) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  wchar_t text[48];
  std::swprintf(text, 48, L"%u&%08x&0&%u", node.depth + 5u, hash, node.port);
  return text;
}

// Unlike Num, this has no fallback: an absent or unreadable value both give nullopt, which leaves
// that fault off.
std::optional<uint32_t> OptNum(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return std::nullopt;
  return usbtext::Number(*it, false);
}

// The "stack" object: faults and odd answers of the Windows USB stack.
void ReadStackFaults(const json& j, StackFaults& f) {
  auto it = j.find("stack");
  // Without a "stack" object the node keeps its defaults. Inside the object, an absent nameError
  // keeps the current default, while nameFailures and every optional field are overwritten, absent
  // ones with 0 or nullopt.
  if (it == j.end() || !it->is_object()) return;
  const json& s = *it;
  f.openError = OptNum(s, "openError");
  f.nodeInformationError = OptNum(s, "nodeInformationError");
  f.connectionInfoExError = OptNum(s, "connectionInfoExError");
  f.connectionInfoError = OptNum(s, "connectionInfoError");
  f.descriptorError = OptNum(s, "descriptorError");
  f.nameError = Num(s, "nameError", f.nameError);
  f.nameFailures = Num(s, "nameFailures", 0);
  if (auto n = s.find("name"); n != s.end() && n->is_string()) f.name = usbtext::Widen(n->get<std::string>());
  f.nameLength = OptNum(s, "nameLength");
}

// The "properties" object: SPDRP values given instead of the real ones, by
// name or number: {"busNumber": {"type": "REG_SZ", "text": "10"}}.
void ReadProperties(const json& j, std::map<uint32_t, RegValue>& out) {
  auto it = j.find("properties");
  if (it == j.end() || !it->is_object()) return;
  // Keys found in this table map to their SPDRP numbers, and any other key is tried as a number. A
  // key that is neither, or a value that is not an object, is skipped.
  static const std::pair<const char*, uint32_t> kNames[] = {
      {"deviceDesc", 0x00}, {"hardwareId", 0x01}, {"driver", 0x09}, {"pdoName", 0x0E}, {"busNumber", 0x15},
      {"address", 0x1C}};
  static const std::pair<const char*, RegType> kTypes[] = {
      {"REG_NONE", RegType::kNone}, {"REG_SZ", RegType::kSz}, {"REG_EXPAND_SZ", RegType::kExpandSz},
      {"REG_BINARY", RegType::kBinary}, {"REG_DWORD", RegType::kDword}, {"REG_MULTI_SZ", RegType::kMultiSz}};
  for (const auto& [key, value] : it->items()) {
    std::optional<uint32_t> property;
    for (const auto& [name, number] : kNames)
      if (key == name) property = number;
    if (!property) property = usbtext::Number(json(key), false);
    if (!property || !value.is_object()) continue;
    RegValue v;
    // A type name outside kTypes leaves the RegValue's default type. A numeric type is cast as
    // given.
    if (auto t = value.find("type"); t != value.end()) {
      if (t->is_string()) {
        for (const auto& [name, type] : kTypes)
          if (*t == name) v.type = type;
      } else if (auto n = usbtext::Number(*t, false)) {
        v.type = static_cast<RegType>(*n);
      }
    }
    // Hex data wins over text when both are given. Text is stored as UTF-16 little-endian, each
    // character cut to 16 bits, with a two-byte terminator, so "10" becomes 31 00 30 00 00 00.
    if (auto h = value.find("hex"); h != value.end() && h->is_string()) {
      if (auto bytes = usbtext::ParseHex(*h)) v.data = *bytes;
    } else if (auto t = value.find("text"); t != value.end() && t->is_string()) {
      for (wchar_t c : usbtext::Widen(*t)) {
        v.data.push_back(static_cast<uint8_t>(c));
        v.data.push_back(static_cast<uint8_t>(c >> 8));
      }
      v.data.insert(v.data.end(), {0, 0});
    }
    // A later key naming the same property, whether by name or by number, replaces the earlier
    // value.
    out[*property] = v;
  }
}

// Descriptor fields shared by hubs, devices and family halves.
void ReadDescriptor(const json& j, UsbNode& n) {
  // Each field falls back to what the node already holds, so callers must set their defaults
  // before calling.
  n.vid = static_cast<uint16_t>(Num(j, "vid", n.vid, true));
  n.pid = static_cast<uint16_t>(Num(j, "pid", n.pid, true));
  n.bcdUSB = static_cast<uint16_t>(Num(j, "bcdUSB", n.bcdUSB, true));
  n.bcdDevice = static_cast<uint16_t>(Num(j, "bcdDevice", n.bcdDevice, true));
  n.deviceClass = static_cast<uint8_t>(Num(j, "deviceClass", n.deviceClass));
  n.manufacturer = Text(j, "manufacturer", n.manufacturer);
  n.product = Text(j, "product", n.product);
  n.serial = Text(j, "serial", n.serial);
  // The strings are read before their indices because an index defaults to nonzero only when its
  // string is nonempty: serial 1, manufacturer 2, product 3.
  n.iManufacturer = static_cast<uint8_t>(Num(j, "iManufacturer", n.manufacturer.empty() ? 0 : 2));
  n.iProduct = static_cast<uint8_t>(Num(j, "iProduct", n.product.empty() ? 0 : 3));
  n.iSerialNumber = static_cast<uint8_t>(Num(j, "iSerialNumber", n.serial.empty() ? 0 : 1));
  if (auto it = j.find("languages"); it != j.end() && it->is_array()) {
    n.languages.clear();
    // An unreadable language code becomes 0.
    for (const auto& language : *it) n.languages.push_back(static_cast<uint16_t>(usbtext::Number(language, true).value_or(0)));
  }
  n.portCount = static_cast<uint8_t>(Num(j, "ports", n.portCount));
  // Speed follows bcdUSB unless "speed" names one; an unknown name means high speed.
  n.speed = n.bcdUSB >= 0x0300 ? UsbSpeed::kSuper : UsbSpeed::kHigh;
  if (auto it = j.find("speed"); it != j.end() && it->is_string()) {
    std::string s = *it;
    n.speed = s == "super" ? UsbSpeed::kSuper : s == "full" ? UsbSpeed::kFull : s == "low" ? UsbSpeed::kLow : UsbSpeed::kHigh;
  }
  n.description = Text(j, "description", n.description);
  n.enumerator = Text(j, "enumerator", n.enumerator);
  ReadStackFaults(j, n.stackFaults);
  // The mcci numbering comes from the same "stack" object as the faults. Without a "device" the
  // number is 0, and the GUID tail keeps its default.
  if (auto s = j.find("stack"); s != j.end() && s->is_object()) {
    if (auto m = s->find("mcci"); m != s->end() && m->is_object()) {
      McciNumbering numbering;
      numbering.device = Num(*m, "device", 0);
      numbering.guid = Text(*m, "guid", numbering.guid);
      n.mcci = numbering;
    }
  }
  ReadProperties(j, n.properties);
}

UsbNode& Attach(UsbNode& parent, std::unique_ptr<UsbNode> child, const json& j) {
  // Parent, port and depth are set first because the default id and InstanceSuffix read them. Port
  // defaults to 1, and a device without an id on port 2 of "host0" becomes "host0.2".
  child->parent = &parent;
  child->port = static_cast<uint8_t>(Num(j, "port", 1));
  child->depth = static_cast<uint8_t>(parent.depth + 1);
  if (child->id.empty()) child->id = parent.id + "." + std::to_string(child->port);
  // Windows names a device that has a serial number after it, any other
  // after its place.
  bool serialNamed = child->iSerialNumber != 0 && !child->serial.empty();
  // A given "instance" wins, and a non-string one gives an empty suffix. Next comes the serial,
  // when the device reports one, then the place-based suffix.
  child->instanceSuffix = j.contains("instance") ? Text(j, "instance", L"")
                          : serialNamed          ? child->serial
                                                 : InstanceSuffix(*child);
  parent.children.push_back(std::move(child));
  // The returned reference stays valid as siblings are added, because the vector holds owning
  // pointers to nodes on the heap.
  return *parent.children.back();
}

HubChip::Settings ChipSettings(const json& j) {
  HubChip::Settings s;
  // runningVersion and revision are read before the images because the images are built from them.
  if (auto v = VersionText(j, "runningVersion")) s.runningVersion = *v;
  if (auto v = VersionText(j, "romVersion")) s.romVersion = *v;
  s.revision = static_cast<uint8_t>(Num(j, "revision", s.revision));
  if (auto it = j.find("versionBlockTail"); it != j.end() && it->is_string()) {
    auto bytes = usbtext::ParseHex(*it);
    // tailGiven records that the scenario set the tail; a tail of any length other than five bytes
    // is ignored.
    if (bytes && bytes->size() == 5) {
      std::copy(bytes->begin(), bytes->end(), s.versionBlockTail.begin());
      s.tailGiven = true;
    }
  }
  if (auto it = j.find("registers"); it != j.end() && it->is_object()) {
    for (const auto& [key, value] : it->items()) {
      // Keys are hex addresses up to 0xFFFF, and each value is cut to its low byte. Pairs that
      // cannot be read are skipped.
      auto address = usbtext::Number(json(key), true);
      auto v = usbtext::Number(value, false);
      if (address && *address <= 0xFFFF && v) s.registers.emplace_back(static_cast<uint16_t>(*address), static_cast<uint8_t>(*v));
    }
  }
  s.eraseMs = Num(j, "eraseMs", s.eraseMs);
  s.resetAwayMs = Num(j, "resetAwayMs", s.resetAwayMs);
  // Two image areas are built, each from "images"[i]. "blank" fills kImageSize bytes with 0xFF,
  // and "version:" followed by six hex bytes builds an area for that version. Anything else,
  // including a malformed version or no entry, builds an area for the running version.
  for (int i = 0; i < 2; ++i) {
    std::string spec = "running";
    const json* images = j.contains("images") ? &j["images"] : nullptr;
    if (images && images->is_array() && static_cast<int>(images->size()) > i && (*images)[i].is_string())
      spec = (*images)[i].get<std::string>();
    if (spec == "blank") {
      s.images[i].assign(HubChip::kImageSize, 0xFF);
    } else if (spec.rfind("version:", 0) == 0 && usbtext::ParseHex(spec.substr(8)) &&
               usbtext::ParseHex(spec.substr(8))->size() == 6) {
      auto bytes = *usbtext::ParseHex(spec.substr(8));
      HubChip::Version v;
      std::copy(bytes.begin(), bytes.end(), v.begin());
      s.images[i] = HubChip::MakeImageArea(v, s.revision);
    } else {
      s.images[i] = HubChip::MakeImageArea(s.runningVersion, s.revision);
    }
  }
  return s;
}

void ReadFaults(const json& f, TlxHub& hub, HubChip::Settings& s) {
  // This fills the settings rather than the chip because ParseTlx builds the chip only after this
  // returns.
  hub.faults.Parse(f.value("requests", json::array()));
  s.eraseNeverFinishes = f.value("eraseNeverFinishes", false);
  if (auto it = f.find("unreadableConfig"); it != f.end() && it->is_array())
    for (const auto& image : *it) s.unreadableConfig.push_back(WholeNumber<uint8_t>(image, "unreadableConfig"));
  if (f.contains("unplugAfterRequests"))
    hub.unplugAfterRequests = WholeNumber<uint32_t>(f["unplugAfterRequests"], "unplugAfterRequests");
  if (f.contains("powerCutAfterRequests"))
    hub.powerCutAfterRequests = WholeNumber<uint32_t>(f["powerCutAfterRequests"], "powerCutAfterRequests");
  if (f.contains("openError")) hub.openError = WholeNumber<uint32_t>(f["openError"], "openError");
  hub.restartNeedsReboot = f.value("restartNeedsReboot", false);
  s.noReturnAfterReset = f.value("noReturnAfterReset", false);
  s.returnWithOldVersion = f.value("returnWithOldVersion", false);
  // usb3 goes to index 0 and usb2 to index 1, the same half numbers used in halves.
  if (auto it = f.find("returnOnPort"); it != f.end() && it->is_object()) {
    if (auto p = OptNum(*it, "usb3")) hub.returnOnPort[0] = static_cast<uint8_t>(*p);
    if (auto p = OptNum(*it, "usb2")) hub.returnOnPort[1] = static_cast<uint8_t>(*p);
  }
}

// For gives the single hub for either half, so a plain hub takes both sides. A pair entry is null
// when that half was not placed.
struct Parent {
  UsbNode* single = nullptr;         // a root hub or a plain hub
  std::array<UsbNode*, 2> pair{};    // the two halves of a family hub
  UsbNode* For(int half) const { return single ? single : pair[half]; }
};

void ParseAttached(const json& list, const Parent& parent, UsbWorldCore& core);

void ParseTlx(const json& j, const Parent& parent, UsbWorldCore& core) {
  // Default ids count the family hubs parsed so far: "tlx0", "tlx1" and so on.
  std::string id = j.value("id", "tlx" + std::to_string(core.tlxHubs.size()));
  const json chipJson = j.value("chip", json::object());
  HubChip::Settings settings = ChipSettings(chipJson);
  auto clock = core.clock;
  // The hub starts with empty settings because ReadFaults writes into both the hub and the
  // settings; the real chip replaces it once the settings are complete. Each lambda copies the
  // shared clock pointer, so the chip keeps the clock alive.
  auto hub = std::make_shared<TlxHub>(id, HubChip::Settings{}, [clock] { return clock->Now(); });
  ReadFaults(j.value("faults", json::object()), *hub, settings);
  hub->chip = HubChip(settings, [clock] { return clock->Now(); });
  std::string commands = chipJson.value("registerCommands", "current");
  // Only "old" and "none" are recognised; any other text gives both command sets.
  hub->commands = commands == "old" ? RegisterCommands::kOldOnly
                  : commands == "none" ? RegisterCommands::kNone : RegisterCommands::kCurrentAndOld;
  hub->requestLatencyMs = Num(chipJson, "requestLatencyMs", 0);
  hub->restartAwayMs = Num(chipJson, "restartAwayMs", hub->restartAwayMs);

  static const char* kHalfNames[] = {"usb3", "usb2"};
  Parent below;
  // Both halves' defaults are set before ReadDescriptor, so the scenario can override any of them.
  // A half that is absent from the JSON, or has no parent on its side, is not made, and its halves
  // and below.pair entries stay null.
  for (int h = 0; h < 2; ++h) {
    if (!j.contains(kHalfNames[h])) continue;
    UsbNode* at = parent.For(h);
    if (!at) continue;  // this half has no port to hang on
    const json& hj = j[kHalfNames[h]];
    auto node = std::make_unique<UsbNode>();
    node->kind = UsbNode::Kind::kHub;
    node->id = id + "." + kHalfNames[h];
    node->vid = 0x3A9E;
    node->pid = h == 0 ? 0x0570 : 0x0571;
    node->bcdUSB = h == 0 ? 0x0320 : 0x0210;
    node->bcdDevice = 0x0104;
    node->deviceClass = 9;
    node->portCount = 4;
    node->manufacturer = L"Korvane";
    node->product = h == 0 ? L"USB3.2 Hub" : L"USB2.0 Hub";
    node->description = h == 0 ? L"Generic SuperSpeed USB Hub" : L"Generic USB Hub";
    ReadDescriptor(hj, *node);
    node->tlx = hub;
    node->half = h;
    UsbNode& placed = Attach(*at, std::move(node), hj);
    hub->halves[h] = &placed;
    below.pair[h] = &placed;
  }
  // The hub is kept in tlxHubs even when neither half was placed.
  core.tlxHubs.push_back(hub);
  // Devices under the hub are placed by side, and the parsers drop any device meant for a half
  // that is missing.
  ParseAttached(j.value("attached", json::array()), below, core);
}

// A USB 3 hub that is not of the family is two hubs to Windows: a
// SuperSpeed hub on its parent's SuperSpeed side and a high-speed hub on its
// parent's high-speed side, each with its own port count and parent. The
// scenario's "usb2" object gives the high-speed hub's own fields (port, pid,
// ports, ...); on a root hub it sits by default on the port after the
// SuperSpeed hub's. Behind a USB 2 hub only the high-speed hub exists.
void ParseUsb3Hub(const json& j, const Parent& parent, UsbWorldCore& core) {
  Parent below;
  for (int h = 0; h < 2; ++h) {
    UsbNode* at = parent.For(h);
    // The SuperSpeed hub needs a SuperSpeed parent side. Behind a single USB 2 hub, For(0) is that
    // hub, so the SuperSpeed side is skipped.
    if (!at || (h == 0 && at->speed != UsbSpeed::kSuper)) continue;
    // Each side parses a copy of the entry without its children and without the usb2 overrides, so
    // the attached list is read only once, below both sides.
    json hj = j;
    hj.erase("attached");
    hj.erase("usb2");
    if (h == 1) {
      hj.erase("speed");
      // bcdUSB is given as hex text because Num reads it with hexText set.
      hj["bcdUSB"] = "0210";
      if (j.contains("id")) hj["id"] = j.value("id", "") + ".usb2";
      // The high-speed hub moves to the next port only when both sides hang on the same root hub,
      // so port 2 puts it on port 3. An "id" gets ".usb2" appended; without one, Attach names the
      // hub by its place. The usb2 object is patched in last, so its fields win.
      if (at == parent.For(0) && at->kind == UsbNode::Kind::kRootHub) hj["port"] = Num(j, "port", 1) + 1;
      hj.merge_patch(j.value("usb2", json::object()));
    }
    auto node = std::make_unique<UsbNode>();
    node->kind = UsbNode::Kind::kHub;
    node->id = hj.value("id", "");
    node->deviceClass = 9;
    node->portCount = 4;
    node->description = h == 0 ? L"Generic SuperSpeed USB Hub" : L"Generic USB Hub";
    ReadDescriptor(hj, *node);
    below.pair[h] = &Attach(*at, std::move(node), hj);
  }
  ParseAttached(j.value("attached", json::array()), below, core);
}

void ParseGeneric(const json& j, const Parent& parent, UsbWorldCore& core, bool hub) {
  auto node = std::make_unique<UsbNode>();
  node->kind = hub ? UsbNode::Kind::kHub : UsbNode::Kind::kDevice;
  node->id = j.value("id", "");
  node->deviceClass = hub ? 9 : 0;
  node->portCount = hub ? 4 : 0;
  node->description = hub ? L"Generic USB Hub" : L"USB Composite Device";
  ReadDescriptor(j, *node);
  // The side comes from "half" if given, otherwise from bcdUSB; any value other than "usb3" means
  // the USB 2 side. An entry whose side has no parent is not placed.
  int half = j.value("half", std::string(node->bcdUSB >= 0x0300 ? "usb3" : "usb2")) == "usb3" ? 0 : 1;
  UsbNode* at = parent.For(half);
  if (!at) return;
  UsbNode& placed = Attach(*at, std::move(node), j);
  // A plain hub's children all hang on that hub, whatever side they ask for.
  if (hub) ParseAttached(j.value("attached", json::array()), Parent{&placed, {}}, core);
}

void ParseAttached(const json& list, const Parent& parent, UsbWorldCore& core) {
  if (!list.is_array()) return;
  for (const auto& j : list) {
    // An entry without a kind is a device, and any unknown kind is parsed as a device. A hub is
    // split in two only when its bcdUSB is at least 0x0300.
    std::string kind = j.value("kind", "device");
    if (kind == "tlx508x") ParseTlx(j, parent, core);
    else if (kind == "hub" && Num(j, "bcdUSB", 0x0200, true) >= 0x0300) ParseUsb3Hub(j, parent, core);
    else if (kind == "hub") ParseGeneric(j, parent, core, true);
    else ParseGeneric(j, parent, core, false);
  }
}
}  // namespace

void ParseUsbScenario(const json& usb, UsbWorldCore& core) {
  if (!usb.is_object()) return;
  core.nextPdo = Num(usb, "pdoStart", 0);
  const json hosts = usb.value("hostControllers", json::array());
  for (size_t i = 0; i < hosts.size(); ++i) {
    const json& h = hosts[i];
    HostController host;
    host.description = Text(h, "description", L"USB xHCI Compliant Host Controller");
    host.hardwareId = Text(h, "hardwareId", L"PCI\\VEN_8086&DEV_A0ED&SUBSYS_00000000&REV_20");
    host.bus = static_cast<uint8_t>(Num(h, "bus", 0));
    host.device = static_cast<uint8_t>(Num(h, "device", 20));
    host.function = static_cast<uint8_t>(Num(h, "function", 0));
    wchar_t suffix[40];
    // The PCI device and function become two hex digits: device 20 and function 0 give 20 * 8 + 0
    // = 160, written "A0".
    std::swprintf(suffix, 40, L"3&11583659&0&%02X", host.device * 8 + host.function);
    host.instanceId = Text(h, "instanceId", L"PCI\\VEN_8086&DEV_A0ED\\" + std::wstring(suffix));
    host.devicePath = Text(h, "devicePath", L"\\\\?\\pci#ven_8086&dev_a0ed#" + std::wstring(suffix) + L"#" +
                                                kHostControllerInterfaceClass);
    auto root = std::make_unique<UsbNode>();
    const json rj = h.value("rootHub", json::object());
    root->kind = UsbNode::Kind::kRootHub;
    root->id = "host" + std::to_string(i);
    root->deviceClass = 9;
    root->bcdUSB = 0x0300;
    root->speed = UsbSpeed::kSuper;
    root->portCount = static_cast<uint8_t>(Num(rj, "ports", 4));
    root->description = L"USB Root Hub (USB 3.0)";
    wchar_t rootSuffix[40];
    // Each host's default root-hub suffix differs by the host's index added to the constant.
    std::swprintf(rootSuffix, 40, L"4&%08x&0&0", 0x2b8e8e6fu + static_cast<uint32_t>(i));
    root->instanceSuffix = Text(rj, "instance", rootSuffix);
    ReadStackFaults(rj, root->stackFaults);
    ReadStackFaults(h, host.stackFaults);
    ReadProperties(h, host.properties);
    host.rootHub = std::move(root);
    // The root hub's address is taken before host is moved into the vector. The node lives on the
    // heap, so the pointer survives the move and any later growth of hosts.
    UsbNode* rootNode = host.rootHub.get();
    core.hosts.push_back(std::move(host));
    ParseAttached(rj.value("attached", json::array()), Parent{rootNode, {}}, core);
  }
  // PDO numbers in the order Windows met the devices at start-up.
  core.ForEachNode([&](UsbNode& n) {
    // Numbers follow ForEachNode's parent-first order, so host 0's root hub gets pdoStart. The
    // driver key ends in the number as four decimal digits, so 7 gives "\\0007".
    n.pdo = core.nextPdo++;
    wchar_t key[80];
    std::swprintf(key, 80, L"{36fc9e60-c465-11cf-8056-444553540000}\\%04u", n.pdo);
    n.driverKey = key;
  });
}

void LoadUsbState(const json& saved, UsbWorldCore& core) {
  auto usb = saved.find("usb");
  if (usb == saved.end() || !usb->is_object()) return;
  // The saved counter can raise nextPdo but never lower it below the value the start-up numbering
  // reached.
  core.nextPdo = std::max(core.nextPdo, WholeNumberOr(*usb, "nextPdo", 0u));
  if (auto pdos = usb->find("pdo"); pdos != usb->end() && pdos->is_object()) {
    // Saved numbers are matched by node id; nodes missing from the save keep their start-up
    // numbers.
    core.ForEachNode([&](UsbNode& n) {
      if (auto it = pdos->find(n.id); it != pdos->end()) n.pdo = WholeNumber<uint32_t>(*it, "pdo");
    });
  }
  if (auto chips = usb->find("chips"); chips != usb->end() && chips->is_object()) {
    // Chip state is matched by hub id; a hub without saved state keeps its scenario settings.
    for (auto& hub : core.tlxHubs)
      if (auto it = chips->find(hub->id); it != chips->end()) hub->chip.Load(*it);
  }
}

void SaveUsbState(UsbWorldCore& core, json& state) {
  // The whole "usb" object is replaced. Node PDO numbers are keyed by node id and chips by hub id,
  // which is what LoadUsbState reads.
  json usb;
  usb["nextPdo"] = core.nextPdo;
  json pdos = json::object();
  core.ForEachNode([&](UsbNode& n) { pdos[n.id] = n.pdo; });
  usb["pdo"] = pdos;
  json chips = json::object();
  for (auto& hub : core.tlxHubs) {
    json c;
    hub->chip.Save(c);
    chips[hub->id] = c;
  }
  usb["chips"] = chips;
  usb["refusedRequests"] = core.refusals;
  state["usb"] = usb;
}

}  // namespace os::sim
