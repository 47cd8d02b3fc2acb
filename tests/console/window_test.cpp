// The window: settings, size limits, the window procedure, the end of the
// program, the settings folder and the registry.
#include "platform/window.h"

#include <cstdint>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/misc.h"
#include "platform/registry.h"

namespace {

using WindowTest = ConsoleTest;

// The tone of a looping sound: 11025 / samples per period.
int PeriodOf(const std::vector<std::uint8_t>& image) {
  // The samples start after the 44-byte header. One period is a run of 96 followed by a run of
  // 160, so the two loops stop at the first byte of the next period and the distance walked is the
  // period in samples. A tone of 100 Hz gives 55 + 55 = 110.
  std::size_t i = 44;
  while (i < image.size() && image[i] == 96) ++i;
  while (i < image.size() && image[i] == 160) ++i;
  return static_cast<int>(i - 44);
}

// One entry per sound in the order the simulation recorded them, so a test can compare a whole
// sequence of tones with a single vector, and an empty vector means silence.
std::vector<int> TonePeriods() {
  std::vector<int> periods;
  for (const auto& sound : sim::Sounds()) periods.push_back(PeriodOf(sound.image));
  return periods;
}

// With no settings file the attribute is 0Fh, the weight 700 and the window maximized. These
// belong to missing keys; a key that is present but empty gives other values, as the next test
// shows.
TEST_F(WindowTest, DefaultsWithoutASettingsFile) {
  Open(40, 25);
  EXPECT_TRUE(sim::WindowExists());
  EXPECT_TRUE(sim::WindowMaximized());
  EXPECT_EQ(console::CurrentAttribute, 0x0F);
  ASSERT_FALSE(sim::Fonts().empty());
  const sim::FontRequest font = sim::Fonts().back();
  EXPECT_EQ(font.face, "Lucida Console");
  EXPECT_EQ(font.width, 13);
  EXPECT_EQ(font.height, 28);
  EXPECT_EQ(font.weight, 700);
  EXPECT_EQ(console::BrailleKeyboardMode(), 0);
  EXPECT_TRUE(sim::Sounds().empty());
  // The title is the program's own path, cut to at most 80 characters.
  EXPECT_EQ(sim::WindowTitle(), platform::GetModuleFileName().substr(0, 80));
  // Exactly fills the row, up to its last column.
  console::WriteChars(std::string(40, 'e'));
  EXPECT_EQ(sim::Columns(), 40);
  for (int c = 0; c < 16; ++c) EXPECT_EQ(console::ColourMap[c], c);
}

// A key with an empty value is not a missing key: the attribute becomes 07h instead of 0Fh, the
// weight 0 instead of 700, the face name empty, and the window is not maximized. Width and height
// are the exception, since an empty size is still worked out from the work area and gives 13 × 28
// in both cases.
TEST_F(WindowTest, EmptyValuesKeepTheStartValues) {
  UserIni(
      "[VIDEO]\nTABCORES=\nCORESFIXAS=\nLENTO=\nCORFUNDO=\nCORLETRA=\nFONTE=\n"
      "LARGURALETRA=\nALTURALETRA=\nPESOLETRA=\nCANTOTELA=\n[BRAILLE]\nMODO=\n");
  Open(40, 25);
  EXPECT_EQ(console::CurrentAttribute, 0x07);
  EXPECT_FALSE(console::ColoursFixed);
  EXPECT_FALSE(console::Lento);
  EXPECT_FALSE(sim::WindowMaximized());
  const sim::FontRequest font = sim::Fonts().back();
  EXPECT_EQ(font.face, "");
  EXPECT_EQ(font.weight, 0);
  EXPECT_EQ(font.width, 13);
  EXPECT_EQ(font.height, 28);
  EXPECT_EQ(console::BrailleKeyboardMode(), 0);
  EXPECT_TRUE(sim::Sounds().empty());
  for (int c = 0; c < 16; ++c) EXPECT_EQ(console::ColourMap[c], c);
}

// Section and key names are in lower case here, and one number has a space before it; both must be
// read as usual. The background 17 is out of range on purpose: 17 × 16 = 110h, OR 14 = 11Eh, and
// the low byte leaves 1Eh.
TEST_F(WindowTest, SettingsFromTheFileShapeTheFontAndColours) {
  UserIni(
      "[video]\nfonte=DejaVu Sans Mono\nlarguraletra=10\nalturaletra= 20\npesoletra=400\n"
      "corfundo=17\ncorletra=14\n");
  Open(40, 25);
  const sim::FontRequest font = sim::Fonts().back();
  EXPECT_EQ(font.face, "DejaVu Sans Mono");
  EXPECT_EQ(font.width, 10);
  EXPECT_EQ(font.height, 20);
  EXPECT_EQ(font.weight, 400);
  EXPECT_EQ(console::CurrentAttribute, 0x1E);  // (17 × 16 OR 14) AND FFh
}

// The new work area is 2048 × 1468 and the font comes out at 26 × 56, twice the 13 × 28 of the
// default screen. Its top lies at 30, so the height is the difference of the edges and not the
// bottom edge. The options go in before Open, because the font is chosen when the window is made.
TEST_F(WindowTest, FontSizeFollowsTheWorkArea) {
  sim::Options options;
  options.workArea = {0, 30, 2048, 30 + 1468};
  Install(options);
  Open(40, 25);
  EXPECT_EQ(sim::Fonts().back().width, 26);
  EXPECT_EQ(sim::Fonts().back().height, 56);
}

// A value must be a number as a whole: "12px" is not read as 12. A colour that is no number gives
// 07h, like an empty value, and not the 0Fh of a missing key.
TEST_F(WindowTest, NonNumericSizesFallBackToTheWorkArea) {
  UserIni("[VIDEO]\nLARGURALETRA=wide\nALTURALETRA=12px\nCORLETRA=red\n");
  Open(40, 25);
  EXPECT_EQ(sim::Fonts().back().width, 13);
  EXPECT_EQ(sim::Fonts().back().height, 28);
  EXPECT_EQ(console::CurrentAttribute, 0x07);
}

// Absurd numbers in the settings are held to what a screen can show before
// any arithmetic: the font asked for, the window made from it and the
// colours.
struct AbsurdCase {
  // Lines placed under the [VIDEO] header, each with its own line end.
  std::string settings;
  int width, height, weight;
  std::uint8_t attribute;
};

class AbsurdSettingsTest : public ConsoleTest, public ::testing::WithParamInterface<AbsurdCase> {};

// Besides the font request itself, the test checks that the window made from it has a usable size
// and that text can still be written, so a held value must also survive the cell arithmetic that
// follows.
TEST_P(AbsurdSettingsTest, AreHeldToSaneRanges) {
  const AbsurdCase& c = GetParam();
  UserIni("[VIDEO]\n" + c.settings);
  Open(40, 25);
  ASSERT_TRUE(console::ConsoleWindowExists());
  EXPECT_EQ(sim::Fonts().back().width, c.width);
  EXPECT_EQ(sim::Fonts().back().height, c.height);
  EXPECT_EQ(sim::Fonts().back().weight, c.weight);
  EXPECT_EQ(console::CurrentAttribute, c.attribute);
  // The font request may be negative, −256 in one case, yet the window built from it must have a
  // positive width and height. The upper bound is loose: 40 columns of at most four times the
  // largest font size, plus 8 for the two frames of 4.
  const platform::Rect outer = sim::WindowRectOuter();
  EXPECT_GT(outer.right - outer.left, 0);
  EXPECT_LE(outer.right - outer.left, 8 + 40 * 4 * console::kMaxFontPixels);
  EXPECT_GT(outer.bottom - outer.top, 0);
  console::WriteChars("abc");
  EXPECT_EQ(console::CellChar(2, 0), 'c');
}

// Sizes stop at 256 with their sign kept, weights lie between 0 and 1000. Colours come out as
// their low bits: 2000000001 is 1 modulo 16, which gives 10h, and −1 × 16 has the low byte F0h,
// which OR 14 gives FEh. The smallest 32-bit number is among the values because it cannot be
// negated in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Values, AbsurdSettingsTest,
    ::testing::Values(
        AbsurdCase{"ALTURALETRA=2000000000\nLARGURALETRA=2000000000\n", 256, 256, 700, 0x0F},
        AbsurdCase{"ALTURALETRA=-2147483648\nLARGURALETRA=-2147483647\n", -256, -256, 700, 0x0F},
        AbsurdCase{"CORFUNDO=2000000001\nCORLETRA=-2147483648\nPESOLETRA=2147483647\n", 13, 28,
                   1000, 0x10},
        AbsurdCase{"CORFUNDO=-1\nCORLETRA=14\nPESOLETRA=-5\n", 13, 28, 0, 0xFE}));

