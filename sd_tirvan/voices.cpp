#include "sd_tirvan/voices.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "console/input.h"
#include "console/window.h"
#include "diphone/synth.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/null/null.h"
#include "platform/text.h"
#include "platform/types.h"
#include "platform/waveout.h"
#include "speech/player.h"
#include "speech/recorded.h"
#include "speech/startup.h"
#include "speech/stop.h"
#include "tts/driver.h"
#include "tts/reading.h"

namespace sdtirvan {

namespace {

// Where the sound device sends what it plays: the message being spoken, with
// its volume, or nowhere. Quiet samples are held until sound follows them, so
// that the silence a voice makes at the end of a run (before a mark, a break
// or the end) can be cut to 20 ms.
class Target {
 public:
  explicit Target(const Voice::Audio& audio) : audio_(audio) {}
  // −100 silent, 0 as made; down 0.4 dB a step, up 0.06 dB a step.
  void SetVolume(int volume) {
    volume = std::clamp(volume, -100, 100);
    gain_ = volume <= -100 ? 0.0 : std::pow(10.0, (volume < 0 ? volume * 0.4 : volume * 0.06) / 20);
  }
  // Leading silence beyond 20 ms is dropped until the first sound.
  void TrimLeadingSilence() {
    trimming_ = true;
    kept_ = 0;
  }
  // The rate the server is told is this much higher (a raised pitch).
  void SetRateScale(double scale) { rateScale_ = scale; }

  void Send(std::vector<std::int16_t>& samples, int rate) {
    if (rate != heldRate_) SendHeld();
    heldRate_ = rate;
    std::size_t from = 0;
    if (trimming_) {
      const std::size_t keep = static_cast<std::size_t>(rate / 50);
      while (from < samples.size() && Quiet(samples[from])) ++from;
      const std::size_t room = keep - std::min(keep, kept_);
      if (from == samples.size()) {
        kept_ += std::min(room, samples.size());
        held_.insert(held_.end(), samples.begin(),
                     samples.begin() + std::min(room, samples.size()));
        return;
      }
      trimming_ = false;
      from -= std::min(from, room);
    }
    std::size_t loud = samples.size();
    while (loud > from && Quiet(samples[loud - 1])) --loud;
    if (loud > from) {
      held_.insert(held_.end(), samples.begin() + from, samples.begin() + loud);
      SendHeld();
    }
    held_.insert(held_.end(), samples.begin() + loud, samples.end());
  }

  // Sends the quiet samples held (a break's silence).
  void SendHeld() {
    if (held_.empty()) return;
    if (gain_ != 1.0) {
      for (std::int16_t& v : held_) {
        v = static_cast<std::int16_t>(std::clamp(std::lround(v * gain_), -32768L, 32767L));
      }
    }
    audio_(held_, static_cast<int>(std::lround(heldRate_ * rateScale_)));
    held_.clear();
  }
  // A run ended: of the quiet held, 20 ms go on.
  void EndRun() {
    held_.resize(std::min(held_.size(), static_cast<std::size_t>(heldRate_ / 50)));
    SendHeld();
  }

 private:
  static bool Quiet(std::int16_t v) { return std::abs(v) < kQuiet; }
  static constexpr int kQuiet = 256;  // −42 dB

  const Voice::Audio& audio_;
  double gain_ = 1.0;
  double rateScale_ = 1.0;
  bool trimming_ = false;
  std::size_t kept_ = 0;
  std::vector<std::int16_t> held_;
  int heldRate_ = 0;
};

// Who uses the target: the player while it takes a piece of the stream and
// sends it, the speaking thread while it changes the target or ends a run.
// One at a time; no lock is held while either calls out.
class TargetUse {
 public:
  Target* Begin() {
    std::unique_lock<std::mutex> lock(mutex_);
    free_.wait(lock, [&] { return !busy_; });
    busy_ = true;
    return target_;
  }
  void End() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      busy_ = false;
    }
    free_.notify_all();
  }
  void Set(Target* target) {
    Begin();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      target_ = target;
    }
    End();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  bool busy_ = false;
  Target* target_ = nullptr;
};

