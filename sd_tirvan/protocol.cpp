/*
 * Runs the module side of the protocol on two threads. The reading thread takes a command line,
 * finds its handler in a table, and for a message reads the body, turns it into pieces and queues
 * a job. The speaking thread takes the jobs in order, calls the voice and sends the begin, audio,
 * mark and end events. The job queue is shared under jobLock_ and the output stream under
 * outLock_, while a stop reaches a running job through its own token. Tracing and pacing are read
 * without a lock, so they must be set before the first message.
 */
#include "sd_tirvan/protocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/text.h"

namespace sdtirvan {

namespace {

// The steady clock does not jump when the system time is changed, which the pacing in SendAudio
// relies on. The values only mean something next to each other.
std::int64_t NowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Attribute-free lines in the trace: a long one is cut.
constexpr std::size_t kLongestTraced = 400;

}  // namespace

namespace {

// Writes b at out, stuffed if it is '\n' or 0x7D; the next place.
char* PutEscaped(char* out, std::uint8_t b) {
  // A raw '\n' would end the protocol line, and a raw 0x7D would look like the start of a stuffed
  // pair. So 0x0A goes out as 0x7D 0x2A, and 0x7D as 0x7D 0x5D.
  if (b == '\n' || b == 0x7D) {
    *out++ = static_cast<char>(0x7D);
    b ^= 0x20;
  }
  *out++ = static_cast<char>(b);
  return out;
}

}  // namespace

std::string EscapeAudio(std::span<const std::uint8_t> bytes) {
  // Sized for the worst case, every byte stuffed, then cut to the length written: 0x41 0x0A takes
  // four bytes of room and ends as the three bytes 0x41 0x7D 0x2A.
  std::string out(2 * bytes.size(), '\0');
  char* end = out.data();
  for (std::uint8_t b : bytes) end = PutEscaped(end, b);
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

std::string AudioEvent(std::span<const std::int16_t> samples, int sampleRate) {
  // The sample count is that of the sound itself, not of the stuffed bytes. A zero byte parts the
  // word AUDIO from the data.
  std::string event =
      "705-bits=16\n705-num_channels=1\n705-sample_rate=" + std::to_string(sampleRate) +
      "\n705-num_samples=" + std::to_string(samples.size()) + "\n705-big_endian=0\n705-AUDIO";
  constexpr std::string_view kEnd = "\n705 AUDIO\n";
  const std::size_t head = event.size();
  // Room for every byte stuffed; cut to what was written.
  event.resize(head + 1 + 4 * samples.size() + kEnd.size());
  char* out = event.data() + head;
  *out++ = '\0';
  for (std::int16_t s : samples) {
    // The unsigned copy makes the shift give the plain high byte: -2 becomes 0xFFFE and is sent as
    // 0xFE, 0xFF. Low byte first matches big_endian=0 on any host.
    const auto u = static_cast<std::uint16_t>(s);
    out = PutEscaped(out, static_cast<std::uint8_t>(u & 0xFF));
    out = PutEscaped(out, static_cast<std::uint8_t>(u >> 8));
  }
  out = std::copy(kEnd.begin(), kEnd.end(), out);
  event.resize(static_cast<std::size_t>(out - event.data()));
  return event;
}

Module::Module(std::vector<VoiceInfo> voices, std::function<Voice*(const Settings&)> voiceFor,
               std::ostream& out)
    : voices_(std::move(voices)), voiceFor_(std::move(voiceFor)), out_(out) {}

Module::~Module() {
  // The tokens are set first so that a running voice returns early. The speaking thread leaves
  // only once the queue is empty, so messages still waiting get their end events before the join.
  // The trace closes last because that thread writes to it.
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
  // Both threads write here, so lines that belong together must come in one call or the other
  // thread's output may fall between them. The flush is needed because the server waits for the
  // answer.
  std::lock_guard<std::mutex> lock(outLock_);
  out_ << lines;
  out_.flush();
}

void Module::Event(const std::string& lines) {
  Reply(lines);
  // Audio events hold binary data and are left to the summary line that SendAudio writes. Of the
  // others only the first line is traced, which for a mark is the one with its name.
  if (trace_ != nullptr && lines.rfind("705", 0) != 0)
    Trace(">", std::string_view(lines).substr(0, lines.find('\n')));
}

void Module::SetTrace(const std::string& path) {
  if (trace_ != nullptr) std::fclose(trace_);
  // A file that cannot be opened leaves trace_ null, which simply means no trace.
  trace_ = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
}

void Module::Trace(const char* direction, std::string_view line) {
  // Callers check that trace_ is not null before they come here.
  std::lock_guard<std::mutex> lock(traceLock_);
  std::fprintf(trace_, "%lld %s %.*s\n", static_cast<long long>(NowUs() / 1000), direction,
               static_cast<int>(line.size()), line.data());
  std::fflush(trace_);
}

// One line without its LF (and CR). Reads straight from the stream buffer;
// a line longer than kMaxMessageBytes keeps only its start.
bool Module::ReadLine(std::istream& in, std::string& line) {
  line.clear();
  std::streambuf* buffer = in.rdbuf();
  bool any = false;
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      // Reading from the buffer directly does not touch the stream's state, so the end is recorded
      // by hand. A last line without LF is still handed out; the next call then answers false.
      in.setstate(std::ios::eofbit);
      if (!any) return false;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (line.size() < kMaxMessageBytes) line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (trace_ != nullptr) Trace("<", std::string_view(line).substr(0, kLongestTraced));
  return true;
}

bool Module::ReadBlock(std::istream& in, std::string& body, std::size_t limit, bool& overflow) {
  body.clear();
  overflow = false;
  std::string line;
  while (ReadLine(in, line)) {
    if (line == ".") return true;
    // A doubled leading dot is undone.
    const std::size_t skip = line.size() >= 2 && line[0] == '.' && line[1] == '.' ? 1 : 0;
    // The count includes the LF added below and leaves out the undone dot. Once over the limit,
    // the rest is still read up to the closing dot, or its lines would be taken for commands.
    if (overflow || body.size() + line.size() - skip + 1 > limit) {
      overflow = true;
      body.clear();
      continue;
    }
    body.append(line, skip);
    body += '\n';
  }
  return false;
}

bool Module::SendAudio(Job& job, std::span<const std::int16_t> samples, int sampleRate) {
  if (job.stop.Stopped()) return false;
  if (sampleRate <= 0 || samples.empty()) return true;
  // Events of at most pieceMs_ of sound, each sent once it leaves at most
  // aheadMs_ of sound ahead of the listener (or, if longer, once the sound
  // before it has ended), so that a STOP finds little already sent. One wait
  // per event, cut short by a stop.
  const std::size_t most =
      pieceMs_ > 0
          ? std::max<std::size_t>(1, static_cast<std::size_t>(sampleRate) * pieceMs_ / 1000)
          : samples.size();
  // At 22050 Hz, 40 ms pieces hold 882 samples. The lower bound of one sample in the size keeps
  // this loop moving at very low rates.
  for (std::size_t at = 0; at < samples.size(); at += most) {
    auto part = samples.subspan(at, std::min(most, samples.size() - at));
    const std::int64_t partUs = static_cast<std::int64_t>(part.size()) * 1000000LL / sampleRate;
    // With a lead of 100 ms, a part of 40 ms and 90 ms of sound still to play, the wait is 90 -
    // (100 - 40) = 30 ms; 60 ms are then left, and the new part fills the lead again.
    if (aheadMs_ > 0) {
      // A part longer than the lead waits for the sound before it to end.
      const std::int64_t waitUs =
          audioEndUs_ - NowUs() - std::max<std::int64_t>(0, aheadMs_ * 1000LL - partUs);
      if (waitUs > 0) {
        std::unique_lock<std::mutex> lock(jobLock_);
        paceWake_.wait_for(lock, std::chrono::microseconds(waitUs),
                           [&] { return job.stop.Stopped(); });
      }
    }
    // Asked again because the stop may have come during the wait.
    if (job.stop.Stopped()) return false;
    Event(AudioEvent(part, sampleRate));
    if (trace_ != nullptr) {
      int peak = 0;
      for (std::int16_t v : part) peak = std::max(peak, std::abs(static_cast<int>(v)));
      Trace(">", "705 AUDIO " + std::to_string(part.size()) + " samples at " +
                     std::to_string(sampleRate) + " Hz, peak " + std::to_string(peak));
    }
    // If the voice fell behind, the sound sent before has already ended, so the new part counts
    // from now and not from a moment in the past.
    audioEndUs_ = std::max(audioEndUs_, NowUs()) + partUs;
  }
  return !job.stop.Stopped();
}

void Module::StopSpeaking(bool pause) {
  // Shared ownership keeps a job alive here even if the speaking thread takes it off the queue
  // meanwhile.
  std::vector<std::shared_ptr<Job>> ending;
  {
    std::lock_guard<std::mutex> lock(jobLock_);
    for (const std::shared_ptr<Job>& job : jobs_) {
      // A message already stopped keeps its reason: a later PAUSE does not turn its 703 into a
      // 704.
      if (job->stop.Stopped()) continue;
      // Set before the token, since the speaking thread looks at it after it finds the job
      // stopped.
      if (pause) job->paused = true;
      ending.push_back(job);
    }
  }
  // Outside the lock: a token wakes the speaking thread through the
  // platform's message queue.
  for (const std::shared_ptr<Job>& job : ending) job->stop.Stop();
  // The tokens were set without the lock. Taking it now means that a SendAudio which saw no stop
  // has since begun to wait, so the notification cannot slip past it.
  std::lock_guard<std::mutex> lock(jobLock_);
  paceWake_.notify_all();
}

// A stopped message may still be in the queue but does not count, so a new one is accepted right
// after STOP.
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
    // Quitting alone does not end the thread; jobs left in the queue are finished first.
    if (jobs_.empty()) return;
    std::shared_ptr<Job> job = jobs_.front();
    lock.unlock();
    // Sent even for a message stopped while it waited, so that its end event has a beginning.
    Event("701 BEGIN\n");
    // Zero lies in the past, so the first part of a message goes out without a wait.
    audioEndUs_ = 0;
    Voice::Output output;
    output.audio = [this, &job](std::span<const std::int16_t> s, int rate) {
      return SendAudio(*job, s, rate);
    };
    output.mark = [this, &job](const std::string& name) {
      // A line break inside the name would split the event into lines that break the protocol.
      if (!job->stop.Stopped() && name.find('\n') == std::string::npos) {
        Event("700-" + name + "\n700 INDEX_MARK\n");
      }
    };
    const bool spoken = !job->stop.Stopped() && job->voice != nullptr &&
                        job->voice->Speak(job->message, job->settings, job->stop, output);
    // The token decides, not only the voice's answer: a stop that comes just after the last sample
    // still ends the message as stopped or paused. A voice that fails without a stop ends with 703
    // too.
    const char* end = !job->stop.Stopped() && spoken ? "702 END\n"
                      : job->paused                  ? "704 PAUSE\n"
                                                     : "703 STOP\n";
    // Done before its end is told, so that a message sent on that event
    // finds the module free.
    lock.lock();
    jobs_.pop_front();
    lock.unlock();
    Event(end);
    lock.lock();
  }
}

