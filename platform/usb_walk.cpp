// The USB tree walk: every host controller, its root hub and every hub below
// it, port by port and depth first. Each connected hub is handed to the
// selection tests (CheckCandidateHub) and then searched itself.
//
// Platform integration: members of the utility object `CHubUtility`.
#include <algorithm>
#include <vector>

#include "base/debug_log.h"
#include "base/wide_text.h"
#include "engine/last_error.h"
#include "platform/hub_utility.h"
#include "platform/usb_descriptors.h"

using namespace usbwalk;

namespace {

// A name reported by a driver can never be longer than a UNICODE_STRING
// holds; a larger length is taken as a failed allocation.
constexpr uint32_t kLargestNameBytes = 0x10000 + 8;

// Little-endian read of four bytes; the top byte is widened to 32 bits before its 24-bit shift so
// it never lands in a signed int. The caller must keep at+3 within the span.
uint32_t Get32(std::span<const uint8_t> b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// Writes the lowest byte first: port 3 becomes 03 00 00 00, the form in which each request buffer
// here names its port.
void Put32(std::span<uint8_t> b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::span<uint8_t> b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// DeviceIoControl on a walk handle; answers 0 or the system error, which is
// also kept as the thread's last error.
uint32_t Ioctl(os::Device* device, uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out,
               uint32_t* bytes = nullptr) {
  os::IoResult r = device->Control(code, in, out);
  // A call that did not reach kDone but reported no error code is turned into kGenFailure, so a
  // failure never reads as 0.
  uint32_t error = r.stage == os::IoResult::Stage::kDone ? 0 : (r.error ? r.error : os::err::kGenFailure);
  engine::SetLastIoError(error);
  // The byte count is clamped to the output span and zeroed on error, so callers that read up to
  // it stay inside their buffer.
  if (bytes) *bytes = error ? 0 : std::min<uint32_t>(r.bytes, static_cast<uint32_t>(out.size()));
  return error;
}

// UTF-16 text from byte `at` of a reply, up to its terminator or the end of
// what came back.
std::wstring NameFrom(std::span<const uint8_t> reply, size_t at, size_t returned) {
  std::wstring name;
  size_t end = std::min(returned, reply.size());
  // Reads whole pairs only: with at 4 and 9 bytes returned, bytes 4-5 and 6-7 are read and byte 8
  // is dropped.
  for (size_t i = at; i + 1 < end; i += 2) {
    wchar_t c = static_cast<wchar_t>(reply[i] | (reply[i + 1] << 8));
    if (c == 0) break;
    name.push_back(c);
  }
  return name;
}

// Cuts a name after its first "}"; a name without one stays as it is.
std::wstring CutAfterBrace(const std::wstring& name) {
  size_t brace = name.find(L'}');
  // 'ab{12}cd' becomes 'ab{12}'.
  return brace == std::wstring::npos ? name : name.substr(0, brace + 1);
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  // Only the first two characters of the text are compared, which fits the two-character prefixes
  // it is given: bcdUSB '0320' matches '03'.
  return wtext::Upper(text.substr(0, 2)) == wtext::Upper(prefix);
}

// The node information of an open hub; answers the error, or 0 with the port count.
uint32_t NodeInformation(os::Device* hub, uint8_t* ports) {
  // The port count is taken from the reply only on success and is 0 otherwise.
  std::vector<uint8_t> info(kNodeInformationBytes, 0);
  uint32_t error = Ioctl(hub, IOCTL_USB_GET_NODE_INFORMATION, info, info);
  *ports = error ? 0 : info[kNumberOfPortsAt];
  return error;
}

}  // namespace

// ---------------------------------------------------------------- host controllers

bool CHubUtility::GetDeviceList() {
  constexpr const wchar_t* kLogScope = L"CHubUtility::GetDeviceList";
  auto& env = os::Env();
  // The counter starts from 0 on each walk.
  m_ulUnrecordedHubHalves = 0;
  uint32_t error = 0;
  auto hosts = env.DeviceInterfaces(GUID_DEVINTERFACE_USB_HOST_CONTROLLER, &error);
  // No host controller, or a failed listing, ends the walk with false before any hub is visited.
  if (!hosts || hosts->empty()) return false;

  for (const os::DeviceInterface& hostInterface : *hosts) {
    os::RegValue description;
    // A host whose description cannot be read ends the whole walk with false, even when earlier
    // hosts have already been walked.
    if (uint32_t e = env.DeviceProperty(hostInterface.instanceId, os::spdrp::kDeviceDesc, &description)) {
      LOG_ERR(L"  dwErrorCode %d", e);
      return false;
    }
    HostRecord host = MakeHostRecord(hostInterface.instanceId);

    uint32_t openError = 0;
    auto controller = env.OpenDevice(hostInterface.devicePath, &openError);
    LOG_MSG(L"Enum: strHostControllerName : %s ,", hostInterface.devicePath);
    // A controller that cannot be opened is skipped and the walk goes on with the next one.
    if (!controller) continue;
    std::wstring upper = wtext::Upper(hostInterface.devicePath);
    size_t maker = upper.find(L"2C5D");
    // The flag is set only when '2C5D' occurs in the upper-cased device path after its first
    // character; a match at position 0 does not count.
    uint8_t ucMakersHost = maker != std::wstring::npos && maker > 0 ? 1 : 0;
    // Walk flag 1 is the only value on which EnumerateHost does anything; its error result is not
    // used here.
    EnumerateHost(controller.get(), host, ucMakersHost, 1);
  }
  return true;
}

HostRecord CHubUtility::MakeHostRecord(const std::wstring& instanceId) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::GetDeviceList";
  HostRecord host;
  host.strDeviceDescription =
      vGetSetupDiDeviceRegistryProperty(instanceId, os::spdrp::kDeviceDesc).substr(0, kHostTextChars);
  LOG_MSG(L"Found USB Host , strDeviceName=%s ", host.strDeviceDescription);
  std::wstring bus = vGetSetupDiDeviceRegistryProperty(instanceId, os::spdrp::kBusNumber);
  std::wstring address = vGetSetupDiDeviceRegistryProperty(instanceId, os::spdrp::kAddress);
  host.strHardwareID = vGetSetupDiDeviceRegistryProperty(instanceId, os::spdrp::kHardwareId).substr(0, kHostTextChars);
  // The decimal texts are read as hexadecimal digits, as the PCI numbers
  // have always been recorded: bus 10 is kept as 0x10.
  host.ucBusNumber = static_cast<uint8_t>(vCharToHex(bus.substr(0, kHostTextChars)));
  // The device number comes from the last two characters of the address text and the function
  // number from its first two: '30005' gives '05' and '30'. A text shorter than two characters is
  // used whole for both.
  host.ucDeviceNumber = static_cast<uint8_t>(vCharToHex(address.substr(address.size() < 2 ? 0 : address.size() - 2)));
  host.ucFunctionNumber = static_cast<uint8_t>(vCharToHex(address.substr(0, 2)));
  return host;
}

uint32_t CHubUtility::EnumerateHost(os::Device* hHostController, const HostRecord& host, uint8_t ucMakersHost,
                                    uint8_t ucWalk) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::EnumerateHost";
  // Any walk flag other than 1 returns 0 at once.
  if (ucWalk != 1) return 0;
  try {
    if (!GetRootHubName(hHostController)) {
      // GetRootHubName leaves its cause in the thread's last I/O error, set by Ioctl or directly,
      // and that value is returned.
      uint32_t error = engine::GetLastIoError();
      LOG_ERR(L"GetRootHubName Fail , dwErrorCode : %d", error);
      return error;
    }
    LOG_MSG(L" Root hub name is %s ", m_strRootHubName);
    uint32_t error = 0;
    // The root hub name comes without a device prefix, so the local device prefix is put in front
    // before opening.
    std::wstring path = L"\\\\.\\" + m_strRootHubName;
    auto rootHub = os::Env().OpenDevice(path, &error);
    if (!rootHub) {
      LOG_ERR(L" CreateFile[%s] fail , dwErrorCode : %d", path, error);
      return error;
    }
    uint8_t ports = 0;
    if ((error = NodeInformation(rootHub.get(), &ports)) != 0) {
      rootHub.reset();
      LOG_ERR(L"EnumerateHostController: IOCTL_USB_GET_NODE_INFORMATION fail , dwErrorCode : %d", error);
      return error;
    }
    // The port chain starts empty for each host, so its root ports are named '1', '2' and so on.
    m_strWalkPortChain.clear();
    // The root hub is walked at depth 0; hubs found on its ports are depth 1.
    GetHubPort(rootHub.get(), ports, 0, m_strRootHubName, host, ucMakersHost);
    return 0;
  } catch (const std::exception&) {
    // Any exception raised during the walk becomes an error result taken from the thread's last
    // I/O error.
    LOG_ERR(L"EnumerateHostController: dwErrorCode %d", engine::GetLastIoError());
    return engine::GetLastIoError();
  }
}

