// Portuguese letter-to-sound rules with an exception list and a stress
// finder: text in, phoneme string out (see FORMATS.md).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace diphone {

// A string of at most N characters; longer input is cut.
template <std::size_t N>
struct CountedString {
  std::array<char, N> chars{};
  std::size_t length = 0;

  void Assign(std::string_view text) {
    length = text.size() < N ? text.size() : N;
    for (std::size_t i = 0; i < length; ++i) chars[i] = text[i];
  }
  void Append(char c) {
    if (length < N) chars[length++] = c;
  }
  std::string_view View() const { return {chars.data(), length}; }
  std::size_t size() const { return length; }
  bool empty() const { return length == 0; }
  char operator[](std::size_t i) const { return chars[i]; }
  static constexpr std::size_t Capacity() { return N; }
};

// Character classes over the 256 byte values.
bool IsVowel(unsigned char c);      // A E I O U a e i o u
bool IsConsonant(unsigned char c);  // every other ASCII letter
bool IsLetter(unsigned char c);
bool IsMark(unsigned char c);  // ' " ^ ` ~
bool IsWordChar(unsigned char c);
bool IsPunctuation(unsigned char c);  // space ! , . : ; ?
bool IsBackVowel(unsigned char c);    // A O a o
bool IsFrontVowel(unsigned char c);   // E I e i
bool IsGQ(unsigned char c);           // g q

struct Rule {
  CountedString<5> LeftContext;
  CountedString<5> Focus;
  CountedString<5> RightContext;
  CountedString<11> Output;
  std::unique_ptr<Rule> Next;

  Rule() = default;
  Rule(const Rule&) = delete;
  Rule& operator=(const Rule&) = delete;
  ~Rule();  // frees the rest of the chain without recursion
};

constexpr int kRuleListCount = 64;  // one per code 32..95
constexpr std::size_t kMaxExceptions = 15000;
constexpr std::size_t kMaxExceptionLine = 252;
constexpr std::size_t kMaxWordLength = 255;

// The list for the first character of a focus (or a text character, upper-
// cased a..z); nullptr for characters without a list.
const Rule* RuleList(unsigned char c);

bool LoadRuleFile(const std::string& path);
bool LoadExceptionFile(const std::string& path);
void FreeRules();
std::size_t ExceptionCount();

// The whole conversion.
std::string TextToPhonemes(const std::string& text);

// The stages, for tests and tools.
std::string NormalizeText(std::string_view text);
// The current word: positions 1..WordLength of WordBuffer.
struct WordState {
  std::array<char, kMaxWordLength + 2> buffer{};
  std::size_t length = 0;
  int vowelCount = 0;
  bool accentFlag = false;

  std::string_view View() const { return {buffer.data() + 1, length}; }
  void Assign(std::string_view text);
  // w[q], or 0 outside 1..length.
  unsigned char At(long q) const;
};
// Reads the next word of normalised text from the 1-based position `pos`;
// false when no word is left.
bool NextWord(std::string_view text, std::size_t& pos, WordState& word);
void LookUpException(WordState& word);
void MarkStress(WordState& word);
bool IsSpelledWord(const WordState& word);
void AppendSpelled(const WordState& word, std::string& out);
void ApplyRules(const WordState& word, std::string& out);

}  // namespace diphone
