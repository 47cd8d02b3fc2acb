// The page's window: the console grid drawn as rows of text, the live
// region, and the page's keys and mouse as window messages.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/web/grid.h"
#include "platform/web/keys.h"
#include "platform/web/page.h"
#include "platform/web/web.h"

namespace platform::web {
namespace {

// The one window's handle; messages made from page events are posted to it.
constexpr HWND kWindow = 1;

struct Font {
  bool used = false;
  TextMetrics metrics;
};

// Drawing calls change grid_ alone; Draw later sends the changed rows to the page and passes them
// to live_, which picks the lines to announce. Input runs through PollEvents and Handle, which
// post window messages and keep held_ and focused_ current.
class PageWindow final : public WindowBackend {
 public:
  void PollEvents() override {
    PageEvent e;
    while (TakePageEvent(e)) Handle(e);
    // Lines that live_ still holds back can fall due with time, without any new drawing.
    Announce(false);
  }

  bool Create(const std::string& title, int width, int height, const MinMaxInfo&) override {
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    PageTitle(Cp1252ToUtf8(title));
    created_ = true;
    return true;
  }
  // focused_ starts out true, so a first Focus event from the page would be ignored in Handle;
  // this post gives the program its WM_SETFOCUS.
  void Show(bool) override { PostMessage(kWindow, WM_SETFOCUS, 0, 0); }
  void Destroy() override { created_ = false; }
  void SetTitle(const std::string& title) override { PageTitle(Cp1252ToUtf8(title)); }
  void EnableClose() override {}
  Rect WindowRect() override { return {0, 0, width_, height_}; }
  bool Active() override { return focused_; }
  // The screen is the page's view: the console sizes its font from it as
  // it would from a screen's work area.
  int SystemMetrics(int index) override {
    switch (index) {
      case SM_CXSCREEN:
        return WorkArea().right;
      case SM_CYSCREEN:
        return WorkArea().bottom;
      default:
        return 0;  // no frame, no caption
    }
  }
  // The floor of 320 by 240 keeps the screen usable for font sizing when the view is tiny or
  // reports 0.
  Rect WorkArea() override {
    const PageSize view = PageView();
    return {0, 0, std::max(view.width, 320), std::max(view.height, 240)};
  }

  int CreateFont(int height, int width, int, const std::string&) override {
    // Slot 0 stands for the system font and is not handed out, which leaves 15 fonts. When they
    // are all in use the result is 0, and Metrics answers that with the default font.
    for (std::size_t i = 1; i < fonts_.size(); ++i) {
      if (fonts_[i].used) continue;
      fonts_[i] = Font{true, PageFontMetrics(height, width)};
      return static_cast<int>(i);
    }
    return 0;
  }
  void DeleteFont(int font) override {
    if (font > 0 && static_cast<std::size_t>(font) < fonts_.size()) fonts_[font] = Font{};
  }
  TextMetrics Metrics(int font) override {
    if (font <= 0 || static_cast<std::size_t>(font) >= fonts_.size() || !fonts_[font].used)
      return PageFontMetrics(0, 0);
    return fonts_[font].metrics;
  }

  void TextOut(int font, int x, int y, std::string_view text, COLORREF fg, COLORREF bg) override {
    // Comes before the drawing, since x and y are pixels and the grid must know the cell size that
    // goes with them.
    UseFont(font);
    grid_.Text(x, y, text, fg, bg);
  }
  void BitBlt(int dx, int dy, int w, int h, int sx, int sy) override {
    grid_.Copy(dx, dy, w, h, sx, sy);
  }
  void FillRect(const Rect& rect, COLORREF colour) override { grid_.Fill(rect, colour); }
  void Present() override { Draw(); }
  // Sends drawing that was not followed by Present, so that the page is up to date while the
  // program waits.
  void BeforeSleep() override { Draw(); }

