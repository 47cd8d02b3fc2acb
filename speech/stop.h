// One stop signal per utterance. Whoever asks for an utterance owns its
// token and may set it from any thread; every stage of the speech path (the
// text path, the diphone synthesizer's sink, the rule-based TTS, the WAV
// player) asks StopWanted() and returns soon once it holds. Without a token
// (the game) a waiting key is the stop, as it always was; with one, a key
// sets it.
#pragma once
#include <atomic>

namespace speech {

class StopToken {
 public:
  // Sets the token and wakes the speaking thread from its message wait.
  void Stop() {
    stopped_.store(true, std::memory_order_release);
    if (void (*wake)() = waker.load(std::memory_order_acquire)) wake();
  }
  bool Stopped() const { return stopped_.load(std::memory_order_acquire); }

  // How a stop wakes the speaking thread (the speech layer sets it).
  static inline std::atomic<void (*)()> waker{nullptr};

 private:
  std::atomic<bool> stopped_{false};
};

// Speaks under a token for the life of this object: StopWanted() answers
// for it. One utterance at a time.
class SpeakingUnder {
 public:
  explicit SpeakingUnder(StopToken& token);
  ~SpeakingUnder();
  SpeakingUnder(const SpeakingUnder&) = delete;
  SpeakingUnder& operator=(const SpeakingUnder&) = delete;

 private:
  StopToken* previous_;
};

// Whether the utterance being spoken is to stop: its token is set, or a key
// is waiting (which sets it).
bool StopWanted();
// Whether the token of the utterance being spoken is set (keys aside).
bool UtteranceStopped();

}  // namespace speech
