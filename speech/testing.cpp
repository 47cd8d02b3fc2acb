/*
 * Sets the fallback flag and resets dispatcher, folders and player before loading afresh.
 */
#include "speech/testing.h"

#include "speech/recorded.h"
#include "speech/settings.h"

namespace speech::testing {

void Reset() {
  LegacyFallback = true;
  ResetDispatcher();
  ResetRecorded();
  ResetPlayer();
  SpeechLoad();
}

}  // namespace speech::testing