bool CHubUtility::GetRootHubName(os::Device* hHostController) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::GetRootHubName";
  // Two calls: a probe-sized reply whose first four bytes give the full length, then a buffer of
  // that length.
  std::vector<uint8_t> probe(kRootHubNameProbeBytes, 0);
  if (uint32_t error = Ioctl(hHostController, IOCTL_USB_GET_ROOT_HUB_NAME, probe, probe)) {
    LOG_ERR(L"GetRootHubName: Get ActualLength Fail , dwErrorCode %d", error);
    return false;
  }
  uint32_t actualLength = Get32(probe, 0);
  // A length above kLargestNameBytes is refused with kNotEnoughMemory set as the last error rather
  // than allocated.
  if (actualLength > kLargestNameBytes) {
    engine::SetLastIoError(os::err::kNotEnoughMemory);
    LOG_ERR(L"GetRootHubName: Malloc ActualLength[%u] Fail , dwErrorCode %d", actualLength, os::err::kNotEnoughMemory);
    return false;
  }
  // The buffer is never smaller than the probe, so a small reported length still leaves room for
  // the length field.
  std::vector<uint8_t> name(std::max<size_t>(actualLength, kRootHubNameProbeBytes), 0);
  uint32_t returned = 0;
  if (uint32_t error = Ioctl(hHostController, IOCTL_USB_GET_ROOT_HUB_NAME, name, name, &returned)) {
    LOG_ERR(L"GetRootHubName: Get Root Hub Name Fail , dwErrorCode %d", error);
    return false;
  }
  // The name text starts after the four-byte length field and ends at its terminator or at the
  // bytes returned.
  m_strRootHubName = WideStrToMultiStr(NameFrom(name, 4, returned));
  return true;
}

