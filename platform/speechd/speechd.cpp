#include "platform/speechd/speechd.h"

#include <libspeechd.h>
#include <strings.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/text.h"

namespace platform::speechd {
namespace {

constexpr int kRateMin = -10, kRateMax = 10;
constexpr int kRateScale = 10;              // SAPI −10..10 to Speech Dispatcher −100..100
constexpr std::size_t kSending = SIZE_MAX;  // a message on its way, its id not known yet
// A Speech Dispatcher that went away sends no end: a synchronous speak
// waits this long at most.
constexpr int kSyncSpeakLimitMs = 30000;

class SpeechdVoice;

// The voices by client id, for the notification callbacks (libspeechd calls
// them on its own thread, without user data).
std::mutex g_voicesMutex;
std::map<std::size_t, SpeechdVoice*> g_voices;

class SpeechdVoice final : public Voice {
 public:
  explicit SpeechdVoice(SPDConnection* connection);
  ~SpeechdVoice() override;
  SpeechdVoice(const SpeechdVoice&) = delete;
  SpeechdVoice& operator=(const SpeechdVoice&) = delete;

  bool PutEventInterests(unsigned interests) override;
  bool GetVoices(const std::string& requiredAttributes, const std::string& optionalAttributes,
                 std::vector<VoiceToken>& tokens) override;
  bool PutVoice(const VoiceToken& token) override;
  // A command on Speech Dispatcher's own protocol channel.
  bool PutPropertyByName(const std::string& property, const VoiceToken& token) override;
  // Ten times SAPI's rate for Speech Dispatcher (−100..100).
  bool PutRate(int rate) override;
  std::shared_ptr<SpeakCompleteEvent> GetSpeakCompleteEvent() override { return event_; }
  bool Speak(const std::string& text, unsigned flags) override;

  // For the notification callbacks.
  void Finished(std::size_t messageId);

