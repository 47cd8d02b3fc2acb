// The output-module protocol with a stand-in voice.
#include "sd_tirvan/protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <thread>

#include "tests/platform/temp_dir.h"

namespace sdtirvan {
namespace {

// Tags are dropped and entities decoded, a break becomes a space, and runs of white space shrink
// to one with both ends trimmed. An entity that is unknown or has no semicolon stays as written. A
// tag that is not closed takes the rest of the text with it, so "corte <unfinished" gives "corte".
TEST(SsmlToText, Cases) {
  struct Case {
    const char* ssml;
    const char* text;
  } cases[] = {
      {"<speak>bom dia</speak>", "bom dia"},
      {"<speak>a&lt;b &amp; c&gt;d</speak>", "a<b & c>d"},
      {"<speak>ol&#225; &#x263A;</speak>", "olá ☺"},
      {"<speak>um<break time=\"1s\"/>dois</speak>", "um dois"},
      {"<speak>\n  linha um\n  linha dois\n</speak>\n", "linha um linha dois"},
      {"<speak><mark name=\"x\"/>casa</speak>", "casa"},
      {"&bogus; &amp", "&bogus; &amp"},
      {"texto sem marcas", "texto sem marcas"},
      {"<speak>corte <unfinished", "corte"},
  };
  for (const Case& c : cases) EXPECT_EQ(SsmlToText(c.ssml), c.text) << c.ssml;
}

// The defaults stand for text outside prosody and say-as: no change of rate, pitch or volume, and
// not spelled.
Piece TextPiece(const char* text, Prosody prosody = {}, bool spell = false) {
  Piece p;
  p.text = text;
  p.prosody = prosody;
  p.spell = spell;
  return p;
}
// A mark keeps its name in text, the field that holds the words of a text piece, so code that
// reads text must look at kind first.
Piece MarkPiece(const char* name) {
  Piece p;
  p.kind = Piece::Kind::Mark;
  p.text = name;
  return p;
}
Piece BreakPiece(int ms) {
  Piece p;
  p.kind = Piece::Kind::Break;
  p.breakMs = ms;
  return p;
}

// Prosody holds rate, pitch and volume as changes from normal: "150%" gives 50 and "0.5" gives
// -50. An inner prosody keeps what it does not set, so c has {60, 50, -50}, and d after it is back
// at {60, 0, -50}. Breaks are in milliseconds and cut at kMaxBreakMs. Tags with no meaning here do
// not split the text, hence the single piece "som forte .". Character codes 0 and 0x110000 vanish,
// while "&#-5;" is kept as plain text.
TEST(ParseSsml, PiecesAsScreenReadersSendThem) {
  struct Case {
    const char* ssml;
    std::vector<Piece> pieces;
  } cases[] = {
      {"<speak><mark name=\"a\"/>bom <mark name='b'/>dia<mark name=\"fim\"/></speak>",
       {MarkPiece("a"), TextPiece("bom"), MarkPiece("b"), TextPiece("dia"), MarkPiece("fim")}},
      {"<mark name=\"x&amp;y\"/>", {MarkPiece("x&y")}},
      {"um<break time=\"2s\"/>dois<break time=\"250ms\"/>tres<break strength=\"strong\"/>"
       "<break/><break time=\"99999s\"/>",
       {TextPiece("um"), BreakPiece(2000), TextPiece("dois"), BreakPiece(250), TextPiece("tres"),
        BreakPiece(600), BreakPiece(300), BreakPiece(kMaxBreakMs)}},
      {"a <prosody rate=\"x-fast\" volume=\"-20dB\">b <prosody pitch=\"+50%\">c</prosody> "
       "d</prosody> e",
       {TextPiece("a"), TextPiece("b", {60, 0, -50}), TextPiece("c", {60, 50, -50}),
        TextPiece("d", {60, 0, -50}), TextPiece("e")}},
      {"<prosody rate=\"150%\">r</prosody><prosody rate=\"0.5\">s</prosody>",
       {TextPiece("r", {50, 0, 0}), TextPiece("s", {-50, 0, 0})}},
      {"sigla <say-as interpret-as=\"characters\">ABC</say-as> fim",
       {TextPiece("sigla"), TextPiece("ABC", {}, true), TextPiece("fim")}},
      {"<audio src=\"x.wav\">som</audio> <emphasis>forte</emphasis><foo bar='1'/>.",
       {TextPiece("som forte .")}},
      {"&#0; &#x110000; &#-5; &#65", {TextPiece("&#-5; &#65")}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSsml(c.ssml), c.pieces) << c.ssml;
}

// A million ampersands or open tags: the parse stays linear.
TEST(ParseSsml, HostileInputIsLinear) {
  // The two fills take different paths, one searching for the end of an entity and the other for
  // the end of a tag. A search that ran to the end of the text from each character would take
  // about half a million million steps.
  for (const char fill : {'&', '<'}) {
    const auto start = std::chrono::steady_clock::now();
    const std::string text = SsmlToText(std::string(1000000, fill) + ";");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << fill;
    // No ampersand starts a valid entity, so the million and the semicolon come back unchanged.
    // The first open tag is not closed, so nothing is left of the other text.
    EXPECT_EQ(text.size(), fill == '&' ? 1000001u : 0u);
  }
}

// A stuffed byte goes out as 0x7D and then the byte with bit 0x20 flipped: 0x0A becomes 7D 2A, and
// 0x7D becomes 7D 5D. A plain 0x2A passes unchanged, since it has that meaning only after 0x7D.
TEST(EscapeAudio, NewlineAndEscapeAreStuffed) {
  const std::uint8_t bytes[] = {0x01, '\n', 0x7D, 0x00, 0x2A};
  // The lengths are given because the data holds a zero byte, which would end a string built from
  // the bare literal.
  EXPECT_EQ(EscapeAudio(bytes), std::string("\x01\x7D\x2A\x7D\x5D", 5) + std::string("\0\x2A", 2));
}

TEST(AudioEvent, HeaderLinesAndLittleEndianData) {
  const std::int16_t samples[] = {0x0102, -2};
  const std::string event = AudioEvent(samples, 16000);
  const std::string head =
      "705-bits=16\n705-num_channels=1\n705-sample_rate=16000\n705-num_samples=2\n"
      "705-big_endian=0\n705-AUDIO";
  // This must stop the test on failure, since the substr below throws when the event is shorter
  // than the head.
  ASSERT_EQ(event.substr(0, head.size()), head);
  // A zero byte parts the header from the data. Then 0x0102 goes out as 02 01 and -2 as FE FF, and
  // a line feed and the closing line follow, 16 bytes in total.
  EXPECT_EQ(event.substr(head.size()), std::string("\0\x02\x01\xFE\xFF\n705 AUDIO\n", 16));
}

// A stream buffer fed by the test and read by the module, so that commands
// can arrive while a message is spoken.
class Pipe : public std::streambuf {
 public:
  // New text goes to pending_ and not to current_, which the reader may be reading at that moment
  // without the lock.
  void Send(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_);
    pending_ += text;
    cv_.notify_all();
  }
  // Text still pending is read before the end of input is reported, so commands sent just before
  // Close are not lost.
  void Close() {
    std::lock_guard<std::mutex> lock(m_);
    closed_ = true;
    cv_.notify_all();
  }

 protected:
  // The stream calls this once it has used up current_, so the buffer can be replaced here without
  // losing characters. The reader sleeps until there is text or the pipe is closed.
  int_type underflow() override {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return !pending_.empty() || closed_; });
    // The wait ends with nothing pending only when the pipe was closed.
    if (pending_.empty()) return traits_type::eof();
    current_.swap(pending_);
    pending_.clear();
    setg(current_.data(), current_.data(), current_.data() + current_.size());
    return traits_type::to_int_type(current_[0]);
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  // pending_ belongs to m_; current_ belongs to the reading thread, which uses it between calls of
  // underflow without a lock.
  std::string pending_, current_;
  bool closed_ = false;
};

// Thread-safe collected output.
class Sink : public std::streambuf {
 public:
  std::string Text() {
    std::lock_guard<std::mutex> lock(m_);
    return text_;
  }
  // Looks through the whole output since the start, so text left by an earlier message matches at
  // once. To wait for a later message, ask for text that the earlier ones did not produce.
  bool WaitFor(const std::string& what, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (Text().find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

 protected:
  // The stream has no buffer of its own, so strings arrive here and single characters in overflow.
  // The lock is released between calls, so a reader can see half an event; the tests therefore
  // wait for text ending in a line feed.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> lock(m_);
    text_.append(s, static_cast<std::size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      std::lock_guard<std::mutex> lock(m_);
      text_ += static_cast<char>(c);
    }
    return c;
  }

 private:
  std::mutex m_;
  std::string text_;
};

// Sends the text's length in samples of silence, 100 samples at a time,
// at most `limit` chunks.
std::string TextOf(const Message& message) {
  // Marks and breaks are skipped and the text pieces joined with one space, so "um", a mark and
  // "dois" give "um dois".
  std::string text;
  for (const Piece& p : message.pieces) {
    if (p.kind != Piece::Kind::Text) continue;
    if (!text.empty()) text += ' ';
    text += p.text;
  }
  return text;
}

// Each text piece as its chunks, each mark in its place.
class CountingVoice : public Voice {
 public:
  // Records what it was given, then sends `chunks` chunks for each text piece. The tests read
  // these plain fields after waiting for an event that follows the call, as they have no lock.
  bool Speak(const Message& message, const Settings& settings, speech::StopToken&,
             const Output& output) override {
    heard = TextOf(message);
    kind = message.kind;
    rate = settings.rate;
    std::vector<std::int16_t> chunk(chunkSamples, 7);
    for (const Piece& piece : message.pieces) {
      if (piece.kind == Piece::Kind::Mark) output.mark(piece.text);
      if (piece.kind != Piece::Kind::Text) continue;
      for (int i = 0; i < chunks; ++i) {
        // False from the output means that the message was stopped, so the voice gives up the
        // remaining pieces and marks too.
        if (!output.audio(chunk, 16000)) return false;
      }
    }
    return true;
  }
  Message::Kind kind = Message::Kind::Text;
  std::string heard;
  int rate = 0;
  int chunks = 3;
  std::size_t chunkSamples = 100;
};

// Sends one chunk, then holds on for `linger` after its stop, as a voice
// deep in a synthesis might.
class SlowToStopVoice : public Voice {
 public:
  bool Speak(const Message& message, const Settings&, speech::StopToken& stop,
             const Output& output) override {
    // Collected in a list, unlike in CountingVoice, so that the order of two messages can be
    // checked.
    heard.push_back(TextOf(message));
    std::vector<std::int16_t> chunk(100, 7);
    while (output.audio(chunk, 16000)) {
    }
    while (!stop.Stopped()) std::this_thread::yield();
    std::this_thread::sleep_for(linger);
    // True even though it was stopped: the tests still expect 703 STOP, so the closing event must
    // not rest on this value alone.
    return true;
  }
  std::vector<std::string> heard;
  std::chrono::milliseconds linger{300};
};

// The order of the members matters. The streams need their buffers, the module needs the output
// and the voices, and the thread comes after them because it uses the module as soon as it starts.
struct Session {
  Pipe in;
  Sink out;
  std::istream input{&in};
  std::ostream output{&out};
  CountingVoice difones, mbrola;
  Module module{{{"tirvan-difones", "pt-BR"}, {"tirvan-mbrola", "pt-BR"}},
                [this](const Settings& s) -> Voice* {
                  // Every other name gets difones, which is why tests that send no SET look there
                  // for what was heard.
                  return s.voice == "tirvan-mbrola" ? &mbrola : &difones;
                },
                output};
  std::thread runner{[this] { status = module.Run(input); }};
  int status = -1;
  // The input is closed first, so that Run meets the end of input and returns; without that the
  // join could wait forever. The join in turn must come before the members the thread uses are
  // destroyed.
  ~Session() {
    in.Close();
    runner.join();
  }
};

TEST(Module, InitListSetSpeakEnd) {
  Session s;
  s.in.Send("INIT\nLIST VOICES\nSET\nrate=40\nsynthesis_voice=tirvan-mbrola\n.\n");
  ASSERT_TRUE(s.out.WaitFor("203 OK SETTINGS RECEIVED\n", std::chrono::seconds(2)));
  EXPECT_EQ(s.out.Text(),
            "299-tirvan: 2 voices\n299 OK LOADED SUCCESSFULLY\n"
            "200-tirvan-difones\tpt-BR\tnone\n200-tirvan-mbrola\tpt-BR\tnone\n"
            "200 OK VOICE LIST SENT\n"
            "203 OK RECEIVING SETTINGS\n203 OK SETTINGS RECEIVED\n");
  // A line with a lone dot ends the body, so a line that starts with a dot is sent with one more.
  // "..dia" is read as ".dia", and the line break before it becomes a space.
  s.in.Send("SPEAK\n<speak>bom\n..dia</speak>\n.\n");
  ASSERT_TRUE(s.out.WaitFor("702 END\n", std::chrono::seconds(2)));
  const std::string out = s.out.Text();
  EXPECT_EQ(s.mbrola.heard, "bom .dia");
  EXPECT_EQ(s.mbrola.rate, 40);
  EXPECT_EQ(s.difones.heard, "");
  const std::size_t speaking = out.find("202 OK RECEIVING MESSAGE\n200 OK SPEAKING\n");
  const std::size_t begin = out.find("701 BEGIN\n");
  ASSERT_NE(speaking, std::string::npos);
  ASSERT_NE(begin, std::string::npos);
  EXPECT_LT(speaking, begin);
  std::size_t events = 0;
  // The space sets the closing line apart from the "705-AUDIO" line that carries the data, so an
  // event counts once.
  for (std::size_t at = out.find("705 AUDIO\n"); at != std::string::npos;
       at = out.find("705 AUDIO\n", at + 1)) {
    ++events;
  }
  EXPECT_EQ(events, 3u);
  EXPECT_LT(out.rfind("705 AUDIO\n"), out.find("702 END\n"));
  s.in.Send("QUIT\n");
  ASSERT_TRUE(s.out.WaitFor("210 OK QUIT\n", std::chrono::seconds(2)));
}

// One second handed on at once goes out a piece per event, each sent once it
// leaves at most the lead ahead of real time (times from the module's trace).
TEST(Module, PacedAudioGoesOutAPiecePerEventWithinTheLead) {
  platform::testing::TempDir dir;
  const std::string trace = dir.path() + "/trace.txt";
  Session s;
  // One chunk of 16000 samples is a second of sound. With a lead of 300 ms and pieces of 200 ms it
  // must leave as five events of 3200 samples.
  s.difones.chunks = 1;
  s.difones.chunkSamples = 16000;
  s.module.SetPacing(300, 200);
  s.module.SetTrace(trace);
  s.in.Send("SPEAK\nlonga\n.\n");
  ASSERT_TRUE(s.out.WaitFor("702 END\n", std::chrono::seconds(10)));
  std::ifstream in(trace);
  std::vector<std::pair<long long, long>> events;  // ms, samples
  for (std::string line; std::getline(in, line);) {
    long long ms = 0;
    long samples = 0;
    // Lines of the trace that do not fill both fields are passed over.
    if (std::sscanf(line.c_str(), "%lld > 705 AUDIO %ld samples", &ms, &samples) == 2)
      events.emplace_back(ms, samples);
  }
  ASSERT_EQ(events.size(), 5u);
  long sent = 0;
  for (const auto& [ms, samples] : events) {
    EXPECT_EQ(samples, 3200);
    sent += samples;
    // At 16 kHz a millisecond is 16 samples. After the second piece 6400 samples, or 400 ms, are
    // sent, so it may leave no sooner than 100 ms after the first to stay within the lead.
    const long long aheadMs = sent / 16 - (ms - events.front().first);
    EXPECT_LE(aheadMs, 300 + 5) << "after " << sent << " samples";
  }
  // Held back: the last piece went once the sound before it had played down
  // to 100 ms.
  EXPECT_GE(events.back().first - events.front().first, 700 - 5);
}

TEST(Module, StopDuringALongMessageEndsItAtOnce) {
  Session s;
  s.difones.chunks = 1000000;  // 100 samples at 16 kHz each: minutes of sound
  s.module.SetPacing(100);
  s.in.Send("INIT\nSPEAK\nlonga\n.\n");
  ASSERT_TRUE(s.out.WaitFor("705 AUDIO\n", std::chrono::seconds(2)));
  // By now the voice has filled the lead of 100 ms and is being held back, so the STOP has to end
  // a wait and not just a loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto asked = std::chrono::steady_clock::now();
  s.in.Send("STOP\n");
  ASSERT_TRUE(s.out.WaitFor("703 STOP\n", std::chrono::seconds(2)));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(50));
  EXPECT_EQ(s.out.Text().find("702 END"), std::string::npos);
  // The module takes the next message.
  s.difones.chunks = 1;
  s.in.Send("SPEAK\noutra\n.\n");
  ASSERT_TRUE(s.out.WaitFor("702 END\n", std::chrono::seconds(2)));
  EXPECT_EQ(s.difones.heard, "outra");
}

// The reading thread never waits for speech: a voice slow to stop holds back
// neither the next command nor the next message, which is spoken after it.
TEST(Module, CommandsAreAnsweredWhileAStoppedMessageEnds) {
  // Built by hand because Session has voices that end as soon as the output refuses a chunk.
  Pipe in;
  Sink out;
  std::istream input{&in};
  std::ostream output{&out};
  SlowToStopVoice voice;
  Module module{
      {{"tirvan-difones", "pt-BR"}}, [&](const Settings&) -> Voice* { return &voice; }, output};
  module.SetPacing(100);
  std::thread runner{[&] { module.Run(input); }};
  in.Send("SPEAK\nprimeira\n.\n");
  ASSERT_TRUE(out.WaitFor("705 AUDIO\n", std::chrono::seconds(2)));
  const auto asked = std::chrono::steady_clock::now();
  // Sent together, so the three commands are there to be read while the first message is still in
  // its linger of 300 ms.
  in.Send("STOP\nLIST VOICES\nSPEAK\nsegunda\n.\n");
  ASSERT_TRUE(out.WaitFor("200 OK VOICE LIST SENT\n202 OK RECEIVING MESSAGE\n200 OK SPEAKING\n",
                          std::chrono::seconds(2)));
  // Copied right after the wait, so that a 703 STOP arriving during the checks does not change
  // their result.
  const std::string text = out.Text();
  // Shorter than the linger, so a reading thread that waited for the voice would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(200));
  EXPECT_EQ(text.find("703 STOP"), std::string::npos);  // the first is still ending
  ASSERT_TRUE(out.WaitFor("703 STOP\n", std::chrono::seconds(2)));
  // Set before the second STOP, since the voice reads linger after it has seen its stop.
  voice.linger = std::chrono::milliseconds(0);
  in.Send("STOP\n");
  in.Close();
  runner.join();
  EXPECT_EQ(voice.heard, (std::vector<std::string>{"primeira", "segunda"}));
  EXPECT_LT(out.Text().find("703 STOP\n"), out.Text().rfind("701 BEGIN\n"));
}

// A STOP that comes before the speaking thread has taken the message: no
// sample is sent.
TEST(Module, StopBeforeTheFirstSampleSendsNone) {
  // Whether the speaking thread takes the message before STOP is read depends on timing, so it is
  // tried 20 times.
  for (int run = 0; run < 20; ++run) {
    Session s;
    s.difones.chunks = 1000000;
    s.in.Send("SPEAK\nlonga\n.\nSTOP\n");
    ASSERT_TRUE(s.out.WaitFor("703 STOP\n", std::chrono::seconds(2)));
    const std::string text = s.out.Text();
    const std::size_t stop = text.find("703 STOP\n");
    // A sample already on its way when STOP was read comes before 703.
    EXPECT_EQ(text.find("705 AUDIO", stop), std::string::npos);
    // The voice got ahead of the STOP in this run, which is allowed, so the last check is left
    // out.
    if (text.find("705 AUDIO") != std::string::npos) continue;
    EXPECT_EQ(text.find("702 END"), std::string::npos);
  }
}

// Marks go out as 700 events where they stand, between the audio of the
// words around them, the last one before the end.
TEST(Module, MarksAreIndexMarkEventsInOrder) {
  Session s;
  // One chunk per text piece makes the order of events exact: one 705 for "um" and one for "dois".
  s.difones.chunks = 1;
  s.in.Send(
      "SPEAK\n<speak><mark name=\"a\"/>um <mark name=\"b\"/>dois<mark name=\"c\"/></speak>\n.\n");
  ASSERT_TRUE(s.out.WaitFor("702 END\n", std::chrono::seconds(2)));
  std::string events;
  std::istringstream lines(s.out.Text());
  for (std::string line; std::getline(lines, line);) {
    // Splitting at line feeds works because those inside the audio data are stuffed.
    if (line == "705 AUDIO" || line.rfind("700-", 0) == 0 || line == "702 END")
      events += line + ";";
  }
  EXPECT_EQ(events, "700-a;705 AUDIO;700-b;705 AUDIO;700-c;702 END;");
  EXPECT_NE(s.out.Text().find("700-a\n700 INDEX_MARK\n"), std::string::npos);
}

// CHAR and KEY reach the voice as sent, not as SSML.
TEST(Module, CharAndKeyBodiesAreTakenAsTheyAre) {
  Session s;
  s.in.Send("KEY\nshift_a\n.\n");
  ASSERT_TRUE(s.out.WaitFor("702 END\n", std::chrono::seconds(2)));
  EXPECT_EQ(s.difones.heard, "shift_a");
  EXPECT_EQ(s.difones.kind, Message::Kind::Key);
  // Read as SSML, a lone "<" would be an unfinished tag and leave no text to speak.
  s.in.Send("CHAR\n<\n.\n");
  ASSERT_TRUE(s.out.WaitFor("702 END\n202 OK RECEIVING MESSAGE\n200 OK SPEAKING\n701 BEGIN\n",
                            std::chrono::seconds(2)));
  ASSERT_TRUE(s.out.WaitFor("702 END\n", std::chrono::seconds(2)));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(s.difones.heard, "<");
  EXPECT_EQ(s.difones.kind, Message::Kind::Char);
}

// A body past the limit is refused; the module reads it to its end and
// goes on.
TEST(Module, ABodyPastTheLimitIsRefused) {
  Session s;
  std::string line(1000, 'a');
  std::string body;
  while (body.size() <= kMaxMessageBytes) body += line + "\n";
  // The reply to LIST VOICES shows that the rest of the refused body was read as body and not
  // taken for commands.
  s.in.Send("SPEAK\n" + body + ".\nLIST VOICES\n");
  ASSERT_TRUE(s.out.WaitFor("200 OK VOICE LIST SENT\n", std::chrono::seconds(10)));
  EXPECT_NE(s.out.Text().find("202 OK RECEIVING MESSAGE\n301 ERROR CANT SPEAK\n"),
            std::string::npos);
  EXPECT_EQ(s.out.Text().find("200 OK SPEAKING"), std::string::npos);
  // One line past the limit, too.
  s.in.Send("SPEAK\n" + std::string(kMaxMessageBytes + 10, 'b') + "\n.\nSPEAK\ncurta\n.\n");
  ASSERT_TRUE(s.out.WaitFor("702 END\n", std::chrono::seconds(10)));
  EXPECT_EQ(s.difones.heard, "curta");
}

TEST(Module, PauseReportsPausedAndUnknownCommandsAreErrors) {
  Session s;
  s.difones.chunks = 1000000;
  s.module.SetPacing(100);
  s.in.Send("SPEAK\nlonga\n.\n");
  ASSERT_TRUE(s.out.WaitFor("705 AUDIO\n", std::chrono::seconds(2)));
  s.in.Send("PAUSE\nBOGUS\n");
  // The two replies may come in either order, since WaitFor finds a text wherever it stands in the
  // output.
  ASSERT_TRUE(s.out.WaitFor("300 ERROR UNKNOWN COMMAND\n", std::chrono::seconds(2)));
  EXPECT_TRUE(s.out.WaitFor("704 PAUSE\n", std::chrono::seconds(2)));
}

}  // namespace
}  // namespace sdtirvan
