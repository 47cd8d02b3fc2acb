#include "sd_tirvan/protocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/text.h"

namespace sdtirvan {

namespace {

std::int64_t NowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// An entity at text[i] ('&'); appends what it stands for and returns the
// length it took, or 0 when it is not one.
std::size_t DecodeEntity(std::string_view text, std::size_t i, std::string& out) {
  std::size_t end = text.find(';', i);
  if (end == std::string_view::npos || end - i > 10) return 0;
  std::string_view name = text.substr(i + 1, end - i - 1);
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [n, c] : kNamed) {
    if (name == n) {
      out += c;
      return end - i + 1;
    }
  }
  if (name.size() >= 2 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    std::string digits(name.substr(hex ? 2 : 1));
    if (digits.empty()) return 0;
    char* stop = nullptr;
    unsigned long code = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
    if (*stop != '\0') return 0;
    // &#0; and values past Unicode stand for nothing.
    if (code != 0 && code <= 0x10FFFF) platform::AppendUtf8(out, static_cast<char32_t>(code));
    return end - i + 1;
  }
  return 0;
}

}  // namespace

std::string SsmlToText(std::string_view ssml) {
  std::string text;
  bool blank = false;
  for (std::size_t i = 0; i < ssml.size(); ++i) {
    char c = ssml[i];
    if (c == '<') {
      std::size_t close = ssml.find('>', i);
      if (close == std::string_view::npos) break;  // an unfinished tag ends the text
      i = close;
      blank = true;  // a tag separates words
      continue;
    }
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      blank = true;
      continue;
    }
    if (blank && !text.empty()) text += ' ';
    blank = false;
    if (c == '&') {
      if (std::size_t used = DecodeEntity(ssml, i, text)) {
        i += used - 1;
        continue;
      }
    }
    text += c;
  }
  return text;
}