// The message waits behind one that was stopped and is still ending.
void Module::Speak(Message message) {
  auto job = std::make_shared<Job>();
  job->voice = voiceFor_(settings_);
  // The job gets its own copy, so a later SET does not change a message already queued.
  job->settings = settings_;
  job->message = std::move(message);
  std::lock_guard<std::mutex> lock(jobLock_);
  jobs_.push_back(std::move(job));
  // The thread starts with the first message and waits for jobLock_ until this function lets it
  // go.
  if (!speaker_.joinable()) speaker_ = std::thread([this] { SpeakingThread(); });
  jobReady_.notify_all();
}

bool Module::OnInit(std::istream&) {
  // A failed start is reported, but the loop in Run goes on reading commands.
  if (!initProblem_.empty()) {
    Reply("399-" + initProblem_ + "\n399 ERROR CANT INIT MODULE\n");
  } else {
    Reply("299-tirvan: " + std::to_string(voices_.size()) +
          " voices\n299 OK LOADED SUCCESSFULLY\n");
  }
  return true;
}

bool Module::OnAudio(std::istream& in) {
  Reply("207 OK RECEIVING AUDIO SETTINGS\n");
  std::string body;
  bool overflow;
  // The settings are not used, but the block must be read or its lines would be taken for
  // commands.
  if (!ReadBlock(in, body, kMaxMessageBytes, overflow)) return false;
  Reply("203 OK AUDIO INITIALIZED\n");
  return true;
}

