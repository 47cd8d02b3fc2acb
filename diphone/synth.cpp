// Diphone database and concatenative synthesis.
#include "diphone/synth.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "diphone/datafile.h"
#include "diphone/melody.h"
#include "platform/files.h"
#include "platform/misc.h"
#include "platform/riff.h"

namespace diphone {

CountedString<8> DatabaseName;
std::string DiphoneFolder;
std::string LetterFolder;

namespace {

// One record is a name count byte, 8 name bytes, a 16-bit length and a 32-bit position: 1 + 8 + 2
// + 4 = 15.
constexpr std::size_t kIndexRecordSize = 15;
constexpr std::size_t kMaxGroup = 40;
constexpr std::size_t kMaxName = 12;
constexpr int kNoiseSamples = 300;
// The most one piece can add: the buffer is flushed before it would fill up.
constexpr std::size_t kBufferRoom = kAudioBufferSize - kWaveHeaderSize - 1;

// One unit of the .DIF file: position is its byte offset there and length its count of samples,
// one byte each.
struct IndexRecord {
  CountedString<8> name;
  std::uint32_t length = 0;
  std::uint32_t position = 0;
};

int g_cut = 400;
int g_minimum = 0;
int g_groupPause = 100;

std::vector<IndexRecord> g_index;
bool g_indexLoaded = false;
std::FILE* g_data = nullptr;
// Bounds each read in PlayDiphone; at 0 no unit has samples to give.
long g_dataSize = 0;
// kAudioBufferSize bytes while started. Samples start at kWaveHeaderSize:
// the buffer keeps the room of the WAV header it was made for, so that it
// fills, and is handed on, at the same points.
std::vector<std::uint8_t> g_buffer;
// Next free byte of g_buffer; equal to kWaveHeaderSize it means that nothing is collected.
std::size_t g_writePos = kWaveHeaderSize;
platform::SampleSink* g_sink = nullptr;
// 1 at the start of a word, 2 from a stressed vowel to the end of its part, 0 after that.
// PlayDiphone only tells 2, which plays units uncut, from the lower values.
int g_stressMode = 1;
UnitStats g_stats;

// The melody: off, the units play as they are recorded. On, every unit in
// the buffer is noted with the pitch its group wants, and the buffer is
// re-pitched before it is handed on.
bool g_melody = false;
// One target per group, in the order in which SpeakPhonemes counts them.
std::vector<PitchTarget> g_plan;
// Starts count from the first sample after the header room, so the entries hold only until the
// next Flush.
std::vector<UnitSpan> g_units;
std::size_t g_groupUnits = 0;  // the first unit in g_units of the group playing
char g_followingMark = 0;      // what the caller speaks after the next phoneme string

bool InSet(unsigned char c, std::string_view set) {
  return c != 0 && set.find(char(c)) != set.npos;
}
bool IsSplitConsonant(unsigned char c) {
  return InSet(c, "bcdfgjklmnpqrstvxz");
}
// The semivowels w and y count as vowels here, so a missing unit that ends in one can also fall
// back to two shorter units.
bool IsSplitVowel(unsigned char c) {
  return InSet(c, "AEIOUaeiouwy");
}
bool IsSemivowel(unsigned char c) {
  return c == 'w' || c == 'y';
}
bool IsVowelMark(unsigned char c) {
  return c == '^' || c == '~';
}
bool IsStressVowel(unsigned char c) {
  return InSet(c, "AEIOU");
}

bool EndsWithSeparator(const std::string& s) {
  return !s.empty() && (s.back() == '\\' || s.back() == '/');
}
// An empty string would become a lone backslash, so DiphoneStartup tests for empty folders before
// it calls this.
std::string WithSeparator(std::string s) {
  if (!EndsWithSeparator(s)) s += '\\';
  return s;
}
bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Counted-string order: byte by byte, a prefix first.
int CompareNames(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned, or bytes above 127 would sort before the letters where char is signed
    // and the binary search would miss them.
    const unsigned char x = a[i], y = b[i];
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Takes the records in file order without sorting, so the file must already be in CompareNames
// order for FindRecord. Trailing bytes short of a whole record are ignored, and a failed read
// leaves the earlier index in place.
bool LoadIndex(const std::string& path) {
  std::string file;
  if (!ReadDataFile(path, file)) return false;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()),
                                            file.size());
  g_index.clear();
  g_index.reserve(bytes.size() / kIndexRecordSize);
  for (std::size_t at = 0; at + kIndexRecordSize <= bytes.size(); at += kIndexRecordSize) {
    const std::uint8_t* r = bytes.data() + at;
    IndexRecord rec;
    // The count byte is held to 8, the width of the name field, so that a larger count doesn't
    // read into the length and position.
    rec.name.Assign(std::string_view(reinterpret_cast<const char*>(r + 1), std::min<int>(r[0], 8)));
    rec.length = platform::riff::Le16(r + 9);
    rec.position = platform::riff::Le32(r + 11);
    g_index.push_back(rec);
  }
  g_indexLoaded = true;
  return true;
}

// Binary search over g_index. The pointer goes into that vector and is good only until the index
// is loaded again or cleared.
const IndexRecord* FindRecord(std::string_view name) {
  std::size_t lo = 0, hi = g_index.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const int c = CompareNames(g_index[mid].name.View(), name);
    if (c == 0) return &g_index[mid];
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

// Hands the samples collected so far to the sink. Speech goes on whatever
// the sink answers: a stopped sink returns at once for every later block.
void Flush() {
  if (g_buffer.empty() || g_writePos <= kWaveHeaderSize) return;
  // The pitch has to be applied before the sink takes the samples, while the starts in g_units
  // still match the buffer.
  if (g_melody && !g_units.empty()) {
    ApplyMelody(std::span(g_buffer).subspan(kWaveHeaderSize, g_writePos - kWaveHeaderSize),
                g_units);
  }
  // The noted starts mean nothing once the buffer is refilled. With g_groupUnits back at 0, a
  // group cut by the flush goes on with the units it notes from here.
  g_units.clear();
  g_groupUnits = 0;
  if (g_sink) {
    g_sink->Take(kSampleFormat,
                 std::span(g_buffer).subspan(kWaveHeaderSize, g_writePos - kWaveHeaderSize));
  }
  g_writePos = kWaveHeaderSize;
}

// Makes room for n samples and answers how many of them fit (a piece larger
// than the whole buffer is cut to it).
std::size_t MakeRoom(std::size_t n) {
  if (g_buffer.empty()) return 0;
  // May empty the buffer and move g_writePos, so callers read g_writePos only after this call. The
  // test is >=, which keeps the last byte of the buffer unused.
  if (g_writePos + n >= kAudioBufferSize) Flush();
  return std::min(n, kAudioBufferSize - 1 - g_writePos);
}

// Works in whole blocks of 100 samples: n = 250 gives 200, and anything below 100 gives none. The
// small blocks let a long pause run across several flushes. 128 is the zero line of unsigned 8-bit
// samples.
void AddSilence(int n) {
  for (int block = 0; block < n / 100; ++block) {
    const std::size_t room = MakeRoom(100);
    std::fill_n(g_buffer.begin() + static_cast<long>(g_writePos), room, std::uint8_t{128});
    g_writePos += room;
  }
}

// Stands in for a missing short unit. The noise is not noted in g_units, so it leaves a gap there
// that ends the run of units ApplyMelody joins.
void AddNoise() {
  const std::size_t room = MakeRoom(kNoiseSamples);
  for (std::size_t i = 0; i < room; ++i) {
    g_buffer[g_writePos++] = static_cast<std::uint8_t>(88 + platform::Random(80));
  }
}

// Reads the data file at position into out, straight and in one call (a
// stdio seek and read are two calls and a copy per unit); the bytes read.
std::size_t ReadAt(std::uint32_t position, std::span<std::uint8_t> out) {
  const int fd = ::fileno(g_data);
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + got, out.size() - got,
                              static_cast<off_t>(position) + static_cast<off_t>(got));
    // A read broken off by a signal is tried again; the end of the file or an error ends the loop,
    // and the caller gets the shorter count.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// False only when the index lacks the name, which sends PlayNamed to its fallbacks. A unit that is
// known but has no samples to play still answers true.
bool PlayDiphone(std::string name, int mode, double factor) {
  // Names are looked up in upper case, so "$bA" and "$ba" find the same record; the stress lives
  // on only in mode.
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  }
  const IndexRecord* rec = FindRecord(name);
  if (!rec) return false;
  long length = rec->length;
  if (mode < 2 && name.size() > 2) {
    // Shortens an unstressed unit by g_cut, but not below g_minimum, and leaves one already
    // shorter than that whole. With a cut of 400 and a minimum of 300, 1000 samples become 600,
    // 600 become 300 and 250 stay 250. Names of two characters, such as "$a", are not cut.
    length = std::max(length - g_cut, std::min<long>(length, g_minimum));
  }
  // The small bias keeps products such as 1000 × 0.6 from truncating to 599.
  long n = static_cast<long>(static_cast<double>(length) * factor + 1e-9);
  // A record that points past the end of the data file gives what exists.
  const long available = std::max(0L, g_dataSize - static_cast<long>(rec->position));
  n = std::clamp(n, 0L, available);
  if (n == 0 || !g_data) return true;
  const std::size_t room = MakeRoom(static_cast<std::size_t>(n));
  const std::size_t got = ReadAt(rec->position, std::span(g_buffer).subspan(g_writePos, room));
  // Noted before g_writePos moves on, with the count really read. The pitch stays 0 until
  // PitchTheGroup fills it in after the group.
  if (g_melody && got > 0) g_units.push_back({g_writePos - kWaveHeaderSize, got, 0, 0});
  g_writePos += got;
  return true;
}

bool SameId(const std::uint8_t* p, const char* id) {
  for (int i = 0; i < 4; ++i) {
    unsigned char c = p[i];
    if (c >= 'a' && c <= 'z') c = char(c - 32);
    unsigned char d = static_cast<unsigned char>(id[i]);
    if (d >= 'a' && d <= 'z') d = char(d - 32);
    if (c != d) return false;
  }
  return true;
}

// Looks for the first data chunk and skips the others, the format included, so the samples are
// played just as they are stored. They are not noted as a unit, and the melody leaves their pitch
// alone.
bool PlayLetterFile(const std::string& name) {
  std::FILE* f = platform::OpenFile(LetterFolder + name + ".wav", "rb");
  if (!f) return false;
  bool played = false;
  std::uint8_t header[12];
  if (std::fread(header, 1, 12, f) == 12 && SameId(header, "RIFF")) {
    std::uint8_t chunk[8];
    while (std::fread(chunk, 1, 8, f) == 8) {
      const std::uint32_t size = platform::riff::Le32(chunk + 4);
      if (!SameId(chunk, "data")) {
        if (std::fseek(f, static_cast<long>(size), SEEK_CUR) != 0) break;
        continue;
      }
      if (size == 0) break;
      // A recording larger than the buffer is cut to it.
      std::vector<std::uint8_t> samples(std::min<std::size_t>(size, kBufferRoom));
      // A recording that ends before its stated size counts as not played.
      if (std::fread(samples.data(), 1, samples.size(), f) != samples.size()) break;
      const std::size_t room = MakeRoom(samples.size());
      std::copy_n(samples.begin(), room, g_buffer.begin() + static_cast<long>(g_writePos));
      g_writePos += room;
      played = true;
      break;
    }
  }
  std::fclose(f);
  return played;
}

void NoteMissing(const std::string& name) {
  ++g_stats.missing[name];
}

// Plays a unit or, when it is missing, shorter ones in its place, calling itself for them. "$ba"
// becomes "$b" at 0.9 of the factor and then "$a". The chain ends in noise for names of up to two
// characters, or in silence when no ending matches.
void PlayNamed(std::string name, int mode, double factor) {
  if (name.size() > kMaxName) name.resize(kMaxName);
  bool ok;
  if (!name.empty() && name[0] == '_') {
    ok = PlayLetterFile(name);
    ++(ok ? g_stats.letterFound : g_stats.letterMissing);
  } else {
    ok = PlayDiphone(name, mode, factor);
  }
  if (ok) {
    if (name.empty() || name[0] != '_') ++g_stats.found;
    return;
  }
  const std::size_t L = name.size();
  if (L <= 2) {
    ++g_stats.noise;
    NoteMissing(name);
    AddNoise();
    return;
  }
  if (IsSplitVowel(name.back())) {
    ++g_stats.vowelFallback;
    PlayNamed(name.substr(0, L - 1), mode, factor * 0.9);
    PlayNamed(std::string("$") + name.back(), mode, factor);
  } else if (EndsWith(name, "CIRC") && L >= 7) {
    ++g_stats.circFallback;
    // The last five characters are the vowel and CIRC: "$baCIRC" gives "$b" and then "$aCIRC". The
    // shorter "$aCIRC" fails the length test above, so it isn't split again.
    PlayNamed(name.substr(0, L - 5), mode, factor * 0.9);
    PlayNamed("$" + name.substr(L - 5), mode, factor);
  } else if (EndsWith(name, "TIL")) {
    ++g_stats.tilFallback;
    const std::string base = name.substr(0, L - 3);
    const char last = base.empty() ? '\0' : base.back();
    // After i or u the plain unit is played; other vowels take the CIRC unit, uncut through mode
    // 2. Both are followed by "$nn", so "$baTIL" becomes "$baCIRC" and "$nn".
    if (last == 'i' || last == 'u' || last == 'I' || last == 'U') {
      PlayNamed(base, mode, factor * 0.9);
    } else {
      PlayNamed(base + "CIRC", 2, factor * 0.9);
    }
    PlayNamed("$nn", 1, 0.9);
  } else {
    ++g_stats.silent;
    NoteMissing(name);
  }
}

// Turns a part into unit names. A part with an underscore names a recording by its character's
// decimal code: "_A" plays "_65". Otherwise "$" goes in front, and a mark closes the name at once:
// "ba^" plays "$baCIRC".
void PlayPart(std::string_view part, double factor) {
  if (part.size() > kMaxName) part = part.substr(0, kMaxName);
  if (part.empty()) return;
  if (part[0] == '_') {
    if (part.size() >= 2) {
      PlayNamed("_" + std::to_string(static_cast<unsigned char>(part[1])), g_stressMode, factor);
    }
    return;
  }
  bool stressed = false;
  std::string name = "$";
  for (const char c : part) {
    if (IsStressVowel(c)) {
      stressed = true;
      // Set before the name is played, so that the unit holding the stressed vowel is not cut.
      g_stressMode = 2;
      if (name.size() < kMaxName) name += c;
    } else if (c == '^') {
      PlayNamed(name + "CIRC", g_stressMode, factor);
      name = "$";
    } else if (c == '~') {
      PlayNamed(name + "TIL", g_stressMode, factor);
      name = "$";
    } else if (name.size() < kMaxName) {
      name += c;
    }
  }
  if (name.size() > 1) PlayNamed(name, g_stressMode, factor);
  if (stressed) g_stressMode = 0;
}

bool StartsWithPair(std::string_view g) {
  const std::string_view two = g.substr(0, 2);
  return two == "dj" || two == "nh" || two == "rr" || two == "ks" || g.substr(0, 3) == "tch";
}

// Breaks a group into parts that have units, shortening it by at least one character per call, so
// the recursion ends. The first matching case wins and their order matters. "pra" plays "p" and
// then "ra".
void SplitGroup(std::string_view g, double factor) {
  const std::size_t n = g.size();
  if (n == 0) return;
  if (n == 1) {
    PlayPart(g, factor);
    return;
  }
  const unsigned char last = g[n - 1], beforeLast = g[n - 2];
  if (n >= 3 && IsSplitConsonant(g[0]) && IsSplitConsonant(g[1]) && !StartsWithPair(g)) {
    PlayPart(g.substr(0, 1), 1.0);
    SplitGroup(g.substr(1), factor);
  } else if (n >= 3 && g.substr(n - 2) == "rr") {
    SplitGroup(g.substr(0, n - 2), factor);
    PlayPart("rr", factor);
  } else if (n >= 3 && IsSplitConsonant(last)) {
    SplitGroup(g.substr(0, n - 1), factor);
    SplitGroup(g.substr(n - 1), factor);
  } else if (IsSemivowel(last) && IsSplitVowel(beforeLast) && n >= 3) {
    // The vowel is played twice, first shortened and then gliding into the semivowel: "bAw" gives
    // "bA" at 0.6 and "Aw" at the full factor.
    SplitGroup(g.substr(0, n - 1), 0.6);
    PlayPart(g.substr(n - 2), factor);
  } else if (IsSemivowel(last) && IsVowelMark(beforeLast) && n >= 3) {
    if (n >= 4) {
      if (beforeLast == '~') {
        SplitGroup(std::string(g.substr(0, n - 2)) + "^", 0.6);
      } else {
        SplitGroup(g.substr(0, n - 1), 0.6);
      }
      // Moves the mark behind the semivowel, because PlayPart closes a name at the mark. "ba~w"
      // plays "ba^" at 0.6 and then "aw~", which becomes "$awTIL".
      const char part[] = {g[n - 3], g[n - 1], g[n - 2]};
      PlayPart(std::string_view(part, 3), factor);
    } else {
      const char part[] = {g[0], g[2], g[1]};
      PlayPart(std::string_view(part, 3), factor);
    }
  } else if (g != "_s" && last == 's') {
    SplitGroup(g.substr(0, n - 1), 0.7);
    PlayPart("s", factor);
  } else {
    PlayPart(g, factor);
  }
}

// Collects the group at the 0-based position `pos` (after a leading `[`);
// answers the character that ended it (0 at the end of the text).
char ScanGroup(std::string_view s, std::size_t& pos, std::string& group) {
  group.clear();
  auto add = [&](char c) {
    // Characters past the limit are dropped but still consumed, so the scan goes on to the real
    // end of the group.
    if (group.size() < kMaxGroup) group += c;
  };
  char ended = 0;
  while (pos < s.size()) {
    const char c = s[pos];
    if (c == ' ' || c == ']') {
      ended = c;
      ++pos;
      break;
    }
    if (c == '/') {
      ++pos;
      // A slash ends only a group longer than 8 characters. In a shorter one it is dropped and the
      // group goes on: "ba/la " is scanned as "bala".
      if (group.size() <= 8) continue;
      ended = c;
      break;
    }
    add(c);
    ++pos;
    // The character after an underscore is taken as it stands, so a spelled space, bracket or
    // slash doesn't end the group.
    if (c == '_' && pos < s.size()) add(s[pos++]);
  }
  return ended;
}

// The pause of a lone punctuation group, or 0.
int PauseOf(const std::string& group) {
  // The marks ? and ! have no pause here; they stay in the group and go to PlayPart as spelled
  // characters.
  if (group.size() != 2 || group[0] != '_') return 0;
  switch (group[1]) {
    case ',':
      return kCommaPause;
    case '.':
      return kPeriodPause;
    case ';':
      return kSemicolonPause;
    case ':':
      return kColonPause;
    default:
      return 0;
  }
}

// NextGroup: ScanGroup with its effects: a `[` starts a word, a lone
// punctuation group becomes its pause.
char NextGroup(std::string_view s, std::size_t& pos, std::string& group) {
  if (pos < s.size() && s[pos] == '[') {
    g_stressMode = 1;
    ++pos;
  }
  const char ended = ScanGroup(s, pos, group);
  if (const int pause = PauseOf(group)) {
    // Emptied so that SplitGroup plays nothing for it. SpeakPhonemes still counts the group, which
    // keeps it in step with g_plan.
    group.clear();
    AddSilence(pause);
  }
  return ended;
}

// The groups of a phoneme string as NextGroup will take them.
std::vector<GroupShape> ShapesOf(std::string_view s) {
  std::vector<GroupShape> shapes;
  std::string group;
  for (std::size_t pos = 0; pos < s.size();) {
    // Has to step through the string just as NextGroup does, or the plan would be matched to the
    // wrong groups.
    if (s[pos] == '[') ++pos;
    ScanGroup(s, pos, group);
    GroupShape shape;
    if (PauseOf(group)) {
      shape.mark = group[1];
    } else if (group.size() == 2 && group[0] == '_') {
      if (group[1] == '?' || group[1] == '!') shape.mark = group[1];
    } else if (group.size() == 1 &&
               (std::isdigit(static_cast<unsigned char>(group[0])) || group[0] == '+')) {
      shape.tail = true;
    } else if (!group.empty() && group[0] != '_') {
      shape.syllable = true;
      shape.stressed = std::any_of(group.begin(), group.end(), [](char c) {
        return IsStressVowel(static_cast<unsigned char>(c));
      });
    }
    // Empty groups get an entry too, because SpeakPhonemes counts them as well.
    shapes.push_back(shape);
  }
  return shapes;
}

// Spreads the group's pitch over the units it played, in their order.
void PitchTheGroup(const PitchTarget& target) {
  // Cuts the target into equal steps by number of units, not by their length: 200 to 180 Hz over
  // two units gives 200 to 190 and 190 to 180.
  const std::size_t first = std::min(g_groupUnits, g_units.size());
  const std::size_t m = g_units.size() - first;
  for (std::size_t j = 0; j < m; ++j) {
    const float a = float(j) / float(m), b = float(j + 1) / float(m);
    g_units[first + j].from = target.from + (target.to - target.from) * a;
    g_units[first + j].to = target.from + (target.to - target.from) * b;
  }
  g_groupUnits = g_units.size();
}

}  // namespace