struct CornerCase {
  std::string value;
  bool maximized;
};

class CantoTelaTest : public ConsoleTest, public ::testing::WithParamInterface<CornerCase> {};

// An S or s in second place keeps the window from being maximized, whatever stands first. "S"
// alone has no second character and so counts as any other value, while an empty value is a case
// of its own and leaves the window unmaximized.
TEST_P(CantoTelaTest, SecondCharacterDecides) {
  UserIni("[VIDEO]\nCANTOTELA=" + GetParam().value + "\n");
  Open(40, 25);
  EXPECT_EQ(sim::WindowMaximized(), GetParam().maximized);
}

INSTANTIATE_TEST_SUITE_P(Values, CantoTelaTest,
                         ::testing::Values(CornerCase{"SIM", true}, CornerCase{"NAO", true},
                                           CornerCase{"XS", false}, CornerCase{"ns", false},
                                           CornerCase{"S", true}, CornerCase{"", false}));

struct MapCase {
  std::string value;
  std::vector<int> firstEntries;  // the rest stay identity
};

class TabCoresTest : public ConsoleTest, public ::testing::WithParamInterface<MapCase> {};

// All 16 entries are compared, so the test also shows that nothing after the bad item was stored:
// past the end of firstEntries each entry must still equal its own index.
TEST_P(TabCoresTest, ParsesUpToTheFirstBadItem) {
  UserIni("[VIDEO]\nTABCORES=" + GetParam().value + "\n");
  Open(40, 25);
  const auto& expected = GetParam().firstEntries;
  for (int n = 0; n < 16; ++n) {
    const int want = n < static_cast<int>(expected.size()) ? expected[n] : n;
    EXPECT_EQ(console::ColourMap[n], want) << "entry " << n;
  }
}

