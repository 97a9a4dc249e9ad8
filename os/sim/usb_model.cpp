/*
 * Works out the identities and descriptors each UsbNode reports from its fields, and keeps the
 * tree's shared state in UsbWorldCore as the simulated stack changes. Names come from the current
 * vendor ID (taken from the chip for family hubs), the PDO number and, under the MCCI stack, its
 * numbering, so they change when any of those change. Presence, renumbering, port moves and
 * restarts walk the tree through parent or children pointers. Renumber and Restart bump the stack
 * count of every node below the point of change, and Present checks every ancestor, so a node
 * counts as away while any hub above it is away.
 */
#include "os/sim/usb_model.h"

#include <cwchar>

#include "os/sim/scheduler.h"

namespace os::sim {

namespace {
// Writes four upper-case hex digits, zero-padded, so 0x1 gives "0001". A uint16_t never needs more
// than those four characters plus the terminator.
std::wstring Hex4(uint16_t v) {
  wchar_t text[8];
  std::swprintf(text, 8, L"%04X", v);
  return text;
}
}  // namespace

// A family hub's chip may give a vendor ID to announce. When it gives none, or the node is not a
// family hub, the scenario's vid is used.
uint16_t UsbNode::CurrentVid() const {
  if (tlx) {
    if (auto vid = tlx->chip.BootVendorId()) return *vid;
  }
  return vid;
}

// Multi-byte fields go low byte first. Offset 6 is 3 for a SuperSpeed node and 1 otherwise. The
// vendor ID is the current one, so the descriptor follows the chip.
std::array<uint8_t, 18> UsbNode::DeviceDescriptor() const {
  uint16_t v = CurrentVid();
  return {18, 1,
          static_cast<uint8_t>(bcdUSB), static_cast<uint8_t>(bcdUSB >> 8),
          deviceClass, 0, static_cast<uint8_t>(speed == UsbSpeed::kSuper ? 3 : 1), maxPacket0,
          static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(pid), static_cast<uint8_t>(pid >> 8),
          static_cast<uint8_t>(bcdDevice), static_cast<uint8_t>(bcdDevice >> 8),
          iManufacturer, iProduct, iSerialNumber, numConfigurations};
}

// Index 0 is checked first so that an unset string index, which is 0, never matches. If two
// indices are equal, the manufacturer wins, then the product.
const std::wstring* UsbNode::String(uint8_t index) const {
  if (index == 0) return nullptr;
  if (index == iManufacturer) return &manufacturer;
  if (index == iProduct) return &product;
  if (index == iSerialNumber) return &serial;
  return nullptr;
}

std::wstring UsbNode::InstanceId() const {
  if (kind == Kind::kRootHub) return L"USB\\ROOT_HUB30\\" + instanceSuffix;
  return enumerator + L"\\VID_" + Hex4(CurrentVid()) + L"&PID_" + Hex4(pid) + L"\\" + instanceSuffix;
}

std::wstring UsbNode::InterfacePath() const {
  if (kind == Kind::kRootHub) return L"\\\\?\\USB#ROOT_HUB30#" + instanceSuffix + L"#" + kHubInterfaceClass;
  // The MCCI host stack registers its hubs' interfaces under its own
  // "{...}" names, the names their parent ports report.
  if (auto name = McciName()) return L"\\\\?\\" + *name;
  // A scenario name in braces, longer than the two braces alone, also serves as the interface
  // name, the same way an MCCI name does.
  if (stackFaults.name && stackFaults.name->size() > 2 && stackFaults.name->front() == L'{' &&
      stackFaults.name->back() == L'}')
    return L"\\\\?\\" + *stackFaults.name;
  return L"\\\\?\\" + enumerator + L"#VID_" + Hex4(CurrentVid()) + L"&PID_" + Hex4(pid) + L"#" + instanceSuffix + L"#" +
         kHubInterfaceClass;
}

std::wstring UsbNode::PdoName() const { return L"\\Device\\USBPDO-" + std::to_wstring(pdo); }

std::wstring UsbNode::FilterObjectPath() const { return L"\\\\.\\USBPDO_" + std::to_wstring(pdo) + L"0001"; }

std::vector<std::wstring> UsbNode::HardwareIds() const {
  std::wstring base = enumerator + L"\\VID_" + Hex4(CurrentVid()) + L"&PID_" + Hex4(pid);
  return {base + L"&REV_" + Hex4(bcdDevice), base};
}

// A scenario name overrides everything, then the MCCI name. Otherwise the interface path is used
// with its first four characters dropped.
std::wstring UsbNode::ConnectionName() const {
  if (stackFaults.name) return *stackFaults.name;
  if (auto name = McciName()) return *name;
  return InterfacePath().substr(4);  // without "\\\\?\\"
}

std::optional<std::wstring> UsbNode::McciName() const {
  if (!mcci) return std::nullopt;
  wchar_t head[16];
  // Device 10 gives "{0000000B-", followed by the GUID tail with only ASCII a-z upper-cased, and
  // then "}".
  std::swprintf(head, 16, L"{%08X-", mcci->device + 1);
  std::wstring guid = mcci->guid;
  for (auto& c : guid)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
  return head + guid + L"}";
}

std::optional<std::wstring> UsbNode::McciFilterObjectPath() const {
  if (!mcci) return std::nullopt;
  wchar_t head[16];
  // Device 10 gives "{0000000a_". The tail is lower-cased and its dashes become underscores before
  // "}0001" is appended.
  std::swprintf(head, 16, L"{%08x_", mcci->device);
  std::wstring guid = mcci->guid;
  for (auto& c : guid) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
    if (c == L'-') c = L'_';
  }
  return L"\\\\.\\" + std::wstring(head) + guid + L"}0001";
}

