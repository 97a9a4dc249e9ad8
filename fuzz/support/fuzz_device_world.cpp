/*
 * Scripts the USB side of a shared simulated PC from fuzz input. The machine is built once, with
 * ScriptedWorld added as a provider. Each device open, control request, interface listing,
 * property read and state change takes its next answer from the one ReplyScript. ScriptedWorld
 * records what the program was shown: descriptors, name lengths and the last returned bytes. It
 * also learns names that later listings offer back as hub interfaces. BeginInput and EndInput
 * bracket each input, and CheckNoStateCarriedOver samples the machine for leftover outputs.
 */
#include "fuzz/support/fuzz_device_world.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "base/debug_log.h"
#include "engine/last_error.h"

namespace fuzzdevice {

namespace {

constexpr const wchar_t* kHostControllerClass = L"{3ABF6F2D-71C4-462A-8A92-1E6861E6AF27}";
constexpr uint32_t kNameProbeCode = 0x220408;       // root hub name (to a controller), node information (to a hub)
constexpr uint32_t kConnectionNameCode = 0x220414;
constexpr uint32_t kConnectionInfoCode = 0x22040C;
constexpr uint32_t kConnectionInfoExCode = 0x220448;
constexpr uint32_t kFilterReplyCode = 0x0022200C;
constexpr size_t kCommandTypeAt = 4;                // the command block's Type field
constexpr uint32_t kDeviceDescriptorCommand = 1;
constexpr size_t kDescriptorInConnectionInfo = 4;
constexpr size_t kDeviceDescriptorBytes = 18;
constexpr size_t kMaxNames = 64;
constexpr uint32_t kNoSuchDevinst = 0xE000020B;

// Little-endian 16-bit read; the caller makes sure `at + 1` is in range.
uint16_t Get16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

SeenDescriptor DescriptorAt(std::span<const uint8_t> b, size_t at) {
  // Reads offsets 2, 8, 10 and 12 of a USB device descriptor: bcdUSB, idVendor, idProduct and
  // bcdDevice.
  return {Get16(b, at + 2), Get16(b, at + 8), Get16(b, at + 10), Get16(b, at + 12)};
}

// A device of the scripted world: every request is answered from the script.
class ScriptedDevice final : public os::Device {
 public:
  explicit ScriptedDevice(ScriptedWorld& world) : world_(world) {}
  // Every open device forwards to the same world, so all of them consume one script in call order.
  os::IoResult Control(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) override {
    return world_.Answer(code, in, out);
  }