  void CreateCaret(int, int) override { caretMade_ = true; }
  // The position is kept even while the caret is hidden, so that ShowCaret can put it there.
  void SetCaretPos(int x, int y) override {
    caretX_ = x;
    caretY_ = y;
    grid_.SetCaret(x, y, caretMade_ && caretShown_);
  }
  void ShowCaret() override {
    caretShown_ = true;
    grid_.SetCaret(caretX_, caretY_, caretMade_);
  }
  void DestroyCaret() override {
    caretMade_ = caretShown_ = false;
    grid_.SetCaret(0, 0, false);
  }

  // The cast makes the high bit the sign, so a held key reads as a negative number. Both queries
  // read held_, which changes as Handle takes events from the page.
  short KeyState(int vk) override { return Held(vk) ? static_cast<short>(0x8000) : 0; }
  short AsyncKeyState(int vk) override { return Held(vk) ? static_cast<short>(0x8000) : 0; }

  void MessageBox(const std::string& title, const std::string& text) override {
    std::fprintf(stderr, "%s: %s\n", Cp1252ToUtf8(title).c_str(), Cp1252ToUtf8(text).c_str());
    PageMessage(Cp1252ToUtf8(title) + ": " + Cp1252ToUtf8(text));
  }

 private:
  // Virtual-key 0 means no key and is never held; numbers outside the array count as not held.
  bool Held(int vk) const { return vk > 0 && vk < 256 && held_[static_cast<std::size_t>(vk)]; }

  // Grid and page must agree on the cell size, so both are told together, and only when it
  // changes.
  void UseFont(int font) {
    const TextMetrics m = Metrics(font);
    if (m.aveCharWidth == grid_.CellWidth() && m.height == grid_.CellHeight()) return;
    grid_.SetCellSize(m.aveCharWidth, m.height);
    PageCellSize(m.aveCharWidth, m.height);
  }

  void Draw() {
    const std::vector<int> rows = grid_.TakeChangedRows();
    for (int row : rows) {
      const std::vector<CellRun> runs = grid_.RowRuns(row);
      // Four ints a run: 5 white cells on black without the caret become 5, 16777215, 0, 0.
      std::vector<int> packed;
      for (const CellRun& r : runs) {
        packed.push_back(r.length);
        packed.push_back(static_cast<int>(r.fg));
        packed.push_back(static_cast<int>(r.bg));
        packed.push_back(r.caret ? 1 : 0);
      }
      PageRow(row, Cp1252ToUtf8(grid_.RowText(row)), packed);
    }
    changed_.insert(changed_.end(), rows.begin(), rows.end());
    Announce(true);
  }

  void Announce(bool drawn) {
    // Without a drawing there is work only if live_ has lines waiting. After a drawing Take is
    // called even when no row changed.
    if (!drawn && changed_.empty() && !live_.Pending()) return;
    for (const std::string& line : live_.Take(grid_, changed_, PageNow()))
      PageAnnounce(Cp1252ToUtf8(line));
    changed_.clear();
  }

  // y goes in the high word and x in the low one: x 12, y 40 gives 40 * 65536 + 12 = 2621452. The
  // masks keep a negative x from spilling into y.
  static LPARAM Point(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                               static_cast<std::uint32_t>(x & 0xFFFF));
  }