uint64_t UsbWorldCore::Now() { return clock->Now(); }

// Walks from the node up through every ancestor. An offline family chip or an unexpired awayUntil
// anywhere above hides the node, so Restart only has to set awayUntil on the node it restarts.
bool UsbWorldCore::Present(UsbNode& node) {
  uint64_t now = Now();
  for (UsbNode* n = &node; n; n = n->parent) {
    if (n->tlx && !n->tlx->chip.Online()) return false;
    if (now < n->awayUntil) return false;
  }
  return true;
}

// Visits depth-first, each parent before its children, with hosts in their vector order. The
// start-up PDO numbering depends on this order.
void UsbWorldCore::ForEachNode(const std::function<void(UsbNode&)>& visit) {
  std::function<void(UsbNode&)> walk = [&](UsbNode& n) {
    visit(n);
    for (auto& child : n.children) walk(*child);
  };
  for (auto& host : hosts)
    if (host.rootHub) walk(*host.rootHub);
}

// Hands out numbers from nextPdo in the same parent-first order as ForEachNode. The stack bump
// makes handles opened earlier fail.
void UsbWorldCore::Renumber(UsbNode& node) {
  node.pdo = nextPdo++;
  ++node.stack;
  for (auto& child : node.children) Renumber(*child);
}

void UsbWorldCore::ResetChip(TlxHub& hub) {
  hub.chip.Reset();
  // Both halves and everything below them re-enumerate when the chip comes back.
  for (int h = 0; h < 2; ++h) {
    UsbNode* half = hub.halves[h];
    if (!half) continue;
    // A half that has a scenario return port comes back on that port. A half that was never placed
    // is null and is skipped.
    if (hub.returnOnPort[h]) MovePort(*half, *hub.returnOnPort[h]);
    Renumber(*half);
  }
}

void UsbWorldCore::MovePort(UsbNode& node, uint8_t port) {
  // Windows names a hub without a serial number after its place: the
  // instance id ends in the port.
  std::wstring old = L"&" + std::to_wstring(node.port);
  // Only a suffix ending in "&<old port>" is rewritten: "6&1a2b3c4d&0&1" moved to port 3 becomes
  // "6&1a2b3c4d&0&3". A serial-named or scenario-given suffix without that ending stays as it is,
  // but port always changes.
  if (node.instanceSuffix.size() >= old.size() &&
      node.instanceSuffix.compare(node.instanceSuffix.size() - old.size(), old.size(), old) == 0)
    node.instanceSuffix = node.instanceSuffix.substr(0, node.instanceSuffix.size() - old.size()) + L"&" +
                          std::to_wstring(port);
  node.port = port;
}

uint32_t UsbWorldCore::Restart(UsbNode& node, bool filterRegistered) {
  // The stack of the device and of everything below it is rebuilt.
  std::function<void(UsbNode&)> bump = [&](UsbNode& n) {
    ++n.stack;
    n.filterAttached = filterRegistered;
    for (auto& child : n.children) bump(*child);
  };
  bump(node);
  // Only the restarted node gets awayUntil; its descendants count as away through Present's
  // ancestor walk. A family hub uses its own restart time instead of kStackRestartMs, and the same
  // duration is returned.
  uint32_t away = node.tlx ? node.tlx->restartAwayMs : kStackRestartMs;
  node.awayUntil = Now() + away;
  return away;
}

}  // namespace os::sim