void SetDiphoneTiming(int cut, int minimum, int groupPause) {
  g_cut = cut;
  g_minimum = minimum;
  g_groupPause = groupPause;
}
int DiphoneCut() {
  return g_cut;
}
int DiphoneMinimum() {
  return g_minimum;
}
int GroupPause() {
  return g_groupPause;
}
std::size_t IndexCount() {
  return g_index.size();
}
const UnitStats& Stats() {
  return g_stats;
}
void ResetStats() {
  g_stats = UnitStats{};
}

// Answers 0 when ready, 1 when a folder or the diphone database can't be used, and 2 when the
// rules or the exceptions fail to load.
int DiphoneStartup(const Setup& setup) {
  DatabaseName.Assign("DIFONES2");
  LetterFolder = setup.letterFolder.empty() ? "" : WithSeparator(setup.letterFolder);
  DiphoneFolder = setup.diphoneFolder.empty() ? "" : WithSeparator(setup.diphoneFolder);
  SetDiphoneTiming(setup.timing.cut, setup.timing.minimum, setup.timing.groupPause);
  g_melody = setup.melody;
  g_sink = setup.sink;
  if (LetterFolder.empty() || DiphoneFolder.empty()) return 1;
  if (!platform::DirectoryExists(LetterFolder) || !platform::DirectoryExists(DiphoneFolder)) {
    return 1;
  }
  const std::string base = DiphoneFolder + std::string(DatabaseName.View());
  if (!LoadIndex(base + ".IND")) return 1;
  // Closes the file of an earlier start, so that a second start doesn't leak it.
  if (g_data) std::fclose(g_data);
  g_data = nullptr;
  if (!platform::FileExists(base + ".DIF")) return 1;
  g_data = platform::OpenFile(base + ".DIF", "rb");
  if (!g_data) return 1;
  g_dataSize = 0;
  // The file position is left at the end, which does no harm as ReadAt passes its own offset.
  if (std::fseek(g_data, 0, SEEK_END) == 0) g_dataSize = std::ftell(g_data);
  if (!LoadRuleFile(DiphoneFolder + "regras.rgr")) return 2;
  if (!LoadExceptionFile(DiphoneFolder + "portug.exc")) return 2;
  // Made only after all the files have loaded, since MakeRoom and Flush take an empty buffer to
  // mean not started.
  g_buffer.assign(kAudioBufferSize, 0);
  g_writePos = kWaveHeaderSize;
  return 0;
}

