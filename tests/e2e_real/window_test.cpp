// quelta in a real SDL window on a private Xvfb: keys go in with xdotool,
// the screen comes back as an XWD dump of the root window.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/sound_fixture.h"
#include "tests/e2e_real/process.h"
#include "tests/platform_sdl/xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2ereal::RunCommand;

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kYellow{255, 255, 0};
constexpr Rgb kBrown{68, 34, 34};
constexpr Rgb kWhite{255, 255, 255};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// A screen dump in XWD format (ZPixmap, 24 or 32 bits per pixel, true colour).
struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

std::uint32_t Big32(const std::string& d, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 3]));
}

int Channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const std::uint32_t max = mask >> shift;
  return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
}

// Returns an empty image (and a failure) when the dump cannot be read.
Image ParseXwd(const std::string& d) {
  Image img;
  if (d.size() < 100) {
    ADD_FAILURE() << "short XWD dump: " << d.size() << " bytes";
    return img;
  }
  auto field = [&](int i) { return Big32(d, static_cast<std::size_t>(i) * 4); };
  const std::uint32_t headerSize = field(0), version = field(1), format = field(2);
  const std::uint32_t width = field(4), height = field(5), byteOrder = field(7);
  const std::uint32_t bitsPerPixel = field(11), bytesPerLine = field(12);
  const std::uint32_t redMask = field(14), greenMask = field(15), blueMask = field(16);
  const std::uint32_t colours = field(19);
  const std::size_t start = headerSize + static_cast<std::size_t>(colours) * 12;
  if (version != 7 || format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) ||
      d.size() < start + static_cast<std::size_t>(bytesPerLine) * height) {
    ADD_FAILURE() << "unexpected XWD dump: version " << version << ", format " << format << ", "
                  << bitsPerPixel << " bits per pixel, " << d.size() << " bytes";
    return img;
  }
  img.width = static_cast<int>(width);
  img.height = static_cast<int>(height);
  img.pixels.resize(static_cast<std::size_t>(width) * height);
  const std::uint32_t bytes = bitsPerPixel / 8;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t at = start + static_cast<std::size_t>(y) * bytesPerLine + x * bytes;
      std::uint32_t pixel = 0;
      for (std::uint32_t i = 0; i < bytes; ++i) {
        const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + i]));
        pixel |= byteOrder == 0 ? byte << (8 * i) : byte << (8 * (bytes - 1 - i));
      }
      img.pixels[static_cast<std::size_t>(y) * width + x] =
          Rgb{Channel(pixel, redMask), Channel(pixel, greenMask), Channel(pixel, blueMask)};
    }
  }
  return img;
}

Image Screenshot() {
  return ParseXwd(RunCommand("xwd -root -silent"));
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

Geometry WindowGeometry(const std::string& id) {
  Geometry g;
  std::istringstream lines(RunCommand("xdotool getwindowgeometry --shell " + id));
  std::string line;
  while (std::getline(lines, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (name == "X") g.x = value;
    if (name == "Y") g.y = value;
    if (name == "WIDTH") g.width = value;
    if (name == "HEIGHT") g.height = value;
  }
  return g;
}

// The console grid on the screen: 40 columns by 25 rows from the window's
// top-left corner, the cell size measured on the blue band (rows 1-6).
struct Grid {
  int x = 0, y = 0, cellW = 0, cellH = 0;

  // Every pixel of cells [col1, col2] × [row1, row2] (1-based).
  template <typename F>
  void ForEach(const Image& img, int col1, int col2, int row1, int row2, F f) const {
    for (int py = y + (row1 - 1) * cellH; py < y + row2 * cellH; ++py)
      for (int px = x + (col1 - 1) * cellW; px < x + col2 * cellW; ++px) f(img.At(px, py));
  }
  int Count(const Image& img, int col1, int col2, int row1, int row2, Rgb colour) const {
    int n = 0;
    ForEach(img, col1, col2, row1, row2, [&](Rgb c) { n += c == colour; });
    return n;
  }
  // Pixels of the region that are neither of the two colours (antialiased
  // glyph edges blend one into the other and are counted as theirs).
  int Others(const Image& img, int col1, int col2, int row1, int row2, Rgb back, Rgb fore) const {
    int n = 0;
    ForEach(img, col1, col2, row1, row2, [&](Rgb c) { n += !Between(c, back, fore); });
    return n;
  }
  std::vector<Rgb> Region(const Image& img, int col1, int col2, int row1, int row2) const {
    std::vector<Rgb> out;
    ForEach(img, col1, col2, row1, row2, [&](Rgb c) { out.push_back(c); });
    return out;
  }
  // Blending may round one step past either end.
  static bool Between(Rgb c, Rgb a, Rgb b) {
    auto in = [](int v, int p, int q) {
      return v >= std::min(p, q) - 2 && v <= std::max(p, q) + 2;
    };
    return in(c.r, a.r, b.r) && in(c.g, a.g, b.g) && in(c.b, a.b, b.b);
  }
};

class QueltaWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.Start());
    data_ = fixture::MakeDataSet();
    log_ = data_.driveC.parent_path() / "quelta.log";
    // In a sanitizer build: what fontconfig's configuration parser and the
    // D-Bus connection SDL opens keep to the end is theirs, not a leak of ours.
    lsan_ = data_.driveC.parent_path() / "lsan.supp";
    std::ofstream(lsan_) << "leak:libfontconfig.so\nleak:libdbus-1.so\n";
  }

  void TearDown() override {
    e2ereal::Kill(quelta_);
    xvfb_.Stop();
    std::error_code ec;
    fs::remove_all(data_.driveC.parent_path(), ec);
  }

  void StartQuelta() {
    quelta_ = e2ereal::Spawn(
        {e2ereal::QueltaPath().string()},
        {"TIRVAN_DRIVE_C=" + data_.driveC.string(), "XDG_CONFIG_HOME=" + data_.configHome.string(),
         "SDL_AUDIODRIVER=dummy", "DISPLAY=" + xvfb_.Display(),
         "LSAN_OPTIONS=print_suppressions=0:suppressions=" + lsan_.string()},
        {"WAYLAND_DISPLAY"}, log_);
    ASSERT_GT(quelta_.pid, 0);
  }

  std::string Log() { return e2ereal::ReadFile(log_); }

  void Key(const std::string& key) { RunCommand("xdotool windowfocus " + window_ + " key " + key); }

  sdltest::Xvfb xvfb_;
  fixture::DataSet data_;
  fs::path log_;
  fs::path lsan_;
  e2ereal::Child quelta_;
  std::string window_;
};

