/*
 * Turns Windows-1252 text into Braille cell codes in one pass from left to right. BrailleTranslate
 * looks at the current character and its neighbours and picks a case, which appends its cells and
 * moves the position on. Digits go to TranslateNumber, which returns where reading resumes; signs
 * go through two tables, the second reached by a backquote. An open-bracket flag carries over from
 * call to call unless the caller passes its own, so the order of calls can affect the result.
 */
#include "braille/translate.h"

#include <cstddef>
#include <string_view>

namespace braille {
namespace {

// Set when a bracket opens as an ordinary sign, so that its closing bracket
// is not taken as the numeric kind. Kept from line to line.
bool BracketPending = false;

bool InUpperLetters(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 192 && c <= 223);
}
// 247, the division sign, falls in this range too, so without a backquote before it it is copied
// like a letter.
bool InLowerLetters(unsigned char c) {
  return (c >= 'a' && c <= 'z') || c >= 224;
}
// Capitals that start or continue a capital run (not multiplication, not sharp s).
bool IsRunCapital(unsigned char c) {
  return InUpperLetters(c) && c != 215 && c != 223;
}
bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
// Holds only for characters that IsRunCapital accepts: 'A' (65) becomes 97 and 192 becomes 224,
// but 215 would turn into the division sign.
char ToLower(unsigned char c) {
  return static_cast<char>(c + 32);
}

char UpperDigitCell(unsigned char digit) {
  return digit == '0' ? 'j' : static_cast<char>('a' + (digit - '1'));
}
char LowerDigitCell(unsigned char digit) {
  static constexpr std::string_view kCells = "},;:/?!=\"*";
  return kCells[digit - '0'];
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// Two-cell and other signs; empty when the character stands for itself.
std::string_view SymbolTable(unsigned char c) {
  switch (c) {
    case '%':
      return "_}";
    case '(':
      return "(.";
    case ')':
      return "\\)";
    case '/':
      return "\\,";
    case '[':
      return "[.";
    case '\\':
      return "~.";
    case ']':
      return "\\]";
    case 128:
      // The literal is split because a hex escape takes in the hex digits that follow it, and 'e'
      // is one.
      return "\x80"
             "e";
    case 133:
      return "...";
    case 137:
      return "_}}";
    case 145:
    case 146:
      return "$\"";
    case 149:
      return "\xF5"
             "o";
    case 150:
    case 151:
    case 173:
      return "--";
    case 156:
      return "oe";
    case 167:
      return "ss";
    case 171:
    case 187:
      return "\\\"";
    case 185:
      return "\xE5#a";
    case 178:
      return "\xE5#b";
    case 179:
      return "\xE5#c";
    case 188:
      return "#,d";
    case 189:
      return "#,b";
    case 190:
      return "#:d";
    case 223:
      return "\xAC"
             "b";
    default:
      return {};
  }
}

// Must list the signs that MathTable has cases for, plus the backquote, since the caller consumes
// two characters on a yes.
bool InMathTable(unsigned char c) {
  static constexpr std::string_view kSigns = "\"%'()*+-./:=EOX[]^_eox{}`";
  return c == 247 || kSigns.find(static_cast<char>(c)) != std::string_view::npos;
}

// The sign after a backquote.
std::string MathTable(unsigned char c) {
  switch (c) {
    case '"':
      return Bytes({252, 252});
    case '\'':
      return Bytes({252});
    case '%':
      return "_}}";
    case '(':
      return Bytes({234});
    case ')':
      return Bytes({227});
    case '[':
      return Bytes({225});
    case ']':
      return Bytes({250});
    case '*':
    case 'X':
    case 'x':
      return Bytes({215});
    case '/':
    case ':':
      return Bytes({247});
    case '+':
    case '-':
    case '.':
    case '=':
      return std::string(1, static_cast<char>(c));
    case 'E':
    case 'e':
      return Bytes({128, 'e'});
    case 'O':
    case 'o':
      return Bytes({176});
    case '^':
      return Bytes({229});
    case '_':
    case 247:
      return Bytes({'~', 247});
    case '{':
      return "~l";
    case '}':
      return "_,";
    default:
      return {};  // a second backquote
  }
}

class Line {
 public:
  explicit Line(std::string_view text) : text_(text) {}
  std::size_t size() const { return text_.size(); }
  // The byte at i, 0 beyond the end.
  unsigned char operator[](std::size_t i) const {
    // The 0 lets callers look one or two places ahead without a bounds check; it matches no digit,
    // letter or sign tested there.
    return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0;
  }

 private:
  std::string_view text_;
};

// A number starting at the digit at p; returns the position after it.
std::size_t TranslateNumber(const Line& line, std::size_t p, std::string& out) {
  out += '#';
  std::size_t q = p;
  while (IsDigit(line[q])) ++q;
  std::string_view ending;
  // Counts the source characters to skip, including a period that is not written out: "2os." gives
  // "#;os" with length 3.
  std::size_t endingLength = 0;
  if (line[q] == 170) {
    ending = "a", endingLength = 1;
  } else if (line[q] == 186) {
    ending = "o", endingLength = 1;
  } else if ((line[q] == 'a' || line[q] == 'o') && line[q + 1] == '.') {
    ending = line[q] == 'a' ? "a" : "o", endingLength = 2;
  } else if ((line[q] == 'a' || line[q] == 'o') && line[q + 1] == 's' && line[q + 2] == '.') {
    ending = line[q] == 'a' ? "as" : "os", endingLength = 3;
  }
  if (endingLength > 0) {
    for (std::size_t i = p; i < q; ++i) out += LowerDigitCell(line[i]);
    out += ending;
    return q + endingLength;
  }
  while (p < line.size()) {
    const unsigned char c = line[p];
    if (IsDigit(c)) {
      out += UpperDigitCell(c);
    } else if (c == '$' || c == ',') {
      out += static_cast<char>(c);
    } else if (c == '.') {
      out += '.';
      if (IsDigit(line[p + 1])) {
        std::size_t before = 0, after = 0;
        while (before < p && IsDigit(line[p - 1 - before])) ++before;
        while (IsDigit(line[p + 1 + after])) ++after;
        // Three or more digits on either side leave the point bare: "1.000" gives "#a.jjj", while
        // "1.5" gets a second number sign, "#a.#e".
        if (before < 3 && after < 3) out += '#';
      }
    } else if (c >= 'a' && c <= 'j') {
      // The letters a to j double as digit cells, so '~' ends the number first: "5b" gives "#e~b",
      // while "5k" needs none.
      out += '~';
      break;
    } else {
      break;
    }
    ++p;
  }
  return p;
}

}  // namespace

void ResetBrailleTranslation() {
  BracketPending = false;
}

std::string BrailleTranslate(std::string_view text) {
  // Passes the kept flag by reference, so a bracket left open on one line still counts on the
  // next.
  return BrailleTranslate(text, BracketPending);
}

std::string BrailleTranslate(std::string_view text, bool& bracketPending) {
  const Line line(text);
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t p = 0;
  while (p < line.size()) {
    const unsigned char c = line[p];
    if (InLowerLetters(c)) {
      do out += static_cast<char>(line[p++]);
      while (p < line.size() && (InLowerLetters(line[p]) || line[p] == '-'));
    } else if (IsRunCapital(c)) {
      if (IsRunCapital(line[p + 1])) {
        out += "{{";
        while (p < line.size() && IsRunCapital(line[p])) out += ToLower(line[p++]);
        // "ABc" gives "{{ab~c": the '~' ends the capital run, without which the c would read as a
        // capital too.
        if (p < line.size() && InLowerLetters(line[p])) out += '~';
      } else {
        out += '{';
        out += ToLower(c);
        ++p;
      }
    } else if (IsDigit(c)) {
      p = TranslateNumber(line, p, out);
    } else if ((c == '(' || c == '[') && IsDigit(line[p + 1])) {
      const char closing = c == '(' ? ')' : ']';
      const std::size_t at = text.find(closing, p + 1);
      // The first closing bracket of the same kind decides: "(12)" opens with 234, "(1 a)" with
      // the ordinary "(.". The digit after the bracket puts `at` at p + 2 or later, so at - 1
      // stays inside the text.
      if (at != std::string::npos && IsDigit(line[at - 1])) {
        out += static_cast<char>(c == '(' ? 234 : 225);
        bracketPending = false;
      } else {
        bracketPending = true;
        out += SymbolTable(c);
      }
      ++p;
    } else if ((c == ')' || c == ']') && p > 0 && IsDigit(line[p - 1]) && !bracketPending) {
      out += static_cast<char>(c == ')' ? 227 : 250);
      bracketPending = false;
      ++p;
    } else if (c == '`' && IsDigit(line[p + 1])) {
      out += '#';
      ++p;
      while (IsDigit(line[p])) out += LowerDigitCell(line[p++]);
      if (line[p] == '/') {
        ++p;
        while (IsDigit(line[p])) out += static_cast<char>(line[p++]);
      }
    } else if (c == '`' && p + 1 < line.size() && InMathTable(line[p + 1])) {
      // A doubled backquote yields no cell, yet both characters are consumed.
      out += MathTable(line[p + 1]);
      p += 2;
    } else if (c == '.') {
      out += '.';
      ++p;
    } else if (c == '"' || c == 147 || c == 148) {
      out += '"';
      ++p;
    } else {
      const std::string_view entry = SymbolTable(c);
      if (entry.empty())
        out += static_cast<char>(c);
      else
        out += entry;
      // Remembered for the closing bracket: in "(a 1)" the digit before ')' alone would choose
      // 227, but the '(' was written as an ordinary sign, so its partner must come from the table
      // as well.
      if (c == '(') bracketPending = true;
      if (c == ')') bracketPending = false;
      ++p;
    }
  }
  return out;
}

}  // namespace braille
