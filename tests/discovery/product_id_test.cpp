// A wanted product id binds the hub search to one USB speed: the hub half at
// the other speed and a half with another id are turned away, and the debug
// log says which of the two it was.
#include <gtest/gtest.h>

#include "tests/support/hub_scan_fixture.h"

namespace {

using testsupport::HubScanTest;

struct Rejection {
  std::wstring CHubUtility::*setting;
  const wchar_t* wanted;
  const wchar_t* otherSpeed;  // the log line of the half at the other speed
  const wchar_t* otherId;     // the log line of the half at the wanted speed
};

TEST_F(HubScanTest, AProductIdRejectionSaysWhy) {
  const Rejection cases[] = {
      {&CHubUtility::m_strPID30_Indetify, L"0571", L"Current connection is not USB3.0, this->strbcdUSB=0210",
       L"USB3.0 PID compare Error, this->strPID=0570, this->m_strPID30_Indetify=0571,"},
      {&CHubUtility::m_strPID20_Indetify, L"0570", L"Current connection is not USB2.0, this->strbcdUSB=0320",
       L"USB2.0 PID compare Error, this->strPID=0571, this->m_strPID20_Indetify=0570,"},
  };
  for (const Rejection& c : cases) {
    SCOPED_TRACE(testing::Message() << "wanted " << c.wanted);
    Boot(FamilyHubs(1));
    U().*c.setting = c.wanted;
    Scan();
    EXPECT_EQ(List().m_ucCount, 0);
    EXPECT_EQ(CountLogged(c.otherSpeed), 1);
    EXPECT_EQ(CountLogged(c.otherId), 1);
  }
}

}  // namespace
