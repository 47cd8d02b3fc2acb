// Builds the default voice data set.
//
//   mkvoice speak OUTDIR LIST...     each "name<TAB>text" line of the lists
//                                    becomes OUTDIR/name.wav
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

int Speak(const std::string& outDir, const std::vector<std::string>& lists) {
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
    Trim(sound, 0.015f, 8, 8);
    Compress(sound, 4.0f);
    Normalize(sound, 0.92f);
    Fade(sound, 2, 4);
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
  Normalize(sound, 0.8f);
  return WriteWav8(out, To8Bit(sound.samples), kRate) ? 0 : 1;
}

// ---- diphone database ----

struct Phone {
  std::string name;  // MBROLA phoneme
  int ms = 0;
};

struct UnitSpec {
  std::string name;  // without the leading $
  std::vector<Phone> before, cut, after;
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

// The units file:
//   pitch HZ
//   consonant SYMBOL PHONE:MS LONE-PHONE:MS
//   vowel SYMBOL PHONE:MS
//   onset NAME PHONE:MS...        (a consonant group joined with every vowel)
//   unit NAME BEFORE... [ CUT... ] AFTER...
bool ReadUnits(const std::string& path, std::vector<UnitSpec>& units, int& pitch) {
  bool ok = true;
  struct Consonant {
    std::string symbol;
    std::vector<Phone> phones;
  };
  std::vector<Consonant> consonants;
  std::vector<std::pair<std::string, Phone>> vowels;
  const Phone lead{"a", 60}, tail{"_", 60}, silence{"_", 60};
  for (const auto& line : ReadLines(path, &ok)) {
    std::istringstream in(line);
    std::vector<std::string> t;
    for (std::string word; in >> word;) t.push_back(word);
    if (t.empty()) continue;
    auto bad = [&] {
      Fail(path + ": bad line: " + line);
      return false;
    };
    if (t[0] == "pitch" && t.size() == 2) {
      pitch = std::atoi(t[1].c_str());
    } else if (t[0] == "consonant" && t.size() == 4) {
      Phone p, lone;
      if (!ParsePhone(t[2], p) || !ParsePhone(t[3], lone)) return bad();
      consonants.push_back({t[1], {p}});
      units.push_back({SymbolName(t[1]), {lead}, {lone}, {tail}});
    } else if (t[0] == "onset" && t.size() >= 3) {
      Consonant c{t[1], {}};
      for (std::size_t i = 2; i < t.size(); ++i) {
        Phone p;
        if (!ParsePhone(t[i], p)) return bad();
        c.phones.push_back(p);
      }
      consonants.push_back(c);
      units.push_back({SymbolName(t[1]), {lead}, c.phones, {tail}});
    } else if (t[0] == "vowel" && t.size() == 3) {
      Phone p;
      if (!ParsePhone(t[2], p)) return bad();
      vowels.push_back({t[1], p});
      units.push_back({SymbolName(t[1]), {silence}, {p}, {tail}});
    } else if (t[0] == "unit" && t.size() >= 3) {
      UnitSpec u{t[1], {}, {}, {}};
      int part = 0;
      for (std::size_t i = 2; i < t.size(); ++i) {
        if (t[i] == "[") {
          part = 1;
          continue;
        }
        if (t[i] == "]") {
          part = 2;
          continue;
        }
        Phone p;
        if (!ParsePhone(t[i], p)) return bad();
        (part == 0 ? u.before : part == 1 ? u.cut : u.after).push_back(p);
      }
      if (u.cut.empty()) return bad();
      units.push_back(u);
    } else {
      return bad();
    }
  }
  for (const auto& c : consonants)
    for (const auto& [symbol, phone] : vowels) {
      UnitSpec u{SymbolName(c.symbol) + SymbolName(symbol), {lead}, c.phones, {tail}};
      u.cut.push_back(phone);
      units.push_back(u);
    }
  return ok;
}

std::string PhoLine(const Phone& p, int pitch) {
  return p.name + " " + std::to_string(p.ms) + " 0 " + std::to_string(pitch) + " 100 " +
         std::to_string(pitch) + "\n";
}

int Units(const std::string& outDir, const std::string& path, const std::string& listing) {
  std::vector<UnitSpec> units;
  int pitch = 200;
  if (!ReadUnits(path, units, pitch)) return 1;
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
    int start = 0, length = 0;
    for (const Phone& p : u.before) pho += PhoLine(p, pitch), start += p.ms;
    for (const Phone& p : u.cut) pho += PhoLine(p, pitch), length += p.ms;
    int total = start + length;
    for (const Phone& p : u.after) pho += PhoLine(p, pitch), total += p.ms;
    Sound sound;
    if (!RenderPho(voice, pho, temp.path + "/" + std::to_string(i), sound) ||
        sound.samples.empty()) {
      Fail("mbrola failed for $" + u.name);
      return false;
    }
    // Boundaries are the sums of the durations; scale in case the rendered
    // length differs from the requested one.
    double scale = double(sound.samples.size()) / (double(total) * sound.rate / 1000.0);
    std::size_t from = std::size_t(start * sound.rate / 1000.0 * scale);
    std::size_t to =
        std::min(sound.samples.size(), std::size_t((start + length) * sound.rate / 1000.0 * scale));
    Sound piece;
    piece.rate = sound.rate;
    piece.samples.assign(sound.samples.begin() + long(from), sound.samples.begin() + long(to));
    piece = Resample(piece, kRate);
    // A stop's closure is part of the consonant and gives the gap between
    // units: up to 40 ms of quiet is kept at the start, 5 ms at the end.
    Trim(piece, 0.01f, 40, 5);
    pieces[i] = piece;
    return true;
  });
  if (!ok) return 1;
  // Quiet sounds are lifted against the loud level of the whole set, so the
  // units keep their levels relative to each other.
  Sound everything;
  for (const auto& p : pieces)
    everything.samples.insert(everything.samples.end(), p.samples.begin(), p.samples.end());
  float reference = Percentile(Envelope(everything), 0.95);
  for (auto& p : pieces) Compress(p, 3.0f, reference);
  // One gain for the whole set keeps the units' levels relative to each other.
  std::vector<float> all;
  for (const auto& p : pieces) all.insert(all.end(), p.samples.begin(), p.samples.end());
  float level = Percentile(all, 0.9995);
  float gain = level > 0 ? 0.9f / level : 1.0f;
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> index;
  std::ofstream list;
  if (!listing.empty()) list.open(listing);
  for (const auto& [name, i] : byName) {  // std::map: byte order, shorter prefix first
    Sound& p = pieces[i];
    for (float& v : p.samples) v = std::clamp(v * gain, -1.0f, 1.0f);
    Fade(p, 2, 3);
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
  if (args.size() >= 2 && args[0] == "speak")
    return Speak(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  if (args.size() == 3 && args[0] == "tune") return Tune(args[1], args[2]);
  if ((args.size() == 3 || args.size() == 4) && args[0] == "units")
    return Units(args[1], args[2], args.size() == 4 ? args[3] : "");
  if (args.size() == 3 && args[0] == "text") return Text(args[1], args[2]);
  std::fprintf(stderr,
               "usage: mkvoice speak OUTDIR LIST... | tune start|end OUT.wav |\n"
               "       units OUTDIR UNITS [LISTING] | text IN OUT\n");
  return 2;
}
