// The TLX508x hub chip as a behavioural model: one register space and two SPI
// flash images shared by the chip's USB 3.0 and USB 2.0 halves, NOR flash
// semantics, erases that take time, downloads placed chunk after chunk, and a
// processor reset after which the chip boots its running version from flash.
//
// Flash geometry (one image area per image, 64 KiB each):
//   offset 0x0000  256 bytes   configuration table   (download request 0x51)
//   offset 0x0100  N + 4       download file          (download request 0x50)
//   block 0 = offsets 0x0000..0x7FFF, block 1 = 0x8000..0xFFFF
// Reads past the end of an image area answer 0xFF (nothing is mapped there).
//
// Not thread-safe: the USB world calls it under its own mutex. Time comes from
// the `now` function so erases and resets follow the machine's virtual clock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace os::sim {

class HubChip {
 public:
  static constexpr uint32_t kImageSize = 0x10000;
  static constexpr uint32_t kBlockSize = 0x8000;
  static constexpr uint32_t kConfigOffset = 0x0000;
  static constexpr uint32_t kFirmwareOffset = 0x0100;
  static constexpr uint32_t kChunkSize = 32;
  static constexpr uint16_t kVersionBlock = 0x07F0;
  static constexpr uint16_t kMarkLow = 0x07FB;
  static constexpr uint16_t kMarkHigh = 0x07FC;
  static constexpr uint16_t kEraseStatus = 0x07FF;
  static constexpr uint16_t kCpuStartPosition = 0x5846;
  static constexpr uint16_t kCpuResetControl = 0x5810;
  static constexpr uint16_t kRevision = 0x5820;
  static constexpr uint8_t kRequestFirmware = 0x50;
  static constexpr uint8_t kRequestConfig = 0x51;

  using Version = std::array<uint8_t, 6>;

  // What the scenario says about one chip (see USB_SCENARIO.md, "chip").
  struct Settings {
    Version runningVersion{0x22, 0x11, 0x17, 0x15, 0x01, 0x04};
    Version romVersion{};        // what a chip without bootable flash reports
    uint8_t revision = 0x11;     // register 0x5820
    std::array<uint8_t, 5> versionBlockTail{0x00, 0x00, 0x01, 0x00, 0x07};  // bytes 6..10
    bool tailGiven = false;      // the scenario fixed bytes 6..10
    std::vector<std::pair<uint16_t, uint8_t>> registers;  // power-on values
    uint32_t eraseMs = 400;
    uint32_t resetAwayMs = 3000;
    bool eraseNeverFinishes = false;
    std::vector<uint8_t> unreadableConfig;  // images whose configuration table cannot be read
    bool returnWithOldVersion = false;       // a reset does not load the new flash contents
    bool noReturnAfterReset = false;
    std::array<std::vector<uint8_t>, 2> images;  // initial flash (kImageSize each)
  };

  HubChip(Settings settings, std::function<uint64_t()> now);

  // ---- requests; each answers 0 or the Windows error the driver reports
  uint32_t ReadRegisters(uint16_t address, std::span<uint8_t> out);
  // *resetNow is set when the write started a processor reset.
  uint32_t WriteRegister(uint16_t address, uint8_t value, bool* resetNow);
  // One 32-byte chunk of a download of `totalLength` bytes into `image`.
  uint32_t Download(uint8_t request, uint8_t image, uint32_t totalLength, std::span<const uint8_t> chunk);
  // Index of the chunk the next matching Download would place (0 = a new download).
  uint32_t NextChunkIndex(uint8_t request, uint8_t image, uint32_t totalLength) const;
  uint32_t ReadFlash(uint8_t image, uint32_t offset, std::span<uint8_t> out);
  uint32_t StartErase(uint8_t image, uint8_t block);
  // Processor reset: the chip leaves the bus and boots from flash when it returns.
  void Reset();
  // The chip no longer answers and never comes back.
  void Unplug() { unplugged_ = true; }
  // The power goes: the chip leaves the bus with its flash as it is (a block
  // being erased is lost) until PowerCycle brings it back.
  void PowerCut();
  // Power off and on (as the person does after the tool restarted the PC and
  // asked for an AC power-off): the chip boots from its flash, at once.
  void PowerCycle();

  // ---- state seen by the USB world
  bool Online();                // on the bus now
  uint32_t ResetCount() const { return resetCount_; }
  Version RunningVersion() const { return running_; }
  std::optional<uint16_t> BootVendorId() const { return bootVid_; }
  std::span<const uint8_t> Image(uint8_t image) {  // settles a finished erase first
    Settle();
    return flash_[image & 1];
  }
  uint8_t Register(uint16_t address);

  // ---- lasting state (flash, running version, registers that differ from power-on)
  void Save(nlohmann::json& out);  // settles a finished erase first
  void Load(const nlohmann::json& in);

  // A bootable image area carrying `version`, as the chip's maker ships it
  // (used for scenarios that give no flash contents).
  static std::vector<uint8_t> MakeImageArea(const Version& version, uint8_t revision);
  static uint8_t EndMarkerFor(uint8_t revision);

 private:
  void Settle();  // applies an erase whose time has come
  std::vector<uint8_t> PowerOnImage() const;
  void Boot();
  bool EraseBusy();
  std::optional<Version> BootableVersion(uint8_t image) const;

  Settings settings_;
  std::function<uint64_t()> now_;
  std::array<std::vector<uint8_t>, 2> flash_;
  std::vector<uint8_t> regs_;
  Version running_{};
  std::optional<uint16_t> bootVid_;
  uint8_t runningImage_ = 0;  // 0/1, 2 = boot ROM

  struct Erase {
    bool active = false;
    uint8_t image = 0;
    uint8_t block = 0;
    uint64_t endsAt = 0;
  } erase_;
  struct Cursor {
    bool active = false;
    uint8_t request = 0;
    uint8_t image = 0;
    uint32_t total = 0;
    uint32_t written = 0;
  } cursor_;
  uint64_t awayUntil_ = 0;
  bool away_ = false;
  bool unplugged_ = false;
  bool powerLost_ = false;
  uint32_t resetCount_ = 0;
};

}  // namespace os::sim