 private:
  SPDConnection* connection_;
  int clientId_ = 0;
  std::shared_ptr<SpeakCompleteEvent> event_ = std::make_shared<SpeakCompleteEvent>();
  std::mutex m_;
  std::size_t lastMessage_ = 0;  // 0: none outstanding
  std::set<std::size_t> finished_;
};

void OnFinished(std::size_t messageId, std::size_t clientId, SPDNotificationType) {
  std::lock_guard lock(g_voicesMutex);
  auto it = g_voices.find(clientId);
  if (it != g_voices.end()) it->second->Finished(messageId);
}

std::string Str(const char* s) {
  return s ? s : "";
}

std::unique_ptr<Voice> CreateSpeechdVoice(std::string& error) {
  // A desktop session starts Speech Dispatcher on demand, as its screen
  // reader does; an explicit address, or no session, needs a running one.
  const bool spawn =
      std::getenv("SPEECHD_ADDRESS") == nullptr && std::getenv("XDG_RUNTIME_DIR") != nullptr;
  char* why = nullptr;
  SPDConnection* c =
      spd_open2("tirvan", "main", nullptr, SPD_MODE_THREADED, nullptr, spawn ? 1 : 0, &why);
  if (c == nullptr) {
    error = why ? why : "cannot connect to Speech Dispatcher";
    std::free(why);
    return nullptr;
  }
  std::free(why);
  auto voice = std::make_unique<SpeechdVoice>(c);
  c->callback_end = &OnFinished;
  c->callback_cancel = &OnFinished;
  if (spd_set_data_mode(c, SPD_DATA_TEXT) != 0 || spd_set_notification_on(c, SPD_END) != 0 ||
      spd_set_notification_on(c, SPD_CANCEL) != 0) {
    error = "Speech Dispatcher refused the connection's settings";
    return nullptr;
  }
  return voice;
}

SpeechdVoice::SpeechdVoice(SPDConnection* connection) : connection_(connection) {
  clientId_ = spd_get_client_id(connection_);
  std::lock_guard lock(g_voicesMutex);
  g_voices[static_cast<std::size_t>(clientId_)] = this;
}

SpeechdVoice::~SpeechdVoice() {
  {
    std::lock_guard lock(g_voicesMutex);
    g_voices.erase(static_cast<std::size_t>(clientId_));
  }
  spd_close(connection_);
}

bool SpeechdVoice::PutEventInterests(unsigned interests) {
  SPDConnection* c = connection_;
  bool ok = spd_set_notification_on(c, SPD_END) == 0 && spd_set_notification_on(c, SPD_CANCEL) == 0;
  if (interests & SVEStartInputStream) ok = ok && spd_set_notification_on(c, SPD_BEGIN) == 0;
  if (interests & SVEBookmark) ok = ok && spd_set_notification_on(c, SPD_INDEX_MARKS) == 0;
  return ok;
}

bool SpeechdVoice::GetVoices(const std::string& requiredAttributes,
                             const std::string& optionalAttributes,
                             std::vector<VoiceToken>& tokens) {
  if (!requiredAttributes.empty() || !optionalAttributes.empty()) return false;
  SPDVoice** voices = spd_list_synthesis_voices(connection_);
  if (voices == nullptr) return false;
  tokens.clear();
  for (int i = 0; voices[i] != nullptr; ++i) {
    tokens.push_back({Str(voices[i]->name), Str(voices[i]->language), Str(voices[i]->variant)});
  }
  free_spd_voices(voices);
  return true;
}

bool SpeechdVoice::PutVoice(const VoiceToken& token) {
  return spd_set_synthesis_voice(connection_, token.name.c_str()) == 0;
}

bool SpeechdVoice::PutPropertyByName(const std::string& property, const VoiceToken& token) {
  if (strcasecmp(property.c_str(), "Voice") != 0) return false;
  // One protocol line: a name cannot carry a second command.
  if (token.name.empty() || token.name.find_first_of("\r\n") != std::string::npos) return false;
  const std::string command = "SET self SYNTHESIS_VOICE " + token.name;
  return spd_execute_command(connection_, command.c_str()) == 0;
}

bool SpeechdVoice::PutRate(int rate) {
  if (rate < kRateMin || rate > kRateMax) return false;
  return spd_set_voice_rate(connection_, rate * kRateScale) == 0;
}

bool SpeechdVoice::Speak(const std::string& text, unsigned flags) {
  SPDConnection* c = connection_;
  if (flags & SVSFPurgeBeforeSpeak) spd_cancel(c);
  std::size_t previous;
  {
    std::lock_guard lock(m_);
    previous = lastMessage_;
    lastMessage_ = kSending;
    event_->Set(false);
  }
  const int id = spd_say(c, SPD_MESSAGE, Cp1252ToUtf8(text).c_str());
  {
    std::lock_guard lock(m_);
    if (id < 0) {
      // Refused, or the connection is gone (whose end would never come):
      // nothing is left to wait for.
      lastMessage_ = previous;
      event_->Set(true);
      return false;
    }
    lastMessage_ = static_cast<std::size_t>(id);
    finished_.erase(finished_.begin(), finished_.lower_bound(lastMessage_));
    event_->Set(finished_.count(lastMessage_) > 0);
  }
  if (!(flags & SVSFlagsAsync)) event_->Wait(kSyncSpeakLimitMs);
  return true;
}

void SpeechdVoice::Finished(std::size_t messageId) {
  std::lock_guard lock(m_);
  finished_.insert(messageId);
  if (messageId == lastMessage_) event_->Set(true);
}

class SpeechdBackend final : public Sapi5Backend {
 public:
  std::unique_ptr<Voice> CreateVoice(std::string& error) override {
    return CreateSpeechdVoice(error);
  }
};

}  // namespace

std::unique_ptr<Sapi5Backend> MakeSapi5Backend() {
  return std::make_unique<SpeechdBackend>();
}

}  // namespace platform::speechd
