// Any bytes as the firmware file, under a name the first byte chooses: the
// check before the run (vIsValidHubFirmware), then what the run makes of the
// file by its kind: the download file from a plain image, the configuration
// table and download file from a configuration file, the plain image from a
// dump. A file the check accepts must give a download file the chip boots.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/dialog.h"
#include "engine/download_file.h"
#include "engine/firmware_image.h"
#include "engine/image_check.h"
#include "fuzz/support/file_machine.h"

namespace {

using fuzzsupport::kProgramDir;

// The names a firmware file can have: plain, version in the name, the
// configuration-file and dump marks (either case, both at once, inside a
// longer name), a relative path, and the download file's own path.
const wchar_t* const kNames[] = {
    L"C:\\TLXTool\\FW.BIN",
    L"C:\\TLXTool\\230830_15_01_04.bin",
    L"C:\\TLXTool\\CONFIG_230830_15_01_04.BIN",
    L"C:\\TLXTool\\Config_FW.bin",
    L"C:\\TLXTool\\TLX508XFW.BIN",
    L"C:\\TLXTool\\CONFIG_TLX508XFW.BIN",
    L"C:\\TLXTool\\tlx508xfw.bin",
    L"C:\\TLXTool\\FW.ROM",
    L"230830_15_01_04.BIN",
    L"C:\\Images\\A_TLX508XFW.BIN_1",
    L"C:\\TLXTool\\TLXFW_Temp\\TempBinData.bin",
    L"C:\\TLXTool\\TLXFW_Temp\\CONFIG_1.BIN",
};
constexpr size_t kNameCount = std::size(kNames);

std::vector<uint8_t> Read(const std::wstring& path) {
  uint32_t error = 0;
  auto bytes = os::Env().ReadFile(path, &error);
  if (!bytes) __builtin_trap();
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

// The download file a plain image gives, checked against the image.
void CheckDownloadFile(const std::wstring& imagePath, std::span<const uint8_t> image, bool accepted, uint8_t revision) {
  const bool made = fwimage::CreateDownloadFile(imagePath, kProgramDir, [revision] { return revision; });
  if (made != (image.size() <= fwimage::kMaxImageSize)) __builtin_trap();
  if (!made) return;
  const std::vector<uint8_t> file = Read(fwimage::DownloadFilePath(kProgramDir));
  if (file != fwimage::BuildDownloadFile(image, fwimage::EndMarker(revision))) __builtin_trap();
  if (accepted && !fwimage::IsBootableDownloadFile(file)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& machine = fuzzsupport::FileMachine();
  static const auto dialog = std::make_unique<CMy508FWUpgradeToolDlg>();
  if (size == 0) return 0;
  const std::wstring path = kNames[data[0] % kNameCount];
  const uint8_t revision = static_cast<uint8_t>(data[0] & 0x30) | 0x01;  // the end marker's bits
  const std::vector<uint8_t> content(data + 1, data + size);
  fuzzsupport::PutMachineFile(path, content);

  const auto problem = fwimage::ImageFileProblem(path, content);
  const bool accepted = dialog->vIsValidHubFirmware(path);
  if (accepted != !problem) __builtin_trap();
  if (fwimage::VersionFromFileName(path).size() > path.size()) __builtin_trap();
  if (auto trailer = fwimage::ParseDumpTrailer(content); trailer && trailer->manufacturer.size() > 44) __builtin_trap();

  if (fwimage::IsConfigFilePath(path)) {
    std::array<uint8_t, fwimage::kConfigTableSize> table{};
    const bool made = fwimage::ConfigFileToDownloadFile(path, table, kProgramDir);
    if (made != (content.size() >= fwimage::kConfigTableSize)) __builtin_trap();
    const size_t head = std::min(content.size(), fwimage::kConfigTableSize);
    if (!std::equal(content.begin(), content.begin() + head, table.begin())) __builtin_trap();
    if (std::any_of(table.begin() + head, table.end(), [](uint8_t b) { return b != 0xFF; })) __builtin_trap();
    if (made) {
      const std::vector<uint8_t> file = Read(fwimage::DownloadFilePath(kProgramDir));
      if (!std::equal(file.begin(), file.end(), content.begin() + head, content.end())) __builtin_trap();
      if (accepted && (!fwimage::IsBootableDownloadFile(file) || !fwimage::IsGoodConfigTable(table))) __builtin_trap();
    }
  } else if (fwimage::IsDumpFilePath(path)) {
    const fwimage::DumpConversion conversion = fwimage::ConvertDump(path);
    if (content.size() < fwimage::kDumpTrailerSize) {
      if (conversion.ok || conversion.invalid) __builtin_trap();
    } else {
      const std::span<const uint8_t> image(content.data(), content.size() - fwimage::kDumpTrailerSize);
      const bool bootable = fwimage::IsBootableImageSize(image.size());
      if (conversion.ok != bootable || conversion.invalid == bootable) __builtin_trap();
      if (conversion.ok) {
        if (conversion.version.size() != 12) __builtin_trap();
        if (Read(conversion.imagePath) != std::vector<uint8_t>(image.begin(), image.end())) __builtin_trap();
        CheckDownloadFile(conversion.imagePath, image, accepted, revision);
        if (machine.DeleteFile(conversion.imagePath) != 0) __builtin_trap();
      }
    }
  } else {
    CheckDownloadFile(path, content, accepted, revision);
  }
  machine.ClearOutputs();
  return 0;
}
