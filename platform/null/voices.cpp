// The null voices: a system voice that takes every text and is done with
// it at once, saying nothing. One engine mode and one voice, both "null".
#include <strings.h>

#include "platform/null/null.h"

namespace platform::null {
namespace {

// The identifier here is the one NullEnum::Select accepts.
const ModeInfo kNullMode{"null", "null", "pt-br"};
const VoiceToken kNullToken{"null", "pt-BR", "none"};

// Keeps speed and pitch only so that they read back as set; neither affects how text is handled.
class NullEngine final : public Engine {
 public:
  // Only checks that there is a sink. It is not stored, and every registration gets the same key.
  bool Register(std::shared_ptr<NotifySink> sink, unsigned& key) override {
    if (!sink) return false;
    key = 1;
    return true;
  }
  // Both notifications run on the caller's thread before this returns, started first and then
  // done, so a sink must be ready for them during the call. Without a sink the text is still
  // accepted; a null text or a character set other than 0 is refused with no notification.
  bool TextData(int characterSet, unsigned, const char* text, std::size_t,
                std::shared_ptr<BufNotifySink> sink) override {
    if (characterSet != 0 || text == nullptr) return false;
    if (sink) {
      sink->TextDataStarted(0);
      sink->TextDataDone(0, 0);
    }
    return true;
  }
  bool AudioReset() override { return true; }
  bool ModeGet(ModeInfo& mode) override {
    mode = kNullMode;
    return true;
  }
  // The engine is its own attributes object, so the pointer is valid only while the engine lives.
  Attributes* QueryAttributes() override { return this; }
  bool SpeedSet(unsigned wordsPerMinute) override {
    speed_ = wordsPerMinute;
    return true;
  }
  bool SpeedGet(unsigned& wordsPerMinute) override {
    wordsPerMinute = speed_;
    return true;
  }
  bool PitchSet(std::uint16_t hertz) override {
    pitch_ = hertz;
    return true;
  }
  bool PitchGet(std::uint16_t& hertz) override {
    hertz = pitch_;
    return true;
  }

 private:
  unsigned speed_ = 175;
  std::uint16_t pitch_ = 100;
};

class NullEnum final : public Enum {
 public:
  void Reset() override { next_ = 0; }
  // Gives the one mode once, then false until Reset; on false, mode is left as it was.
  bool Next(ModeInfo& mode) override {
    if (next_ > 0) return false;
    ++next_;
    mode = kNullMode;
    return true;
  }
  // Does not depend on how far Next has got. The identifier must match exactly, case included, and
  // a destination is required although the engine never receives it.
  std::unique_ptr<Engine> Select(const std::string& identifier,
                                 std::shared_ptr<AudioDestination> destination) override {
    if (!destination || identifier != kNullMode.identifier) return nullptr;
    return std::make_unique<NullEngine>();
  }

 private:
  int next_ = 0;
};

class NullVoice final : public Voice {
 public:
  bool PutEventInterests(unsigned) override { return true; }
  bool GetVoices(const std::string& required, const std::string& optional,
                 std::vector<VoiceToken>& tokens) override {
    // The one token is offered only to an unfiltered search; any filter fails and leaves tokens
    // untouched.
    if (!required.empty() || !optional.empty()) return false;
    tokens = {kNullToken};
    return true;
  }
  bool PutVoice(const VoiceToken& token) override { return token.name == kNullToken.name; }
  bool PutPropertyByName(const std::string& property, const VoiceToken& token) override {
    // The property name is matched without regard to case, so "VOICE" works as well, but the
    // token's name must match exactly.
    return strcasecmp(property.c_str(), "Voice") == 0 && PutVoice(token);
  }
  // The range is checked, but the rate is not kept.
  bool PutRate(int rate) override { return rate >= -10 && rate <= 10; }
  std::shared_ptr<SpeakCompleteEvent> GetSpeakCompleteEvent() override { return event_; }
  bool Speak(const std::string&, unsigned) override { return true; }

 private:
  // One event per voice, shared by every caller of GetSpeakCompleteEvent.
  std::shared_ptr<SpeakCompleteEvent> event_ = std::make_shared<SpeakCompleteEvent>();
};

class NullSapi4 final : public Sapi4Backend {
 public:
  std::unique_ptr<Enum> CreateEnum(std::string&) override { return std::make_unique<NullEnum>(); }
};

class NullSapi5 final : public Sapi5Backend {
 public:
  // Cannot report a failure, so the string argument is left unchanged.
  std::unique_ptr<Voice> CreateVoice(std::string&) override {
    return std::make_unique<NullVoice>();
  }
};

}  // namespace

std::unique_ptr<Sapi4Backend> MakeSapi4Backend() {
  return std::make_unique<NullSapi4>();
}

std::unique_ptr<Sapi5Backend> MakeSapi5Backend() {
  return std::make_unique<NullSapi5>();
}

}  // namespace platform::null