// ---------------------------------------------------------------- ports

void CHubUtility::GetHubPort(os::Device* hHub, uint8_t ucNumberOfPorts, uint8_t ucDepth,
                             const std::wstring& strRootHubName, const HostRecord& host, uint8_t ucMakersHost) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::GetHubPort";
  std::wstring strConnectedHubName;
  try {
    // Ports are numbered from 1 to the count inclusive; a hub reporting 0 ports is not searched.
    for (uint32_t port = 1; port <= ucNumberOfPorts; ++port) {
      LOG_MSG(L"Search Hub port[%d]/[%d] of host[%s]\n ", port, ucNumberOfPorts, host.strDeviceDescription);
      std::vector<uint8_t> info(kConnectionInfoExBytes, 0);
      // Cleared for every port, so the closing log names a hub only when the last port examined
      // yielded one.
      strConnectedHubName.clear();
      Put32(info, 0, port);
      if (Ioctl(hHub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, info, info) != 0) {
        // An older hub driver knows only the first form; it has no speed.
        std::vector<uint8_t> older(kConnectionInfoBytes, 0);
        // The fallback names the same port; its reply is copied over the front of the larger
        // buffer, so kConnectionInfoBytes must not exceed kConnectionInfoExBytes.
        Put32(older, 0, port);
        if (Ioctl(hHub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, older, older) != 0) continue;
        std::copy_n(older.begin(), kConnectionInfoBytes, info.begin());
        // The speed byte is zeroed because the older reply carries none.
        info[kSpeedAt] = 0;
      }
      // Only a port with a connected device that reports itself a hub goes further.
      if (Get32(info, kConnectionStatusAt) != kDeviceConnected || info[kDeviceIsHubAt] == 0) continue;

      // The index mixes depth and port: port 2 of a 4-port hub gives 2 + 1*4 = 6 at depth 0 and 2
      // + 2*4 = 10 at depth 1. It is kept in 8 bits.
      uint8_t ucHubPortIndex = static_cast<uint8_t>(port + (ucDepth + 1) * ucNumberOfPorts);
      LOG_MSG(L" There is a hub be found , port number[%d], ucHubPortIndex[%d]", port, ucHubPortIndex);
      // Fills strbcdUSB, strVID, strPID and the string texts for this hub from the 18 descriptor
      // bytes inside the connection reply, asking the hub for its strings on this port; the speed
      // filters below test the strbcdUSB set here.
      GetDeviceDescriptor(hHub, port, 0,
                          std::span<const uint8_t>(info).subspan(kDeviceDescriptorAt, usb::kDeviceDescriptorBytes));

      // Speed-only mode: a hub of the other speed and all below it are left out.
      if (m_ucUSBTypeFilter == 2 && !StartsWithNoCase(strbcdUSB, L"03")) {
        LOG_WRN(L" Check USB 3.0 Only!!!strBCDUSB[%s]", strbcdUSB);
        continue;
      }
      // Filter 1 keeps bcdUSB texts starting '02' and filter 2 those starting '03', such as '0210'
      // and '0320'; any other filter value keeps every hub. A hub left out is not descended into.
      if (m_ucUSBTypeFilter == 1 && !StartsWithNoCase(strbcdUSB, L"02")) {
        LOG_WRN(L" Check USB 2.0 Only!!!strBCDUSB[%s]", strbcdUSB);
        continue;
      }

      LOG_MSG(L"ready to get ExternalHubName, strHubName=%s, ulPortIndex=%d", strRootHubName, port);
      strConnectedHubName = strGetExternalHubName(hHub, static_cast<uint8_t>(port));
      if (strConnectedHubName.empty()) {
        LOG_ERR(L" strGetExternalHubName failed, strHubName=%s, ulPortIndex=%d", strRootHubName, port);
        // strGetExternalHubName has already retried for up to 8.3 s; this adds 5 s more before the
        // next port.
        os::Env().Sleep(5000);
        continue;
      }

      Candidate verdict = CheckCandidateHub(strConnectedHubName, ucHubPortIndex, static_cast<uint8_t>(port),
                                            static_cast<uint8_t>(ucDepth + 1), strRootHubName, host, ucMakersHost);
      // Any verdict other than kContinue ends this hub's port loop without descending; the level
      // above then goes on with its own next port.
      if (verdict != Candidate::kContinue) return;

      // Descent into the hub on this port.
      size_t brace = strConnectedHubName.find(L'}');
      std::wstring path = brace == std::wstring::npos ? L"" : L"\\\\?\\" + strConnectedHubName.substr(0, brace + 1);
      uint32_t error = 0;
      auto child = os::Env().OpenDevice(path, &error);
      if (!child) {
        LOG_ERR(L" CreateFile[%s] fail , dwErrorCode : %d", path, error);
        continue;
      }
      uint8_t childPorts = 0;
      if ((error = NodeInformation(child.get(), &childPorts)) != 0) {
        LOG_ERR(L" IOCTL_USB_ET_NODE_INFORMATION (%s) Fail , dwErrorCode %d", path, error);
        continue;
      }
      LOG_MSG(L" try NEXT_HUB Searching [%s]", path);
      // The chain is saved and put back so the hubs below see this port appended, chain '2' with
      // port 3 giving '2.3', while the next sibling port again starts from '2'.
      const std::wstring chainAbove = m_strWalkPortChain;
      m_strWalkPortChain = PortChainOf(static_cast<uint8_t>(port));
      GetHubPort(child.get(), childPorts, static_cast<uint8_t>(ucDepth + 1), strRootHubName, host, ucMakersHost);
      m_strWalkPortChain = chainAbove;
    }
    if (!strConnectedHubName.empty()) LOG_MSG(L" End of Hub[%s] search ", strConnectedHubName);
  } catch (const std::exception&) {
    // An exception ends this level's loop only; the caller carries on with its own ports.
    LOG_ERR(L" dwErrorCode %d", engine::GetLastIoError());
  }
}

