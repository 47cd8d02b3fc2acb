// Terminal input: byte sequences to key and mouse events, events to the
// window messages a Windows keyboard and mouse give.
#include "platform/term/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::term {
namespace {

using Kind = InputEvent::Kind;

// Expected key event. kind keeps its default, so the key rows rely on a fresh InputEvent having
// the kind the parser gives to keys. ch stays 0 for keys without a character, such as the arrows.
InputEvent K(int vk, unsigned mods = 0, int ch = 0) {
  InputEvent e;
  e.vk = vk;
  e.mods = mods;
  e.ch = ch;
  return e;
}
// Expected button event. x and y are cells counted from 0, while the terminal's reports count from
// 1.
InputEvent M(Kind kind, int button, int x, int y, unsigned mods = 0) {
  InputEvent e;
  e.kind = kind;
  e.button = button;
  e.x = x;
  e.y = y;
  e.mods = mods;
  return e;
}
// delta is 120 for one notch up and -120 for one notch down, as in Windows wheel messages.
InputEvent Wheel(int delta, int x, int y) {
  InputEvent e;
  e.kind = Kind::kWheel;
  e.delta = delta;
  e.x = x;
  e.y = y;
  return e;
}
InputEvent Focus(bool in) {
  InputEvent e;
  e.kind = in ? Kind::kFocusIn : Kind::kFocusOut;
  return e;
}

// Takes the bytes by value because ParseInput() consumes its buffer; whatever it leaves there is
// lost to the caller. flush stands for the timeout having passed: with it a lone ESC becomes the
// Escape key, without it the ESC stays pending.
std::vector<InputEvent> Parse(std::string bytes, bool flush = true) {
  std::vector<InputEvent> out;
  ParseInput(bytes, flush, out);
  return out;
}

// Events are compared as text, so a mismatch prints the fields of both sides. A field missing from
// this text would not be compared at all.
std::string Describe(const std::vector<InputEvent>& events) {
  std::string s;
  for (const InputEvent& e : events) {
    s += "{kind " + std::to_string(static_cast<int>(e.kind)) + " vk " + std::to_string(e.vk) +
         " ch " + std::to_string(e.ch) + " mods " + std::to_string(e.mods) + " button " +
         std::to_string(e.button) + " at " + std::to_string(e.x) + "," + std::to_string(e.y) +
         " delta " + std::to_string(e.delta) + "} ";
  }
  return s;
}

// Modifier bits, combined with | in the tables, as in S | C for Ctrl+Shift.
constexpr unsigned S = kModShift, C = kModCtrl, A = kModAlt;

// bytes go through Parse() in one piece with flush on, and events must match in number and order.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<InputEvent> events;
};

