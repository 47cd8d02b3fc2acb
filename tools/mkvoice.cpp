// Builds the default voice data set.
//
//   mkvoice speak [--wpm N] OUTDIR LIST...
//                                    each "name<TAB>text" line of the lists
//                                    becomes OUTDIR/name.wav (spoken at N
//                                    words per minute, else espeak-ng's 150)
//   mkvoice tune start|end OUT.wav   the opening or closing tune
//   mkvoice units OUTDIR UNITS [LISTING]
//                                    the diphone database DIFONES2.IND/.DIF
//   mkvoice text IN OUT              UTF-8 text to Windows-1252
//
// Every recording is 8-bit unsigned mono at 11025 Hz with the canonical
// 44-byte header.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "tools/audio.h"
#include "tools/synth.h"

namespace mkvoice {
namespace fs = std::filesystem;
namespace {

std::mutex logMutex;

void Fail(const std::string& message) {
  std::lock_guard<std::mutex> lock(logMutex);
  std::fprintf(stderr, "mkvoice: %s\n", message.c_str());
}

// Runs job(i) for i in 0..count-1 on a few threads; false if any job failed.
template <typename Job>
bool Parallel(std::size_t count, Job job) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ok{true};
  unsigned workers = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w)
    threads.emplace_back([&] {
      for (std::size_t i; (i = next++) < count;)
        if (!job(i)) ok = false;
    });
  for (auto& t : threads) t.join();
  return ok;
}