std::wstring CHubUtility::strGetExternalHubName(os::Device* hHub, uint8_t ucPort) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::strGetExternalHubName";
  // Up to three attempts; the waits come to at most 2.5 s per attempt plus 0.4 s between attempts,
  // 8.3 s in all.
  constexpr int kAttempts = 3;
  auto& env = os::Env();
  for (int retry = 0; retry < kAttempts; ++retry) {
    std::wstring name;
    std::vector<uint8_t> probe(kConnectionNameProbeBytes, 0);
    Put32(probe, 0, ucPort);
    // The probe names the port at byte 0, and the driver puts the full reply length at byte 4.
    if (uint32_t error = Ioctl(hHub, IOCTL_USB_GET_NODE_CONNECTION_NAME, probe, probe)) {
      LOG_ERR(L"IOCTL_USB_GET_NODE_CONNECTION_NAME, Retry[%d],   dwErrorCode %d", retry, error);
      env.Sleep(2500);
    } else if (uint32_t actualLength = Get32(probe, 4); actualLength <= kConnectionNameProbeBytes) {
      LOG_ERR(
          L"Retry[%d], Allocate space to hold the external hub name Fail nBytes=%x, "
          L"sizeof(extHubName)=%x, dwErrorCode %d",
          retry, actualLength, static_cast<uint32_t>(kConnectionNameProbeBytes), engine::GetLastIoError());
      env.Sleep(500);
    } else if (actualLength > kLargestNameBytes) {
      LOG_ERR(L" iRetry[%d], malloc extHubNameW Fail dwRet=%x, dwErrorCode %d", retry, actualLength,
              os::err::kNotEnoughMemory);
      env.Sleep(200);
    } else {
      std::vector<uint8_t> full(actualLength, 0);
      // The full request names the port again; the name text starts at byte 8, after the port and
      // length fields.
      Put32(full, 0, ucPort);
      uint32_t returned = 0;
      if (uint32_t error = Ioctl(hHub, IOCTL_USB_GET_NODE_CONNECTION_NAME, full, full, &returned)) {
        LOG_ERR(L"Retry[%d], IOCTL_USB_GET_NODE_CONNECTION_NAME Fail , dwErrorCode %d", retry, error);
        env.Sleep(200);
      } else {
        name = CutAfterBrace(WideStrToMultiStr(NameFrom(full, 8, returned)));
      }
    }
    // An empty name, including one whose text came out empty after decoding, counts as a failed
    // attempt.
    if (!name.empty()) {
      LOG_MSG(L"Retry[%d], Get connected Hub Name[%s]", retry, name);
      return name;
    }
    // There is no pause after the last attempt.
    if (retry + 1 < kAttempts) env.Sleep(400);
  }
  return {};
}