// Spaces around a number are skipped, but an empty item ends the list just as a letter does, so
// the 9 of "4,,9" is never stored. Numbers are kept as a byte: 260 − 256 = 4. In the longest list
// the 17th number has no entry left and is dropped.
INSTANTIATE_TEST_SUITE_P(
    Values, TabCoresTest,
    ::testing::Values(MapCase{"15,14", {15, 14}}, MapCase{" 5 , 6,  7 ", {5, 6, 7}},
                      MapCase{"3,x,9", {3}}, MapCase{"4,,9", {4}}, MapCase{"260", {4}},
                      MapCase{"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,0,9",
                              {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}}));

// The map stands between the attribute and the palette. The attribute is 01h, so foreground 1 is
// shown as colour 14 and background 0 as colour 15, while entry 2 was not listed and still gives
// colour 2.
TEST_F(WindowTest, TabCoresRemapsWhatIsShown) {
  UserIni("[VIDEO]\nTABCORES=15,14\nCORFUNDO=0\nCORLETRA=1\n");
  Open(40, 25);
  console::WriteChars("m");
  EXPECT_EQ(sim::CellAt(0, 0).fg, console::Palette[14]);
  EXPECT_EQ(sim::CellAt(0, 0).bg, console::Palette[15]);
  EXPECT_EQ(console::ColourOf(2), console::Palette[2]);
}

// The entry keeps the 20 as it was read; black appears when the colour is looked up. The
// background is set to 15, whose entry is still the identity, so that just the foreground passes
// through the entry under test.
TEST_F(WindowTest, MapEntryAbove15ShowsBlack) {
  UserIni("[VIDEO]\nTABCORES=0,20\nCORFUNDO=0\nCORLETRA=1\n");
  Open(40, 25);
  console::SetBackground(15);
  console::WriteChars("z");
  EXPECT_EQ(console::ColourMap[1], 20);
  EXPECT_EQ(sim::CellAt(0, 0).fg, platform::Rgb(0, 0, 0));
  EXPECT_EQ(sim::CellAt(0, 0).bg, console::Palette[15]);
}