TargetUse g_use;

void SetTarget(Target* target) {
  g_use.Set(target);
}

// Changes the target between two pieces.
template <typename F>
void WithTarget(F change) {
  if (Target* t = g_use.Begin()) change(*t);
  g_use.End();
}

// Once the speech layer has played everything, the player has handed it
// all on when it gives the target up (it takes and sends in one use). Then
// the run's end: its trailing silence cut, or (a break) all of it sent.
void EndRun(bool keepSilence = false) {
  WithTarget([&](Target& t) {
    if (keepSilence) {
      t.SendHeld();
    } else {
      t.EndRun();
    }
  });
}

// Takes a stream's bytes as the module sends them on: kPieceMs at a time, as
// 16-bit samples. The module paces itself, so the buffers come back about
// as fast as they would sound; once the message is stopped they come back
// at once.
class ModulePlayer final : public platform::WavePlayer {
 public:
  explicit ModulePlayer(platform::WaveStream& stream)
      : stream_(stream), thread_([this] { Run(); }) {}
  ~ModulePlayer() override {
    {
      std::lock_guard<std::mutex> lock(lock_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Queued(const platform::WaveHeader&) override {
    std::lock_guard<std::mutex> lock(lock_);
    wake_.notify_all();
  }

 private:
  void Run() {
    const platform::WaveFormat& f = stream_.Format();
    const int frame = std::max(1, f.channels * f.bitsPerSample / 8);
    const std::size_t chunk =
        std::max<std::size_t>(frame, f.samplesPerSec * kPieceMs / 1000 * frame);
    std::vector<std::uint8_t> bytes(chunk);
    std::vector<std::int16_t> samples;
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
      wake_.wait(lock, [&] { return quit_ || !stream_.Empty(); });
      if (quit_) return;
      lock.unlock();
      while (!stream_.Empty()) {
        // Taken and sent in one use: when the speech layer sees a buffer
        // done, its samples are on their way once the player gives the
        // target up.
        Target* target = g_use.Begin();
        const std::size_t n = stream_.Consume(bytes.data(), bytes.size());
        ToMono16(f, bytes.data(), n, samples);
        if (target != nullptr && !samples.empty()) {
          target->Send(samples, static_cast<int>(f.samplesPerSec));
        }
        g_use.End();
      }
      lock.lock();
    }
  }

  // The first channel of each frame, as signed 16-bit.
  static void ToMono16(const platform::WaveFormat& f, const std::uint8_t* in, std::size_t n,
                       std::vector<std::int16_t>& out) {
    const std::size_t frame = std::max(1, f.channels * f.bitsPerSample / 8);
    out.resize(n / frame);
    std::int16_t* to = out.data();
    if (f.bitsPerSample == 8) {
      for (std::size_t at = 0; at + frame <= n; at += frame) {
        *to++ = static_cast<std::int16_t>((in[at] - 128) * 256);
      }
    } else {
      for (std::size_t at = 0; at + frame <= n; at += frame) {
        *to++ = static_cast<std::int16_t>(in[at] | (in[at + 1] << 8));
      }
    }
  }

  platform::WaveStream& stream_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool quit_ = false;
  std::thread thread_;
};

class ModuleAudio final : public platform::AudioBackend {
 public:
  unsigned NumDevs() override { return 1; }
  unsigned DevCaps(unsigned id, std::string& name) override {
    if (id != 0) return platform::MMSYSERR_BADDEVICEID;
    name = "Speech Dispatcher";
    return platform::MMSYSERR_NOERROR;
  }
  unsigned Open(platform::WaveStream& stream,
                std::unique_ptr<platform::WavePlayer>& player) override {
    player = std::make_unique<ModulePlayer>(stream);
    return platform::MMSYSERR_NOERROR;
  }
  bool PlaySoundImage(const std::uint8_t*, std::size_t, bool) override { return true; }
  void StopSound() override {}
  void Beep() override {}
};

bool IsCapital(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}

bool IsLetterOrDigit(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0xC0;
}

// The Portuguese names of the symbols (Windows-1252 text).
struct Symbol {
  char c;
  const char* name;
  int level;  // 1: named from "some" on, 2: from "most", 3: only in "all"
};
constexpr Symbol kSymbols[] = {
    {'$', "cifrão", 1},
    {'%', "por cento", 1},
    {'&', "e comercial", 1},
    {'@', "arroba", 1},
    {'#', "cerquilha", 1},
    {'*', "asterisco", 1},
    {'+', "mais", 1},
    {'=', "igual", 1},
    {'/', "barra", 1},
    {'\\', "barra invertida", 1},
    {'<', "menor", 1},
    {'>', "maior", 1},
    {'|', "barra vertical", 1},
    {'~', "til", 1},
    {'^', "circunflexo", 1},
    {'_', "sublinhado", 1},
    {'`', "crase", 1},
    {'(', "abre parênteses", 2},
    {')', "fecha parênteses", 2},
    {'[', "abre colchetes", 2},
    {']', "fecha colchetes", 2},
    {'{', "abre chaves", 2},
    {'}', "fecha chaves", 2},
    {'"', "aspas", 2},
    {'\'', "apóstrofo", 2},
    {'-', "hífen", 2},
    {',', "vírgula", 3},
    {'.', "ponto", 3},
    {';', "ponto e vírgula", 3},
    {':', "dois pontos", 3},
    {'!', "exclamação", 3},
    {'?', "interrogação", 3},
};

int PunctuationLevel(const std::string& mode) {
  return mode == "all" ? 3 : mode == "most" ? 2 : mode == "some" ? 1 : 0;
}

bool IsPausePunctuation(char c) {
  return c == ',' || c == '.' || c == ';' || c == ':' || c == '!' || c == '?';
}

// The text with the symbols the mode names written as words, the others
// dropped; the marks that make pauses stay (their names come before them).
std::string ApplyPunctuation(const std::string& text, const std::string& mode) {
  const int level = PunctuationLevel(mode);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const Symbol* symbol = nullptr;
    for (const Symbol& s : kSymbols) {
      if (s.c == c) symbol = &s;
    }
    if (symbol == nullptr) {
      out += c;
      continue;
    }
    // A hyphen or apostrophe inside a word belongs to it.
    const bool inWord = (c == '-' || c == '\'') && i > 0 && i + 1 < text.size() &&
                        IsLetterOrDigit(text[i - 1]) && IsLetterOrDigit(text[i + 1]);
    if (inWord) {
      out += c;
    } else if (symbol->level <= level) {
      out += ' ';
      out += platform::Utf8ToCp1252(symbol->name);
      out += IsPausePunctuation(c) ? std::string(1, c) + " " : std::string(" ");
    } else if (IsPausePunctuation(c)) {
      out += c;
    } else {
      out += ' ';
    }
  }
  return out;
}

// The speech-dispatcher key names in Portuguese.
std::string KeyWords(const std::string& key) {
  static const std::pair<const char*, const char*> kKeys[] = {
      {"space", "espaço"},
      {"enter", "enter"},
      {"return", "enter"},
      {"tab", "tab"},
      {"backspace", "retrocesso"},
      {"escape", "esc"},
      {"shift", "shift"},
      {"control", "control"},
      {"alt", "alt"},
      {"super", "tecla windows"},
      {"hyper", "hyper"},
      {"meta", "meta"},
      {"up", "seta para cima"},
      {"down", "seta para baixo"},
      {"left", "seta para a esquerda"},
      {"right", "seta para a direita"},
      {"home", "início"},
      {"end", "fim"},
      {"page-up", "página acima"},
      {"page-down", "página abaixo"},
      {"insert", "insert"},
      {"delete", "delete"},
      {"break", "break"},
      {"pause", "pause"},
      {"print", "print screen"},
      {"menu", "menu"},
      {"caps-lock", "caps lock"},
      {"num-lock", "num lock"},
      {"scroll-lock", "scroll lock"},
      {"double-quote", "aspas"},
      {"exclamation", "exclamação"},
      {"hash", "cerquilha"},
      {"dollar", "cifrão"},
      {"percent", "por cento"},
      {"ampersand", "e comercial"},
      {"apostrophe", "apóstrofo"},
      {"left-paren", "abre parênteses"},
      {"right-paren", "fecha parênteses"},
      {"asterisk", "asterisco"},
      {"plus", "mais"},
      {"comma", "vírgula"},
      {"minus", "menos"},
      {"hyphen", "hífen"},
      {"period", "ponto"},
      {"dot", "ponto"},
      {"slash", "barra"},
      {"colon", "dois pontos"},
      {"semicolon", "ponto e vírgula"},
      {"less-than", "menor"},
      {"equal", "igual"},
      {"greater-than", "maior"},
      {"question", "interrogação"},
      {"at", "arroba"},
      {"left-bracket", "abre colchetes"},
      {"backslash", "barra invertida"},
      {"right-bracket", "fecha colchetes"},
      {"circumflex", "circunflexo"},
      {"underscore", "sublinhado"},
      {"backquote", "crase"},
      {"left-brace", "abre chaves"},
      {"pipe", "barra vertical"},
      {"right-brace", "fecha chaves"},
      {"tilde", "til"},
      {"kp-insert", "insert do teclado numérico"},
      {"kp-delete", "delete do teclado numérico"},
      {"kp-enter", "enter do teclado numérico"},
      {"kp-plus", "mais do teclado numérico"},
      {"kp-minus", "menos do teclado numérico"},
      {"kp-multiply", "vezes do teclado numérico"},
      {"kp-divide", "dividido do teclado numérico"},
      {"kp-decimal", "vírgula do teclado numérico"},
  };
  static const char* const kDigits[] = {"zero",  "um",   "dois", "três", "quatro",
                                        "cinco", "seis", "sete", "oito", "nove"};
  std::string words;
  std::string_view rest = key;
  // shift_a, control_alt_delete: modifiers before the key.
  for (const char* modifier : {"shift", "control", "alt", "super", "hyper", "meta"}) {
    const std::string prefix = std::string(modifier) + "_";
    if (rest.size() > prefix.size() && rest.substr(0, prefix.size()) == prefix) {
      words += KeyWords(modifier) + " ";
      rest.remove_prefix(prefix.size());
    }
  }
  const std::string name(rest);
  for (const auto& [k, w] : kKeys) {
    if (name == k) return words + w;
  }
  if (name.size() >= 2 && name.size() <= 3 && (name[0] == 'f' || name[0] == 'F') &&
      std::isdigit(static_cast<unsigned char>(name[1]))) {
    const int n = std::atoi(name.c_str() + 1);
    if (n >= 1 && n <= 24) return words + "efe " + std::to_string(n);
  }
  if (name.size() == 4 && name.rfind("kp-", 0) == 0 &&
      std::isdigit(static_cast<unsigned char>(name[3]))) {
    return words + kDigits[name[3] - '0'] + " do teclado numérico";
  }
  return words + name;  // a character, or a name not known
}

// The settings of a piece: the message's with the span's changes.
Settings WithProsody(const Settings& s, const Prosody& p) {
  Settings out = s;
  out.rate = std::clamp(s.rate + p.rate, -100, 100);
  out.pitch = std::clamp(s.pitch + p.pitch, -100, 100);
  out.volume = std::clamp(s.volume + p.volume, -100, 100);
  return out;
}

// The drains wake on the buffers' done notices and the stop; the bound (the
// module's message-wait backstop) only covers a notice taken before the wait
// began.
constexpr int kDrainBoundMs = 1000;

constexpr double kCapitalPitch = 1.18;  // a capital spoken alone sounds higher

// What both voices do around one message: its token is the stop of the
// speech layer while it speaks; text, marks and breaks in turn.
class VoiceBase : public Voice {
 public:
  bool Speak(const Message& message, const Settings& settings, speech::StopToken& stop,
             const Output& output) override {
    if (stop.Stopped()) return false;
    speech::SpeakingUnder under(stop);
    Target target(output.audio);
    target.SetVolume(settings.volume);
    if (message.kind != Message::Kind::Text || IsOneWord(message)) target.TrimLeadingSilence();
    SetTarget(&target);
    bool spoken = true;
    for (const Piece& piece : message.pieces) {
      if (speech::StopWanted()) break;
      const Settings s = WithProsody(settings, piece.prosody);
      WithTarget([&](Target& t) { t.SetVolume(s.volume); });
      switch (piece.kind) {
        case Piece::Kind::Mark:
          Drain();
          EndRun();
          if (!speech::StopWanted()) output.mark(piece.text);
          break;
        case Piece::Kind::Break:
          Drain();
          EndRun();
          speech::PlaySilence(piece.breakMs);
          Drain();
          EndRun(true);
          WithTarget([](Target& t) { t.TrimLeadingSilence(); });
          break;
        case Piece::Kind::Text:
          spoken = SpeakPiece(message.kind, piece, s) && spoken;
          break;
      }
      // The next run starts at once after a mark.
      if (piece.kind == Piece::Kind::Mark) WithTarget([](Target& t) { t.TrimLeadingSilence(); });
    }
    Drain();
    EndRun();
    SetTarget(nullptr);
    return spoken && !stop.Stopped();
  }

