#include "platform/speechd/speechd.h"

#include <fcntl.h>
#include <libspeechd.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/nopipe.h"
#include "platform/text.h"

namespace platform::speechd {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kRateMin = -10, kRateMax = 10;
constexpr int kRateScale = 10;              // SAPI −10..10 to Speech Dispatcher −100..100
constexpr std::size_t kSending = SIZE_MAX;  // a message on its way, its id not known yet
// A Speech Dispatcher that went away sends no end: a synchronous speak
// waits this long at most.
constexpr int kSyncSpeakLimitMs = 30000;
// How often the watch looks at the connection.
constexpr auto kWatchInterval = std::chrono::milliseconds(50);
// While a text is unfinished, a begin or an end comes at least this often
// from a server that works (the longest text sent since the voice was last
// idle at 5 characters a second, the slowest rate, plus 10 s for a slow
// synthesizer's start); past it the server is taken as gone.
constexpr auto kNoProgressBase = std::chrono::seconds(10);
constexpr auto kNoProgressPerCharacter = std::chrono::milliseconds(200);

class SpeechdVoice;

// The voices by client id, for the notification callbacks (libspeechd calls
// them on its own thread, without user data). Never destroyed: a voice
// that outlives it at the program's end still finds it.
struct Registry {
  std::mutex m;
  std::map<std::size_t, SpeechdVoice*> voices;
};
Registry& Voices() {
  static Registry* registry = new Registry;
  return *registry;
}

// A name goes on one protocol line: it cannot hold a line end.
bool SendableName(const std::string& name) {
  return !name.empty() && name.find_first_of("\r\n") == std::string::npos;
}

class SpeechdVoice final : public Voice {
 public:
  explicit SpeechdVoice(SPDConnection* connection);
  ~SpeechdVoice() override;
  SpeechdVoice(const SpeechdVoice&) = delete;
  SpeechdVoice& operator=(const SpeechdVoice&) = delete;

  bool PutEventInterests(unsigned interests) override;
  // Voices whose names cannot be sent are left out.
  bool GetVoices(const std::string& requiredAttributes, const std::string& optionalAttributes,
                 std::vector<VoiceToken>& tokens) override;
  bool PutVoice(const VoiceToken& token) override;
  // A command on Speech Dispatcher's own protocol channel.
  bool PutPropertyByName(const std::string& property, const VoiceToken& token) override;
  // Ten times SAPI's rate for Speech Dispatcher (−100..100).
  bool PutRate(int rate) override;
  std::shared_ptr<SpeakCompleteEvent> GetSpeakCompleteEvent() override { return event_; }
  // False at once once the connection is lost.
  bool Speak(const std::string& text, unsigned flags) override;

  // For the notification callbacks.
  void Begun();
  void Finished(std::size_t messageId);

 private:
  // The watch's thread: a connection that closed, or a server that makes no
  // progress, leaves the voice idle and lost for good.
  void Watch();
  bool HungUp() const;
  bool Usable() const { return !lost_.load(); }

  SPDConnection* connection_;
  int clientId_ = 0;
  // A second descriptor of the connection's socket, only polled: libspeechd
  // closes its own when the server goes.
  int watchFd_ = -1;
  std::shared_ptr<SpeakCompleteEvent> event_ = std::make_shared<SpeakCompleteEvent>();
  std::atomic<bool> lost_{false};