// Just the foreground is given; the background stays 0, hence 0Ah.
TEST_F(WindowTest, WindowsFolderSettingsAreUsedWithoutAUserFile) {
  WindowsIni("[VIDEO]\nCORLETRA=10\n");
  Open(40, 25);
  EXPECT_EQ(console::CurrentAttribute, 0x0A);
}

struct ModeCase {
  std::string value;
  int mode;
  std::vector<int> periods;  // samples per period of each tone, in order
};

class ModoTest : public ConsoleTest, public ::testing::WithParamInterface<ModeCase> {};

// Modes 1 and 2 are each announced by two tones, 800 Hz first and then 1600 or 400 Hz. Mode 0 and
// an empty value are silent, and a value of 3 acts as mode 1.
TEST_P(ModoTest, ConfiguredModeIsAnnounced) {
  UserIni("[BRAILLE]\nMODO=" + GetParam().value + "\n");
  Open(40, 25);
  EXPECT_EQ(console::BrailleKeyboardMode(), GetParam().mode);
  EXPECT_EQ(TonePeriods(), GetParam().periods);
  // A looping sound plays until it is stopped, so each tone must have been ended explicitly. The
  // length can be compared exactly because the times are those of the simulation.
  for (const auto& sound : sim::Sounds()) {
    EXPECT_TRUE(sound.loop);
    EXPECT_TRUE(sound.stopped);
    EXPECT_EQ(sound.stopMs - sound.startMs, 200u);
  }
}

// 11025 / 800 = 13, / 400 = 27, / 1600 = 6.
INSTANTIATE_TEST_SUITE_P(Values, ModoTest,
                         ::testing::Values(ModeCase{"0", 0, {}}, ModeCase{"1", 1, {13, 6}},
                                           ModeCase{"2", 2, {13, 27}}, ModeCase{"3", 1, {13, 6}},
                                           ModeCase{"", 0, {}}));

// Mode 0 makes no sound at start-up, so the tone started here is the first and sole entry in the
// list of sounds.
TEST_F(WindowTest, ToneImageIsAnEightBitSquareWave) {
  Open(40, 25);
  console::ToneStart(100);
  ASSERT_EQ(sim::Sounds().size(), 1u);
  const auto& image = sim::Sounds()[0].image;
  // Little-endian read. The top byte is widened to unsigned before the shift, since a byte is
  // promoted to a signed int and a value of 128 or more shifted by 24 would not fit there.
  const auto u32 = [&](std::size_t at) {
    return image[at] | image[at + 1] << 8 | image[at + 2] << 16 |
           std::uint32_t{image[at + 3]} << 24;
  };
  const auto u16 = [&](std::size_t at) { return image[at] | image[at + 1] << 8; };
  // Guards the reads of the header fields below, which index the image directly.
  ASSERT_GE(image.size(), 44u);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(image.begin() + 8, image.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(16), 16u);
  EXPECT_EQ(u16(20), 1);  // PCM
  EXPECT_EQ(u16(22), 1);  // mono
  EXPECT_EQ(u32(24), 11025u);
  EXPECT_EQ(u32(28), 11025u);
  EXPECT_EQ(u16(32), 1);
  EXPECT_EQ(u16(34), 8);
  EXPECT_EQ(std::string(image.begin() + 36, image.begin() + 40), "data");
  // 100 Hz: 110 samples a period; the last period starts at 98 × 110.25
  // = 10804 (the next, 10914, lies beyond 11025 − 110 − 44).
  EXPECT_EQ(u32(40), 10915u);
  // The RIFF size counts everything after its own first 8 bytes: 44 − 8 = 36 of header plus the
  // data. The data are the 10804 + 110 = 10914 samples up to the end of the last period and one
  // closing sample of 128, the silent level.
  EXPECT_EQ(u32(4), 36u + 10915u);
  ASSERT_EQ(image.size(), 44u + 10915u);
  const std::uint8_t* data = image.data() + 44;
  EXPECT_EQ(data[0], 96);
  EXPECT_EQ(data[54], 96);
  EXPECT_EQ(data[55], 160);
  EXPECT_EQ(data[109], 160);
  EXPECT_EQ(data[110], 96);   // second period starts at 110
  // Each start is worked out from the exact period of 110.25 samples and then cut to a whole
  // number, so the error does not add up: 110.25, 220.5, 330.75 and 441 become 110, 220, 330 and
  // 441. The odd sample left between two periods, such as 440, stays at the high level.
  EXPECT_EQ(data[220], 96);   // 220.5 → 220
  EXPECT_EQ(data[440], 160);  // the fourth period ends at 439; the fifth starts at 441
  EXPECT_EQ(data[441], 96);
  EXPECT_EQ(data[10804], 96);
  EXPECT_EQ(data[10913], 160);
  EXPECT_EQ(data[10914], 128);
  EXPECT_TRUE(sim::Sounds()[0].loop);
  EXPECT_FALSE(sim::Sounds()[0].stopped);
  // The sleep advances the clock the simulation stamps sounds with, which is why exactly 30 ms are
  // expected.
  platform::Sleep(30);
  console::ToneStop();
  EXPECT_TRUE(sim::Sounds()[0].stopped);
  EXPECT_EQ(sim::Sounds()[0].stopMs - sim::Sounds()[0].startMs, 30u);
}

