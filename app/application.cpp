#include "app/application.h"

#include <cstdlib>

#include "os/os.h"

namespace {

// One UTF-8 code point from `text` at `i` (advanced past it); a malformed
// sequence yields U+FFFD for its first byte.
wchar_t NextCodePoint(const std::string& text, size_t& i) {
  auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int extra = (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
  if (extra < 0 || i + extra >= text.size()) {
    ++i;
    return 0xFFFD;
  }
  uint32_t code = lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  i += extra + 1;
  return code > 0x10FFFF ? 0xFFFD : static_cast<wchar_t>(code);
}

std::wstring FromUtf8(const std::string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (size_t i = 0; i < text.size();) wide.push_back(NextCodePoint(text, i));
  return wide;
}

}  // namespace

std::wstring CMy508FWUpgradeToolApp::FoldCommandTail(const std::wstring& commandTail) {
  std::wstring folded;
  folded.reserve(commandTail.size());
  for (wchar_t c : commandTail) {
    if (c != L'\t' && c != L'\n') folded.push_back(c);
  }
  return folded;
}

std::wstring CMy508FWUpgradeToolApp::CommandTailFromArguments(int argc, const char* const* argv) {
  std::wstring tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += L' ';
    tail += FromUtf8(argv[i]);
  }
  return tail;
}

int CMy508FWUpgradeToolApp::DoModal() {
  m_pDialog->OnInitDialog();
  return m_pDialog->RunModalLoop();
}

void CMy508FWUpgradeToolApp::InitInstance(const std::wstring& commandTail) {
  m_pDialog = std::make_unique<CMy508FWUpgradeToolDlg>();
  m_pDialog->m_ViewFactory = m_ViewFactory;
  m_pDialog->g_strInitCmd += FoldCommandTail(commandTail);
  DoModal();
  const int32_t code = m_pDialog->m_iRet.load();
  m_pDialog->vEnsureReason(code, msgkind::kError, m_pDialog->m_Model.Text(dlg::kIdResult));
  os::Env().ExitProcess(code);
  std::abort();  // not reached: ExitProcess does not return
}
