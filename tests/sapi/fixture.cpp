#include "tests/sapi/fixture.h"

#include "platform/drivers/drivers.h"
#include "platform/messages.h"
#include "platform/types.h"
#include "sapi/sapi4.h"
#include "sapi/sapi5.h"
#include "tests/support/runtime.h"

namespace sapi_test {

void SapiTest::SetUp() {
  platform::sim::Install(options_);
  testsupport::ResetRuntime();
  // The real system voices unless a test installs others.
  ASSERT_TRUE(platform::InstallSystemVoices());
}

void SapiTest::TearDown() {
  // The engines stop before the next test replaces the platform.
  sapi::Sapi4Release();
  sapi::Sapi5Release();
}

int SapiTest::TakeWakeUps() {
  int n = 0;
  platform::Msg m;
  // In Win32 a paint message stays pending until the window is painted, so taking it as one more
  // message could loop forever.
  while (platform::PeekMessage(m, 0, true) && m.message != platform::WM_PAINT) {
    if (m.message == platform::WM_SERVER_SPEAKING) ++n;
  }
  return n;
}

}  // namespace sapi_test
