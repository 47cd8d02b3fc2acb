/*
 * Holds one installed backend for each of the two speech services, together with the audio
 * destination and the speak-complete event that engines and voices use. InstallVoiceBackends must
 * supply a backend before Sapi4 or Sapi5 asks for it, since a missing one aborts the program. One
 * mutex guards both slots.
 */
#include "platform/voices.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/audio.h"

namespace platform {
namespace {

struct VoiceBackends {
  std::mutex m;
  std::unique_ptr<Sapi4Backend> sapi4;
  std::unique_ptr<Sapi5Backend> sapi5;
};

// Never destroyed: an engine thread may still ask for it while the
// program's statics go.
VoiceBackends& Installed() {
  static VoiceBackends* backends = new VoiceBackends;
  return *backends;
}

[[noreturn]] void NotInstalled(const char* service) {
  std::fprintf(stderr, "tirvan: no %s voice backend installed\n", service);
  std::abort();
}

}  // namespace

bool AudioDestination::DeviceNumSet(int device) {
  if (device < WAVE_MAPPER) return false;
  device_ = device;
  return true;
}

std::shared_ptr<AudioDestination> CreateAudioDestination() {
  return std::make_shared<AudioDestination>();
}

bool SpeakCompleteEvent::Wait(int timeoutMs) {
  std::unique_lock lock(m_);
  if (timeoutMs < 0) {
    // The predicate absorbs spurious wake-ups and returns at once if the event is already set.
    cv_.wait(lock, [&] { return signalled_; });
    return true;
  }
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return signalled_; });
}

void SpeakCompleteEvent::Set(bool signalled) {
  {
    std::lock_guard lock(m_);
    signalled_ = signalled;
  }
  // Waiting does not clear the flag, so every waiter gets through until Set(false).
  if (signalled) cv_.notify_all();
}

void InstallVoiceBackends(std::unique_ptr<Sapi4Backend> sapi4,
                          std::unique_ptr<Sapi5Backend> sapi5) {
  VoiceBackends& b = Installed();
  // Declared outside the locked block, so the replaced backends are destroyed after the mutex is
  // released.
  std::unique_ptr<Sapi4Backend> old4;
  std::unique_ptr<Sapi5Backend> old5;
  {
    std::lock_guard lock(b.m);
    if (sapi4) old4 = std::exchange(b.sapi4, std::move(sapi4));
    if (sapi5) old5 = std::exchange(b.sapi5, std::move(sapi5));
  }
}

Sapi4Backend& Sapi4() {
  VoiceBackends& b = Installed();
  std::lock_guard lock(b.m);
  if (!b.sapi4) NotInstalled("SAPI 4");
  // The lock covers only the lookup; the reference is valid until that backend is replaced.
  return *b.sapi4;
}

Sapi5Backend& Sapi5() {
  VoiceBackends& b = Installed();
  std::lock_guard lock(b.m);
  if (!b.sapi5) NotInstalled("SAPI 5");
  return *b.sapi5;
}

}  // namespace platform