bool Module::OnLogLevel(std::istream& in) {
  Reply("207 OK RECEIVING LOGLEVEL SETTINGS\n");
  std::string body;
  bool overflow;
  if (!ReadBlock(in, body, kMaxMessageBytes, overflow)) return false;
  Reply("203 OK LOGLEVEL SET\n");
  return true;
}

bool Module::OnSet(std::istream& in) {
  Reply("203 OK RECEIVING SETTINGS\n");
  std::string body;
  bool overflow;
  if (!ReadBlock(in, body, kMaxMessageBytes, overflow)) return false;
  std::string_view rest = body;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    const std::string setting(rest.substr(0, lf));
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    const std::size_t eq = setting.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = setting.substr(0, eq), value = setting.substr(eq + 1);
    // NULL leaves the earlier value in force.
    if (value == "NULL") continue;
    // Text that is no number counts as 0, and rate=150 becomes 100. The result matters only for
    // the three numeric settings.
    const int number = std::clamp(std::atoi(value.c_str()), -100, 100);
    if (name == "rate") {
      settings_.rate = number;
    } else if (name == "pitch") {
      settings_.pitch = number;
    } else if (name == "volume") {
      settings_.volume = number;
    } else if (name == "synthesis_voice") {
      settings_.voice = value;
    } else if (name == "punctuation_mode") {
      settings_.punctuation = value;
    } else if (name == "cap_let_recogn") {
      settings_.capitals = value;
    }
  }
  Reply("203 OK SETTINGS RECEIVED\n");
  return true;
}

