// A USB world whose every answer comes from the fuzzer: host controllers,
// hub interfaces, device properties, opens, state changes and, above all,
// the replies of every device I/O control (the USB hub driver's and the
// filter driver's alike). One simulated PC is built per process with this
// world plugged in and installed as os::Env(); each input resets the world
// to a new reply script, so that a finding reproduces from its input alone.
//
// The reply script is the input's bytes, read front to back, one record per
// question the tool asks, in the order it asks:
//
//   Control      status [length [claim] data...]
//   Open         status
//   Property     status [type length data...]
//   Interfaces   choice
//   ChangeState  choice
//
// status: low 3 bits 6 the request fails to start, 7 it fails on completion,
//   with kErrors[status >> 3] (status 0xFF: no event object); 0..5 success,
//   the reply formed from the data as 1 UTF-16 units (each data byte the
//   low byte of one), 2 the data and then zeros to the end of the buffer,
//   any other the data as it is.
// length: the number of data bytes that follow; 0xF0..0xFF extend it with
//   one more byte: (length - 0xF0) * 256 + next + 0xF0 (up to 4335 bytes).
// claim (Control only): the byte count the device reports, claim & 3 =
//   0 the reply's length (which may be more than the buffer holds),
//   1 the whole buffer (whatever was written), 2 the reply's length plus
//   claim >> 2, 3 claim >> 2 (63: 0xFFFFFFFF).
// The reply is copied to the start of the output buffer as far as it fits;
// the rest of the buffer keeps what the caller put there (Windows hands a
// METHOD_BUFFERED request one buffer for input and output).
// Interfaces of the host controller class: choice & 3 controllers, bit 2+i
//   makes controller i one of the maker's own (its path carries "2C5D").
// Interfaces of any other class: one per hub name the world answered so
//   far (a connection or root hub name, each once), in the order answered;
//   choice bit 0 lists them newest first, bit 1 leaves the newest out, bit 2
//   lists none, bit 7 adds an interface without a path.
// ChangeState: bit 0 the class install parameters fail, bit 1 the class
//   installer fails, bit 2 the device only needs a reboot.
// When the script is used up, the next kQuestionsAfterEnd questions fail
// (every request, open and property fails, every interface list is empty);
// the question after them throws ScriptOver, which ends the run (the tool's
// handlers catch only std::exception): an input pays only for the questions
// it answers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "os/os.h"
#include "os/sim/device_host.h"
#include "os/sim/machine.h"

namespace fuzzdevice {

inline constexpr size_t kQuestionsAfterEnd = 16;

// Thrown at the question after the last one the script answers; the target catches it.
struct ScriptOver {};

// Errors a failing request, open or property can answer.
inline constexpr std::array<uint32_t, 32> kErrors = {
    31,   1,   2,   5,   6,   8,   21,  22,  23,  31,  50,  87,  121, 122, 170, 234,
    433,  995, 996, 998, 1117, 1167, 0,  31,  87,  122, 433, 995, 31,  1,   0xE000020B, 0xE000020B};

// The input's bytes, read front to back.
class ReplyScript {
 public:
  void Reset(std::span<const uint8_t> bytes) {
    bytes_ = bytes;
    at_ = 0;
  }
  bool Done() const { return at_ >= bytes_.size(); }
  std::optional<uint8_t> Byte() {
    if (Done()) return std::nullopt;
    return bytes_[at_++];
  }
  uint8_t ByteOr(uint8_t fallback) { return Byte().value_or(fallback); }
  // A length in the script's encoding (see above); 0 when used up.
  size_t Length();
  // The next n bytes, fewer when the script ends first.
  std::span<const uint8_t> Take(size_t n);
  size_t Position() const { return at_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

// A device descriptor as some reply handed it to the tool.
struct SeenDescriptor {
  uint16_t bcdUSB = 0;
  uint16_t idVendor = 0;
  uint16_t idProduct = 0;
  uint16_t bcdDevice = 0;
};

// What the world told the tool during the current input, for the targets' checks.
struct Observed {
  std::vector<SeenDescriptor> descriptors;  // connection information and filter device-descriptor replies
  size_t longestNameChars = 0;  // the most UTF-16 units a name reply (root hub or connection name) carried
  size_t controls = 0;          // Control calls answered
  size_t opens = 0;
  // The data bytes of the last successful Control, as copied, and the count claimed.
  std::vector<uint8_t> lastData;
  uint32_t lastClaimed = 0;
  bool lastSucceeded = false;
};

class ScriptedWorld final : public os::sim::DeviceProvider {
 public:
  // The byte that opens the answer to the next question, or nothing when the
  // script is used up (throws ScriptOver past kQuestionsAfterEnd of those).
  std::optional<uint8_t> NextQuestion();

  // A new input: the script, an empty observation and no names answered yet.
  void Reset(std::span<const uint8_t> script);
  // Frees the names answered.
  void ForgetNames() { std::vector<std::wstring>().swap(names_); }
  const Observed& Seen() const { return seen_; }
  ReplyScript& Script() { return script_; }

  // One device I/O control answered from the script.
  os::IoResult Answer(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out);

  // ---- DeviceProvider
  std::unique_ptr<os::Device> Open(const std::wstring& path, uint32_t* error) override;
  void AppendInterfaces(const std::wstring& classGuid, std::vector<os::DeviceInterface>& out) override;
  bool Property(const std::wstring& instanceId, uint32_t property, os::RegValue* value, uint32_t* error) override;
  bool ChangeState(const std::wstring& instanceId, uint32_t newState, os::StateChangeResult* result) override;
  int RestartByHardwareId(const std::wstring&) override { return 0; }
  void SaveState(nlohmann::json&) const override {}

 private:
  // A failure for a status byte, or nothing for success.
  static std::optional<os::IoResult> Failure(uint8_t status);
  void Observe(uint32_t code, bool deviceDescriptorCommand, std::span<const uint8_t> out, size_t copied);

  ReplyScript script_;
  size_t questionsAfterEnd_ = 0;
  Observed seen_;
  std::vector<std::wstring> names_;  // hub names answered, for the hub interface lists
};

// The process's simulated PC with the scripted world, built on first use and
// installed as os::Env(): the built-in machine's Windows (10, 64-bit, not
// under WOW64) with an empty registry, no USB world of its own and the debug
// log off.
struct FuzzPc {
  std::filesystem::path root;
  std::shared_ptr<os::sim::SimMachine> machine;
  std::shared_ptr<ScriptedWorld> world;
};
FuzzPc& ThePc();

// Starts an input: the world on `script`, the machine's request log emptied,
// the clock on a whole second (the tool's time-outs count whole seconds), the
// thread's last error 0.
void BeginInput(std::span<const uint8_t> script);

// Ends an input: what it left in the machine and the world is freed, so
// that an input gives back all the memory it took (libFuzzer looks for
// leaks only in inputs that do not).
void EndInput();

// Traps when the harness itself keeps state from input to input that would
// make a finding depend on the inputs before it (message boxes shown,
// processes run, debug lines), checked now and then.
void CheckNoStateCarriedOver();

}  // namespace fuzzdevice