// CANTOTELA=XS keeps the window unmaximized, so that its outer rectangle shows the size asked for.
// The largest size is the whole grid, 40 × 13 + 8 = 528 wide and 20 + 25 × 28 + 8 = 728 high; the
// smallest leaves room for 16 columns and 4 rows.
TEST_F(WindowTest, SizeLimitsFollowTheGridAndTheScreen) {
  UserIni("[VIDEO]\nCANTOTELA=XS\n");
  Open(40, 25);
  const platform::MinMaxInfo limits = sim::SizeLimits();
  // Cells 13 × 28; frame 4, caption 20.
  EXPECT_EQ(limits.maxSizeX, 40 * 13 + 8);
  EXPECT_EQ(limits.maxTrackX, 40 * 13 + 8);
  EXPECT_EQ(limits.maxSizeY, 20 + 25 * 28 + 8);
  EXPECT_EQ(limits.maxTrackY, 20 + 25 * 28 + 8);
  EXPECT_EQ(limits.minTrackX, 8 + 16 * 13);
  EXPECT_EQ(limits.minTrackY, 8 + 4 * 28 + 20);
  const platform::Rect outer = sim::WindowRectOuter();
  EXPECT_EQ(outer.right - outer.left, 8 + 40 * 13);
  EXPECT_EQ(outer.bottom - outer.top, 8 + 25 * 28 + 20);
}

// Where the grid does not fit, the screen's size and the two frames take its place, and the
// caption is not added on top of that: 768 + 8, not 768 + 20 + 8. The font is given in the
// settings so that the grid is known to be too large.
TEST_F(WindowTest, SizeLimitsStopAtTheScreen) {
  UserIni("[VIDEO]\nLARGURALETRA=13\nALTURALETRA=40\n");
  Open(80, 25);
  const platform::MinMaxInfo limits = sim::SizeLimits();
  EXPECT_EQ(limits.maxSizeX, 1024 + 8);  // 80 × 13 = 1040 is wider than the screen
  EXPECT_EQ(limits.maxSizeY, 768 + 8);   // 20 + 25 × 40 = 1020 is taller
}

// Start-up alone makes no window, which leaves the program time to set the number of columns; the
// first call that needs the window creates it. Creation asks for a font, so an unchanged number of
// font requests proves that the later calls did not create it again.
TEST_F(WindowTest, WindowIsCreatedOnceOnFirstUse) {
  console::ConsoleStartup();
  console::ScreenColumns = 40;
  EXPECT_FALSE(sim::WindowExists());
  EXPECT_FALSE(console::ConsoleWindowExists());
  console::KeyWaiting();
  EXPECT_TRUE(sim::WindowExists());
  const std::size_t fonts = sim::Fonts().size();
  console::EnsureConsoleWindow();
  console::SetForeground(3);
  EXPECT_EQ(sim::Fonts().size(), fonts);
}