bool Module::OnList(std::istream&) {  // LIST VOICES
  std::string reply;
  for (const VoiceInfo& v : voices_) reply += "200-" + v.name + "\t" + v.language + "\tnone\n";
  Reply(reply + "200 OK VOICE LIST SENT\n");
  return true;
}

bool Module::OnMessage(std::istream& in, Message::Kind kind) {
  const bool busy = Busy();
  Reply("202 OK RECEIVING MESSAGE\n");
  std::string body;
  bool overflow;
  if (!ReadBlock(in, body, kMaxMessageBytes, overflow)) return false;
  // The refusal comes only after the whole body was read, so the next line read is a command
  // again.
  if (busy || overflow) {
    if (overflow) {
      std::fprintf(stderr, "sd_tirvan: a message longer than %zu bytes is not spoken\n",
                   kMaxMessageBytes);
    }
    Reply("301 ERROR CANT SPEAK\n");
    return true;
  }
  while (!body.empty() && body.back() == '\n') body.pop_back();
  Message message;
  message.kind = kind;
  if (kind == Message::Kind::Text) {
    message.pieces = ParseSsml(body);
  } else {
    Piece piece;
    piece.text = std::move(body);
    message.pieces.push_back(std::move(piece));
  }
  body = std::string();  // the body is held at most twice: as read and as pieces
  // Sent before the job is queued; otherwise the speaking thread could send 701 BEGIN ahead of
  // this reply.
  Reply("200 OK SPEAKING\n");
  Speak(std::move(message));
  return true;
}

bool Module::OnSpeak(std::istream& in) {
  return OnMessage(in, Message::Kind::Text);
}
bool Module::OnChar(std::istream& in) {
  return OnMessage(in, Message::Kind::Char);
}
bool Module::OnKey(std::istream& in) {
  return OnMessage(in, Message::Kind::Key);
}
bool Module::OnSoundIcon(std::istream& in) {
  return OnMessage(in, Message::Kind::Icon);
}

bool Module::OnStop(std::istream&) {
  StopSpeaking();  // no reply; the speaking thread sends 703 STOP
  return true;
}

bool Module::OnPause(std::istream&) {
  StopSpeaking(true);
  return true;
}

bool Module::OnQuit(std::istream&) {
  StopSpeaking();
  Reply("210 OK QUIT\n");
  ended_ = true;
  return false;
}

int Module::Run(std::istream& in) {
  struct Command {
    std::string_view name;
    bool (Module::*run)(std::istream&);
  };
  static constexpr Command kCommands[] = {
      {"INIT", &Module::OnInit},         {"AUDIO", &Module::OnAudio},
      {"LOGLEVEL", &Module::OnLogLevel}, {"DEBUG", &Module::OnLogLevel},
      {"SET", &Module::OnSet},           {"LIST", &Module::OnList},
      {"SPEAK", &Module::OnSpeak},       {"CHAR", &Module::OnChar},
      {"KEY", &Module::OnKey},           {"SOUND_ICON", &Module::OnSoundIcon},
      {"STOP", &Module::OnStop},         {"PAUSE", &Module::OnPause},
      {"QUIT", &Module::OnQuit},
  };
  std::string line;
  while (ReadLine(in, line)) {
    // Only the first word chooses the handler, so LIST VOICES is found as LIST and the rest is
    // ignored.
    const std::string_view command = std::string_view(line).substr(0, line.find(' '));
    if (command.empty()) continue;
    const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [&](const Command& c) { return c.name == command; });
    if (found == std::end(kCommands)) {
      Reply("300 ERROR UNKNOWN COMMAND\n");
      continue;
    }
    // A handler answers false on QUIT or when the input ended inside its block.
    if (!(this->*found->run)(in)) break;
  }
  if (!ended_) StopSpeaking();
  return 0;
}

}  // namespace sdtirvan
