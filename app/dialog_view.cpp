// The dialog's view: made by the factory the entry hands over.
#include "app/dialog.h"

void CMy508FWUpgradeToolDlg::vCreateView() {
  if (m_ViewFactory && !m_pView) m_pView = m_ViewFactory(*this);
}