// Three keys are typed before the button is pressed. The end of the program must destroy the
// window and also empty the queue, so none of them may remain.
TEST_F(WindowTest, CloseButtonEndsTheProgram) {
  Open(40, 25);
  sim::Type("abc");
  sim::CloseButton();
  // The exception is caught by hand because its exit code is checked too. In the simulation the
  // end of the program is thrown, so the test can go on and look at what is left.
  try {
    console::KeyWaiting();
    FAIL() << "the program did not end";
  } catch (const platform::ProgramEnded& ended) {
    EXPECT_EQ(ended.code, 0);
  }
  EXPECT_FALSE(sim::WindowExists());
  EXPECT_FALSE(console::ConsoleWindowExists());
  EXPECT_EQ(console::KeyCount(), 0u);
}

// The quit message alone, without the close button, must lead to the same end, with the window
// destroyed.
TEST_F(WindowTest, QuitMessageEndsTheProgram) {
  Open(40, 25);
  platform::PostQuitMessage(0);
  EXPECT_THROW(console::PumpAllMessages(), platform::ProgramEnded);
  EXPECT_FALSE(sim::WindowExists());
}

// Ending the program directly leaves the window standing, unlike the two tests above; the exit
// routine then changes its title and turns BreakEnabled off.
TEST_F(WindowTest, ExitRoutineMarksAWindowLeftOpen) {
  Open(40, 25);
  EXPECT_THROW(platform::ExitProgram(0), platform::ProgramEnded);
  EXPECT_EQ(sim::WindowTitle(), "Programa terminado");
  EXPECT_FALSE(console::BreakEnabled);
  // The window procedure is detached: keys no longer reach the queue.
  sim::Press(platform::VK_UP);
  // The key must be taken from the system queue and dispatched before the count says anything;
  // otherwise 0 would merely mean that nobody had looked at it yet.
  platform::Msg msg;
  while (platform::PeekMessage(msg, 0, true)) platform::DispatchMessage(msg);
  EXPECT_EQ(console::KeyCount(), 0u);
}

struct WaveDoneCall {
  platform::HWND hwnd;
  platform::WPARAM wParam;
  platform::LPARAM lParam;
};
// The handler in the test captures nothing, so it records its calls here. The list outlives a
// single test and has to be cleared before use.
std::vector<WaveDoneCall> waveDoneCalls;

// The same message is posted twice, before and after the handler is installed. The first must pass
// without effect, and the second must reach the handler once, with window and both parameters
// unchanged.
TEST_F(WindowTest, WaveDoneGoesToTheInstalledHandler) {
  Open(40, 25);
  waveDoneCalls.clear();
  platform::PostMessage(console::ConsoleWindow(), platform::MM_WOM_DONE, 5, 77);
  console::PumpAllMessages();  // no handler yet: default handling
  EXPECT_TRUE(waveDoneCalls.empty());
  console::SetWaveDoneHandler([](platform::HWND h, platform::WPARAM w, platform::LPARAM l) {
    waveDoneCalls.push_back({h, w, l});
  });
  platform::PostMessage(console::ConsoleWindow(), platform::MM_WOM_DONE, 5, 77);
  console::PumpAllMessages();
  ASSERT_EQ(waveDoneCalls.size(), 1u);
  EXPECT_EQ(waveDoneCalls[0].hwnd, console::ConsoleWindow());
  EXPECT_EQ(waveDoneCalls[0].wParam, 5u);
  EXPECT_EQ(waveDoneCalls[0].lParam, 77);
}

// The message number is not fixed: registering the same name again gives the same number, which is
// how two programs agree on it, and it lies in the range kept for registered messages.
TEST_F(WindowTest, DisplayKeysGoThroughTheInstalledTranslation) {
  Open(40, 25);
  const platform::UINT message = console::BrailleDisplayMessage();
  ASSERT_GE(message, platform::WM_REGISTERED_FIRST);
  EXPECT_EQ(message, platform::RegisterWindowMessage("kzLinBrl"));
  platform::PostMessage(console::ConsoleWindow(), message, 1, 2);
  EXPECT_TRUE(Keys().empty());  // no translation installed
  console::SetDisplayKeyTranslation(
      [](platform::HWND, platform::WPARAM type, platform::LPARAM data) {
        console::DisplayKey key;
        if (type == 1) key.character = static_cast<int>(data);
        if (type == 2) key.code = static_cast<int>(data);
        return key;
      });
  // Type 1 sets a character and puts it in the queue as it is. Type 2 sets a code, which arrives
  // as two entries, 0 and then 72. Type 3 sets neither field, so the message adds nothing.
  platform::PostMessage(console::ConsoleWindow(), message, 1, 'x');
  platform::PostMessage(console::ConsoleWindow(), message, 2, 72);
  platform::PostMessage(console::ConsoleWindow(), message, 3, 0);
  EXPECT_EQ(Keys(), (std::vector<int>{'x', 0, 72}));
}

