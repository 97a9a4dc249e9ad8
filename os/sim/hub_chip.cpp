/*
 * Implements the hub chip model as two 64 KiB flash vectors, a 64 KiB register space rebuilt from
 * the settings at each power-on, an erase that takes effect only when a later call settles it
 * after its end time, and a download cursor that places 32-byte chunks one after another. The USB
 * world's requests read and write registers, download, read and erase flash. Reset, PowerCut and
 * PowerCycle abandon a pending erase and download, and Reset and PowerCycle boot from flash. Boot
 * takes image 0 before image 1 and the ROM version last, and accepts only an area whose length,
 * end marker and checksum match what MakeImageArea writes. Save and Load carry the flash, running
 * version, boot vendor ID, reset count and the registers that differ from the power-on image.
 */
#include "os/sim/hub_chip.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include <nlohmann/json.hpp>

#include "os/os.h"
#include "os/sim/json_number.h"
#include "os/sim/usb_text.h"

namespace os::sim {

namespace {
constexpr uint32_t kLargestImage = 0xFEF8;  // what the maker's download file may carry
constexpr uint32_t kSmallestImage = 0x206;  // the version bytes lie at 0x200..0x205
constexpr uint32_t kVersionInImage = 0x200;
constexpr uint32_t kShippedImageSize = 0x8000;

bool IsEndMarker(uint8_t b) { return b == 0x4B || b == 0x3C || b == 0x2D || b == 0xAA; }
}  // namespace

HubChip::HubChip(Settings settings, std::function<uint64_t()> now)
    : settings_(std::move(settings)), now_(std::move(now)) {
  for (int i = 0; i < 2; ++i) {
    flash_[i] = settings_.images[i];
    // Pads a short or empty scenario image with erased bytes (0xFF), or cuts a long one, so every
    // later offset below kImageSize is valid; an empty image gives an area that never boots.
    flash_[i].resize(kImageSize, 0xFF);
  }
  // The chip runs what the scenario says, whatever the flash holds: a chip
  // only loads new flash contents when its processor restarts.
  running_ = settings_.runningVersion;
  runningImage_ = 0;
  // Built last because PowerOnImage reads running_ and runningImage_; bootVid_ stays empty until
  // the first Boot.
  regs_ = PowerOnImage();
}

uint8_t HubChip::EndMarkerFor(uint8_t revision) {
  // Only bits 4 and 5 of the revision choose the marker; the default revision 0x11 gives 0x10 and
  // so 0x4B.
  switch (revision & 0x30) {
    case 0x10: return 0x4B;
    case 0x20: return 0x3C;
    case 0x30: return 0x2D;
    default: return 0xAA;
  }
}

std::vector<uint8_t> HubChip::MakeImageArea(const Version& version, uint8_t revision) {
  std::vector<uint8_t> area(kImageSize, 0xFF);
  // Configuration table: the maker's vendor ID and a valid checksum.
  area[0x84] = 0x9E;
  area[0x85] = 0x3A;
  uint32_t sum = 0;
  // The same checksum Boot checks: the low byte of the sum of bytes 4..254, stored at 0xFF.
  for (int i = 4; i < 255; ++i) sum += area[i];
  area[0xFF] = static_cast<uint8_t>(sum);
  // Download file: length, image, end marker, checksum.
  std::vector<uint8_t> image(kShippedImageSize);
  // Deterministic filler, so every shipped image (and its checksum) is the same for the same
  // version.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31 + (i >> 8) + 7);
  std::copy(version.begin(), version.end(), image.begin() + kVersionInImage);
  // Layout: a little-endian length at 0x100..0x101 (0x00, 0x80 for 0x8000 bytes), the image at
  // 0x102..0x8101, the marker at 0x8102 and the checksum at 0x8103, so the file spans both erase
  // blocks and erasing either one stops it from booting.
  uint32_t at = kFirmwareOffset;
  area[at++] = static_cast<uint8_t>(image.size());
  area[at++] = static_cast<uint8_t>(image.size() >> 8);
  std::copy(image.begin(), image.end(), area.begin() + at);
  at += static_cast<uint32_t>(image.size());
  area[at++] = EndMarkerFor(revision);
  area[at] = static_cast<uint8_t>(std::accumulate(image.begin(), image.end(), 0u));
  return area;
}

std::vector<uint8_t> HubChip::PowerOnImage() const {
  std::vector<uint8_t> regs(0x10000, 0x00);
  std::copy(running_.begin(), running_.end(), regs.begin() + kVersionBlock);
  auto tail = settings_.versionBlockTail;
  // Without a scenario tail, byte 8 of the version block reports which image runs: 1 or 2 for
  // flash, 3 for the boot ROM.
  if (!settings_.tailGiven) tail[2] = static_cast<uint8_t>(runningImage_ + 1);  // 1, 2, or 3 for the boot ROM
  std::copy(tail.begin(), tail.end(), regs.begin() + kVersionBlock + 6);
  // Bytes 0x07FB..0x07FE read 0xFF; 0x07FF stays 0 here because Register answers the erase status
  // live.
  for (uint16_t a = kMarkLow; a < kEraseStatus; ++a) regs[a] = 0xFF;
  regs[kRevision] = settings_.revision;
  // Applied last, so scenario registers override even the version block and revision.
  for (const auto& [address, value] : settings_.registers) regs[address] = value;
  return regs;
}

void HubChip::Settle() {
  // An erase completes lazily: the block turns to 0xFF only when something settles after endsAt,
  // and never while the fault holds it busy.
  if (erase_.active && !settings_.eraseNeverFinishes && now_() >= erase_.endsAt) {
    auto begin = flash_[erase_.image].begin() + erase_.block * kBlockSize;
    std::fill(begin, begin + kBlockSize, 0xFF);
    erase_.active = false;
  }
}

bool HubChip::EraseBusy() {
  Settle();
  return erase_.active;
}

bool HubChip::Online() {
  if (unplugged_ || powerLost_) return false;
  if (away_) {
    if (settings_.noReturnAfterReset || now_() < awayUntil_) return false;
    away_ = false;
  }
  return true;
}

uint8_t HubChip::Register(uint16_t address) {
  // 0 while an erase runs, 1 when idle, computed at each read rather than kept in regs_.
  if (address == kEraseStatus) return EraseBusy() ? 0 : 1;
  return regs_[address];
}

uint32_t HubChip::ReadRegisters(uint16_t address, std::span<uint8_t> out) {
  // A read that would pass 0xFFFF fails whole: 32 bytes from 0xFFF0 is refused.
  if (address + out.size() > regs_.size()) return err::kGenFailure;
  for (size_t i = 0; i < out.size(); ++i) out[i] = Register(static_cast<uint16_t>(address + i));
  return 0;
}

uint32_t HubChip::WriteRegister(uint16_t address, uint8_t value, bool* resetNow) {
  *resetNow = false;
  // The version block 0x07F0..0x07FA, the erase status and the revision ignore writes but still
  // report success; 0x07FB..0x07FE are writable.
  bool readOnly = (address >= kVersionBlock && address < kMarkLow) || address == kEraseStatus || address == kRevision;
  if (readOnly) return 0;  // the chip ignores writes to what it reports
  // A reset request is not stored and does not reset the chip here; the caller must see *resetNow
  // and call Reset.
  if (address == kCpuResetControl && (value & 1)) {
    *resetNow = true;
    return 0;
  }
  regs_[address] = value;
  return 0;
}

uint32_t HubChip::NextChunkIndex(uint8_t request, uint8_t image, uint32_t totalLength) const {
  const Cursor& c = cursor_;
  // Resumes only for the same request, image and total; after three chunks written is 96, so the
  // next index is 3.
  if (c.active && c.request == request && c.image == image && c.total == totalLength) return c.written / kChunkSize;
  return 0;
}

uint32_t HubChip::Download(uint8_t request, uint8_t image, uint32_t totalLength, std::span<const uint8_t> chunk) {
  if (image > 1 || chunk.size() != kChunkSize || totalLength == 0) return err::kGenFailure;
  if (request != kRequestFirmware && request != kRequestConfig) return err::kGenFailure;
  if (EraseBusy()) return err::kGenFailure;  // the flash is busy erasing
  // Any mismatch, or a finished download, restarts at offset 0 and drops the earlier download's
  // progress.
  if (NextChunkIndex(request, image, totalLength) == 0) cursor_ = {true, request, image, totalLength, 0};
  uint32_t base = request == kRequestConfig ? kConfigOffset : kFirmwareOffset;
  uint32_t offset = base + cursor_.written;
  // The last chunk may be partial: for a total of 100, chunks land at 0, 32, 64 and 96 and the
  // last writes 4 bytes, yet written advances to 128 and ends the download.
  uint32_t count = std::min(kChunkSize, totalLength - cursor_.written);
  if (offset + count > kImageSize) {
    cursor_.active = false;
    return err::kGenFailure;
  }
  // NOR programming: a bit can only go from 1 to 0; only an erase sets it again.
  for (uint32_t i = 0; i < count; ++i) flash_[image][offset + i] &= chunk[i];
  cursor_.written += kChunkSize;
  if (cursor_.written >= totalLength) cursor_.active = false;
  return 0;
}

uint32_t HubChip::ReadFlash(uint8_t image, uint32_t offset, std::span<uint8_t> out) {
  if (image > 1) return err::kGenFailure;
  if (EraseBusy()) return err::kGenFailure;
  bool unreadable = std::find(settings_.unreadableConfig.begin(), settings_.unreadableConfig.end(), image) !=
                    settings_.unreadableConfig.end();
  // Only reads that start inside the configuration table fail; one starting at 0x100 or later
  // succeeds.
  if (unreadable && offset < kFirmwareOffset) return err::kGenFailure;
  for (size_t i = 0; i < out.size(); ++i) {
    // Widened so a large offset plus i cannot wrap; bytes past the area read 0xFF.
    uint64_t at = static_cast<uint64_t>(offset) + i;
    out[i] = at < kImageSize ? flash_[image][at] : 0xFF;
  }
  return 0;
}

uint32_t HubChip::StartErase(uint8_t image, uint8_t block) {
  if (image > 1 || block > 1) return err::kGenFailure;
  if (EraseBusy()) return err::kGenFailure;
  // Only one erase runs at a time; the block keeps its data until Settle sees eraseMs of virtual
  // time pass.
  erase_ = {true, image, block, now_() + settings_.eraseMs};
  return 0;
}

std::optional<HubChip::Version> HubChip::BootableVersion(uint8_t image) const {
  const auto& f = flash_[image];
  uint32_t n = f[kFirmwareOffset] | (f[kFirmwareOffset + 1] << 8);
  // The upper bound keeps the checksum byte at 0x102 + n + 1, at most 0xFFFB, inside the area.
  if (n < kSmallestImage || n > kLargestImage) return std::nullopt;
  const uint8_t* data = f.data() + kFirmwareOffset + 2;
  // The boot code accepts only the end marker of its own chip revision.
  if (!IsEndMarker(data[n]) || data[n] != EndMarkerFor(settings_.revision)) return std::nullopt;
  if (static_cast<uint8_t>(std::accumulate(data, data + n, 0u)) != data[n + 1]) return std::nullopt;
  Version v;
  std::copy(data + kVersionInImage, data + kVersionInImage + 6, v.begin());
  return v;
}

void HubChip::Boot() {
  // running_, runningImage_ and bootVid_ all stay as they were.
  if (settings_.returnWithOldVersion) return;  // keeps running what it ran
  for (uint8_t image = 0; image < 2; ++image) {
    if (auto v = BootableVersion(image)) {
      running_ = *v;
      runningImage_ = image;
      // The vendor ID the chip announces comes from a configuration table
      // whose checksum is right.
      const auto& t = flash_[image];
      uint32_t sum = 0;
      for (int i = 4; i < 255; ++i) sum += t[i];
      uint16_t vid = static_cast<uint16_t>(t[0x84] | (t[0x85] << 8));
      bootVid_.reset();
      // An erased table reads 0xFFFF there, and a table with a wrong checksum leaves the chip
      // announcing no vendor ID from flash.
      if (static_cast<uint8_t>(sum) == t[0xFF] && vid != 0xFFFF) bootVid_ = vid;
      return;
    }
  }
  // Neither area boots, so the chip reports its ROM version with running image 2.
  running_ = settings_.romVersion;
  runningImage_ = 2;
  bootVid_.reset();
}

void HubChip::Reset() {
  ++resetCount_;
  // Unlike PowerCut, the abandoned erase leaves its block as it was.
  erase_.active = false;  // the restart abandons an erase and a download
  cursor_.active = false;
  // Clears the fault, so erases started after this reset finish normally.
  settings_.eraseNeverFinishes = false;
  // Online answers false until resetAwayMs of virtual time pass, or for good with
  // noReturnAfterReset.
  away_ = true;
  awayUntil_ = now_() + settings_.resetAwayMs;
  // Boot comes before PowerOnImage, which reads the new running version and image; registers
  // written before the reset are lost.
  Boot();
  regs_ = PowerOnImage();
}

void HubChip::PowerCut() {
  if (erase_.active) {
    // Half-erased cells read as anything: the block's data is gone.
    auto begin = flash_[erase_.image].begin() + erase_.block * kBlockSize;
    std::fill(begin, begin + kBlockSize, 0xFF);
  }
  erase_.active = false;
  cursor_.active = false;
  // Online stays false until PowerCycle; the chip does not boot here.
  powerLost_ = true;
}

void HubChip::PowerCycle() {
  // Unlike Reset, the chip is back on the bus at once and resetCount_ does not grow.
  powerLost_ = false;
  erase_.active = false;
  cursor_.active = false;
  Boot();
  regs_ = PowerOnImage();
}

void HubChip::Save(nlohmann::json& out) {
  Settle();
  out["images"] = {usbtext::Base64(flash_[0]), usbtext::Base64(flash_[1])};
  out["runningVersion"] = usbtext::ToHex(std::vector<uint8_t>(running_.begin(), running_.end()));
  out["runningImage"] = runningImage_;
  out["bootVid"] = bootVid_ ? nlohmann::json(*bootVid_) : nlohmann::json(nullptr);
  out["resetCount"] = resetCount_;
  // Registers are saved only where they differ from this power-on image; Load rebuilds the same
  // defaults after restoring the running version and image, so both sides compare against the same
  // base.
  auto defaults = PowerOnImage();
  nlohmann::json regs = nlohmann::json::object();
  for (size_t a = 0; a < regs_.size(); ++a) {
    if (regs_[a] != defaults[a]) {
      char key[16];
      // Addresses are written as four hex digits, such as 0x5846.
      std::snprintf(key, sizeof key, "0x%04X", static_cast<unsigned>(a));
      regs[key] = regs_[a];
    }
  }
  out["registers"] = regs;
}

void HubChip::Load(const nlohmann::json& in) {
  if (auto it = in.find("images"); it != in.end() && it->is_array()) {
    for (size_t i = 0; i < 2 && i < it->size(); ++i) {
      // An entry that does not decode to exactly kImageSize bytes leaves that image as the
      // scenario gave it.
      if (auto bytes = usbtext::FromBase64((*it)[i].get<std::string>()); bytes && bytes->size() == kImageSize)
        flash_[i] = *bytes;
    }
  }
  if (auto it = in.find("runningVersion"); it != in.end()) {
    if (auto v = usbtext::ParseHex(it->get<std::string>()); v && v->size() == 6) std::copy(v->begin(), v->end(), running_.begin());
  }
  runningImage_ = WholeNumberOr<uint8_t>(in, "runningImage", 0);
  // An absent or null entry leaves bootVid_ unchanged.
  if (const auto* vid = MemberOf(in, "bootVid"); vid && !vid->is_null()) bootVid_ = WholeNumber<uint16_t>(*vid, "bootVid");
  resetCount_ = WholeNumberOr(in, "resetCount", 0u);
  regs_ = PowerOnImage();
  if (auto it = in.find("registers"); it != in.end() && it->is_object()) {
    for (const auto& [key, value] : it->items()) {
      auto address = usbtext::Number(nlohmann::json(key), true);
      // Keys outside the register space are skipped; a value that does not fit a byte throws
      // std::invalid_argument naming the key.
      if (address && *address < regs_.size()) regs_[*address] = WholeNumber<uint8_t>(value, "register " + key);
    }
  }
}

}  // namespace os::sim