// ---------------------------------------------------------------- descriptors

uint16_t CHubUtility::GetDeviceDescriptor(os::Device* hHub, uint32_t ulPort, uint16_t usLanguageID,
                                          std::span<const uint8_t> d) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::GetDeviceDescriptor";
  std::optional<usb::DeviceDescriptor> parsed = usb::ParseDeviceDescriptor(d);
  // When fewer than 18 bytes came, the language passed in is returned and every member text keeps
  // its previous value.
  if (!parsed) return usLanguageID;
  const usb::DeviceDescriptor& device = *parsed;
  // Each field becomes four lower-case hex digits: bcdUSB 0x0320 gives '0320'.
  strbcdUSB = usb::Hex4(device.bcdUSB);
  strVID = usb::Hex4(device.idVendor);
  strPID = usb::Hex4(device.idProduct);
  strbcdDevice = usb::Hex4(device.bcdDevice);
  LOG_MSG(L"bcdUSB %s", strbcdUSB);
  LOG_MSG(L"wVendorID %s ", strVID);
  LOG_MSG(L"wProductID %s ", strPID);
  // Every text belongs to the hub examined now: a string the hub offers is
  // read at whatever index it names, one it does not offer (index 0) is
  // empty, never the text of the hub examined before it.
  strIManufacture.clear();
  strIProduct.clear();
  strISerialNumber.clear();
  if (device.iManufacturer != 0) {
    // Each string read asks for the language list again and overwrites usLanguageID, so the value
    // returned is the one found by the last string read, or the one passed in when no string is
    // offered.
    strIManufacture = GetStringDescriptor(hHub, ulPort, &usLanguageID, device.iManufacturer);
    LOG_MSG(L"iManufacturer %s", strIManufacture);
  }
  if (device.iProduct != 0) {
    strIProduct = GetStringDescriptor(hHub, ulPort, &usLanguageID, device.iProduct);
    LOG_MSG(L"iProduct %s", strIProduct);
  }
  if (device.iSerialNumber != 0) {
    strISerialNumber = GetStringDescriptor(hHub, ulPort, &usLanguageID, device.iSerialNumber);
    LOG_MSG(L"iSerialNumber %s", strISerialNumber);
  }
  return usLanguageID;
}

