// Text normalization of the rule-based TTS: numbers become Portuguese
// words, symbols and accented capitals their spoken names, vowel-less words
// are spelled and abbreviations before a full stop are expanded from the
// abbreviation file (.abr). Text is Windows-1252; case is kept.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tts {

// Character classes over the 256 byte values.
bool IsWordLetter(unsigned char c);       // A-Z a-z and the 32 accented letters
bool IsSpellConsonant(unsigned char c);   // consonants, Ç Ñ ç ñ
bool IsPassPunctuation(unsigned char c);  // blank ! ( ) , . : ; ?
bool IsDigit(unsigned char c);

constexpr std::size_t kMaxAbbreviations = 2000;
constexpr std::size_t kMaxExpansion = 999;

// Clears the table and loads the file: "key = expansion" lines, blank and
// ";" lines skipped. False when the file cannot be opened. Lines beyond the
// 2000th entry are read but not stored.
bool LoadAbbreviations(const std::string& fileName);
// The expansion of the first entry whose key equals the upper-cased word;
// empty if none.
std::string FindAbbreviation(std::string_view word);
std::size_t AbbreviationCount();

// The spoken name of one character; empty for a character without one.
std::string CharacterName(unsigned char code);

// Portuguese words for 0 <= value < 10^15 (masculine).
constexpr std::uint64_t kNumberLimit = 1000000000000000ull;
std::string CardinalWords(std::uint64_t value);

enum class Gender { Masculine, Feminine };
// Ordinal words below 2000; the cardinal from 2000 on.
std::string OrdinalWords(std::uint64_t value, Gender gender);

// One number token at text[position] (0-based, a digit): hyphenated digit
// runs digit by digit, leading zeros, the thousands point, ordinal
// suffixes. position moves past what was read.
std::string ReadNumber(std::string_view text, std::size_t& position);
// One word at text[position] (a word letter), hyphens inside it included;
// a word without a vowel comes back spelled unless it is a known
// abbreviation followed by ".". position moves past the word.
std::string ReadWord(std::string_view text, std::size_t& position);

// The whole transformation: only words, blanks and pause punctuation remain.
std::string NormalizeText(std::string_view text);

}  // namespace tts
