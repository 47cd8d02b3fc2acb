// The wave-out contract (tests/platform/waveout_contract.h) over the page's
// sound, in the browser (waveout.html): Web Audio once a key let the page
// sound, and the silent real-time player of the screen-reader mode.
#include <emscripten.h>

#include <cstdlib>
#include <string>
#include <type_traits>

#include "platform/null/null.h"
#include "platform/web/web.h"
#include "tests/platform/waveout_contract.h"

namespace {

using namespace platform;

template <bool kScreenReader>
struct PageBackend {
  static void Install() {
    emscripten_run_script(kScreenReader ? "quelta.mode = 'leitor'" : "quelta.mode = 'voz'");
    InstallBackends(web::MakeClock(), null::MakeWindowBackend(), web::MakeAudioBackend(),
                    null::MakeBrailleBackend());
  }
  static void Remove() { InstallBackends(nullptr, nullptr, null::MakeAudioBackend(), nullptr); }
};
using WebAudio = PageBackend<false>;
using ScreenReader = PageBackend<true>;

using Backends = ::testing::Types<WebAudio, ScreenReader>;
class BackendNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, WebAudio> ? "WebAudio" : "ScreenReader";
  }
};

}  // namespace

namespace waveout_contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Page, WaveOutContract, Backends, BackendNames);
}  // namespace waveout_contract

namespace {

// Run after the cases above: what their Web Audio streams played reached
// the page as samples.
TEST(PageSound, TheWebAudioCasesReachedWebAudio) {
  EXPECT_GT(EM_ASM_INT({ return quelta.stats.samples; }), 11025);
}

}  // namespace

// The page's program ends through exit, which reports the result to the
// page; a main that returns after waiting would end without it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::exit(RUN_ALL_TESTS());
}