std::wstring CHubUtility::GetStringDescriptor(os::Device* hHub, uint32_t ulPort, uint16_t* pusLanguageID,
                                              uint8_t ucIndex) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::GetStringDescriptor";
  // One GET_DESCRIPTOR request for a string descriptor; answers the error,
  // or 0 with the descriptor's bytes (those that came back) in `reply`.
  std::vector<uint8_t> block;
  // block is reused for both requests and reply points into it, so a reply must be used before the
  // next request overwrites it.
  auto request = [&](uint8_t index, uint16_t wIndex, uint16_t wLength, std::span<const uint8_t>* reply) {
    block.assign(kDescriptorRequestBytes, 0);
    Put32(block, 0, ulPort);
    block[kBmRequestAt] = usb::kGetDescriptorRequestType;
    block[kBRequestAt] = usb::kGetDescriptor;
    Put16(block, kWValueAt, usb::DescriptorValue(usb::kStringDescriptorType, index));
    Put16(block, kWIndexAt, wIndex);
    Put16(block, kWLengthAt, wLength);
    uint32_t returned = 0;
    // returned counts the whole block; the descriptor bytes are those past the header, and there
    // are none if the call returned no more than the header.
    uint32_t error = Ioctl(hHub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, block, block, &returned);
    *reply = std::span<const uint8_t>(block).subspan(kDescriptorHeaderBytes).first(
        returned > kDescriptorHeaderBytes ? returned - kDescriptorHeaderBytes : 0);
    return error;
  };
  std::span<const uint8_t> reply;
  // First request: string descriptor 0 in language 0, 4 bytes, enough for its header and one
  // language ID.
  if (uint32_t error = request(0, 0, usb::kLanguageDescriptorBytes, &reply)) {
    LOG_ERR(
        L"GetStringDescriptor : IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION Get uspLanguageID "
        L"Fail , dwErrorCode %d",
        error);
    return {};
  }
  // A device that names no language is asked in language 0.
  *pusLanguageID = usb::FirstLanguageId(reply).value_or(0);
  // Second request: the indexed string in that language, up to 255 bytes, the most a bLength can
  // claim.
  if (uint32_t error = request(ucIndex, *pusLanguageID, usb::kLargestDescriptorBytes, &reply)) {
    LOG_ERR(
        L"GetStringDescriptor : IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION Fail , dwErrorCode "
        L"%d",
        error);
    return {};
  }
  return usb::StringDescriptorText(reply);
}