std::string EscapeAudio(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 64 + 8);
  for (std::uint8_t b : bytes) {
    if (b == '\n' || b == 0x7D) {
      out += static_cast<char>(0x7D);
      out += static_cast<char>(b ^ 0x20);
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

std::string AudioEvent(std::span<const std::int16_t> samples, int sampleRate) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(samples.size() * 2);
  for (std::int16_t s : samples) {
    const auto u = static_cast<std::uint16_t>(s);
    bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  std::string event =
      "705-bits=16\n705-num_channels=1\n705-sample_rate=" + std::to_string(sampleRate) +
      "\n705-num_samples=" + std::to_string(samples.size()) + "\n705-big_endian=0\n705-AUDIO";
  event += '\0';
  event += EscapeAudio(bytes);
  event += "\n705 AUDIO\n";
  return event;
}

Module::Module(std::vector<VoiceInfo> voices, std::function<Voice*(const Settings&)> voiceFor,
               std::ostream& out)
    : voices_(std::move(voices)), voiceFor_(std::move(voiceFor)), out_(out) {}

Module::~Module() {
  StopSpeaking();
  {
    std::lock_guard<std::mutex> lock(jobLock_);
    quitting_ = true;
    jobReady_.notify_all();
  }
  if (speaker_.joinable()) speaker_.join();
  if (trace_ != nullptr) std::fclose(trace_);
}

void Module::Reply(const std::string& lines) {
  std::lock_guard<std::mutex> lock(outLock_);
  out_ << lines;
  out_.flush();
}

void Module::Event(const std::string& lines) {
  Reply(lines);
  if (trace_ != nullptr && lines.rfind("705", 0) != 0)
    Trace(">", lines.substr(0, lines.find('\n')));
}

void Module::SetTrace(const std::string& path) {
  if (trace_ != nullptr) std::fclose(trace_);
  trace_ = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
}

void Module::Trace(const char* direction, std::string_view line) {
  std::lock_guard<std::mutex> lock(traceLock_);
  std::fprintf(trace_, "%lld %s %.*s\n", static_cast<long long>(NowUs() / 1000), direction,
               static_cast<int>(line.size()), line.data());
  std::fflush(trace_);
}

// Lines up to a line holding a single dot; a doubled leading dot is undone.
bool Module::ReadBlock(std::istream& in, std::vector<std::string>& lines) {
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (trace_ != nullptr) Trace("<", line);
    if (line == ".") return true;
    if (line.size() >= 2 && line[0] == '.' && line[1] == '.') line.erase(0, 1);
    lines.push_back(line);
  }
  return false;
}

bool Module::SendAudio(Job& job, std::span<const std::int16_t> samples, int sampleRate) {
  if (job.stop.Stopped()) return false;
  if (sampleRate <= 0 || samples.empty()) return true;
  // Keep at most pacingMs_ of sound ahead of the listener, so that a STOP
  // leaves little already sent. One wait per piece, cut short by a stop.
  constexpr std::size_t kChunk = 1024;
  for (std::size_t at = 0; at < samples.size(); at += kChunk) {
    if (pacingMs_ > 0) {
      const std::int64_t waitUs = audioEndUs_ - NowUs() - pacingMs_ * 1000LL;
      if (waitUs > 0) {
        std::unique_lock<std::mutex> lock(jobLock_);
        paceWake_.wait_for(lock, std::chrono::microseconds(waitUs),
                           [&] { return job.stop.Stopped(); });
      }
    }
    if (job.stop.Stopped()) return false;
    auto part = samples.subspan(at, std::min(kChunk, samples.size() - at));
    Event(AudioEvent(part, sampleRate));
    audioEndUs_ = std::max(audioEndUs_, NowUs()) +
                  static_cast<std::int64_t>(part.size()) * 1000000LL / sampleRate;
  }
  return !job.stop.Stopped();
}

void Module::StopSpeaking(bool pause) {
  std::lock_guard<std::mutex> lock(jobLock_);
  for (const std::shared_ptr<Job>& job : jobs_) {
    if (job->stop.Stopped()) continue;
    if (pause) job->paused = true;
    job->stop.Stop();
  }
  paceWake_.notify_all();
}

bool Module::Busy() {
  std::lock_guard<std::mutex> lock(jobLock_);
  return std::any_of(jobs_.begin(), jobs_.end(),
                     [](const std::shared_ptr<Job>& job) { return !job->stop.Stopped(); });
}

// Every message is spoken on this one thread, so a voice may keep state that
// belongs to a thread (the platform's message queue, say).
void Module::SpeakingThread() {
  std::unique_lock<std::mutex> lock(jobLock_);
  for (;;) {
    jobReady_.wait(lock, [&] { return !jobs_.empty() || quitting_; });
    if (jobs_.empty()) return;
    std::shared_ptr<Job> job = jobs_.front();
    lock.unlock();
    Event("701 BEGIN\n");
    audioEndUs_ = 0;
    const bool spoken = !job->stop.Stopped() && job->voice != nullptr &&
                        job->voice->Speak(job->text, job->settings, job->stop,
                                          [this, &job](std::span<const std::int16_t> s, int rate) {
                                            return SendAudio(*job, s, rate);
                                          });
    Event(!job->stop.Stopped() && spoken ? "702 END\n"
          : job->paused                  ? "704 PAUSE\n"
                                         : "703 STOP\n");
    lock.lock();
    jobs_.pop_front();
  }
}

// The message waits behind one that was stopped and is still ending.
void Module::Speak(std::string text) {
  auto job = std::make_shared<Job>();
  job->voice = voiceFor_(settings_);
  job->settings = settings_;
  job->text = std::move(text);
  std::lock_guard<std::mutex> lock(jobLock_);
  jobs_.push_back(std::move(job));
  if (!speaker_.joinable()) speaker_ = std::thread([this] { SpeakingThread(); });
  jobReady_.notify_all();
}

int Module::Run(std::istream& in) {
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (trace_ != nullptr) Trace("<", line);
    std::string command = line.substr(0, line.find(' '));
    if (command == "INIT") {
      if (!initProblem_.empty()) {
        Reply("399-" + initProblem_ + "\n399 ERROR CANT INIT MODULE\n");
      } else {
        Reply("299-tirvan: " + std::to_string(voices_.size()) +
              " voices\n299 OK LOADED SUCCESSFULLY\n");
      }
    } else if (command == "AUDIO" || command == "LOGLEVEL" || command == "DEBUG") {
      std::vector<std::string> lines;
      Reply(command == "AUDIO" ? "207 OK RECEIVING AUDIO SETTINGS\n"
                               : "207 OK RECEIVING LOGLEVEL SETTINGS\n");
      if (!ReadBlock(in, lines)) break;
      Reply(command == "AUDIO" ? "203 OK AUDIO INITIALIZED\n" : "203 OK LOGLEVEL SET\n");
    } else if (command == "SET") {
      Reply("203 OK RECEIVING SETTINGS\n");
      std::vector<std::string> lines;
      if (!ReadBlock(in, lines)) break;
      for (const std::string& setting : lines) {
        std::size_t eq = setting.find('=');
        if (eq == std::string::npos) continue;
        std::string name = setting.substr(0, eq), value = setting.substr(eq + 1);
        if (value == "NULL") continue;
        if (name == "rate") {
          settings_.rate = std::clamp(std::atoi(value.c_str()), -100, 100);
        } else if (name == "pitch") {
          settings_.pitch = std::clamp(std::atoi(value.c_str()), -100, 100);
        } else if (name == "synthesis_voice") {
          settings_.voice = value;
        } else if (name == "punctuation_mode") {
          settings_.punctuation = value;
        }
      }
      Reply("203 OK SETTINGS RECEIVED\n");
    } else if (command == "LIST") {  // LIST VOICES
      std::string reply;
      for (const VoiceInfo& v : voices_) reply += "200-" + v.name + "\t" + v.language + "\tnone\n";
      Reply(reply + "200 OK VOICE LIST SENT\n");
    } else if (command == "SPEAK" || command == "CHAR" || command == "KEY" ||
               command == "SOUND_ICON") {
      if (Busy()) {
        std::vector<std::string> lines;
        Reply("202 OK RECEIVING MESSAGE\n");
        if (!ReadBlock(in, lines)) break;
        Reply("301 ERROR CANT SPEAK\n");
        continue;
      }
      Reply("202 OK RECEIVING MESSAGE\n");
      std::vector<std::string> lines;
      if (!ReadBlock(in, lines)) break;
      std::string text;
      for (const std::string& l : lines) text += l + "\n";
      if (command == "SPEAK") text = SsmlToText(text);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      Reply("200 OK SPEAKING\n");
      Speak(std::move(text));
    } else if (command == "STOP") {
      StopSpeaking();  // no reply; the speaking thread sends 703 STOP
    } else if (command == "PAUSE") {
      StopSpeaking(true);
    } else if (command == "QUIT") {
      StopSpeaking();
      Reply("210 OK QUIT\n");
      return 0;
    } else if (!command.empty()) {
      Reply("300 ERROR UNKNOWN COMMAND\n");
    }
  }
  StopSpeaking();
  return 0;
}

}  // namespace sdtirvan