// Covers the encodings that different terminals use for the same key, so several rows expect equal
// events. In CSI sequences the modifier parameter is 1 plus a sum of Shift 1, Alt 2 and Ctrl 4: 6
// in "1;6B" leaves 5, which is Ctrl+Shift. Characters outside ASCII share the key code 0xDF and
// carry their Windows-1252 byte: the euro sign gives 0x80, and a character without such a byte
// gives '?'.
TEST(TermInput, ParsesKeysAndReports) {
  // Literals such as "\x1b" "a" are split because a hex escape would swallow the following a as
  // another digit. In the X10 rows each value is offset by 32 and coordinates also start at 1:
  // "a#$" is 97, 35, 36, so button code 65 (wheel down) at cell 2,3. In the SGR row with 18, 16 is
  // Ctrl and 2 the right button.
  const std::vector<Case> cases = {
      {"letter", "x", {K('X', 0, 'x')}},
      {"capital", "Q", {K('Q', S, 'Q')}},
      {"digit and space", "7 ", {K('7', 0, '7'), K(VK_SPACE, 0, ' ')}},
      {"shifted digit", "!", {K('1', S, '!')}},
      {"Enter", "\r", {K(VK_RETURN, 0, 13)}},
      {"Ctrl+Enter (LF)", "\n", {K(VK_RETURN, C, 10)}},
      {"Tab", "\t", {K(VK_TAB, 0, 9)}},
      {"Backspace as DEL", "\x7f", {K(VK_BACK, 0, 8)}},
      {"Ctrl+Backspace as BS", "\b", {K(VK_BACK, C, 8)}},
      {"Ctrl+A", "\x01", {K('A', C, 1)}},
      {"Ctrl+Z", "\x1a", {K('Z', C, 26)}},
      {"Ctrl+C is Ctrl+Break", "\x03", {K(VK_CANCEL, C, 3)}},
      {"lone Escape", "\x1b", {K(VK_ESCAPE, 0, 27)}},
      {"Escape twice", "\x1b\x1b", {K(VK_ESCAPE, 0, 27), K(VK_ESCAPE, 0, 27)}},
      {"Alt+a",
       "\x1b"
       "a",
       {K('A', A, 'a')}},
      {"Alt+Shift+1", "\x1b!", {K('1', S | A, '!')}},
      {"Alt+Ctrl+A", "\x1b\x01", {K('A', C | A, 0)}},
      {"Alt+[ at the timeout", "\x1b[", {K(0xDB, A, '[')}},
      {"Up", "\x1b[A", {K(VK_UP)}},
      {"Down Right Left", "\x1b[B\x1b[C\x1b[D", {K(VK_DOWN), K(VK_RIGHT), K(VK_LEFT)}},
      {"Up in application mode", "\x1bOA", {K(VK_UP)}},
      {"Ctrl+Up", "\x1b[1;5A", {K(VK_UP, C)}},
      {"Shift+Left", "\x1b[1;2D", {K(VK_LEFT, S)}},
      {"Alt+Right", "\x1b[1;3C", {K(VK_RIGHT, A)}},
      {"Ctrl+Shift+Down", "\x1b[1;6B", {K(VK_DOWN, S | C)}},
      {"Home End", "\x1b[H\x1b[F", {K(VK_HOME), K(VK_END)}},
      {"Home End application mode", "\x1bOH\x1bOF", {K(VK_HOME), K(VK_END)}},
      {"Home End VT", "\x1b[1~\x1b[4~", {K(VK_HOME), K(VK_END)}},
      {"Insert Delete", "\x1b[2~\x1b[3~", {K(VK_INSERT), K(VK_DELETE)}},
      {"Shift+Insert", "\x1b[2;2~", {K(VK_INSERT, S)}},
      {"Ctrl+Insert", "\x1b[2;5~", {K(VK_INSERT, C)}},
      {"Page Up Down", "\x1b[5~\x1b[6~", {K(VK_PRIOR), K(VK_NEXT)}},
      {"Ctrl+Page Down", "\x1b[6;5~", {K(VK_NEXT, C)}},
      {"F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {K(VK_F1), K(VK_F1 + 1), K(VK_F1 + 2), K(VK_F1 + 3)}},
      {"Shift+F1", "\x1b[1;2P", {K(VK_F1, S)}},
      {"Alt+F4", "\x1b[1;3S", {K(VK_F1 + 3, A)}},
      {"F5 F6 F10 F11 F12",
       "\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
       {K(VK_F1 + 4), K(VK_F1 + 5), K(VK_F10), K(VK_F11), K(VK_F12)}},
      {"Ctrl+F12", "\x1b[24;5~", {K(VK_F12, C)}},
      {"Ctrl+Alt+F11", "\x1b[23;7~", {K(VK_F11, C | A)}},
      {"F1 VT", "\x1b[11~", {K(VK_F1)}},
      {"F1 Linux console", "\x1b[[A", {K(VK_F1)}},
      {"Shift+Tab", "\x1b[Z", {K(VK_TAB, S, 9)}},
      {"rxvt Ctrl+Up", "\x1bOa", {K(VK_UP, C)}},
      {"rxvt Ctrl+Delete", "\x1b[3^", {K(VK_DELETE, C)}},
      {"cedilla in UTF-8", "\xc3\xa7", {K(0xDF, 0, 0xE7)}},
      {"capital A acute in UTF-8", "\xc3\x81", {K(0xDF, 0, 0xC1)}},
      {"euro sign in UTF-8", "\xe2\x82\xac", {K(0xDF, 0, 0x80)}},
      {"Alt+e acute", "\x1b\xc3\xa9", {K(0xDF, A, 0xE9)}},
      {"not in Windows-1252", "\xe2\x86\x91", {K(0xDF, 0, '?')}},
      {"invalid UTF-8 is skipped",
       "\xff"
       "a",
       {K('A', 0, 'a')}},
      {"SGR left press and release",
       "\x1b[<0;5;3M\x1b[<0;5;3m",
       {M(Kind::kMouseDown, VK_LBUTTON, 4, 2), M(Kind::kMouseUp, VK_LBUTTON, 4, 2)}},
      {"SGR right with Ctrl", "\x1b[<18;1;1M", {M(Kind::kMouseDown, VK_RBUTTON, 0, 0, C)}},
      {"SGR middle", "\x1b[<1;80;30M", {M(Kind::kMouseDown, VK_MBUTTON, 79, 29)}},
      {"SGR wheel up and down",
       "\x1b[<64;2;2M\x1b[<65;2;2M",
       {Wheel(120, 1, 1), Wheel(-120, 1, 1)}},
      {"X10 left press", "\x1b[M !!", {M(Kind::kMouseDown, VK_LBUTTON, 0, 0)}},
      {"X10 wheel down",
       "\x1b[M"
       "a#$",
       {Wheel(-120, 2, 3)}},
      {"focus out and in", "\x1b[O\x1b[I", {Focus(false), Focus(true)}},
      {"unknown CSI is dropped",
       "\x1b[99z"
       "b",
       {K('B', 0, 'b')}},
      {"unknown SS3 is dropped",
       "\x1bOz"
       "b",
       {K('B', 0, 'b')}},
      {"broken-off CSI drops, next key stays", "\x1b[1\x1b[A", {K(VK_UP)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(Parse(c.bytes)), Describe(c.events)) << c.name;
  }
}

TEST(TermInput, IncompleteSequencesWaitForTheirBytes) {
  // Split as a terminal's reads may split them: nothing comes out until
  // the sequence is complete, and the rest stays pending.
  const std::vector<std::string> fragments = {"\x1b",  "\x1b[",     "\x1b[1",   "\x1b[1;5",
                                              "\x1bO", "\x1b[<0;5", "\x1b[M !", "\xc3"};
  // The fragments stop at different stages: after ESC, inside CSI and SS3, inside both mouse
  // formats and between the two bytes of a UTF-8 character.
  for (const std::string& f : fragments) {
    // The finished key in front must come out at once; only the fragment behind it may be held
    // back.
    std::string pending = "a" + f;
    std::vector<InputEvent> out;
    ParseInput(pending, false, out);
    // On failure the fragment is named by the events it gives when flushed, since its raw bytes
    // would not print readably.
    EXPECT_EQ(Describe(out), Describe({K('A', 0, 'a')})) << Describe(Parse(f));
    EXPECT_EQ(pending, f);
  }
  // One buffer and one event list serve all three calls, because ParseInput() appends to out and
  // keeps the unread tail in pending.
  std::string pending = "\x1b[1;5";
  std::vector<InputEvent> out;
  ParseInput(pending, false, out);
  // A completes Ctrl+Up, and the ESC behind it starts a new sequence that must not be taken for
  // Escape yet.
  pending += "A\x1b";
  ParseInput(pending, false, out);
  EXPECT_EQ(Describe(out), Describe({K(VK_UP, C)}));
  EXPECT_EQ(pending, "\x1b");
  ParseInput(pending, true, out);  // the timeout passed: a lone ESC is Escape
  EXPECT_EQ(Describe(out), Describe({K(VK_UP, C), K(VK_ESCAPE, 0, 27)}));
  EXPECT_TRUE(pending.empty());
}

// Unlike ESC alone or ESC [, which become Escape and Alt+[ when flushed, these beginnings match no
// key and must give no event.
TEST(TermInput, FragmentsAtTheTimeoutAreDropped) {
  for (const std::string f : {"\x1b[1;5", "\x1b[<0;5", "\xc3"}) {
    EXPECT_TRUE(Parse(f, true).empty()) << Describe(Parse(f, true));
  }
}

// The parts of a Msg that the key test compares: vk is its wParam, ch and alt are unpacked from
// its lParam.
struct Expected {
  UINT message;
  int vk;
  int ch;
  bool alt;  // KEY_ALT_BIT
};

// Must produce the same format as the overload for Expected below, since the test compares the two
// texts; change both together.
std::string Describe(const std::vector<Msg>& msgs) {
  std::string s;
  for (const Msg& m : msgs) {
    s += "{" + std::to_string(m.message) + " vk " + std::to_string(m.wParam) + " ch " +
         std::to_string(KeyCharOf(m.lParam)) + ((m.lParam & KEY_ALT_BIT) ? " alt" : "") + "} ";
  }
  return s;
}
std::string Describe(const std::vector<Expected>& msgs) {
  std::string s;
  for (const Expected& m : msgs) {
    s += "{" + std::to_string(m.message) + " vk " + std::to_string(m.vk) + " ch " +
         std::to_string(m.ch) + (m.alt ? " alt" : "") + "} ";
  }
  return s;
}

// Pins the order of a whole key press: modifiers go down with Shift before Ctrl and Ctrl before
// Alt, then the key goes down and up, then the modifiers are released in reverse. Only the key's
// down message carries a character. Alt without Ctrl gives system messages with the alt bit;
// Ctrl+Alt gives ordinary ones without it, and F10 is a system key even alone.
TEST(TermInput, KeyPressesBecomeWindowsKeyMessages) {
  // For example "\x1b[2;6~" is key 2, Insert, with modifiers 6 - 1 = 5, Shift and Ctrl: three
  // keys, so six messages.
  const struct {
    const char* name;
    std::string bytes;
    std::vector<Expected> messages;
  } cases[] = {
      {"letter", "x", {{WM_KEYDOWN, 'X', 'x', false}, {WM_KEYUP, 'X', 0, false}}},
      {"Escape", "\x1b", {{WM_KEYDOWN, VK_ESCAPE, 27, false}, {WM_KEYUP, VK_ESCAPE, 0, false}}},
      {"Ctrl+Up",
       "\x1b[1;5A",
       {{WM_KEYDOWN, VK_CONTROL, 0, false},
        {WM_KEYDOWN, VK_UP, 0, false},
        {WM_KEYUP, VK_UP, 0, false},
        {WM_KEYUP, VK_CONTROL, 0, false}}},
      {"Ctrl+Shift+Insert",
       "\x1b[2;6~",
       {{WM_KEYDOWN, VK_SHIFT, 0, false},
        {WM_KEYDOWN, VK_CONTROL, 0, false},
        {WM_KEYDOWN, VK_INSERT, 0, false},
        {WM_KEYUP, VK_INSERT, 0, false},
        {WM_KEYUP, VK_CONTROL, 0, false},
        {WM_KEYUP, VK_SHIFT, 0, false}}},
      {"Alt+a is a system key with its character",
       "\x1b"
       "a",
       {{WM_SYSKEYDOWN, VK_MENU, 0, true},
        {WM_SYSKEYDOWN, 'A', 'a', true},
        {WM_SYSKEYUP, 'A', 0, true},
        {WM_SYSKEYUP, VK_MENU, 0, true}}},
      {"Ctrl+Alt+Left is an ordinary key",
       "\x1b[1;7D",
       {{WM_KEYDOWN, VK_CONTROL, 0, false},
        {WM_KEYDOWN, VK_MENU, 0, false},
        {WM_KEYDOWN, VK_LEFT, 0, false},
        {WM_KEYUP, VK_LEFT, 0, false},
        {WM_KEYUP, VK_MENU, 0, false},
        {WM_KEYUP, VK_CONTROL, 0, false}}},
      {"F10 is a system key",
       "\x1b[21~",
       {{WM_SYSKEYDOWN, VK_F10, 0, false}, {WM_SYSKEYUP, VK_F10, 0, false}}},
      {"Ctrl+Backspace",
       "\b",
       {{WM_KEYDOWN, VK_CONTROL, 0, false},
        {WM_KEYDOWN, VK_BACK, 8, false},
        {WM_KEYUP, VK_BACK, 0, false},
        {WM_KEYUP, VK_CONTROL, 0, false}}},
  };
  // The messages of all parsed events are joined in order, so a surplus event would show up as
  // extra messages.
  for (const auto& c : cases) {
    std::vector<Msg> msgs;
    for (const InputEvent& e : Parse(c.bytes)) {
      for (const Msg& m : MessagesFor(e)) msgs.push_back(m);
    }
    EXPECT_EQ(Describe(msgs), Describe(c.messages)) << c.name;
    // hwnd is not part of the compared text, so it is checked here.
    for (const Msg& m : msgs) EXPECT_EQ(m.hwnd, 1) << c.name;
  }
}

TEST(TermInput, MouseAndFocusMessages) {
  // Parses one report and returns its messages. A wrong event count is recorded without stopping
  // the test, and no event gives an empty list, on which at(0) throws instead of reading past the
  // end.
  const auto one = [](const std::string& bytes) {
    const std::vector<InputEvent> events = Parse(bytes);
    EXPECT_EQ(events.size(), 1u) << Describe(events);
    return events.empty() ? std::vector<Msg>{} : MessagesFor(events[0]);
  };
  std::vector<Msg> m = one("\x1b[<0;5;3M");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].message, WM_LBUTTONDOWN);
  // The row goes in the high word and the column in the low word: 2 * 65536 + 4 = 131076.
  EXPECT_EQ(m[0].lParam, (2 << 16) | 4);  // client cell (4, 2)
  EXPECT_EQ(m[0].wParam & 1, 1u);         // MK_LBUTTON
  EXPECT_EQ(one("\x1b[<2;1;1M").at(0).message, WM_RBUTTONDOWN);
  EXPECT_EQ(one("\x1b[<1;1;1M").at(0).message, WM_MBUTTONDOWN);
  // The release still parses to one event, as one() checks; it is MessagesFor() that returns
  // nothing for it.
  EXPECT_TRUE(one("\x1b[<0;5;3m").empty());  // releases post nothing

  m = one("\x1b[<64;1;1M");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].message, WM_MOUSEWHEEL);
  EXPECT_EQ(static_cast<std::int16_t>(m[0].wParam >> 16), 120);
  m = one("\x1b[<65;1;1M");
  ASSERT_EQ(m.size(), 1u);
  // The delta is the signed high word of wParam: -120 sits there as 65416, and the 16-bit cast
  // restores the sign.
  EXPECT_EQ(static_cast<std::int16_t>(m[0].wParam >> 16), -120);

  EXPECT_EQ(one("\x1b[I").at(0).message, WM_SETFOCUS);
  EXPECT_EQ(one("\x1b[O").at(0).message, WM_KILLFOCUS);
}

}  // namespace
}  // namespace platform::term