// Both files exist, so the result shows the order of preference. The two paths are written in
// different styles and must both go through MapPath before they can be compared.
TEST_F(WindowTest, SettingsFolderPrefersThePerUserFile) {
  UserIni("[VIDEO]\n");
  WindowsIni("[VIDEO]\n");
  EXPECT_EQ(platform::MapPath(console::SettingsFolder()),
            platform::MapPath((Root() / "config" / "Tirvan").string()));
}

TEST_F(WindowTest, SettingsFolderFallsBackToTheWindowsFolder) {
  WindowsIni("[VIDEO]\n");
  EXPECT_EQ(console::SettingsFolder(), platform::GetWindowsDirectory());
}

// With no file at all the answer is still a folder, the one where a per-user file would be, and
// opening the console afterwards gives the plain defaults.
TEST_F(WindowTest, SettingsFolderWithoutAnyFileIsThePerUserCandidate) {
  const std::string folder = console::SettingsFolder();
  EXPECT_EQ(folder, platform::AppDataFolder() + "\\Tirvan");
  Open(40, 25);
  EXPECT_EQ(console::CurrentAttribute, 0x0F);
}

// Gives the simulated registry one key with a default value, a string, a number and an empty
// string, so the tests meet both readable values and one of the wrong type.
class RegistryTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    const auto file = Root() / "test.reg";
    WriteFile(file,
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Tirvan\\Test]\n@=\"the default\"\n"
              "\"Name\"=\"value\"\n\"Count\"=dword:00000005\n\"Empty\"=\"\"\n");
    platform::SetRegistryFile(file.string());
  }
};

// The last backslash parts the key from the name of the value, so a path ending in a backslash has
// an empty name and reads the key's default value. An empty string is a successful read and must
// overwrite the old text.
TEST_F(RegistryTest, ReadsNamedAndDefaultValues) {
  std::string text = "old";
  EXPECT_TRUE(console::ReadRegistryString(platform::HKEY_CURRENT_USER,
                                          "Software\\Tirvan\\Test\\Name", text));
  EXPECT_EQ(text, "value");
  EXPECT_TRUE(
      console::ReadRegistryString(platform::HKEY_CURRENT_USER, "Software\\Tirvan\\Test\\", text));
  EXPECT_EQ(text, "the default");
  EXPECT_TRUE(console::ReadRegistryString(platform::HKEY_CURRENT_USER,
                                          "Software\\Tirvan\\Test\\Empty", text));
  EXPECT_EQ(text, "");
}

struct RegistryFailure {
  platform::HKEY root;
  std::string path;
};

class RegistryFailureTest : public RegistryTest,
                            public ::testing::WithParamInterface<RegistryFailure> {};

// The text starts with a known content because a caller may put a default there and ignore the
// result; a failed read must not clear it.
TEST_P(RegistryFailureTest, AnswersFalseAndLeavesTheText) {
  std::string text = "unchanged";
  EXPECT_FALSE(console::ReadRegistryString(GetParam().root, GetParam().path, text));
  EXPECT_EQ(text, "unchanged");
}

// In turn: a value that is not a string, a missing value, a missing key, the right path under the
// wrong root, and a path with no backslash to split at.
INSTANTIATE_TEST_SUITE_P(
    Paths, RegistryFailureTest,
    ::testing::Values(RegistryFailure{platform::HKEY_CURRENT_USER, "Software\\Tirvan\\Test\\Count"},
                      RegistryFailure{platform::HKEY_CURRENT_USER,
                                      "Software\\Tirvan\\Test\\Missing"},
                      RegistryFailure{platform::HKEY_CURRENT_USER, "Software\\Nowhere\\Name"},
                      RegistryFailure{platform::HKEY_LOCAL_MACHINE, "Software\\Tirvan\\Test\\Name"},
                      RegistryFailure{platform::HKEY_CURRENT_USER, "NoBackslash"}));