std::vector<std::string> ReadLines(const std::string& path, bool* ok) {
  std::ifstream in(path);
  if (!in) {
    Fail("cannot read " + path);
    *ok = false;
    return {};
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

// ---- recordings from text ----

int Speak(const std::string& outDir, const std::vector<std::string>& lists, int wpm) {
  struct Item {
    std::string name, text;
  };
  std::vector<Item> items;
  bool ok = true;
  for (const auto& list : lists)
    for (const auto& line : ReadLines(list, &ok)) {
      std::size_t tab = line.find('\t');
      if (tab == std::string::npos || tab == 0) {
        Fail(list + ": no name<TAB>text in: " + line);
        return 1;
      }
      items.push_back({line.substr(0, tab), line.substr(line.find_first_not_of('\t', tab))});
    }
  if (!ok) return 1;
  Voice voice = FindVoice(false);
  if (wpm > 0) voice.speed = wpm;
  TempDir temp;
  if (temp.path.empty()) return Fail("no temporary folder"), 1;
  fs::create_directories(outDir);
  bool done = Parallel(items.size(), [&](std::size_t i) {
    Sound sound;
    std::string scratch = temp.path + "/" + std::to_string(i);
    if (!SpeakText(voice, items[i].text, scratch, sound) || sound.samples.empty()) {
      Fail("speech failed for " + items[i].name);
      return false;
    }
    sound = Resample(sound, kRate);
    // The synthesis ends in its own silence: keep the onset and the decay
    // of the speech down to 34 dB below its loudest (above the noise floor
    // of br4's silences, near -39 dB), then fade the first and last ms.
    TrimToLevel(sound, 0.02f, 8, 10);
    Compress(sound, 4.0f);
    Normalize(sound, 0.89f);
    FadeEdges(sound, 8, 15);
    if (!WriteWav8(outDir + "/" + items[i].name + ".wav", To8Bit(sound.samples), kRate)) {
      Fail("cannot write " + items[i].name);
      return false;
    }
    return true;
  });
  return done ? 0 : 1;
}

// ---- tunes ----

// A few plucked notes with two overtones.
int Tune(const std::string& which, const std::string& out) {
  struct Note {
    double hz, seconds;
  };
  // C5 E5 G5 C6 rising to open, C6 G5 E5 C5 falling ... then a held chord to close.
  std::vector<Note> notes;
  if (which == "start")
    notes = {{523.25, 0.12}, {659.26, 0.12}, {783.99, 0.12}, {1046.5, 0.32}};
  else if (which == "end")
    notes = {{783.99, 0.11}, {783.99, 0.11}, {880.0, 0.11}, {987.77, 0.11},
             {1046.5, 0.22}, {783.99, 0.11}, {1046.5, 0.45}};
  else
    return Fail("unknown tune " + which), 1;
  Sound sound;
  for (const Note& note : notes) {
    std::size_t n = std::size_t(note.seconds * kRate);
    for (std::size_t i = 0; i < n; ++i) {
      double t = double(i) / kRate;
      double envelope = std::min(1.0, t / 0.005) * std::exp(-t * 5.0);
      double v = std::sin(2 * M_PI * note.hz * t) + 0.35 * std::sin(4 * M_PI * note.hz * t) +
                 0.15 * std::sin(6 * M_PI * note.hz * t);
      if (n - i < 60) envelope *= double(n - i) / 60;
      sound.samples.push_back(float(v * envelope));
    }
  }
  // The last note dies away; a few ms of silence before the first.
  FadeEdges(sound, 0, 40);
  sound.samples.insert(sound.samples.begin(), std::size_t(kRate * 6 / 1000), 0.0f);
  Normalize(sound, 0.8f);
  return WriteWav8(out, To8Bit(sound.samples), kRate) ? 0 : 1;
}

// ---- diphone database ----

struct Phone {
  std::string name;  // MBROLA phoneme
  int ms = 0;
};

// Where a unit starts: at the upward zero crossing before the main peak of
// a pitch period (inside a sound that runs on), just before the sound begins
// (after silence), or a closure's length before it (a stop: quiet, then the
// burst).
enum class Start { Crossing, Onset, Closure };
// Where it ends: at the same point of a pitch period (another unit follows
// and the synthesizer's cuts, whole periods, keep that point), or faded out
// into silence (it can end a word).
enum class End { Crossing, Decay };
constexpr int kFadeMs = 24;

struct UnitSpec {
  std::string name;  // without the leading $
  std::vector<Phone> carrier;
  int fromMs = 0, toMs = 0;  // in the carrier
  Start start = Start::Crossing;
  End end = End::Crossing;
};

bool ParsePhone(const std::string& token, Phone& phone) {
  std::size_t colon = token.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  phone.name = token.substr(0, colon);
  phone.ms = std::atoi(token.c_str() + colon + 1);
  return phone.ms > 0;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// "a^" -> "ACIRC", "a~" -> "ATIL", "nh" -> "NH".
std::string SymbolName(const std::string& symbol) {
  std::string name;
  std::string suffix;
  for (char c : symbol) {
    if (c == '^')
      suffix = "CIRC";
    else if (c == '~')
      suffix = "TIL";
    else
      name += c;
  }
  return Upper(name) + suffix;
}

int Sum(const std::vector<Phone>& phones) {
  int ms = 0;
  for (const Phone& p : phones) ms += p.ms;
  return ms;
}

// The units file:
//   pitch HZ
//   cuts SAMPLES...     what the shipped speeds cut from an unstressed unit
//   consonant SYMBOL KIND PHONE:MS LONE-PHONE:MS   KIND: stop, fricative, sonorant
//   onset NAME KIND PHONE:MS...          a consonant group joined with every vowel
//   vowel SYMBOL PHONE CV-MS LONE-MS [TAIL]
//   unit NAME onset|crossing FROM-MS TO-MS|decay PHONE:MS...
// A consonant+vowel unit holds the consonant and CV-MS of the vowel; the
// lone vowel LONE-MS (a closed or nasal one, whose name the speeds cut,
// CV-MS + 10); the tail (a unit named by the one character TAIL)
// 8 ms of the vowel and its fade into silence, for the end of a word. A unit
// that ends in "decay" runs to the start of its carrier's last phone.
bool ReadUnits(const std::string& path, std::vector<UnitSpec>& units, int& pitch,
               std::vector<int>& cuts) {
  bool ok = true;
  struct Consonant {
    std::string symbol;
    std::vector<Phone> phones;
    Start start;
    bool sonorant;
  };
  struct Vowel {
    std::string symbol;
    Phone phone;
    int cvMs, loneMs;
  };
  std::vector<Consonant> consonants;
  std::vector<Vowel> vowels;
  const Phone silence{"_", 60}, lead{"a", 60};
  for (const auto& line : ReadLines(path, &ok)) {
    std::istringstream in(line);
    std::vector<std::string> t;
    for (std::string word; in >> word;) t.push_back(word);
    if (t.empty()) continue;
    auto bad = [&] {
      Fail(path + ": bad line: " + line);
      return false;
    };
    auto kind = [&](const std::string& k, Consonant& c) {
      c.sonorant = k == "sonorant";
      c.start = k == "stop" ? Start::Closure : k == "fricative" ? Start::Onset : Start::Crossing;
      return k == "stop" || k == "fricative" || k == "sonorant";
    };
    if (t[0] == "pitch" && t.size() == 2) {
      pitch = std::atoi(t[1].c_str());
    } else if (t[0] == "cuts" && t.size() >= 2) {
      for (std::size_t i = 1; i < t.size(); ++i) cuts.push_back(std::atoi(t[i].c_str()));
    } else if ((t[0] == "consonant" && t.size() == 5) || (t[0] == "onset" && t.size() >= 4)) {
      Consonant c{t[1], {}, Start::Crossing, false};
      if (!kind(t[2], c)) return bad();
      std::vector<Phone> lone;
      for (std::size_t i = 3; i < t.size(); ++i) {
        Phone p;
        if (!ParsePhone(t[i], p)) return bad();
        (t[0] == "consonant" && i == 4 ? lone : c.phones).push_back(p);
      }
      if (t[0] == "onset") lone = c.phones;
      consonants.push_back(c);
      UnitSpec u{SymbolName(c.symbol),
                 {c.sonorant ? lead : silence},
                 60,
                 60 + Sum(lone),
                 c.start,
                 End::Decay};
      u.carrier.insert(u.carrier.end(), lone.begin(), lone.end());
      u.carrier.push_back({"_", 100});
      units.push_back(u);
    } else if (t[0] == "vowel" && (t.size() == 5 || t.size() == 6)) {
      Vowel v{t[1], {t[2], 0}, std::atoi(t[3].c_str()), std::atoi(t[4].c_str())};
      if (v.cvMs <= 0 || v.loneMs <= 0) return bad();
      vowels.push_back(v);
      // $ACIRC, $ATIL: names the speeds cut, as long as the vowel after a consonant.
      const int loneMs = SymbolName(v.symbol).size() > 1 ? v.cvMs + 10 : v.loneMs;
      units.push_back({SymbolName(v.symbol),
                       {silence, {v.phone.name, loneMs + 80}, silence},
                       60,
                       60 + loneMs,
                       Start::Onset,
                       End::Crossing});
      if (t.size() == 6) {
        if (t[5].size() != 1) return bad();
        // 8 ms of the vowel and a fade into silence.
        units.push_back({t[5],
                         {silence, {v.phone.name, 150}, {"_", 100}},
                         100,
                         100 + 8 + kFadeMs,
                         Start::Crossing,
                         End::Decay});
      }
    } else if (t[0] == "unit" && t.size() >= 6) {
      UnitSpec u{
          t[1],         {}, std::atoi(t[3].c_str()), std::atoi(t[4].c_str()), Start::Crossing,
          End::Crossing};
      if (t[2] == "onset")
        u.start = Start::Onset;
      else if (t[2] != "crossing")
        return bad();
      if (t[4] == "decay") u.end = End::Decay;
      for (std::size_t i = 5; i < t.size(); ++i) {
        Phone p;
        if (!ParsePhone(t[i], p)) return bad();
        u.carrier.push_back(p);
      }
      if (u.end == End::Decay) u.toMs = Sum(u.carrier) - u.carrier.back().ms;
      if (u.fromMs < 0 || u.toMs <= u.fromMs || u.toMs > Sum(u.carrier)) return bad();
      units.push_back(u);
    } else {
      return bad();
    }
  }
  for (const auto& c : consonants)
    for (const auto& v : vowels) {
      UnitSpec u{SymbolName(c.symbol) + SymbolName(v.symbol),
                 {c.sonorant ? lead : silence},
                 60,
                 60 + Sum(c.phones) + v.cvMs,
                 c.start,
                 End::Crossing};
      u.carrier.insert(u.carrier.end(), c.phones.begin(), c.phones.end());
      u.carrier.push_back({v.phone.name, v.cvMs + 80});
      u.carrier.push_back(silence);
      units.push_back(u);
    }
  return ok;
}

std::string PhoLine(const Phone& p, int pitch) {
  return p.name + " " + std::to_string(p.ms) + " 0 " + std::to_string(pitch) + " 100 " +
         std::to_string(pitch) + "\n";
}

// The upward zero crossing before the highest sample of the pitch period
// around `at`: the same point of every period of a steady vowel.
std::size_t PeriodPoint(const std::vector<float>& x, std::size_t at, double period) {
  if (x.empty()) return 0;
  const std::size_t half = std::size_t(period / 2);
  const std::size_t lo = at > half ? at - half : 0, hi = std::min(x.size(), at + half + 1);
  if (lo >= hi) return std::min(at, x.size());
  std::size_t peak = lo;
  for (std::size_t i = lo; i < hi; ++i)
    if (x[i] > x[peak]) peak = i;
  for (std::size_t i = peak; i > 0 && peak - i < std::size_t(period); --i)
    if (x[i - 1] < 0 && x[i] >= 0) return i;
  return std::min(at, x.size());
}

// The first sample from `from` on whose 10 ms level reaches `level`.
std::size_t SoundBegins(const std::vector<float>& envelope, std::size_t from, float level) {
  while (from < envelope.size() && envelope[from] < level) ++from;
  return from;
}

// Cuts a unit out of its rendered carrier (at the synthesizer's rate).
// `unitCuts` are the samples the speeds cut from it (0 for a name of two
// characters, which is never cut).
// Samples over which an end that lies off zero ramps down to it.
constexpr int kRamp = 8;

Sound CutUnit(const UnitSpec& u, const Sound& carrier, int pitch,
              const std::vector<int>& unitCuts) {
  const auto& x = carrier.samples;
  const double total = Sum(u.carrier);
  const double perMs = double(x.size()) / total;  // the rendering may differ a little in length
  const double period = double(carrier.rate) / pitch;
  std::size_t from = std::min(x.size(), std::size_t(u.fromMs * perMs));
  std::size_t to = std::min(x.size(), std::size_t(u.toMs * perMs));
  std::vector<float> envelope = Envelope(carrier);
  float peak = 0;
  for (std::size_t i = from; i < to; ++i) peak = std::max(peak, envelope[i]);
  const std::size_t ms = std::size_t(carrier.rate / 1000);
  std::size_t lead = 0;        // silence put before the unit
  std::size_t quietUntil = 0;  // the carrier's noise floor before a burst is silenced
  std::size_t start = from;
  switch (u.start) {
    case Start::Crossing:
      start = PeriodPoint(x, from, period);
      break;
    case Start::Onset:
      start = SoundBegins(envelope, from > 10 * ms ? from - 10 * ms : 0, peak * 0.03f);
      start = start > 3 * ms ? start - 3 * ms : 0;
      break;
    case Start::Closure: {
      // Stops: 25 ms of closure before the burst (or the voice bar).
      const std::size_t begins = SoundBegins(envelope, from, peak * 0.056f);
      const std::size_t closure = 25 * ms;
      start = begins > from + closure ? begins - closure : from;
      if (begins < start + closure) lead = start + closure - begins;
      quietUntil = begins > 3 * ms ? begins - 3 * ms : 0;
      break;
    }
  }
  // A unit that can end a word runs to `to` and fades out (FadeToSilence);
  // the others run on a little and get their length below.
  const std::size_t end =
      std::min(x.size(), u.end == End::Crossing ? to + 2 * std::size_t(period) + 1 : to);
  Sound piece;
  piece.rate = carrier.rate;
  piece.samples.assign(lead, 0.0f);
  for (std::size_t i = start; i < end; ++i) {
    float v = x[i];
    if (i < quietUntil)
      v = 0;
    else if (i < quietUntil + 3 * ms)
      v *= float(i - quietUntil) / float(3 * ms);
    piece.samples.push_back(v);
  }
  if (u.end == End::Crossing) {
    // The length within a period and a half of `to` whose cut ends at
    // every speed fall nearest to a zero crossing (the unit after it
    // starts from silence); among the lengths nearly as good there (within
    // 5 % of the unit's peak), the one whose uncut ends at the factors 0.6
    // and 0.7 of a group (a stressed vowel before its semivowel or s) also
    // lie nearest to one.
    const std::size_t target = lead + (to > start ? to - start : 0);
    const std::size_t reach = std::size_t(1.5 * period);
    const std::size_t first = target > reach ? target - reach : 1;
    const std::size_t last = std::min(target + reach, piece.samples.size());
    float top = 0;
    for (float v : piece.samples) top = std::max(top, std::fabs(v));
    auto endAt = [&](std::size_t n, int cut, double factor) {
      const long played = long(double(long(n) - cut) * factor + 1e-9);
      return played < 1 ? 0.0f : std::fabs(piece.samples[std::size_t(played) - 1]);
    };
    std::vector<float> whole(last + 1, 2.0f);
    float bestWhole = 2;
    for (std::size_t n = first; n <= last; ++n) {
      float w = 0;
      for (int cut : unitCuts) w = std::max(w, endAt(n, cut, 1.0));
      whole[n] = w;
      bestWhole = std::min(bestWhole, w);
    }
    std::size_t best = std::min(target, piece.samples.size());
    float bestPart = 3;
    // What the largest cut leaves stays at least 10 ms long.
    const std::size_t shortest =
        std::size_t(*std::max_element(unitCuts.begin(), unitCuts.end())) + 10 * ms;
    for (std::size_t n = first; n <= last; ++n) {
      if (whole[n] > bestWhole + 0.05f * top || (n < shortest && whole[n] > bestWhole)) continue;
      float part = 0;
      for (double factor : {0.6, 0.7}) part = std::max(part, endAt(n, 0, factor));
      const float cost = part + whole[n];
      if (cost < bestPart) bestPart = cost, best = n;
    }
    piece.samples.resize(best);
    // Where a cut of the unit still ends near, but not at, zero (a vowel
    // whose zero crossings drift off the period grid), the last 8 samples
    // before that end ramp down to zero: the unit after it starts without
    // a step, and elsewhere the signal is near zero there anyway. So does
    // the uncut unit at the factor 0.6 (a stressed vowel before its
    // semivowel), the one inner end common enough to matter; more of them
    // notch the vowel where it plays whole.
    std::vector<std::pair<int, double>> ends;
    for (int cut : unitCuts) ends.push_back({cut, 1.0});
    ends.push_back({0, 0.6});
    for (const auto& [cut, factor] : ends) {
      const long end = long(double(long(best) - cut) * factor + 1e-9);
      if (end < kRamp || std::fabs(piece.samples[std::size_t(end - 1)]) > 0.4f * top) continue;
      for (int j = 0; j < kRamp; ++j) piece.samples[std::size_t(end - 1 - j)] *= float(j) / kRamp;
    }
  }
  return piece;
}

// Fades the end out along a fourth power, so that its last 10 ms are near
// silence.
void FadeToSilence(Sound& sound, int ms) {
  auto& s = sound.samples;
  const std::size_t n = std::min(s.size(), std::size_t(sound.rate) * ms / 1000);
  for (std::size_t i = 0; i < n; ++i) {
    const float f = float(i) / float(n);
    s[s.size() - 1 - i] *= f * f * f * f;
  }
}

int Units(const std::string& outDir, const std::string& path, const std::string& listing) {
  std::vector<UnitSpec> units;
  int pitch = 200;
  std::vector<int> cuts;
  if (!ReadUnits(path, units, pitch, cuts)) return 1;
  if (std::find(cuts.begin(), cuts.end(), 0) == cuts.end()) cuts.push_back(0);
  std::map<std::string, std::size_t> byName;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::string name = "$" + units[i].name;
    if (name.size() > 8) return Fail("unit name longer than 8 characters: " + name), 1;
    if (byName.count(name)) return Fail("unit named twice: " + name), 1;
    byName[name] = i;
  }
  Voice voice = FindVoice(true);
  if (!voice.mbrola) return Fail("the units need mbrola and its br4 voice"), 1;
  TempDir temp;
  if (temp.path.empty()) return Fail("no temporary folder"), 1;
  std::vector<Sound> pieces(units.size());
  bool ok = Parallel(units.size(), [&](std::size_t i) {
    const UnitSpec& u = units[i];
    std::string pho;
    for (const Phone& p : u.carrier) pho += PhoLine(p, pitch);
    Sound sound;
    if (!RenderPho(voice, pho, temp.path + "/" + std::to_string(i), sound) ||
        sound.samples.empty()) {
      Fail("mbrola failed for $" + u.name);
      return false;
    }
    const std::vector<int> none{0};
    pieces[i] = CutUnit(u, Resample(sound, kRate), pitch, u.name.size() + 1 > 2 ? cuts : none);
    if (pieces[i].samples.empty()) {
      Fail("nothing left of $" + u.name);
      return false;
    }
    return true;
  });
  if (!ok) return 1;
  // The units keep br4's own levels, quiet sounds included: lifting them
  // made the voice's spectrum further from br4's (mel-cepstral distance
  // 13.0 against 12.9 dB without).
  // One gain for the whole set, from its highest sample: nothing clips, and
  // two units that meet stay below full scale.
  float level = 0;
  for (const auto& p : pieces)
    for (float v : p.samples) level = std::max(level, std::fabs(v));
  const float gain = level > 0 ? 0.89f / level : 1.0f;
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> index;
  std::ofstream list;
  if (!listing.empty()) list.open(listing);
  for (const auto& [name, i] : byName) {  // std::map: byte order, shorter prefix first
    Sound& p = pieces[i];
    for (float& v : p.samples) v *= gain;
    Fade(p, 2, 0);
    if (units[i].end == End::Decay) FadeToSilence(p, kFadeMs);
    std::vector<std::uint8_t> bytes = To8Bit(p.samples);
    if (bytes.size() > 65535) return Fail("unit too long: " + name), 1;
    std::uint32_t position = std::uint32_t(data.size());
    data.insert(data.end(), bytes.begin(), bytes.end());
    std::uint8_t record[15] = {};
    record[0] = std::uint8_t(name.size());
    std::memcpy(record + 1, name.data(), name.size());
    record[9] = std::uint8_t(bytes.size());
    record[10] = std::uint8_t(bytes.size() >> 8);
    for (int b = 0; b < 4; ++b) record[11 + b] = std::uint8_t(position >> (8 * b));
    index.insert(index.end(), record, record + 15);
    if (list) list << name << '\t' << bytes.size() << '\n';
  }
  fs::create_directories(outDir);
  std::ofstream ind(outDir + "/DIFONES2.IND", std::ios::binary | std::ios::trunc);
  ind.write(reinterpret_cast<const char*>(index.data()), std::streamsize(index.size()));
  std::ofstream dif(outDir + "/DIFONES2.DIF", std::ios::binary | std::ios::trunc);
  dif.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  if (!ind || !dif) return Fail("cannot write the database in " + outDir), 1;
  return 0;
}

// ---- text files ----

// UTF-8 to Windows-1252; characters outside it are an error.
int Text(const std::string& inPath, const std::string& outPath) {
  std::ifstream in(inPath, std::ios::binary);
  if (!in) return Fail("cannot read " + inPath), 1;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  static const std::map<unsigned, unsigned char> high = {
      {0x20AC, 128}, {0x201A, 130}, {0x0192, 131}, {0x201E, 132}, {0x2026, 133}, {0x2020, 134},
      {0x2021, 135}, {0x02C6, 136}, {0x2030, 137}, {0x0160, 138}, {0x2039, 139}, {0x0152, 140},
      {0x017D, 142}, {0x2018, 145}, {0x2019, 146}, {0x201C, 147}, {0x201D, 148}, {0x2022, 149},
      {0x2013, 150}, {0x2014, 151}, {0x02DC, 152}, {0x2122, 153}, {0x0161, 154}, {0x203A, 155},
      {0x0153, 156}, {0x017E, 158}, {0x0178, 159}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned cp;
    int extra;
    if (c < 0x80)
      cp = c, extra = 0;
    else if ((c & 0xE0) == 0xC0)
      cp = c & 0x1F, extra = 1;
    else if ((c & 0xF0) == 0xE0)
      cp = c & 0x0F, extra = 2;
    else if ((c & 0xF8) == 0xF0)
      cp = c & 0x07, extra = 3;
    else
      return Fail(inPath + ": not UTF-8"), 1;
    if (i + extra >= text.size() + (extra == 0)) return Fail(inPath + ": cut UTF-8"), 1;
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
    i += std::size_t(extra) + 1;
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
      out += char(cp);
    else if (high.count(cp))
      out += char(high.at(cp));
    else
      return Fail(inPath + ": character outside Windows-1252"), 1;
  }
  std::ofstream file(outPath, std::ios::binary | std::ios::trunc);
  file << out;
  return file ? 0 : 1;
}

}  // namespace
}  // namespace mkvoice

int main(int argc, char** argv) {
  using namespace mkvoice;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 4 && args[0] == "speak" && args[1] == "--wpm")
    return Speak(args[3], std::vector<std::string>(args.begin() + 4, args.end()),
                 std::atoi(args[2].c_str()));
  if (args.size() >= 2 && args[0] == "speak")
    return Speak(args[1], std::vector<std::string>(args.begin() + 2, args.end()), 0);
  if (args.size() == 3 && args[0] == "tune") return Tune(args[1], args[2]);
  if ((args.size() == 3 || args.size() == 4) && args[0] == "units")
    return Units(args[1], args[2], args.size() == 4 ? args[3] : "");
  if (args.size() == 3 && args[0] == "text") return Text(args[1], args[2]);
  std::fprintf(stderr,
               "usage: mkvoice speak [--wpm N] OUTDIR LIST... | tune start|end OUT.wav |\n"
               "       units OUTDIR UNITS [LISTING] | text IN OUT\n");
  return 2;
}
