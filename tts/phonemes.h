// Letter-to-phoneme stage of the rule-based TTS: whole-word exceptions
// (.exc), a Portuguese stress finder and context-dependent rewrite rules
// (.nrl) turn tagged tokens into phoneme lines. Text is Windows-1252; words
// are upper-cased before the rules run.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tts {

// A list of text lines passed between the stages.
using LineList = std::vector<std::string>;

constexpr std::size_t kRulePartLength = 5;
constexpr std::size_t kRulePhonemesLength = 20;
constexpr std::size_t kRulePhonemesUsed = 11;
constexpr std::size_t kMaxWordExceptions = 15000;
constexpr std::size_t kExceptionLineLength = 255;

struct PhonemeRule {
  std::string left;      // read right to left from the letter before the target
  std::string target;    // the letters the rule consumes
  std::string right;     // read left to right from the letter after the target
  std::string phonemes;  // "&" separates phonemes
  std::unique_ptr<PhonemeRule> next;
};

struct WordException {  // palavra_alias
  std::string key;
  std::string replacement;
};

// Resets the exceptions and loads the rule file, then the exception file;
// true when both loaded. Paths may be Windows-style.
bool LoadRules(const std::string& ruleFile, const std::string& exceptionFile);
void ReleaseRules();

// The chain of rules whose target begins with c (codes 32-255), in file
// order; nullptr when there is none.
const PhonemeRule* RuleChain(unsigned char c);
std::size_t ExceptionCount();
const WordException& Exception(std::size_t i);  // 1-based, sorted by key

// 1-based position of the stressed vowel of the word, 0 if none.
int FindStress(std::string_view word);
// The word replaced from the exception table; a final S or M is set aside
// and the shorter word looked up again.
void ApplyException(std::string& word);
// POR DAS DOS COM NÃO SIM and every word of fewer than 3 characters.
bool IsUnstressedWord(std::string_view word);

// Whether the rule matches the upper-cased word at 1-based position p.
bool RuleMatches(const PhonemeRule& rule, std::string_view word, std::size_t p);
// The word's phoneme lines, the stressed one marked ">" (stress <= 0: no
// mark), followed by the empty line that closes the word.
void ApplyRules(std::string_view word, int stress, LineList& lines);

// Tagged token lines ("555|word") to the phoneme list: ";" + token line,
// the word's phonemes or a pause line, "__" at the end; a word-final r2 or
// s2 before a word that begins with a vowel becomes r or z.
LineList WordsToPhonemes(const LineList& tokenLines);

}  // namespace tts