TEST_F(QueltaWindow, ShowsTheBoardMovesATileAndEndsOnEscape) {
  StartQuelta();
  // The title is the program's file name.
  window_ = RunCommand("timeout 20 xdotool search --sync --onlyvisible --name quelta");
  window_ = window_.substr(0, window_.find('\n'));
  ASSERT_FALSE(window_.empty()) << Log();
  const Geometry geometry = WindowGeometry(window_);
  ASSERT_GT(geometry.width, 40);
  ASSERT_GT(geometry.height, 25);

  // The opening screen: wait for the blue band at the window's corner.
  Image img;
  ASSERT_TRUE(e2ereal::WaitFor(
      [&] {
        img = Screenshot();
        return img.width > 0 && img.At(geometry.x + 1, geometry.y + 1) == kBlue;
      },
      10s))
      << Log();

  Grid grid{geometry.x, geometry.y, 0, 0};
  int bandW = 0, bandH = 0;
  while (geometry.x + bandW < img.width && img.At(geometry.x + bandW, geometry.y) == kBlue) ++bandW;
  while (geometry.y + bandH < img.height && img.At(geometry.x, geometry.y + bandH) == kBlue)
    ++bandH;
  ASSERT_EQ(bandW % 40, 0) << "band " << bandW << " wide";
  ASSERT_EQ(bandH % 6, 0) << "band " << bandH << " high";
  grid.cellW = bandW / 40;
  grid.cellH = bandH / 6;
  ASSERT_GT(grid.cellW, 3);
  ASSERT_GT(grid.cellH, 5);
  ASSERT_LE(grid.x + 40 * grid.cellW, img.width);
  ASSERT_LE(grid.y + 25 * grid.cellH, img.height);
  EXPECT_EQ(img.At(geometry.x, geometry.y + bandH), kBrown);

  // "n": no instructions; the title, then the shuffled board.
  Key("n");
  const auto typed = std::chrono::steady_clock::now();
  ASSERT_TRUE(e2ereal::WaitFor(
      [&] {
        img = Screenshot();
        return img.width > 0 && grid.Count(img, 14, 26, 9, 9, kWhite) > 0;
      },
      10s))
      << Log();
  const auto boardShown = std::chrono::steady_clock::now();
  // Play begins after the shuffle: the status lines appear.
  ASSERT_TRUE(e2ereal::WaitFor(
      [&] {
        img = Screenshot();
        return img.width > 0 && grid.Count(img, 9, 40, 20, 20, kWhite) > 0;
      },
      30s))
      << Log();
  const auto playing = std::chrono::steady_clock::now();
  // How long the visible shuffle took, for the record.
  RecordProperty(
      "board_shown_ms",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(boardShown - typed).count()));
  RecordProperty(
      "play_began_ms",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(playing - typed).count()));
  std::this_thread::sleep_for(200ms);
  img = Screenshot();

  // Blue band with yellow text, rows 1-6; the title on row 2, the hint on
  // rows 4 and 5, rows 1, 3 and 6 empty.
  EXPECT_EQ(grid.Others(img, 1, 40, 1, 6, kBlue, kYellow), 0);
  for (int row : {1, 3, 6}) EXPECT_EQ(grid.Count(img, 1, 40, row, row, kBlue), bandW * grid.cellH);
  for (int row : {2, 4, 5}) EXPECT_GT(grid.Count(img, 1, 40, row, row, kYellow), 0) << row;
  // Row 2: "          J O G O    Q U E L T A", the J in column 11.
  EXPECT_EQ(grid.Count(img, 1, 10, 2, 2, kYellow), 0);
  EXPECT_GT(grid.Count(img, 11, 11, 2, 2, kYellow), 0);

  // Brown below the band: rows 7-8 and 16-19 empty, rows 22-25 empty.
  for (auto [from, to] : {std::pair{7, 8}, std::pair{16, 19}, std::pair{22, 25}}) {
    const int cells = (to - from + 1) * 40 * grid.cellW * grid.cellH;
    EXPECT_EQ(grid.Count(img, 1, 40, from, to, kBrown), cells) << "rows " << from << "-" << to;
  }
  // The board in white on brown at columns 14-26, rows 9-15, nothing
  // beside it; every cell of its frame lines is drawn.
  EXPECT_EQ(grid.Count(img, 1, 13, 9, 15, kBrown), 13 * 7 * grid.cellW * grid.cellH);
  EXPECT_EQ(grid.Count(img, 27, 40, 9, 15, kBrown), 14 * 7 * grid.cellW * grid.cellH);
  EXPECT_EQ(grid.Others(img, 14, 26, 9, 15, kBrown, kWhite), 0);
  for (int row : {9, 11, 13, 15})
    for (int col = 14; col <= 26; ++col)
      EXPECT_GT(grid.Count(img, col, col, row, row, kWhite), 0) << col << "," << row;
  // Tile rows: "| d | d | d |", so frame bars and eight digits in the
  // three rows, the hole one blank cell.
  auto holes = [&](const Image& shot) {
    std::vector<int> found;  // 0-8, reading order
    for (int row = 0; row < 3; ++row) {
      for (int col : {14, 18, 22, 26})
        EXPECT_GT(grid.Count(shot, col, col, 10 + 2 * row, 10 + 2 * row, kWhite), 0);
      for (int tile = 0; tile < 3; ++tile) {
        const int c = 16 + 4 * tile, r = 10 + 2 * row;
        if (grid.Count(shot, c, c, r, r, kWhite) == 0) found.push_back(3 * row + tile);
      }
    }
    return found;
  };
  const std::vector<int> hole = holes(img);
  ASSERT_EQ(hole.size(), 1u);
  // The status lines (white text) at column 9, rows 20 and 21.
  EXPECT_GT(grid.Count(img, 9, 40, 20, 20, kWhite), 0);
  EXPECT_GT(grid.Count(img, 9, 40, 21, 21, kWhite), 0);
  EXPECT_EQ(grid.Count(img, 1, 8, 20, 21, kWhite), 0);

  // An arrow moves a tile: Up slides the tile below the hole into it, Down
  // (from the bottom row) the one above. The key goes in within the first
  // two seconds of the turn; later the board is read aloud and its beeps
  // drop waiting keys.
  const std::vector<Rgb> before = grid.Region(img, 1, 40, 7, 19);
  const bool bottom = hole[0] >= 6;
  Key(bottom ? "Down" : "Up");
  EXPECT_TRUE(e2ereal::WaitFor(
      [&] {
        img = Screenshot();
        return img.width > 0 && grid.Region(img, 1, 40, 7, 19) != before;
      },
      1500ms))
      << Log();
  std::this_thread::sleep_for(100ms);
  img = Screenshot();
  EXPECT_EQ(holes(img), std::vector<int>{bottom ? hole[0] - 3 : hole[0] + 3});
  // Still one hole and nothing outside the board.
  EXPECT_EQ(grid.Others(img, 14, 26, 9, 15, kBrown, kWhite), 0);
  EXPECT_EQ(grid.Count(img, 1, 13, 7, 19, kBrown), 13 * 13 * grid.cellW * grid.cellH);

  // Escape: the closing tune, two seconds, then a clean exit.
  const auto escape = std::chrono::steady_clock::now();
  Key("Escape");
  ASSERT_TRUE(e2ereal::WaitExit(quelta_, 10s)) << Log();
  const auto took = std::chrono::steady_clock::now() - escape;
  ASSERT_TRUE(WIFEXITED(quelta_.status)) << quelta_.status << "\n" << Log();
  EXPECT_EQ(WEXITSTATUS(quelta_.status), 0) << Log();
  EXPECT_GE(took, 1900ms);
  EXPECT_EQ(RunCommand("xdotool search --name quelta"), "");
}

}  // namespace