 protected:
  // Speaks a run of Windows-1252 text; waits only as the voice must.
  virtual bool SpeakRun(const std::string& text, const Settings& settings) = 0;
  // Speaks one character by its name.
  virtual bool SpeakCharacter(char c, const Settings& settings) = 0;
  // Waits until everything spoken so far has been played.
  virtual void Drain() = 0;
  // The text as the punctuation mode has it spoken.
  virtual std::string Punctuate(const std::string& text, const std::string& mode) {
    return ApplyPunctuation(text, mode);
  }

 private:
  static bool IsOneWord(const Message& message) {
    return message.pieces.size() == 1 && message.pieces[0].kind == Piece::Kind::Text &&
           message.pieces[0].text.find(' ') == std::string::npos;
  }

  bool SpeakPiece(Message::Kind kind, const Piece& piece, const Settings& s) {
    if (kind == Message::Kind::Text && !piece.spell) {
      // A long text a few sentences at a time: little more is held than the
      // message itself.
      bool spoken = true;
      for (std::string_view rest = piece.text; !rest.empty() && !speech::StopWanted();) {
        const std::size_t take = ChunkLength(rest);
        spoken = SpeakText(platform::Utf8ToCp1252(rest.substr(0, take)), s) && spoken;
        rest.remove_prefix(take);
      }
      return spoken;
    }
    const std::string text = platform::Utf8ToCp1252(piece.text);
    switch (kind) {
      case Message::Kind::Char:  // CHAR "space" is how clients send a blank
      case Message::Kind::Key:
        if (text.size() == 1) return Character(text[0], s);
        return SpeakRun(platform::Utf8ToCp1252(KeyWords(piece.text)), s);
      case Message::Kind::Icon:  // no sound files: every icon is the short tone
        PlayTone();
        return true;
      case Message::Kind::Text:
        break;
    }
    // <say-as interpret-as="characters">: one character at a time.
    for (char c : text) {
      if (speech::StopWanted()) break;
      if (c != ' ') Character(c, s);
    }
    return true;
  }

