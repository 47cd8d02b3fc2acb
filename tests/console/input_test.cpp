// Keys: the function-key table, Alt codes, characters, the mouse, focus,
// six-key Braille entry, the queue's limit, the waits and the end keys.
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/messages.h"
#include "platform/misc.h"
#include "platform/text.h"
#include "platform/window.h"

namespace {

using Keys_ = std::vector<int>;
using InputTest = ConsoleTest;

struct FunctionKeyCase {
  int vk;
  // The second byte of the key, after the leading 0.
  int plain, ctrl;
};

class FunctionKeyTest : public ConsoleTest,
                        public ::testing::WithParamInterface<FunctionKeyCase> {};

// Keys() empties the queue between the two presses, so the second check sees the Ctrl key alone.
TEST_P(FunctionKeyTest, GivesZeroThenItsCode) {
  Open(40, 25);
  sim::KeyDown(GetParam().vk);
  EXPECT_EQ(Keys(), (Keys_{0, GetParam().plain}));
  sim::KeyDown(GetParam().vk, sim::kCtrl);
  EXPECT_EQ(Keys(), (Keys_{0, GetParam().ctrl}));
}

// 0x70 to 0x7B are F1 to F12, and Ctrl adds 35 to their codes: F1 goes from 59 to 94, F12 from 70
// to 105. The editing and arrow keys follow no such step, and Delete gives 83 either way. 0x79,
// F10, is left out because it arrives as a system key and has its own test.
INSTANTIATE_TEST_SUITE_P(
    Table, FunctionKeyTest,
    ::testing::Values(
        FunctionKeyCase{0x70, 59, 94}, FunctionKeyCase{0x71, 60, 95}, FunctionKeyCase{0x72, 61, 96},
        FunctionKeyCase{0x73, 62, 97}, FunctionKeyCase{0x74, 63, 98}, FunctionKeyCase{0x75, 64, 99},
        FunctionKeyCase{0x76, 65, 100}, FunctionKeyCase{0x77, 66, 101},
        FunctionKeyCase{0x78, 67, 102}, FunctionKeyCase{0x7A, 69, 104},
        FunctionKeyCase{0x7B, 70, 105}, FunctionKeyCase{platform::VK_INSERT, 82, 255},
        FunctionKeyCase{platform::VK_DELETE, 83, 83}, FunctionKeyCase{platform::VK_HOME, 71, 119},
        FunctionKeyCase{platform::VK_END, 79, 117}, FunctionKeyCase{platform::VK_PRIOR, 73, 132},
        FunctionKeyCase{platform::VK_NEXT, 81, 118}, FunctionKeyCase{platform::VK_UP, 72, 113},
        FunctionKeyCase{platform::VK_DOWN, 80, 114}, FunctionKeyCase{platform::VK_LEFT, 75, 115},
        FunctionKeyCase{platform::VK_RIGHT, 77, 116}));

// Insert has three codes: 82 plain, 254 with Shift and 255 with Ctrl. Delete and Up keep their
// plain codes under Shift.
TEST_F(InputTest, ShiftChangesOnlyInsert) {
  Open(40, 25);
  sim::KeyDown(platform::VK_INSERT, sim::kShift);
  sim::KeyDown(platform::VK_DELETE, sim::kShift);
  sim::KeyDown(platform::VK_UP, sim::kShift);
  EXPECT_EQ(Keys(), (Keys_{0, 254, 0, 83, 0, 72}));
}

TEST_F(InputTest, F10IsASystemKeyLeftToTheSystem) {
  Open(40, 25);
  sim::Press(platform::VK_F10);
  EXPECT_TRUE(Keys().empty());
  // With Break off the console takes system keys itself, and F10 fills the gap in the table
  // between 67 for F9 and 69 for F11.
  console::BreakEnabled = false;
  sim::Press(platform::VK_F10);
  EXPECT_EQ(Keys(), (Keys_{0, 68}));
}

struct AltCase {
  int vk;
  // The second byte, after the leading 0.
  int code;
};

class AltKeyTest : public ConsoleTest, public ::testing::WithParamInterface<AltCase> {};

TEST_P(AltKeyTest, GivesZeroThenTheAltCode) {
  Open(40, 25);
  // With Break enabled Alt+key is the system's; Ctrl+Alt arrives as a plain key down.
  sim::KeyDown(GetParam().vk, sim::kAlt);
  EXPECT_TRUE(Keys().empty());
  // The same code must come out by both routes: Ctrl+Alt while Break is enabled, and Alt alone
  // once it is off.
  sim::KeyDown(GetParam().vk, sim::kAlt | sim::kCtrl);
  EXPECT_EQ(Keys(), (Keys_{0, GetParam().code}));
  console::BreakEnabled = false;
  sim::KeyDown(GetParam().vk, sim::kAlt);
  EXPECT_EQ(Keys(), (Keys_{0, GetParam().code}));
}

// Letter codes follow the rows of the keyboard, not the alphabet: Q is 16, A is 30 and Z is 44.
// Digits run from 120 for 1 to 128 for 9, with 0 last at 129.
INSTANTIATE_TEST_SUITE_P(Codes, AltKeyTest,
                         ::testing::Values(AltCase{'A', 30}, AltCase{'B', 48}, AltCase{'M', 50},
                                           AltCase{'Q', 16}, AltCase{'Z', 44}, AltCase{'1', 120},
                                           AltCase{'5', 124}, AltCase{'9', 128},
                                           AltCase{'0', 129}));

// Left and Right are exceptions to the rule that Alt+key belongs to the system while Break is
// enabled: they give the same pairs as without Alt.
TEST_F(InputTest, AltWithLeftAndRightGivesThePlainArrows) {
  Open(40, 25);
  sim::KeyDown(platform::VK_LEFT, sim::kAlt);
  sim::KeyDown(platform::VK_RIGHT, sim::kAlt);
  sim::KeyDown(platform::VK_UP, sim::kAlt);  // left to the system
  EXPECT_EQ(Keys(), (Keys_{0, 75, 0, 77}));
}

TEST_F(InputTest, AltF4ClosesTheWindowAndEndsTheProgram) {
  Open(40, 25);
  sim::KeyDown(0x73, sim::kAlt);
  // The key press only queues a message; the window closes and the exception is thrown when Keys()
  // handles it.
  EXPECT_THROW(Keys(), platform::ProgramEnded);
  EXPECT_FALSE(sim::WindowExists());
}

struct CharCase {
  int vk;
  unsigned mods;
  // Everything expected in the queue after one press.
  Keys_ keys;
};

class CharacterTest : public ConsoleTest, public ::testing::WithParamInterface<CharCase> {};

TEST_P(CharacterTest, TranslatedCharacters) {
  Open(40, 25);
  sim::Press(GetParam().vk, GetParam().mods);
  EXPECT_EQ(Keys(), GetParam().keys);
}

// Ctrl with a letter gives its place in the alphabet, so C is 3 and Z is 26. Ctrl+C is thus an
// ordinary key here, unlike Ctrl+Break, which ends the program.
INSTANTIATE_TEST_SUITE_P(Keys, CharacterTest,
                         ::testing::Values(CharCase{platform::VK_RETURN, sim::kNone, {13}},
                                           CharCase{platform::VK_RETURN, sim::kCtrl, {10}},
                                           CharCase{platform::VK_BACK, sim::kNone, {8}},
                                           CharCase{platform::VK_BACK, sim::kCtrl, {127}},
                                           CharCase{platform::VK_ESCAPE, sim::kNone, {27}},
                                           CharCase{platform::VK_TAB, sim::kNone, {9}},
                                           CharCase{'A', sim::kNone, {'a'}},
                                           CharCase{'A', sim::kShift, {'A'}},
                                           CharCase{'C', sim::kCtrl, {3}},
                                           CharCase{'Z', sim::kCtrl, {26}}));

TEST_F(InputTest, TypedTextArrivesAsWindows1252) {
  Open(40, 25);
  sim::Type(W("ação 7"));
  const std::string expected = W("ação 7");
  Keys_ want;
  // Queued keys are values from 0 to 255. Without the cast, ç (0xE7) would become -25 where char
  // is signed and would not match 231.
  for (const char c : expected) want.push_back(static_cast<unsigned char>(c));
  EXPECT_EQ(Keys(), want);
}

struct MouseCase {
  std::string name;
  int button;  // 0: wheel
  // Wheel movement, used only when button is 0; positive is away from the user, and 120 is one
  // notch.
  int delta;
  Keys_ keys;
};

class MouseTest : public ConsoleTest, public ::testing::WithParamInterface<MouseCase> {};

TEST_P(MouseTest, ButtonsAndWheelBecomeKeys) {
  Open(40, 25);
  if (GetParam().button != 0) {
    sim::Click(GetParam().button);
  } else {
    sim::Wheel(GetParam().delta);
  }
  EXPECT_EQ(Keys(), GetParam().keys);
}

// The left button acts as Enter, the right as Escape, the middle as F9 and the wheel as Up or
// Down. Only the sign of the wheel's delta counts: 960, eight notches at once, still gives a
// single Up, and 0 gives nothing.
INSTANTIATE_TEST_SUITE_P(Events, MouseTest,
                         ::testing::Values(MouseCase{"left", platform::VK_LBUTTON, 0, {13}},
                                           MouseCase{"right", platform::VK_RBUTTON, 0, {27}},
                                           MouseCase{"middle", platform::VK_MBUTTON, 0, {0, 67}},
                                           MouseCase{"away", 0, 120, {0, 72}},
                                           MouseCase{"farAway", 0, 960, {0, 72}},
                                           MouseCase{"towards", 0, -120, {0, 80}},
                                           MouseCase{"none", 0, 0, {}}),
                         [](const auto& info) { return info.param.name; });

TEST_F(InputTest, TheClickThatFocusesTheWindowGivesNoKey) {
  Open(40, 25);
  // The mask has one bit for each button held as the focus arrives, here the left one.
  sim::Focus(true, 1u << platform::VK_LBUTTON);
  sim::Click(platform::VK_LBUTTON);
  EXPECT_TRUE(Keys().empty());
  // The swallow is used up by one click, so the next one counts.
  sim::Click(platform::VK_LBUTTON);
  EXPECT_EQ(Keys(), (Keys_{13}));
}

TEST_F(InputTest, FocusWithoutAButtonDownSwallowsNothing) {
  Open(40, 25);
  sim::Focus(true);
  sim::Click(platform::VK_RBUTTON);
  EXPECT_EQ(Keys(), (Keys_{27}));
  // Losing the focus forgets a pending swallow.
  sim::Focus(true, 1u << platform::VK_MBUTTON);
  // Had the swallow outlived the loss of focus, the middle click below would give no key.
  sim::Focus(false);
  sim::Click(platform::VK_MBUTTON);
  EXPECT_EQ(Keys(), (Keys_{0, 67}));
}

// Of 70 characters the last six are lost; nothing already queued is pushed out to make room.
TEST_F(InputTest, QueueKeepsTheFirst64) {
  Open(40, 25);
  std::string typed;
  for (int i = 0; i < 70; ++i) typed += static_cast<char>('a' + i % 26);
  sim::Type(typed);
  // Moves the typed characters into the key queue without taking any, so that the limit is reached
  // first.
  console::PumpAllMessages();
  EXPECT_EQ(console::KeyCount(), 64u);
  // The size stays 64 only because the arrow and the click are handled while the queue is still
  // full; both are dropped.
  sim::KeyDown(platform::VK_UP);
  sim::Click(platform::VK_LBUTTON);
  const Keys_ keys = Keys();
  ASSERT_EQ(keys.size(), 64u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(keys[i], 'a' + i % 26) << i;
}

// A pair is queued whole or not at all, so a reader does not find a 0 whose second byte is
// missing. With 63 places taken, the arrow would need 65.
TEST_F(InputTest, TwoByteKeysNeedTwoFreePlaces) {
  Open(40, 25);
  sim::Type(std::string(63, 'x'));
  sim::KeyDown(platform::VK_DOWN);  // one place left: dropped whole
  sim::Press('Y', sim::kShift);     // a character still fits
  const Keys_ keys = Keys();
  ASSERT_EQ(keys.size(), 64u);
  EXPECT_EQ(keys[62], 'x');
  EXPECT_EQ(keys[63], 'Y');
}

TEST_F(InputTest, CtrlBreakEndsTheProgram) {
  Open(40, 25);
  sim::KeyDown(platform::VK_CANCEL, sim::kCtrl);
  // Asking whether a key waits is enough to end the program, since that call also handles the
  // messages.
  EXPECT_THROW(console::KeyWaiting(), platform::ProgramEnded);
  EXPECT_FALSE(sim::WindowExists());
}

TEST_F(InputTest, CtrlBreakIsIgnoredOnceBreakIsOff) {
  Open(40, 25);
  console::BreakEnabled = false;
  sim::KeyDown(platform::VK_CANCEL, sim::kCtrl);
  EXPECT_TRUE(Keys().empty());
  EXPECT_TRUE(sim::WindowExists());
}

// Six-key Braille entry: each chord is pressed key by key and released.
void Chord(const std::vector<int>& keys) {
  // The third argument is the character the key would type: adding 32 turns 'F' (70) into 'f'
  // (102), while the space bar already gives its own character. All the keys go down before the
  // first goes up, which makes them one chord.
  for (const int vk : keys) sim::KeyDown(vk, sim::kNone, vk == platform::VK_SPACE ? ' ' : vk + 32);
  for (const int vk : keys) sim::KeyUp(vk);
}

struct ChordCase {
  std::string name;
  int mode;
  // The outer list is in typing order; each inner list holds the keys pressed together.
  std::vector<std::vector<int>> chords;
  Keys_ keys;
};

class ChordTest : public ConsoleTest, public ::testing::WithParamInterface<ChordCase> {};

TEST_P(ChordTest, ChordsBecomeCharacters) {
  // The settings must be in place before Open(), as the mode is already expected to be set right
  // after it.
  UserIni("[BRAILLE]\nMODO=" + std::to_string(GetParam().mode) + "\n");
  Open(40, 25);
  ASSERT_EQ(console::BrailleKeyboardMode(), GetParam().mode);
  for (const auto& chord : GetParam().chords) Chord(chord);
  EXPECT_EQ(Keys(), GetParam().keys);
}

constexpr int kSp = platform::VK_SPACE;

// F, D and S are dots 1, 2 and 3; J, K and L are dots 4, 5 and 6. So F and D give dots 1 and 2,
// the letter b, and a space held with a letter gives its control code. Mode 1 passes the number
// sign (dots 3456) and the capital sign (dots 46) on as # and {. Mode 2 acts on them: numbers last
// until a space or dot 5, one capital sign covers one letter, and two in a row cover everything up
// to the next space.
INSTANTIATE_TEST_SUITE_P(
    Modes, ChordTest,
    ::testing::Values(
        ChordCase{"mode1_b", 1, {{'F', 'D'}}, {'b'}}, ChordCase{"mode1_space", 1, {{kSp}}, {' '}},
        ChordCase{"mode1_control1", 1, {{kSp, 'F'}}, {1}},
        ChordCase{"mode1_word",
                  1,
                  {{'F', 'S', 'J', 'K'}, {'F', 'S', 'K'}, {'D', 'J', 'K'}},
                  {'n', 'o', 'j'}},
        ChordCase{"mode1_noSigns",
                  1,
                  {{'S', 'J', 'K', 'L'}, {'F'}, {'J', 'L'}, {'F'}},
                  {'#', 'a', '{', 'a'}},
        ChordCase{"mode1_accent", 1, {{'F', 'D', 'S', 'J', 'K', 'L'}}, {0xE9}},
        ChordCase{"mode2_numbers", 2, {{'S', 'J', 'K', 'L'}, {'F'}, {'F', 'D'}}, {'1', '2'}},
        ChordCase{"mode2_zeroAndEnd",
                  2,
                  {{'S', 'J', 'K', 'L'}, {'D', 'J', 'K'}, {'K'}, {'F'}},
                  {'0', '~', 'a'}},
        ChordCase{"mode2_capital", 2, {{'J', 'L'}, {'F'}, {'F'}}, {'A', 'a'}},
        ChordCase{"mode2_capitalLock",
                  2,
                  {{'J', 'L'}, {'J', 'L'}, {'F'}, {'F', 'D'}, {kSp}, {'F'}},
                  {'A', 'B', ' ', 'a'}},
        ChordCase{"mode2_periodAndAt", 2, {{'S'}, {'F', 'K', 'L'}}, {'.', '@'}},
        ChordCase{"mode2_spaceEndsNumbers",
                  2,
                  {{'S', 'J', 'K', 'L'}, {'F'}, {kSp}, {'F'}},
                  {'1', ' ', 'a'}}),
    [](const auto& info) { return info.param.name; });

TEST_F(InputTest, ChordKeysAreDeadAndOtherLettersGiveASpace) {
  UserIni("[BRAILLE]\nMODO=1\n");
  Open(40, 25);
  sim::Press('F', sim::kNone, 'f');  // dot 1 on its own
  // While Braille entry is on, a letter outside the six keys must not be typed as itself, or it
  // would mix with the chords.
  sim::Press('Q', sim::kNone, 'q');  // not a chord key: the empty cell
  sim::Press('7', sim::kNone, '7');  // digits are still typed
  EXPECT_EQ(Keys(), (Keys_{'a', ' ', '7'}));
}

TEST_F(InputTest, ChordWaitsForEveryKeyToBeReleased) {
  UserIni("[BRAILLE]\nMODO=1\n");
  Open(40, 25);
  sim::KeyDown('F', sim::kNone, 'f');
  sim::KeyDown('D', sim::kNone, 'd');
  // Dot 1 is let go first but still belongs to the chord, so the result is b and not the letter of
  // dot 2 alone.
  sim::KeyUp('F');
  EXPECT_TRUE(Keys().empty());
  sim::KeyDown('D', sim::kNone, 'd');  // repeat changes nothing
  sim::KeyUp('D');
  EXPECT_EQ(Keys(), (Keys_{'b'}));
}

// Mode 0 is off. Ctrl+Alt+F11 goes 0, 1, 2, 1 and so on, and Ctrl+Alt+F12 returns to 0. Each
// change of mode plays tones, and none of these keys may reach the key queue.
TEST_F(InputTest, ModeKeysChangeTheModeWithTones) {
  Open(40, 25);
  ASSERT_TRUE(sim::Sounds().empty());
  sim::KeyDown(0x7A, sim::kCtrl | sim::kAlt);  // Ctrl+Alt+F11: mode 1
  console::PumpAllMessages();
  EXPECT_EQ(console::BrailleKeyboardMode(), 1);
  sim::KeyDown(0x7A, sim::kCtrl | sim::kAlt);  // mode 2
  console::PumpAllMessages();
  EXPECT_EQ(console::BrailleKeyboardMode(), 2);
  sim::KeyDown(0x7A, sim::kCtrl | sim::kAlt);  // 3 becomes 1
  console::PumpAllMessages();
  EXPECT_EQ(console::BrailleKeyboardMode(), 1);
  sim::KeyDown(0x7B, sim::kCtrl | sim::kAlt);  // Ctrl+Alt+F12: off
  console::PumpAllMessages();
  EXPECT_EQ(console::BrailleKeyboardMode(), 0);
  sim::KeyDown(0x7B, sim::kCtrl | sim::kAlt);  // already off: silent
  console::PumpAllMessages();
  std::vector<int> periods;
  for (const auto& sound : sim::Sounds()) {
    // Skips the first 44 bytes, then measures one cycle of a square wave as a run of 96 followed
    // by a run of 160. A shorter cycle is a higher tone: 6 samples for 1600 Hz against 110 for 100
    // Hz.
    std::size_t i = 44;
    while (i < sound.image.size() && sound.image[i] == 96) ++i;
    while (i < sound.image.size() && sound.image[i] == 160) ++i;
    periods.push_back(static_cast<int>(i - 44));
  }
  // 800/1600, 800/400, 800/1600, 100 Hz.
  EXPECT_EQ(periods, (std::vector<int>{13, 6, 13, 27, 13, 6, 110}));
  EXPECT_TRUE(Keys().empty());
}

TEST_F(InputTest, TakeKeyShowsTheCaretOnlyWhileWaitingWithFocus) {
  Open(40, 25);
  console::PumpAllMessages();  // showing the window gave it the focus
  console::CursorTo(3, 2);
  sim::CaretState during;
  // The step runs while TakeKey() is waiting, so the caret has to be recorded before the key press
  // ends the wait.
  sim::Script({{50, [&] {
                  during = sim::Caret();
                  sim::Press('K', sim::kShift);
                }}});
  EXPECT_EQ(console::TakeKey(), 'K');
  EXPECT_TRUE(during.exists);
  EXPECT_TRUE(during.shown);
  EXPECT_EQ(during.width, 13);
  EXPECT_EQ(during.height, 2);
  // Column 3 is 1-based, so two cells of 13 pixels lie to its left.
  EXPECT_EQ(during.x, 2 * 13);
  // Row 2 starts at 28 and the scaled ascent is 12 * 28 / 16 = 21, which puts the caret at 49.
  EXPECT_EQ(during.y, 1 * 28 + 12 * 28 / 16);  // the ascent scales with the font
  // The caret lives only as long as the wait.
  EXPECT_FALSE(sim::Caret().exists);
}

TEST_F(InputTest, NoCaretWithoutFocus) {
  Open(40, 25);
  sim::Focus(false);
  // The loss of focus has to be handled before the wait starts.
  console::PumpAllMessages();
  sim::CaretState during;
  sim::Script({{50, [&] {
                  during = sim::Caret();
                  sim::Press('1');
                }}});
  EXPECT_EQ(console::TakeKey(), '1');
  EXPECT_FALSE(during.exists);
}

TEST_F(InputTest, TwoByteKeyTakesTwoCalls) {
  Open(40, 25);
  sim::Script({{100, [] { sim::Press(platform::VK_HOME); }}});
  // The first call waits for the key and returns its leading 0; the code stays queued for the
  // second.
  EXPECT_EQ(console::TakeKey(), 0);
  EXPECT_EQ(console::TakeKey(), 71);
  EXPECT_GE(sim::Now(), 100u);
}

TEST_F(InputTest, PauseSleepsThenLetsKeysIn) {
  Open(40, 25);
  const auto before = sim::Now();
  sim::Script({{30, [] { sim::Press('P', sim::kShift); }}});
  console::Pause(500);
  // A key that arrives after 30 ms does not cut the pause short; it is queued and left for the
  // next TakeKey().
  EXPECT_EQ(sim::Now() - before, 500u);
  EXPECT_EQ(console::KeyCount(), 1u);
  EXPECT_EQ(console::TakeKey(), 'P');
}

TEST_F(InputTest, PushKeyWakesAWait) {
  Open(40, 25);
  // Empties the message queue first, so that the message found below can only come from PushKey().
  console::PumpAllMessages();
  console::PushKey(200);
  EXPECT_EQ(console::KeyCount(), 1u);
  platform::Msg msg;
  ASSERT_TRUE(platform::PeekMessage(msg, 0, false));
  // The message is what lets a wait notice a key that did not come from the keyboard.
  EXPECT_EQ(msg.message, platform::WM_NOTIFY);
  EXPECT_EQ(console::TakeKey(), 200);
}

}  // namespace

namespace {

TEST_F(InputTest, CloseButtonEndsAWaitForAKey) {
  Open(40, 25);
  console::PumpAllMessages();  // focused
  sim::Script({{50, [] { sim::CloseButton(); }}});
  EXPECT_THROW(console::TakeKey(), platform::ProgramEnded);
  EXPECT_FALSE(sim::WindowExists());
  EXPECT_FALSE(sim::Caret().exists);
  // The wait ends in the same step in which the button is pressed, with no further delay.
  EXPECT_EQ(sim::Now(), 50u);
}

}  // namespace