 private:
  ScriptedWorld& world_;
};

// Indexed by the low three bits of a script byte; kSz fills two of the eight slots, and the last
// slot casts a raw value.
const os::RegType kTypes[8] = {os::RegType::kSz,     os::RegType::kMultiSz, os::RegType::kSz,
                               os::RegType::kDword,  os::RegType::kBinary,  os::RegType::kNone,
                               os::RegType::kExpandSz, static_cast<os::RegType>(0x55)};

}  // namespace

// ---------------------------------------------------------------- the script

size_t ReplyScript::Length() {
  // A byte below 0xF0 is the length itself; a byte from 0xF0 to 0xFF takes a second byte, giving
  // (first - 0xF0) * 256 + second + 0xF0. For example F1 10 gives 256 + 16 + 240 = 512. An empty
  // script gives 0, and a missing second byte counts as 0.
  auto first = Byte();
  if (!first) return 0;
  if (*first < 0xF0) return *first;
  return static_cast<size_t>(*first - 0xF0) * 256 + ByteOr(0) + 0xF0;
}

std::span<const uint8_t> ReplyScript::Take(size_t n) {
  // The inner min covers a position past the end, so Take returns an empty span there and gives
  // fewer than n bytes when the script runs short.
  size_t count = std::min(n, bytes_.size() - std::min(at_, bytes_.size()));
  auto part = bytes_.subspan(at_, count);
  at_ += count;
  return part;
}

// ---------------------------------------------------------------- the world

void ScriptedWorld::Reset(std::span<const uint8_t> script) {
  // All observations and learned names are cleared, so nothing seen in one input leaks into the
  // next.
  script_.Reset(script);
  questionsAfterEnd_ = 0;
  seen_.descriptors.clear();
  seen_.longestNameChars = 0;
  seen_.controls = 0;
  seen_.opens = 0;
  seen_.lastData.clear();
  seen_.lastClaimed = 0;
  seen_.lastSucceeded = false;
  names_.clear();
}

std::optional<uint8_t> ScriptedWorld::NextQuestion() {
  if (auto byte = script_.Byte()) return byte;
  // Once the script is exhausted, kQuestionsAfterEnd more questions get no byte, and the next one
  // throws ScriptOver, so a program that keeps retrying still ends the input.
  if (++questionsAfterEnd_ > kQuestionsAfterEnd) throw ScriptOver{};
  return std::nullopt;
}

std::optional<os::IoResult> ScriptedWorld::Failure(uint8_t status) {
  // 0xFF is checked before its low bits; it means no event and no error. Otherwise the top five
  // bits pick the error and low bits 6 and 7 fail at start or at completion. For example 0x0E
  // fails at start with kErrors[1]; other low bits let a reply follow.
  if (status == 0xFF) return os::IoResult{os::IoResult::Stage::kNoEvent, 0, 0};
  uint32_t error = kErrors[status >> 3];
  switch (status & 7) {
    case 6: return os::IoResult{os::IoResult::Stage::kStartFailed, error, 0};
    case 7: return os::IoResult{os::IoResult::Stage::kCompletionFailed, error, 0};
    default: return std::nullopt;
  }
}

os::IoResult ScriptedWorld::Answer(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) {
  ++seen_.controls;
  seen_.lastSucceeded = false;
  // Read from the request before the reply overwrites it (input and output may share a buffer).
  bool deviceDescriptorCommand = code == kFilterReplyCode && in.size() >= kCommandTypeAt + 4 &&
                                 in[kCommandTypeAt] == kDeviceDescriptorCommand && in[kCommandTypeAt + 1] == 0 &&
                                 in[kCommandTypeAt + 2] == 0 && in[kCommandTypeAt + 3] == 0;
  auto status = NextQuestion();
  // With the script exhausted, every request fails to start with a general failure.
  if (!status) return {os::IoResult::Stage::kStartFailed, os::err::kGenFailure, 0};
  if (auto failure = Failure(*status)) return *failure;
  size_t length = script_.Length();
  // Script order for a reply: status, length, claim byte, then the data.
  uint8_t claim = script_.ByteOr(0);
  std::span<const uint8_t> data = script_.Take(length);
  // The reply as the device forms it, and the part of it the buffer holds.
  size_t formed = data.size();
  // The status's low bits choose the reply's form. With form 1, data "AB" is written as A 0 B 0
  // and formed is 4; with form 2, formed is at least the buffer size.
  switch (*status & 7) {
    case 1:  // each byte as a UTF-16 unit
      formed = 2 * data.size();
      for (size_t i = 0; i < formed && i < out.size(); ++i) out[i] = i % 2 ? 0 : data[i / 2];
      break;
    case 2:  // the bytes, then zeros to the end of the buffer
      formed = std::max(data.size(), out.size());
      std::copy_n(data.begin(), std::min(data.size(), out.size()), out.begin());
      std::fill(out.begin() + static_cast<ptrdiff_t>(std::min(data.size(), out.size())), out.end(), 0);
      break;
    default:
      std::copy_n(data.begin(), std::min(data.size(), out.size()), out.begin());
      break;
  }
  const size_t copied = std::min(formed, out.size());
  uint32_t bytes = 0;
  // The claim's low bits choose the reported count: as formed, the whole buffer, formed plus claim
  // >> 2, or claim >> 2 alone, where 63 gives 0xFFFFFFFF. Claim 0x0A with formed 10 reports 12,
  // more than was written.
  switch (claim & 3) {
    case 0: bytes = static_cast<uint32_t>(formed); break;
    case 1: bytes = static_cast<uint32_t>(out.size()); break;
    case 2: bytes = static_cast<uint32_t>(formed) + (claim >> 2); break;
    default: bytes = (claim >> 2) == 63 ? 0xFFFFFFFFu : (claim >> 2); break;
  }
  // Only the bytes the buffer actually holds are kept, whatever count is reported.
  seen_.lastData.assign(out.begin(), out.begin() + static_cast<ptrdiff_t>(copied));
  seen_.lastClaimed = bytes;
  seen_.lastSucceeded = true;
  Observe(code, deviceDescriptorCommand, out, copied);
  return {os::IoResult::Stage::kDone, 0, bytes};
}

void ScriptedWorld::Observe(uint32_t code, bool deviceDescriptorCommand, std::span<const uint8_t> out,
                            size_t copied) {
  // A descriptor is recorded only when the buffer is large enough to hold one at offset 4.
  if ((code == kConnectionInfoCode || code == kConnectionInfoExCode) &&
      out.size() >= kDescriptorInConnectionInfo + kDeviceDescriptorBytes)
    seen_.descriptors.push_back(DescriptorAt(out, kDescriptorInConnectionInfo));
  if (deviceDescriptorCommand && out.size() >= kDeviceDescriptorBytes) seen_.descriptors.push_back(DescriptorAt(out, 0));
  if (code == kNameProbeCode || code == kConnectionNameCode) {
    // Counts UTF-16 units that reached the buffer; an odd trailing byte is not counted.
    seen_.longestNameChars = std::max(seen_.longestNameChars, copied / 2);
    // The name as a hub interface would carry it: UTF-16 from its place up
    // to a zero or the end of what came, and through its first "}".
    size_t at = code == kConnectionNameCode ? 8 : 4;
    std::wstring name;
    // `i + 1 < copied` skips a lone final byte, so the name is never read past what came.
    for (size_t i = at; i + 1 < copied; i += 2) {
      wchar_t c = static_cast<wchar_t>(Get16(out, i));
      if (c == 0) break;
      name.push_back(c);
      if (c == L'}') break;
    }
    // Names stay unique and are capped at kMaxNames.
    if (!name.empty() && names_.size() < kMaxNames && std::find(names_.begin(), names_.end(), name) == names_.end())
      names_.push_back(std::move(name));
  }
}

std::unique_ptr<os::Device> ScriptedWorld::Open(const std::wstring&, uint32_t* error) {
  ++seen_.opens;
  auto status = NextQuestion();
  // An exhausted script reads as a missing file; a failure status with no error code (0xFF)
  // becomes a general failure.
  if (!status) {
    *error = os::err::kFileNotFound;
    return nullptr;
  }
  if (auto failure = Failure(*status)) {
    *error = failure->error ? failure->error : os::err::kGenFailure;
    return nullptr;
  }
  return std::make_unique<ScriptedDevice>(*this);
}

void ScriptedWorld::AppendInterfaces(const std::wstring& classGuid, std::vector<os::DeviceInterface>& out) {
  auto choice = NextQuestion();
  if (!choice) return;
  // Controllers: the low two bits give 0 to 3, and bits 2 to 4 choose each one's path vendor. For
  // example 0x06 gives a first controller with 2c5d and a second with 8086, while the instance IDs
  // always carry 8086.
  if (classGuid == kHostControllerClass) {
    for (int i = 0; i < (*choice & 3); ++i) {
      bool makers = (*choice >> (2 + i)) & 1;
      std::wstring n = std::to_wstring(i);
      out.push_back({std::wstring(L"\\\\?\\pci#ven_") + (makers ? L"2c5d" : L"8086") + L"&dev_a0ed#3&1158365" + n +
                         L"&0&a0#{3abf6f2d-71c4-462a-8a92-1e6861e6af27}",
                     L"PCI\\VEN_8086&DEV_A0ED\\3&1158365" + n + L"&0&A0"});
    }
    return;
  }
  // Other classes: bit 2 lists nothing, bit 1 drops the last learned name, bit 0 reverses the
  // order, and bit 7 adds an entry with an empty path. With three names, 0x03 lists names 1 then
  // 0.
  if (*choice & 4) return;
  const size_t count = names_.size() - (*choice & 2 && !names_.empty() ? 1 : 0);
  for (size_t k = 0; k < count; ++k) {
    size_t i = *choice & 1 ? count - 1 - k : k;
    out.push_back({L"\\\\?\\" + names_[i], L"USB\\VID_3A9E&PID_0570\\FUZZ&" + std::to_wstring(i)});
  }
  if (*choice & 0x80) out.push_back({L"", L"USB\\VID_3A9E&PID_0570\\FUZZ&NOPATH"});
}

bool ScriptedWorld::Property(const std::wstring&, uint32_t, os::RegValue* value, uint32_t* error) {
  auto status = NextQuestion();
  // Always returns true; an exhausted script or a failure is reported only through `*error`.
  if (!status) {
    *error = kNoSuchDevinst;
    return true;
  }
  if (auto failure = Failure(*status)) {
    *error = failure->error ? failure->error : kNoSuchDevinst;
    return true;
  }
  // The type comes from the next byte's low three bits, and the data from a length-prefixed run.
  value->type = kTypes[script_.ByteOr(0) & 7];
  std::span<const uint8_t> data = script_.Take(script_.Length());
  value->data.assign(data.begin(), data.end());
  *error = 0;
  return true;
}

bool ScriptedWorld::ChangeState(const std::wstring&, uint32_t, os::StateChangeResult* result) {
  // An exhausted script gives choice 0: no errors and no reboot.
  uint8_t choice = NextQuestion().value_or(0);
  result->setParamsError = choice & 1 ? os::err::kInvalidParameter : 0;
  result->installerError = choice & 2 ? os::err::kGenFailure : 0;
  result->needsReboot = (choice & 4) != 0;
  return true;
}

// ---------------------------------------------------------------- the PC

FuzzPc& ThePc() {
  // Made once and kept for the whole process: tearing a machine down while
  // the process ends (after other static objects went) gains nothing. Only
  // its host folder is removed at the end.
  static FuzzPc& pc = *std::make_unique<FuzzPc>().release();
  // Later calls return at once; only the first call builds and installs the machine.
  if (pc.machine) return pc;
  nlohmann::json scenario = os::sim::SimMachine::DefaultScenario();
  // The default USB section and registry are dropped, so USB answers come from the world added
  // below.
  scenario.erase("usb");
  scenario["registry"] = nlohmann::json::object();
  scenario["windows"]["wow64"] = false;
  scenario["debugToStderr"] = false;
  pc.root = std::filesystem::temp_directory_path() / ("tlx-fuzz-device-" + std::to_string(::getpid()));
  pc.machine = std::make_shared<os::sim::SimMachine>(scenario, pc.root);
  pc.world = std::make_shared<ScriptedWorld>();
  pc.machine->AddProvider(pc.world);
  pc.machine->TrapProcessExit(true);
  os::Install(pc.machine);
  g_iDebugLevel = 0;
  // Only the host folder is removed at exit; ThePc here returns the kept object without
  // rebuilding.
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(ThePc().root, ec);
  });
  return pc;
}

void BeginInput(std::span<const uint8_t> script) {
  FuzzPc& pc = ThePc();
  pc.world->Reset(script);
  pc.machine->ClearDeviceRequests();
  // Moves the simulated clock to the next whole second, so every input starts at the same
  // sub-second phase: at 12345 ms it sleeps 655 ms.
  if (uint64_t into = pc.machine->NowMs() % 1000) pc.machine->Sleep(static_cast<uint32_t>(1000 - into));
  engine::SetLastIoError(0);
}

void EndInput() {
  FuzzPc& pc = ThePc();
  pc.machine->ClearDeviceRequests();
  // Names are forgotten at the end as well, so none remain between inputs.
  pc.world->ForgetNames();
}

void CheckNoStateCarriedOver() {
  static uint64_t inputs = 0;
  // Checks only every 1024th input.
  if (++inputs % 1024 != 0) return;
  os::sim::SimMachine& m = *ThePc().machine;
  // Any message box, process run or debug line left over means an earlier input's outputs were not
  // cleared.
  if (!m.MessageBoxes().empty() || !m.ProcessRuns().empty() || !m.DebugLines().empty()) __builtin_trap();
}

}  // namespace fuzzdevice