  // How much of a text to speak at once: up to the last sentence mark (or
  // else blank) within kChunk bytes; the cut is never inside a UTF-8
  // sequence.
  static std::size_t ChunkLength(std::string_view text) {
    constexpr std::size_t kChunk = 2000;
    if (text.size() <= kChunk) return text.size();
    const std::string_view head = text.substr(0, kChunk);
    std::size_t cut = head.find_last_of(".!?;\n");
    if (cut == std::string_view::npos) cut = head.find_last_of(' ');
    if (cut != std::string_view::npos) return cut + 1;
    cut = kChunk;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut > 0 ? cut : kChunk;
  }

  bool SpeakText(const std::string& text, const Settings& s) {
    // Dates, money and the like first, while their symbols are there; the
    // quotation marks stay where the mode names them.
    const std::string read = tts::ReadingConventions(text, PunctuationLevel(s.punctuation) >= 2);
    return SpeakRun(Punctuate(read, s.punctuation), s);
  }

  // A character alone: a capital as cap_let_recogn asks, and a little higher.
  bool Character(char c, const Settings& s) {
    if (!IsCapital(static_cast<unsigned char>(c))) return SpeakCharacter(c, s);
    if (s.capitals == "spell") {
      SpeakRun(platform::Utf8ToCp1252("maiúscula"), s);
      Drain();
    } else if (s.capitals == "icon") {
      PlayTone();
    }
    Drain();
    EndRun();
    WithTarget([](Target& t) { t.SetRateScale(kCapitalPitch); });
    const bool spoken = SpeakCharacter(c, s);
    Drain();
    EndRun();
    WithTarget([](Target& t) { t.SetRateScale(1.0); });
    return spoken;
  }