// The sink is only let go, not deleted: it belongs to whoever passed it in the setup.
void DiphoneShutdown() {
  g_sink = nullptr;
  g_buffer.clear();
  g_buffer.shrink_to_fit();
  FreeRules();
  if (g_data) std::fclose(g_data);
  g_data = nullptr;
  g_dataSize = 0;
  if (g_indexLoaded) {
    g_index.clear();
    g_index.shrink_to_fit();
    g_indexLoaded = false;
  }
}

// Holds for the next SpeakPhonemes call only, which sets it back to 0 even with the melody off.
void SetFollowingMark(char mark) {
  g_followingMark = mark;
}

void SetMelody(bool on) {
  g_melody = on;
}
bool Melody() {
  return g_melody;
}

void SpeakPhonemes(const std::string& phonemes) {
  g_writePos = kWaveHeaderSize;
  g_stressMode = 1;
  g_units.clear();
  g_groupUnits = 0;
  // The whole string is planned before the first group plays, since the contour of a phrase
  // depends on where it ends.
  if (g_melody) g_plan = PlanMelody(ShapesOf(phonemes), g_followingMark);
  g_followingMark = 0;
  std::size_t pos = 0, groups = 0;
  std::string group;
  while (pos < phonemes.size()) {
    const char ended = NextGroup(phonemes, pos, group);
    SplitGroup(group, 1.0);
    // Must follow SplitGroup, which notes the units that take this pitch.
    if (g_melody) PitchTheGroup(groups < g_plan.size() ? g_plan[groups] : PitchTarget{});
    ++groups;
    // Groups parted by a space run on without a gap; one ended by a bracket or a slash is followed
    // by the group pause, unless the text ends there.
    if (ended != ' ' && pos < phonemes.size()) AddSilence(g_groupPause);
  }
  Flush();
}

}  // namespace diphone
