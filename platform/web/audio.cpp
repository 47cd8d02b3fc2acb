// Web Audio fed by the wave-out queue: each stream's bytes, as mono float
// samples converted to the device's rate (resample.h), are handed to the
// page a little ahead of the sound, and come back done from the queue as
// they are taken.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/web/page.h"
#include "platform/web/resample.h"
#include "platform/web/sound.h"
#include "platform/web/web.h"

namespace platform::web {
namespace {

// The sound handed to Web Audio runs this far ahead of what is heard: a
// wait of the program (a prompt read from the data set, a synthesized
// word) shorter than that leaves no gap.
constexpr double kLowSeconds = 0.12;
constexpr double kTargetSeconds = 0.2;

class PagePlayer;
std::vector<PagePlayer*>& Players() {
  static std::vector<PagePlayer*> players;
  return players;
}

class PagePlayer final : public WavePlayer {
 public:
  PagePlayer(WaveStream& stream, int id) : stream_(stream), id_(id) {
    const WaveFormat& f = stream.Format();
    block_ = std::max<std::uint32_t>(f.blockAlign, 1);
    bytesPerSec_ = std::max<std::uint32_t>(f.samplesPerSec * block_, 1);
    Players().push_back(this);
  }
  ~PagePlayer() override {
    auto& all = Players();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    PageAudioStop(id_);
  }

  void Reset() override {
    PageAudioStop(id_);
    Restart();
  }

  bool Busy() const { return !stream_.Empty(); }

  void Pump() {
    if (stream_.Empty()) {
      if (!idle_ && state_ == SoundState::Playing) Flush();
      idle_ = true;
      return;
    }
    const SoundState state = PageSoundState();
    if (state != state_) {
      // Into or out of silence: the sound starts afresh from here.
      state_ = state;
      idle_ = true;
    }
    switch (state) {
      case SoundState::Held:
        PageSoundWaiting(true);
        idle_ = true;
        return;
      case SoundState::Silent:
        PumpSilent();
        return;
      case SoundState::Playing:
        PumpAudio();
        return;
    }
  }

 private:
  void Restart() { idle_ = true; }
  // Nothing to hear: the bytes go as they would have sounded.
  void PumpSilent() {
    const double now = PageNow();
    if (idle_) {
      idle_ = false;
      origin_ = now;
      taken_ = 0;
    }
    std::uint64_t due = static_cast<std::uint64_t>((now - origin_) * bytesPerSec_ / 1000.0);
    due -= due % block_;
    if (due > taken_) taken_ += stream_.Consume(nullptr, static_cast<std::size_t>(due - taken_));
  }

  void PumpAudio() {
    const int rate = PageAudioRate();
    if (rate <= 0) return;
    if (idle_ || rate != rate_) {
      resampler_.Start(stream_.Format().samplesPerSec, rate);
      rate_ = rate;
      idle_ = false;
    }
    const double ahead = PageAudioAhead(id_);
    if (ahead >= kLowSeconds) return;
    std::size_t want = static_cast<std::size_t>((kTargetSeconds - ahead) * bytesPerSec_);
    want -= want % block_;
    if (want == 0) return;
    bytes_.resize(want);
    const std::size_t got = stream_.Consume(bytes_.data(), want);
    Mono(got);
    out_.clear();
    resampler_.Process(mono_.data(), mono_.size(), out_);
    if (!out_.empty()) PageAudioPlay(id_, out_.data(), static_cast<int>(out_.size()));
  }

  // The sound ended: the samples still in the filter go out after it.
  void Flush() {
    mono_.assign(Resampler::kTaps + 1, 0.0f);
    out_.clear();
    resampler_.Process(mono_.data(), mono_.size(), out_);
    if (!out_.empty()) PageAudioPlay(id_, out_.data(), static_cast<int>(out_.size()));
  }

  // The bytes taken, as one channel of samples in -1..1.
  void Mono(std::size_t bytes) {
    const WaveFormat& f = stream_.Format();
    const std::size_t frames = bytes / block_;
    const unsigned channels = std::max<unsigned>(f.channels, 1);
    mono_.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
      const std::uint8_t* frame = bytes_.data() + i * block_;
      float sum = 0;
      for (unsigned c = 0; c < channels; ++c) {
        if (f.bitsPerSample == 8) {
          sum += (static_cast<int>(frame[c]) - 128) / 128.0f;
        } else {
          const auto v = static_cast<std::int16_t>(frame[2 * c] | (frame[2 * c + 1] << 8));
          sum += v / 32768.0f;
        }
      }
      mono_[i] = sum / static_cast<float>(channels);
    }
  }

  WaveStream& stream_;
  const int id_;
  std::uint32_t block_ = 1, bytesPerSec_ = 1;
  bool idle_ = true;
  SoundState state_ = SoundState::Held;
  double origin_ = 0;
  std::uint64_t taken_ = 0;
  std::vector<std::uint8_t> bytes_;
  std::vector<float> mono_, out_;
  Resampler resampler_;
  int rate_ = 0;
};

class PageAudio final : public AudioBackend {
 public:
  unsigned NumDevs() override { return 1; }
  unsigned DevCaps(unsigned id, std::string& name) override {
    if (id != 0) return MMSYSERR_BADDEVICEID;
    name = "Web Audio";
    return MMSYSERR_NOERROR;
  }
  unsigned Open(WaveStream& stream, std::unique_ptr<WavePlayer>& player) override {
    player = std::make_unique<PagePlayer>(stream, ++streams_);
    return MMSYSERR_NOERROR;
  }
  bool PlaySoundImage(const std::uint8_t* image, std::size_t size, bool loop) override {
    if (!image || size < 12) {
      PageStopSound();
      return false;
    }
    PageSoundImage(image, size, loop);
    return true;
  }
  void StopSound() override { PageStopSound(); }
  void Beep() override { PageBeep(); }

 private:
  int streams_ = 0;
};

}  // namespace

void PumpSound() {
  bool held = false;
  for (PagePlayer* p : Players()) {
    p->Pump();
    held = held || (p->Busy() && PageSoundState() == SoundState::Held);
  }
  PageSoundWaiting(held);
}

bool SoundBusy() {
  return std::any_of(Players().begin(), Players().end(), [](PagePlayer* p) { return p->Busy(); });
}

std::unique_ptr<AudioBackend> MakeAudioBackend() {
  return std::make_unique<PageAudio>();
}

}  // namespace platform::web