  // A short high tone: 40 ms of 1500 Hz, in the diphone voice's format.
  static void PlayTone() {
    constexpr int kRate = 11025, kSamples = kRate / 25;
    std::vector<std::uint8_t> tone(kSamples);
    for (int i = 0; i < kSamples; ++i) {
      const double fade = std::min(1.0, std::min(i, kSamples - i) / 40.0);
      tone[i] = static_cast<std::uint8_t>(128 + 60 * fade * std::sin(2 * M_PI * 1500 * i / kRate));
    }
    speech::PlayPcm(tone.data(), tone.size(), kRate, 1, 8);
  }
};

// The diphone voice's text path names every mark it meets and pauses after
// the pause marks; below "all" a pause mark is its pause alone.
class DiphoneVoice final : public VoiceBase {
  static int PauseOf(char c) {
    return c == ','               ? speech::PausaVirg
           : c == ':' || c == ';' ? speech::PausaDoisPontos
                                  : speech::PausaPonto;
  }

 protected:
  bool SpeakRun(const std::string& text, const Settings& settings) override {
    if (!UseSpeed(settings)) return false;
    if (settings.punctuation == "all") {
      speech::SpeakText(text);
    } else {
      std::size_t from = 0;
      for (std::size_t i = 0; i <= text.size() && !speech::StopWanted(); ++i) {
        if (i < text.size() && !IsPausePunctuation(text[i])) continue;
        if (i > from) speech::SpeakText(text.substr(from, i - from));
        if (i < text.size()) speech::PlaySilence(PauseOf(text[i]) * speech::PauseScale / 100);
        from = i + 1;
      }
    }
    speech::WaitPendingSpeech();
    return true;
  }
  std::string Punctuate(const std::string& text, const std::string& mode) override {
    return mode == "all" ? text : ApplyPunctuation(text, mode);
  }
  bool SpeakCharacter(char c, const Settings& settings) override {
    if (!UseSpeed(settings)) return false;
    speech::SpeakChar(c);
    return true;
  }
  void Drain() override {
    while (speech::WaveBusy()) platform::WaitMessageFor(kDrainBoundMs);
  }