  std::mutex m_;
  std::condition_variable cv_;
  bool quit_ = false;
  std::size_t lastMessage_ = 0;  // 0: none outstanding
  std::set<std::size_t> finished_;
  SteadyClock::time_point lastProgress_ = SteadyClock::now();
  std::size_t longestSinceIdle_ = 0;  // characters
  std::thread watch_;
};

void OnBegun(std::size_t, std::size_t clientId, SPDNotificationType) {
  Registry& r = Voices();
  std::lock_guard lock(r.m);
  auto it = r.voices.find(clientId);
  if (it != r.voices.end()) it->second->Begun();
}

void OnFinished(std::size_t messageId, std::size_t clientId, SPDNotificationType) {
  Registry& r = Voices();
  std::lock_guard lock(r.m);
  auto it = r.voices.find(clientId);
  if (it != r.voices.end()) it->second->Finished(messageId);
}

// HISTORY GET CLIENT_ID, read here: spd_get_client_id reads a missing
// reply when the server has just gone. 0 when there is no answer.
int ClientId(SPDConnection* c) {
  char* reply = nullptr;
  int id = 0;
  if (spd_execute_command_with_reply(c, "HISTORY GET CLIENT_ID", &reply) == 0 && reply != nullptr &&
      std::strncmp(reply, "245-", 4) == 0) {
    id = std::atoi(reply + 4);
  }
  std::free(reply);
  return id;
}

std::string Str(const char* s) {
  return s ? s : "";
}

std::unique_ptr<Voice> CreateSpeechdVoice(std::string& error) {
  const NoPipeSignal noPipe;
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
  c->callback_begin = &OnBegun;
  c->callback_end = &OnFinished;
  c->callback_cancel = &OnFinished;
  if (spd_set_data_mode(c, SPD_DATA_TEXT) != 0 || spd_set_notification_on(c, SPD_END) != 0 ||
      spd_set_notification_on(c, SPD_CANCEL) != 0 || spd_set_notification_on(c, SPD_BEGIN) != 0) {
    error = "Speech Dispatcher refused the connection's settings";
    return nullptr;
  }
  return voice;
}

SpeechdVoice::SpeechdVoice(SPDConnection* connection) : connection_(connection) {
  const NoPipeSignal noPipe;
  watchFd_ = fcntl(connection_->socket, F_DUPFD_CLOEXEC, 0);
  clientId_ = ClientId(connection_);
  {
    Registry& r = Voices();
    std::lock_guard lock(r.m);
    r.voices[static_cast<std::size_t>(clientId_)] = this;
  }
  watch_ = std::thread([this] { Watch(); });
}

SpeechdVoice::~SpeechdVoice() {
  {
    std::lock_guard lock(m_);
    quit_ = true;
  }
  cv_.notify_all();
  watch_.join();
  {
    Registry& r = Voices();
    std::lock_guard lock(r.m);
    r.voices.erase(static_cast<std::size_t>(clientId_));
  }
  {
    const NoPipeSignal noPipe;
    spd_close(connection_);
  }
  if (watchFd_ >= 0) close(watchFd_);
}

bool SpeechdVoice::HungUp() const {
  if (watchFd_ < 0) return false;
  pollfd p{watchFd_, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void SpeechdVoice::Watch() {
  std::unique_lock lock(m_);
  while (!quit_ && !lost_) {
    cv_.wait_for(lock, kWatchInterval, [&] { return quit_; });
    if (quit_) break;
    const bool waiting = lastMessage_ != 0;
    const auto bound =
        kNoProgressBase + kNoProgressPerCharacter * static_cast<long>(longestSinceIdle_);
    const bool stalled = waiting && SteadyClock::now() - lastProgress_ > bound;
    if (HungUp() || stalled) {
      lost_ = true;
      lastMessage_ = 0;
      event_->Set(true);
    }
  }
}

bool SpeechdVoice::PutEventInterests(unsigned interests) {
  const NoPipeSignal noPipe;
  if (!Usable()) return false;
  SPDConnection* c = connection_;
  bool ok = spd_set_notification_on(c, SPD_END) == 0 && spd_set_notification_on(c, SPD_CANCEL) == 0;
  if (interests & SVEStartInputStream) ok = ok && spd_set_notification_on(c, SPD_BEGIN) == 0;
  if (interests & SVEBookmark) ok = ok && spd_set_notification_on(c, SPD_INDEX_MARKS) == 0;
  return ok;
}

bool SpeechdVoice::GetVoices(const std::string& requiredAttributes,
                             const std::string& optionalAttributes,
                             std::vector<VoiceToken>& tokens) {
  const NoPipeSignal noPipe;
  if (!requiredAttributes.empty() || !optionalAttributes.empty() || !Usable()) return false;
  SPDVoice** voices = spd_list_synthesis_voices(connection_);
  if (voices == nullptr) return false;
  tokens.clear();
  for (int i = 0; voices[i] != nullptr; ++i) {
    VoiceToken token{Str(voices[i]->name), Str(voices[i]->language), Str(voices[i]->variant)};
    if (SendableName(token.name)) tokens.push_back(std::move(token));
  }
  free_spd_voices(voices);
  return true;
}

bool SpeechdVoice::PutVoice(const VoiceToken& token) {
  const NoPipeSignal noPipe;
  if (!SendableName(token.name) || !Usable()) return false;
  return spd_set_synthesis_voice(connection_, token.name.c_str()) == 0;
}

bool SpeechdVoice::PutPropertyByName(const std::string& property, const VoiceToken& token) {
  const NoPipeSignal noPipe;
  if (strcasecmp(property.c_str(), "Voice") != 0) return false;
  if (!SendableName(token.name) || !Usable()) return false;
  const std::string command = "SET self SYNTHESIS_VOICE " + token.name;
  return spd_execute_command(connection_, command.c_str()) == 0;
}

bool SpeechdVoice::PutRate(int rate) {
  const NoPipeSignal noPipe;
  if (rate < kRateMin || rate > kRateMax || !Usable()) return false;
  return spd_set_voice_rate(connection_, rate * kRateScale) == 0;
}

bool SpeechdVoice::Speak(const std::string& text, unsigned flags) {
  const NoPipeSignal noPipe;
  if (!Usable()) return false;
  SPDConnection* c = connection_;
  if (flags & SVSFPurgeBeforeSpeak) spd_cancel(c);
  std::size_t previous;
  {
    std::lock_guard lock(m_);
    previous = lastMessage_;
    lastMessage_ = kSending;
    if (previous == 0) longestSinceIdle_ = 0;
    longestSinceIdle_ = std::max(longestSinceIdle_, text.size());
    lastProgress_ = SteadyClock::now();
    event_->Set(false);
  }
  const int id = spd_say(c, SPD_MESSAGE, Cp1252ToUtf8(text).c_str());
  {
    std::lock_guard lock(m_);
    if (lost_) return false;
    if (id < 0) {
      // Refused, or the connection is gone (whose end would never come):
      // nothing is left to wait for.
      lastMessage_ = previous;
      event_->Set(true);
      return false;
    }
    lastMessage_ = static_cast<std::size_t>(id);
    finished_.erase(finished_.begin(), finished_.lower_bound(lastMessage_));
    if (finished_.count(lastMessage_) > 0) {
      lastMessage_ = 0;
      event_->Set(true);
    }
  }
  if (!(flags & SVSFlagsAsync)) event_->Wait(kSyncSpeakLimitMs);
  return true;
}

void SpeechdVoice::Begun() {
  std::lock_guard lock(m_);
  lastProgress_ = SteadyClock::now();
}

void SpeechdVoice::Finished(std::size_t messageId) {
  std::lock_guard lock(m_);
  lastProgress_ = SteadyClock::now();
  finished_.insert(messageId);
  if (messageId == lastMessage_) {
    lastMessage_ = 0;
    event_->Set(true);
  }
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
