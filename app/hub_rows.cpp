// The dialog's five hub rows: the speed and version of each hub found.
#include "app/dialog.h"
#include "base/debug_log.h"

namespace {

// "230830150104" -> "230830_15_01_04".
std::wstring DisplayVersion(const std::wstring& version) {
  // A part is cut only if it starts inside the string, and substr shortens it at the end, so a
  // short version still gives four parts: "2308" becomes "2308___".
  auto part = [&](size_t at, size_t length) { return at < version.size() ? version.substr(at, length) : L""; };
  return part(0, 6) + L"_" + part(6, 2) + L"_" + part(8, 2) + L"_" + part(10, 2);
}

}  // namespace

void CMy508FWUpgradeToolDlg::vShowHubInfo(uint8_t ucHubNum) {
  constexpr const wchar_t* kLogScope = L"CMy508FWUpgradeToolDlg::vShowHubInfo";
  // Every row label gets bold 24-unit Arial and keeps its text and colour. All four controls of
  // every row are hidden before the found rows are shown again.
  const dlg::Font rowFont{L"Arial", 24, 700};
  for (int row = 0; row < dlg::kHubRows; ++row) {
    dlg::Control label = m_Model.Get(dlg::kIdRowLabel[row]);
    m_Model.SetLabel(label.id, label.text, label.textColour, rowFont);
    for (uint32_t id : {dlg::kIdRowLabel[row], dlg::kIdRowSpeed[row], dlg::kIdRowVersion[row], dlg::kIdRowProgress[row]})
      m_Model.Show(id, false);
  }
  LOG_MSG(L" ucHubNum %d", ucHubNum);
  // Zero hubs, or more hubs than the five rows, leave every row hidden.
  if (ucHubNum == 0 || ucHubNum > dlg::kHubRows) {
    LOG_MSG(L" ucHubNum Invalid %d", ucHubNum);
    return;
  }
  for (int row = 0; row < ucHubNum; ++row) {
    LOG_MSG(L" Show Hub[%d] Info , ucHubNum [%d]", row, ucHubNum);
    const HubListEntry& entry = m_HubList.entry[row];
    m_Model.Show(dlg::kIdRowLabel[row], true);
    m_Model.SetText(dlg::kIdRowSpeed[row], entry.m_strSpeed);
    m_Model.Show(dlg::kIdRowSpeed[row], true);
    m_Model.SetText(dlg::kIdRowVersion[row], DisplayVersion(entry.m_strFWVersion));
    m_Model.Show(dlg::kIdRowVersion[row], true);
    // Each shown bar restarts at 0, clamped into whatever range it already has.
    m_Model.SetPos(dlg::kIdRowProgress[row], 0);
    m_Model.Show(dlg::kIdRowProgress[row], true);
  }
}