// ---------------------------------------------------------------- port status

uint8_t CHubUtility::GetPortStatus(const std::wstring& strHubName, uint8_t ucPortMask) {
  constexpr const wchar_t* kLogScope = L"CHubUtility::GetPortStatus";
  uint32_t error = 0;
  auto hub = os::Env().OpenDevice(L"\\\\?\\" + strHubName, &error);
  uint8_t ports = 0;
  if (!hub || (error = NodeInformation(hub.get(), &ports)) != 0) {
    LOG_ERR(L"GetPortData: IOCTL_USB_GET_NODE_INFORMATION (ConnectedHubHandle) Fail , dwErrorCode %d", error);
    return 0;
  }
  uint8_t connected = 0;
  for (uint32_t port = 1; port <= ports; ++port) {
    // Only ports 1-8 can be enabled, each by bit port-1 of the mask: mask 0x05 checks ports 1 and
    // 3.
    bool enabled = port <= 8 && ((ucPortMask >> (port - 1)) & 1);
    if (!enabled) {
      LOG_MSG(L"This Port[%d] is disabel, do not check[%x] , continue....\n ", port, ucPortMask);
      continue;
    }
    std::vector<uint8_t> info(kConnectionInfoBytes, 0);
    Put32(info, 0, port);
    // A port whose query fails is treated as not connected.
    if (Ioctl(hub.get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, info, info) != 0) continue;
    // Ports 1-4 set bit port-1 of the result; ports 5-8 all set bit 0, the same bit as port 1.
    // With devices on ports 2 and 6 the result is 0x03.
    if (Get32(info, kConnectionStatusAt) == kDeviceConnected)
      connected |= static_cast<uint8_t>(port <= 4 ? 1u << (port - 1) : 1u);
  }
  return connected;
}

// ---------------------------------------------------------------- names

std::wstring CHubUtility::PortChainOf(uint8_t ucPort) const {
  // At the root the chain is just the port number, '3'; below it the port is appended after a dot,
  // '2.3'.
  std::wstring number = std::to_wstring(ucPort);
  return m_strWalkPortChain.empty() ? number : m_strWalkPortChain + L"." + number;
}

std::wstring CHubUtility::strChangeDeviceNameForMCCI(const std::wstring& strConnectedHubName) {
  const std::wstring& name = strConnectedHubName;
  // Only a name in braces is changed; any other name comes back as it is.
  if (name.empty() || name.front() != L'{' || name.back() != L'}') return name;
  // The MCCI stack numbers its hubs one higher than the filter's objects.
  std::wstring digits = wtext::Upper(name.substr(1, 8));
  std::wstring rest = name.size() > 9 ? name.substr(9) : std::wstring();
  // The eight characters after '{' are read as hex and decremented, then written back as eight
  // zero-padded lower-case digits with every '-' turned into '_': '{0000000A-12}' gives
  // '{00000009_12}'. A value of 0 wraps to 'ffffffff'.
  uint32_t value = vCharToHex(digits) - 1;
  std::wstring hex = wtext::WFormat(L"%x", value);
  if (hex.size() < 8) hex.insert(0, 8 - hex.size(), L'0');
  std::wstring adjusted = wtext::Lower(L"{" + hex + rest);
  return wtext::ReplaceAll(adjusted, L"-", L"_");
}
