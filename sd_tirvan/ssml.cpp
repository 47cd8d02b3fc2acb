/*
 * Turns SSML into a flat list of pieces: text with its prosody and spelling, marks and breaks. The
 * parser goes through the input once, keeps a stack of open prosody and say-as elements, and
 * starts a new text piece when the settings at the top of the stack differ from those of the last
 * piece. Tags it does not know only separate words. Malformed input is never an error: unknown
 * values count as no change, and a stray ampersand stays as text. The plain-text form is built
 * from the same pieces.
 */
#include "sd_tirvan/ssml.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "platform/text.h"

namespace sdtirvan {

namespace {

// The longest entity taken: "&#x10FFFF;" and the named ones fit.
constexpr std::size_t kLongestEntity = 10;

// An entity at text[i] ('&'); appends what it stands for and returns the
// length it took, or 0 when it is not one. Looks at most kLongestEntity
// characters ahead.
std::size_t DecodeEntity(std::string_view text, std::size_t i, std::string& out) {
  // The window keeps a lone '&' from searching the whole remaining text for a semicolon.
  const std::string_view ahead = text.substr(i, kLongestEntity + 1);
  const std::size_t end = ahead.find(';');
  if (end == std::string_view::npos) return 0;
  const std::string_view name = ahead.substr(1, end - 1);
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [n, c] : kNamed) {
    if (name == n) {
      out += c;
      return end + 1;
    }
  }
  if (name.size() < 2 || name[0] != '#') return 0;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const std::string digits(name.substr(hex ? 2 : 1));
  // strtoul would accept a sign or leading blank, which a character reference may not have.
  if (digits.empty() || digits[0] == '-' || digits[0] == '+' || digits[0] == ' ') return 0;
  char* stop = nullptr;
  const unsigned long code = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
  // Every digit must have been used. For "&#x41;" the digits are "41" in base 16, so 'A' is
  // appended and 6 is returned.
  if (*stop != '\0') return 0;
  // &#0; and values past Unicode stand for nothing.
  if (code != 0 && code <= 0x10FFFF) platform::AppendUtf8(out, static_cast<char32_t>(code));
  return end + 1;
}

std::string Decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (const std::size_t used = DecodeEntity(text, i, out)) {
        // The loop's own step adds the last one.
        i += used - 1;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The value of an attribute of a tag's inside ("mark name='x'"), decoded.
std::optional<std::string> Attribute(std::string_view tag, std::string_view name) {
  for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    // The name must follow a blank, so it is not found inside a longer name, and a match at 0 is
    // the tag's own name.
    if (at == 0 || !IsBlank(tag[at - 1])) continue;
    std::size_t i = at + name.size();
    while (i < tag.size() && IsBlank(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && IsBlank(tag[i])) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    // The value ends at the same kind of quote that opened it, so the other kind may stand inside.
    // Without a closing quote the attribute counts as missing.
    const std::size_t close = tag.find(tag[i], i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return Decoded(tag.substr(i + 1, close - i - 1));
  }
  return std::nullopt;
}

int Bounded(double v) {
  // A value that is not finite has no sensible integer, so it becomes no change.
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::lround(std::clamp(v, -100.0, 100.0)));
}

// A number at the start of text and what follows it.
bool Number(const std::string& text, double& value, std::string& unit) {
  const char* start = text.c_str();
  char* end = nullptr;
  value = std::strtod(start, &end);
  // Fails when no digits were read. The unit is all that follows, blanks included, so "10 %" has
  // the unit " %" and matches none of the callers' units.
  if (end == start || !std::isfinite(value)) return false;
  unit = end;
  return true;
}

struct Word {
  std::string_view word;
  int value;
};

// The match is exact, letter case included.
std::optional<int> Named(const std::string& text, std::initializer_list<Word> words) {
  for (const Word& w : words) {
    if (text == w.word) return w.value;
  }
  return std::nullopt;
}

// A rate or pitch change: a named step, "N%" of normal, "+N%"/"-N%", a
// factor, or (pitch) semitones and hertz.
int Change(const std::string& text, bool pitch) {
  const auto named = pitch ? Named(text, {{"x-low", -60},
                                          {"low", -30},
                                          {"medium", 0},
                                          {"default", 0},
                                          {"high", 30},
                                          {"x-high", 60}})
                           : Named(text, {{"x-slow", -60},
                                          {"slow", -30},
                                          {"medium", 0},
                                          {"default", 0},
                                          {"fast", 30},
                                          {"x-fast", 60}});
  if (named) return *named;
  double v;
  std::string unit;
  if (!Number(text, v, unit)) return 0;
  // The text has a first character here, because Number found a number in it.
  const bool relative = text[0] == '+' || text[0] == '-';
  // "120%" means 20 above normal and "+20%" gives 20 as well, while "80%" gives -20.
  if (unit == "%") return Bounded(relative ? v : v - 100);
  // Six semitones reach the end of the range: "+3st" gives 50.
  if (pitch && unit == "st") return Bounded(v * 100 / 6);
  // Two hertz make one step, so "+20Hz" gives 10. An absolute frequency changes nothing.
  if (pitch && unit == "Hz") return Bounded(relative ? v / 2 : 0);
  // A plain factor: "1.5" gives 50 and "0.5" gives -50. A signed number without a unit falls
  // through to 0.
  if (unit.empty() && !relative) return Bounded((v - 1) * 100);
  return 0;
}

// A volume change: named, or decibels (−0.4 dB per step down, +0.06 dB per
// step up, as the module applies them).
int VolumeChange(const std::string& text) {
  if (const auto named = Named(text, {{"silent", -100},
                                      {"x-soft", -60},
                                      {"soft", -30},
                                      {"medium", 0},
                                      {"default", 0},
                                      {"loud", 30},
                                      {"x-loud", 60}})) {
    return *named;
  }
  double v;
  std::string unit;
  if (!Number(text, v, unit) || unit != "dB") return 0;
  // "-6dB" gives -15 and "+3dB" gives 50; "-40dB" and "+6dB" reach the ends of the range.
  return Bounded(v < 0 ? v / 0.4 : v / 0.06);
}

int BreakMs(std::string_view tag) {
  if (const auto time = Attribute(tag, "time")) {
    double v;
    std::string unit;
    // A negative time or an unknown unit falls back to the strength, and without one to a medium
    // break of 300 ms. "1.5s" gives 1500 ms, unless kMaxBreakMs is lower.
    if (Number(*time, v, unit) && v >= 0) {
      const double ms = unit == "s" ? v * 1000 : unit == "ms" ? v : -1;
      if (ms >= 0) return static_cast<int>(std::min<double>(ms, kMaxBreakMs));
    }
  }
  const std::string strength = Attribute(tag, "strength").value_or("medium");
  return Named(strength, {{"none", 0},
                          {"x-weak", 100},
                          {"weak", 200},
                          {"medium", 300},
                          {"strong", 600},
                          {"x-strong", 1000}})
      .value_or(300);
}

// An open element with its total settings, those of the elements around it included, so closing it
// only means dropping it.
struct Span {
  std::string name;
  Prosody prosody;
  bool spell = false;
};

class Parser {
 public:
  std::vector<Piece> Run(std::string_view ssml) {
    // The base entry stands for the text outside any element. Closing tags never remove it, so
    // spans_.back() is valid throughout.
    spans_.push_back({});
    for (std::size_t i = 0; i < ssml.size(); ++i) {
      const char c = ssml[i];
      if (c == '<') {
        const std::size_t close = ssml.find('>', i);
        if (close == std::string_view::npos) break;  // an unfinished tag ends the text
        Tag(ssml.substr(i + 1, close - i - 1));
        i = close;
        blank_ = true;  // a tag separates words
        continue;
      }
      if (IsBlank(c)) {
        // Blanks are only remembered here. A run of them becomes one space when the next character
        // comes, so "a \n b" gives "a b", and blanks at the start of a piece or the end of the
        // text vanish.
        blank_ = true;
        continue;
      }
      // Must come before any use of pieces_.back(): the list may be empty or end in a mark or
      // break.
      Text();
      if (blank_ && !pieces_.back().text.empty()) pieces_.back().text += ' ';
      blank_ = false;
      if (c == '&') {
        if (const std::size_t used = DecodeEntity(ssml, i, pieces_.back().text)) {
          i += used - 1;
          continue;
        }
      }
      pieces_.back().text += c;
    }
    // A piece can stay empty when its only content was an entity that stands for nothing, such as
    // "&#0;".
    if (!pieces_.empty() && pieces_.back().kind == Piece::Kind::Text &&
        pieces_.back().text.empty()) {
      pieces_.pop_back();
    }
    // The result is moved out, so a Parser serves for one run only.
    return std::move(pieces_);
  }

 private:
  // The text piece that takes the next character.
  void Text() {
    const Span& span = spans_.back();
    if (!pieces_.empty()) {
      Piece& last = pieces_.back();
      // Equal settings continue the piece, so an unknown tag, or an element that changes nothing,
      // does not split the text.
      if (last.kind == Piece::Kind::Text && last.prosody == span.prosody &&
          last.spell == span.spell) {
        return;
      }
      // An empty piece with other settings is replaced, not left in the list.
      if (last.kind == Piece::Kind::Text && last.text.empty()) pieces_.pop_back();
    }
    Piece piece;
    piece.prosody = span.prosody;
    piece.spell = span.spell;
    pieces_.push_back(std::move(piece));
  }

  void Push(Piece piece) {
    if (!pieces_.empty() && pieces_.back().kind == Piece::Kind::Text &&
        pieces_.back().text.empty()) {
      pieces_.pop_back();
    }
    pieces_.push_back(std::move(piece));
  }

  void Tag(std::string_view tag) {
    if (tag.empty()) return;
    const bool closing = tag[0] == '/';
    const bool empty = tag.back() == '/';
    std::size_t nameEnd = closing ? 1 : 0;
    while (nameEnd < tag.size() && !IsBlank(tag[nameEnd]) && tag[nameEnd] != '/') ++nameEnd;
    const std::string_view name = tag.substr(closing ? 1 : 0, nameEnd - (closing ? 1 : 0));
    if (closing) {
      // A closing tag counts only if it matches the innermost open element; others are ignored.
      if (spans_.size() > 1 && spans_.back().name == name) spans_.pop_back();
      return;
    }
    if (name == "mark") {
      // A mark without a name is dropped, as there would be nothing to report.
      if (const auto mark = Attribute(tag, "name")) {
        Piece piece;
        piece.kind = Piece::Kind::Mark;
        piece.text = *mark;
        Push(std::move(piece));
      }
    } else if (name == "break") {
      Piece piece;
      piece.kind = Piece::Kind::Break;
      piece.breakMs = BreakMs(tag);
      Push(std::move(piece));
    } else if ((name == "prosody" || name == "say-as") && !empty) {
      Span span = spans_.back();
      span.name = std::string(name);
      if (name == "prosody") {
        const Prosody& p = span.prosody;
        // Changes add to the settings around them: "slow" (-30) inside an element at -50 gives
        // -80, and a further "slow" stops at -100.
        span.prosody = {Bounded(p.rate + Change(Attribute(tag, "rate").value_or(""), false)),
                        Bounded(p.pitch + Change(Attribute(tag, "pitch").value_or(""), true)),
                        Bounded(p.volume + VolumeChange(Attribute(tag, "volume").value_or("")))};
      } else {
        const std::string as = Attribute(tag, "interpret-as").value_or("");
        // Any other value turns spelling off for this element, even inside one that spells.
        span.spell = as == "characters" || as == "spell-out" || as == "tts:char";
      }
      // Nesting deeper than anyone writes is taken flat.
      if (spans_.size() < kDeepest) spans_.push_back(std::move(span));
    }
  }

  static constexpr std::size_t kDeepest = 64;
  std::vector<Span> spans_;
  std::vector<Piece> pieces_;
  bool blank_ = false;
};

}  // namespace

std::vector<Piece> ParseSsml(std::string_view ssml) {
  return Parser().Run(ssml);
}

std::string SsmlToText(std::string_view ssml) {
  std::string text;
  for (const Piece& piece : ParseSsml(ssml)) {
    if (piece.kind != Piece::Kind::Text) continue;
    // Pieces are joined by a space, so "a<break/>b" gives "a b".
    if (!text.empty()) text += ' ';
    text += piece.text;
  }
  return text;
}

}  // namespace sdtirvan
