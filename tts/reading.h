// Reading conventions for free text from the desktop, applied before the
// normalization of either voice: dates, times, money, percent, phone
// numbers and CEP, letters joined to digits, capitals that are no word,
// Roman numerals after names and "século", web addresses and quotation
// marks become what a Brazilian reader says. Text without these forms comes
// back unchanged. Text is Windows-1252.
#pragma once
#include <string>
#include <string_view>

namespace tts {

// keepQuotes leaves quotation marks for a caller that names them.
std::string ReadingConventions(std::string_view text, bool keepQuotes = false);

}  // namespace tts