  void Handle(const PageEvent& e) {
    switch (e.type) {
      case PageEvent::KeyDown:
      case PageEvent::KeyUp: {
        const PageKey k = KeyOfPage(e.code, e.key, e.ctrl, e.alt);
        if (k.vk == 0 && k.typedChar == 0) return;
        const bool down = e.type == PageEvent::KeyDown;
        // vk is the index here, so KeyOfPage must keep it below 256.
        if (k.vk != 0) held_[static_cast<std::size_t>(k.vk)] = down;
        // Ctrl with Alt is left out because AltGr arrives as that pair and types ordinary
        // characters. F10 is a system key in Win32 even without Alt.
        const bool sys = (e.alt && !e.ctrl) || k.vk == VK_F10;
        // The low word is the repeat count. Bit 30 says the key was already down and bit 31 that
        // it is going up, so a plain release carries 0xC0000001.
        LPARAM lp = 1;
        if (e.alt) lp |= KEY_ALT_BIT;
        if (e.repeat || !down) lp |= LPARAM{1} << 30;
        if (!down) lp |= LPARAM{1} << 31;
        if (!down) {
          if (k.vk != 0) PostMessage(kWindow, sys ? WM_SYSKEYUP : WM_KEYUP, k.vk, lp);
          return;
        }
        live_.KeyPressed();
        if (k.vk != 0) {
          // The key-down message itself carries the character, such as 13 for Enter, in bits of lp
          // above the ones set so far.
          lp |= static_cast<LPARAM>(k.downChar & 0xFF) << KEY_CHAR_SHIFT;
          PostMessage(kWindow, sys ? WM_SYSKEYDOWN : WM_KEYDOWN, k.vk, lp);
        }
        // Follows the key-down, the order in which Win32 delivers the two. A character without a
        // virtual key sends this message alone.
        if (k.typedChar != 0) PostMessage(kWindow, WM_CHAR, static_cast<WPARAM>(k.typedChar), 1);
        return;
      }
      case PageEvent::MouseDown: {
        // Indexed by the page's button number, so the order left, middle, right must stay.
        static constexpr std::array<std::pair<int, UINT>, 3> kButtons{{
            {VK_LBUTTON, WM_LBUTTONDOWN},
            {VK_MBUTTON, WM_MBUTTONDOWN},
            {VK_RBUTTON, WM_RBUTTONDOWN},
        }};
        if (e.button < 0 || e.button > 2) return;
        const auto [vk, message] = kButtons[static_cast<std::size_t>(e.button)];
        held_[static_cast<std::size_t>(vk)] = true;
        PostMessage(kWindow, message, 0, PointOf(e));
        return;
      }
      case PageEvent::MouseUp: {
        // Any release lets go of all three buttons, and no message is posted.
        held_[VK_LBUTTON] = held_[VK_MBUTTON] = held_[VK_RBUTTON] = false;
        return;
      }
      case PageEvent::Wheel: {
        // One notch is 120, as in Win32. The clamp fits the value to the signed high word: -1
        // notch becomes -120, stored as 0xFF88.
        const int delta = std::clamp(e.delta * 120, -32768, 32767);
        const WPARAM wp = static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16;
        PostMessage(kWindow, WM_MOUSEWHEEL, wp, PointOf(e));
        return;
      }
      case PageEvent::Focus:
        if (focused_) return;
        focused_ = true;
        PostMessage(kWindow, WM_SETFOCUS, 0, 0);
        return;
      case PageEvent::Blur:
        if (!focused_) return;
        focused_ = false;
        // Keys released while the page lacks the focus send it no key-up, so they would otherwise
        // stay held.
        held_.fill(false);
        PostMessage(kWindow, WM_KILLFOCUS, 0, 0);
        return;
      default:
        return;
    }
  }

  // The middle of the clicked cell, in the window's pixels.
  LPARAM PointOf(const PageEvent& e) const {
    // With cells 8 pixels wide, column 3 gives 3 * 8 + 4 = 28, which divides back to column 3.
    return Point(e.column * grid_.CellWidth() + grid_.CellWidth() / 2,
                 e.row * grid_.CellHeight() + grid_.CellHeight() / 2);
  }

  bool created_ = false;
  int width_ = 640, height_ = 480;
  bool focused_ = true;
  std::array<Font, 16> fonts_{};
  TextGrid grid_;
  LiveRows live_;
  std::vector<int> changed_;
  std::array<bool, 256> held_{};
  bool caretMade_ = false, caretShown_ = false;
  int caretX_ = 0, caretY_ = 0;
};

}  // namespace

std::unique_ptr<WindowBackend> MakeWindowBackend() {
  return std::make_unique<PageWindow>();
}

}  // namespace platform::web