 private:
  bool UseSpeed(const Settings& settings) {
    speech::PauseScale = PauseScaleOfRate(settings.rate);
    const int speed = SpeedOfRate(settings.rate);
    if (speed != speed_) {
      speech::SpeechSpeed = speed;
      speech::ApplySynthesizerSettings(speed);
      if (speech::StartDiphoneSynthesizer(speech::DiphoneSettings(speed)) != 0) return false;
      speed_ = speed;
    }
    return true;
  }
  int speed_ = 0;
};

// A text cut after each sentence mark, and at a blank within any run longer
// than a few hundred characters.
std::vector<std::string> Sentences(const std::string& text) {
  constexpr std::size_t kLongest = 300;
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    piece += c;
    const bool mark = c == '.' || c == '!' || c == '?' || c == ';' || c == '\n';
    if (mark || (piece.size() >= kLongest && c == ' ')) {
      pieces.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

class MbrolaVoice final : public VoiceBase {
 protected:
  bool SpeakRun(const std::string& text, const Settings& settings) override {
    if (!Start()) return false;
    tts::TtsSetFactors(PitchOfPitch(settings.pitch), DurationOfRate(settings.rate));
    // Sentence by sentence, so that a stop need not wait for the rest of a
    // long text to be synthesized.
    bool spoken = true;
    for (const std::string& sentence : Sentences(text)) {
      if (speech::StopWanted()) break;
      spoken = tts::TtsSpeak(sentence) && spoken;
    }
    return spoken;
  }
  bool SpeakCharacter(char c, const Settings& settings) override {
    return SpeakRun(std::string(1, c), settings);
  }
  void Drain() override {
    while (tts::TtsBusy()) {
      if (speech::StopWanted()) {
        tts::TtsStop();
        break;
      }
      platform::WaitMessageFor(kDrainBoundMs);
    }
  }

 private:
  bool Start() {
    if (started_) return true;
    tts::IlvarReadSettings();
    started_ = tts::IlvarStart(0, 0, 0);
    if (!started_) {
      std::fprintf(stderr, "sd_tirvan: the rule-based voice does not start: %s\n",
                   tts::LastError.c_str());
    }
    return started_;
  }
  bool started_ = false;
};

}  // namespace

int SpeedOfRate(int rate) {
  return std::clamp(3 + static_cast<int>(std::lround(rate / 40.0)), 1, 5);
}

int PauseScaleOfRate(int rate) {
  rate = std::clamp(rate, -100, 100);
  if (rate < -60) return 100 + (-60 - rate) * 5 / 2;
  if (rate > 60) return 100 - (rate - 60) * 5 / 4;
  return 100;
}

double DurationOfRate(int rate) {
  return std::pow(2.0, -std::clamp(rate, -100, 100) / 100.0);
}

double PitchOfPitch(int pitch) {
  return std::pow(2.0, std::clamp(pitch, -100, 100) / 200.0);
}

void StartModulePlatform() {
  platform::InstallBackends(platform::MakeRealClock(), platform::null::MakeWindowBackend(),
                            std::make_unique<ModuleAudio>(), platform::null::MakeBrailleBackend());
  console::ConsoleStartup();
  speech::SpeechLoad();
  // The server hears pauses as silence in the audio it is sent.
  speech::PausesAsSilence = true;
  // No window input to look at: waits are woken by the buffers' notices and
  // the stop.
  platform::SetMessageWaitBackstop(1000);
  speech::EventWaits = true;
  console::EnsureConsoleWindow();
}

std::unique_ptr<Voice> MakeDiphoneVoice() {
  return std::make_unique<DiphoneVoice>();
}

std::unique_ptr<Voice> MakeMbrolaVoice() {
  return std::make_unique<MbrolaVoice>();
}

}  // namespace sdtirvan