// 9:59:58.990 plus 1.234 s is 10:00:00.224, so the carry runs through seconds, minutes and hours.
// The 224 ms are cut, not rounded up, to 22 hundredths.
TEST_F(WindowTest, TimeOfDayGivesHundredths) {
  sim::Options options;
  options.start = {9, 59, 58, 990};
  Install(options);
  Open(40, 25);
  platform::Sleep(1234);
  const console::TimeOfDayValue now = console::TimeOfDay();
  EXPECT_EQ(now.hours, 10);
  EXPECT_EQ(now.minutes, 0);
  EXPECT_EQ(now.seconds, 0);
  EXPECT_EQ(now.hundredths, 22);  // 224 ms
}

}  // namespace

namespace {

// The display is part of the simulated system and is installed before a test opens the console,
// which is when it is expected to be found.
class BrailleDisplayTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    sim::Options options;
    options.brailleDisplay = true;
    Install(options);
  }
};

TEST_F(BrailleDisplayTest, OpenDisplayGetsEveryDrawnRowButNotPaints) {
  Open(40, 25);
  EXPECT_TRUE(console::BrailleDisplayOpen);
  EXPECT_TRUE(console::BrailleDisplayKeysActive);
  // Counts are taken relative to this point, so rows sent while the console opened do not matter.
  const std::size_t before = sim::BrailleWrites().size();
  console::WriteChars("abc");
  EXPECT_EQ(sim::BrailleWrites().size(), before + 1);
  console::PumpAllMessages();
  platform::InvalidateRect(console::ConsoleWindow(), nullptr);
  console::PumpAllMessages();
  EXPECT_EQ(sim::BrailleWrites().size(), before + 1);  // painting does not feed it
  // Moving the cursor and clearing to the end of the line each send one row, even though the move
  // changes no text.
  console::CursorTo(1, 2);
  EXPECT_EQ(sim::BrailleWrites().size(), before + 2);
  console::ClearLineEnd();
  EXPECT_EQ(sim::BrailleWrites().size(), before + 3);
}

// The game rewrites its status lines on every turn of its loop: what is
// already on the screen is not drawn again (each drawing is a frame on the
// display), yet the Braille display still follows the row written.
TEST_F(BrailleDisplayTest, TextRewrittenUnchangedIsNotDrawnAgainButStillBrailled) {
  Open(40, 25);
  console::CursorTo(1, 20);
  console::Write("Tempo: 00:00:07");
  console::CursorTo(1, 19);
  console::Write("jogadas: 0");
  const std::size_t before = sim::BrailleWrites().size();
  // Forgets the first drawing, so that text calls found later come from the rewriting alone.
  sim::ClearTextCalls();

  console::CursorTo(1, 20);
  console::Write("Tempo: 00:00:07");
  EXPECT_TRUE(sim::TextCalls().empty());
  ASSERT_EQ(sim::BrailleWrites().size(), before + 2);  // the cursor's move and the write

  // A second later only the changed digit is drawn.
  console::CursorTo(1, 20);
  console::Write("Tempo: 00:00:08");
  ASSERT_EQ(sim::TextCalls().size(), 1u);
  EXPECT_EQ(sim::TextCalls()[0].text, "8");
  // The whole line must still be on the screen although one digit was drawn. Rows count from 1 in
  // CursorTo and from 0 here, so row 20 is read as 19.
  EXPECT_EQ(sim::RowText(19).substr(0, 15), "Tempo: 00:00:08");

  // The same characters in another colour are a change.
  sim::ClearTextCalls();
  console::SetForeground(12);
  console::CursorTo(1, 19);
  console::Write("jogadas: 0");
  ASSERT_EQ(sim::TextCalls().size(), 1u);
  EXPECT_EQ(sim::TextCalls()[0].text, "jogadas: 0");
  EXPECT_EQ(sim::TextCalls()[0].fg, console::Palette[12]);
}

// The counterpart to the tests above: the same kinds of calls, with no display installed, must
// send nothing at all.
TEST_F(WindowTest, WithoutADisplayNothingIsSentToIt) {
  Open(40, 25);
  EXPECT_FALSE(console::BrailleDisplayOpen);
  console::WriteChars("abc");
  console::CursorTo(1, 2);
  EXPECT_TRUE(sim::BrailleWrites().empty());
}

}  // namespace
