// The console window over SDL2: an offscreen canvas the size of the client
// area, fonts from fontconfig drawn with SDL_ttf, input as Win32 messages.
#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/firstsound.h"
#include "platform/messages.h"
#include "platform/sdl/display.h"
#include "platform/sdl/keys.h"
#include "platform/sdl/sdl.h"
#include "platform/sdl/video.h"
#include "platform/text.h"

namespace platform::sdl {
namespace {

constexpr HWND kWindow = 1;
constexpr int kDefaultFontHeight = 16;
// Font sizes beyond this many pixels (either way) are taken as this.
constexpr int kMaxFontPixels = 1024;
constexpr int kMaxFonts = 16;
constexpr Uint32 kCaretBlinkMs = 530;
constexpr const char* kFallbackFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Mouse-message key flags (wParam).
constexpr WPARAM MK_LBUTTON = 0x01;
constexpr WPARAM MK_RBUTTON = 0x02;
constexpr WPARAM MK_SHIFT = 0x04;
constexpr WPARAM MK_CONTROL = 0x08;
constexpr WPARAM MK_MBUTTON = 0x10;

// The glyph's character; 0 (none) where the code page leaves a byte
// undefined.
Uint32 CodePointOf(unsigned char c) {
  const char32_t u = Cp1252CodePoint(c);
  return u >= 0x80 && u < 0xA0 ? 0 : u;
}

struct Font {
  bool used = false;
  TTF_Font* ttf = nullptr;
  int cellWidth = 0, cellHeight = 0;
  int top = 0;  // rows between the cell's top and the font's top
  int ascent = 0;
  std::array<SDL_Surface*, 256> glyphs{};  // white on transparent, made on first use
};

// Fontconfig's answer for a face, a weight (0..1000) and a monospace wish.
struct FontFile {
  std::string path;
  int index = 0;
  bool bold = false;  // the file's own weight is bold
};

// Fontconfig reads its configuration and caches in the background while
// SDL connects to the display; the first font look-up waits for it.
std::shared_future<bool> g_fontconfigReady;

void StartFontconfig() {
  if (!g_fontconfigReady.valid())
    g_fontconfigReady = std::async(std::launch::async, [] { return FcInit() == FcTrue; }).share();
}

bool FindFontFile(const std::string& face, int weight, FontFile& out) {
  StartFontconfig();
  if (!g_fontconfigReady.get()) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  if (!face.empty())
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("monospace"));
  FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight > 0 ? weight : 400));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* file = nullptr;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
  if (ok) {
    out.path = reinterpret_cast<const char*>(file);
    int index = 0, fileWeight = FC_WEIGHT_REGULAR;
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) out.index = index;
    if (FcPatternGetInteger(match, FC_WEIGHT, 0, &fileWeight) == FcResultMatch)
      out.bold = fileWeight >= FC_WEIGHT_DEMIBOLD;
  }
  FcPatternDestroy(match);
  return ok;
}

int AdvanceOf(TTF_Font* font, Uint32 ch) {
  int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
  if (TTF_GlyphMetrics32(font, ch, &minx, &maxx, &miny, &maxy, &advance) != 0) return 0;
  return advance;
}

// Opens the font so that its line fits the requested cell height and, when
// a width is asked for, its characters fit the cell width.
bool OpenFont(const FontFile& file, int height, int width, bool synthBold, Font& font) {
  height = std::clamp(height, -kMaxFontPixels, kMaxFontPixels);
  width = std::clamp(width, -kMaxFontPixels, kMaxFontPixels);
  const int wanted = height > 0 ? height : (height < 0 ? -height : kDefaultFontHeight);
  TTF_Font* ttf = TTF_OpenFontIndex(file.path.c_str(), wanted, file.index);
  if (!ttf) return false;
  if (synthBold) TTF_SetFontStyle(ttf, TTF_STYLE_BOLD);
  int size = wanted;
  if (height >= 0) {
    // The largest point size whose line height is within the cell.
    int lo = 1, hi = 2 * wanted + 2;
    while (lo < hi) {
      const int mid = (lo + hi + 1) / 2;
      TTF_SetFontSize(ttf, mid);
      if (TTF_FontHeight(ttf) <= wanted)
        lo = mid;
      else
        hi = mid - 1;
    }
    size = lo;
  }
  TTF_SetFontSize(ttf, size);
  if (width > 0) {
    while (size > 1 && AdvanceOf(ttf, '0') > width) TTF_SetFontSize(ttf, --size);
  }
  font.ttf = ttf;
  font.cellHeight = height > 0 ? height : TTF_FontHeight(ttf);
  font.cellWidth = width > 0 ? width : std::max(1, AdvanceOf(ttf, '0'));
  font.top = std::max(0, (font.cellHeight - TTF_FontHeight(ttf)) / 2);
  font.ascent = font.top + TTF_FontAscent(ttf);
  font.used = true;
  return true;
}

SDL_Color ColourOf(COLORREF c) {
  return SDL_Color{static_cast<Uint8>(RedOf(c)), static_cast<Uint8>(GreenOf(c)),
                   static_cast<Uint8>(BlueOf(c)), 255};
}

void SetVideoHints() {
  // Signals end the program as usual; the close button is the window's way.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A text grid needs no GPU: the window's surface in plain memory keeps
  // OpenGL drivers (and their faults) out of the process. The environment
  // can override.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

// VideoAvailable's initialisation of the video subsystem, kept for the
// window that follows it: a display connection costs tens of milliseconds.
bool g_videoHeld = false;

// What DisplayReachable read off the X display; the next window starts
// SDL's video in the background and answers from this until then (when
// it is valid).
DisplayGeometry g_early;

// How long the background start waits for the first sound.
constexpr auto kSoundFirstWait = std::chrono::milliseconds(60);

// Starts the video subsystem, on the video thread under SdlSubsystemMutex.
bool StartVideo() {
  CheckVideoThread("SDL_InitSubSystem");
  SetVideoHints();
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void QuitVideo() {
  CheckVideoThread("SDL_QuitSubSystem");
  std::lock_guard sdl(SdlSubsystemMutex());
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Starts the video subsystem on a display someone can see (SDL falls back
// to its invisible drivers when it cannot reach one), unless an invisible
// driver was asked for. On the video thread under SdlSubsystemMutex.
bool StartVisibleVideo() {
  if (!StartVideo()) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
  const bool invisible =
      driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0 ||
                 SDL_strcmp(driver, "evdev") == 0);
  const bool asked = wanted && driver && SDL_strcasecmp(wanted, driver) == 0;
  if (!invisible || asked) return true;
  SDL_SetError("only the invisible \"%s\" video driver could start", driver);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return false;
}

void SayNoWindow(const char* why) {
  std::fprintf(stderr, "tirvan: cannot open a window on the display: %s\n", why);
}

struct VideoStart {
  bool ok = false;
  std::string error;
};

class SdlWindow final : public WindowBackend {
 public:
  // The window holds the video thread from here to its end (VideoAvailable's
  // hold passes to it).
  SdlWindow() {
    StartFontconfig();
    if (g_videoHeld) {
      videoReady_ = true;
    } else if (g_early.valid) {
      // The window waits in its canvas while the display connects; the
      // first sound goes out meanwhile.
      early_ = g_early;
      SDL_GetTicks();  // SDL's timer starts here, not on two threads at once
      AcquireVideoThread();
      auto start = std::make_shared<std::promise<VideoStart>>();
      videoStart_ = start->get_future();
      PostToVideoThread([start] {
        AwaitSoundStarted(kSoundFirstWait);
        VideoStart v;
        {
          std::lock_guard sdl(SdlSubsystemMutex());
          v.ok = StartVisibleVideo();
          if (!v.ok) v.error = SDL_GetError();
        }
        start->set_value(v);
      });
    } else {
      AcquireVideoThread();
      OnVideoThread([this] {
        std::lock_guard sdl(SdlSubsystemMutex());
        videoReady_ = StartVideo();
      });
    }
    g_videoHeld = false;
    g_early = DisplayGeometry{};
    ttfReady_ = TTF_Init() == 0;
  }

  ~SdlWindow() override {
    AwaitVideo();
    Destroy();
    for (int i = 0; i < kMaxFonts; ++i) DeleteFont(i);
    if (ttfReady_) TTF_Quit();
    if (videoReady_) OnVideoThread(QuitVideo);
    ReleaseVideoThread();
  }

  void PollEvents() override {
    if (!VideoUp()) return;
    if (pending_ && !window_ && !Realize()) Destroy();
    // One frame for the drawing due and the caret's blink together: each
    // frame waits for the X server's answer.
    if ((framePending_ && SDL_GetTicks() - lastFrame_ >= kFrameMs) || CaretBlinkDue()) ShowFrame();
    // The character TranslateMessage makes of the last key-down is handled
    // first, with the key state of that key-down.
    if (charPending_) {
      charPending_ = false;
      return;
    }
    // One input message per call, so that the key state the console asks
    // for while it handles a message is the state of that message.
    InputEvent in;
    while (TakeInputEvent(in)) {
      if (Handle(in)) break;
    }
  }

  bool Create(const std::string& title, int width, int height, const MinMaxInfo& limits) override {
    if (!videoReady_ && !videoStart_.valid()) return false;
    Destroy();
    limits_ = limits;
    // As in Win32, the size the window is created with stays within the
    // size limits it was given.
    if (limits.maxTrackX > 0) width = std::min(width, limits.maxTrackX);
    if (limits.maxTrackY > 0) height = std::min(height, limits.maxTrackY);
    title_ = title;
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    const int canvasW = std::max({width_, limits.maxTrackX, limits.maxSizeX});
    const int canvasH = std::max({height_, limits.maxTrackY, limits.maxSizeY});
    if (!MakeCanvas(canvasW, canvasH)) {
      Destroy();
      return false;
    }
    focused_ = false;
    closePosted_ = false;
    pending_ = true;
    // Before the display has connected, the window is made as it does.
    if (VideoUp() && !Realize()) {
      Destroy();
      return false;
    }
    return true;
  }

  void Show(bool maximized) override {
    if (!window_) {
      showPending_ = pending_;
      showMaximized_ = maximized;
      return;
    }
    OnVideoThread([&] {
      CheckVideoThread("SDL_ShowWindow");
      if (maximized && limits_.maxSizeX > 0 && limits_.maxSizeY > 0) {
        SDL_SetWindowSize(window_, limits_.maxSizeX, limits_.maxSizeY);
        SDL_SetWindowPosition(window_, limits_.maxPositionX, limits_.maxPositionY);
      }
      SDL_ShowWindow(window_);
      SDL_RaiseWindow(window_);  // and the focus, whose event posts WM_SETFOCUS
    });
    ShowFrame();
  }

  void Destroy() override {
    pending_ = showPending_ = false;
    allDirty_ = true;
    lastScreen_ = nullptr;
    caretShown_ = false;
    if (SDL_Window* window = window_) {
      OnVideoThread([window] {
        CheckVideoThread("SDL_DestroyWindow");
        SDL_DestroyWindow(window);
        CountWindow(-1);
      });
    }
    if (canvas_) SDL_FreeSurface(canvas_);
    window_ = nullptr;
    canvas_ = nullptr;
    windowId_ = 0;
    focused_ = false;
  }

  void SetTitle(const std::string& title) override {
    title_ = title;
    if (!window_) return;
    const std::string utf8 = Cp1252ToUtf8(title);
    OnVideoThread([&] {
      CheckVideoThread("SDL_SetWindowTitle");
      SDL_SetWindowTitle(window_, utf8.c_str());
    });
  }

  void EnableClose() override {}

  Rect WindowRect() override {
    if (!window_) return pending_ ? Rect{0, 0, width_, height_} : Rect{};
    int x = 0, y = 0, w = 0, h = 0;
    OnVideoThread([&] {
      CheckVideoThread("SDL_GetWindowPosition");
      SDL_GetWindowPosition(window_, &x, &y);
      SDL_GetWindowSize(window_, &w, &h);
    });
    return Rect{x, y, x + w, y + h};
  }

  bool Active() override { return window_ && focused_; }

  // The window manager draws frame and caption outside the SDL window, so
  // the outer size the console asks for is the client area.
  int SystemMetrics(int index) override {
    SDL_Rect bounds{0, 0, 0, 0};
    switch (index) {
      case SM_CXSCREEN:
      case SM_CYSCREEN:
        if (!DisplayRect(false, bounds)) return 0;
        return index == SM_CXSCREEN ? bounds.w : bounds.h;
      default:
        return 0;
    }
  }

  Rect WorkArea() override {
    SDL_Rect r{0, 0, 0, 0};
    if (!DisplayRect(true, r)) return {};
    return Rect{r.x, r.y, r.x + r.w, r.y + r.h};
  }

  int CreateFont(int height, int width, int weight, const std::string& face) override {
    for (int i = 1; i < kMaxFonts; ++i) {
      if (fonts_[i].used) continue;
      return MakeFont(fonts_[i], height, width, weight, face) ? i : 0;
    }
    return 0;
  }

  void DeleteFont(int font) override {
    if (font < 0 || font >= kMaxFonts || !fonts_[font].used) return;
    Font& f = fonts_[font];
    for (SDL_Surface*& g : f.glyphs) {
      if (g) SDL_FreeSurface(g);
      g = nullptr;
    }
    if (f.ttf && ttfReady_) TTF_CloseFont(f.ttf);
    f = Font{};
  }

  TextMetrics Metrics(int font) override {
    const Font* f = FontOf(font);
    TextMetrics m;
    if (!f) return m;
    m.aveCharWidth = f->cellWidth;
    m.height = f->cellHeight;
    m.externalLeading = 0;
    m.ascent = f->ascent;
    m.overhang = 0;
    return m;
  }

  void TextOut(int font, int x, int y, std::string_view text, COLORREF fg, COLORREF bg) override {
    Font* f = FontOf(font);
    if (!canvas_ || !f) return;
    const Uint32 background = MapColour(bg);
    const SDL_Color fore = ColourOf(fg);
    for (std::size_t i = 0; i < text.size(); ++i) {
      SDL_Rect cell{x + static_cast<int>(i) * f->cellWidth, y, f->cellWidth, f->cellHeight};
      SDL_FillRect(canvas_, &cell, background);
      SDL_Surface* glyph = GlyphOf(*f, static_cast<unsigned char>(text[i]));
      if (!glyph) continue;
      SDL_SetSurfaceColorMod(glyph, fore.r, fore.g, fore.b);
      // Centred in the cell and cut to it.
      SDL_Rect src{std::max(0, (glyph->w - cell.w) / 2), 0, std::min(glyph->w, cell.w),
                   std::min(glyph->h, cell.h - f->top)};
      SDL_Rect dst{cell.x + std::max(0, (cell.w - glyph->w) / 2), cell.y + f->top, src.w, src.h};
      SDL_SetClipRect(canvas_, &cell);
      SDL_BlitSurface(glyph, &src, canvas_, &dst);
      SDL_SetClipRect(canvas_, nullptr);
    }
    Touch(SDL_Rect{x, y, static_cast<int>(text.size()) * f->cellWidth, f->cellHeight});
  }

  void BitBlt(int dx, int dy, int w, int h, int sx, int sy) override {
    if (!canvas_ || w <= 0 || h <= 0) return;
    SDL_Surface* tmp = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888);
    if (!tmp) return;
    SDL_Rect src{sx, sy, w, h};
    SDL_BlitSurface(canvas_, &src, tmp, nullptr);
    SDL_Rect dst{dx, dy, w, h};
    SDL_Rect from{0, 0, w, h};
    // Only the part of the source that lay on the canvas moves.
    if (sx < 0) from.x = -sx, dst.x += -sx, from.w -= -sx;
    if (sy < 0) from.y = -sy, dst.y += -sy, from.h -= -sy;
    if (from.w > 0 && from.h > 0) SDL_BlitSurface(tmp, &from, canvas_, &dst);
    SDL_FreeSurface(tmp);
    Touch(SDL_Rect{dx, dy, w, h});
  }

  void FillRect(const Rect& rect, COLORREF colour) override {
    if (!canvas_ || rect.Empty()) return;
    SDL_Rect r{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    SDL_FillRect(canvas_, &r, MapColour(colour));
    Touch(r);
  }

  // Drawing comes in many small pieces (a board is seven writes); the
  // window is brought up to date at most once a frame, and whenever the
  // program looks at its messages or is about to sleep.
  void Present() override {
    framePending_ = true;
    if (SDL_GetTicks() - lastFrame_ >= kFrameMs) ShowFrame();
  }
  void BeforeSleep() override {
    if (framePending_) ShowFrame();
  }

  void ShowFrame() {
    framePending_ = false;
    lastFrame_ = SDL_GetTicks();
    if (!window_ || !canvas_) return;
    OnVideoThread([this] { DrawFrame(); });
  }

  // The canvas goes straight onto the window's own surface: no renderer,
  // no texture, no third copy of the frame. Only what was drawn since the
  // last frame, and the caret's cells, go again. On the video thread, while
  // the main thread waits.
  void DrawFrame() {
    CheckVideoThread("SDL_GetWindowSurface");
    SDL_Surface* screen = SDL_GetWindowSurface(window_);
    if (!screen) return;
    const bool caret = CaretVisibleNow();
    const SDL_Rect caretRect = caret ? SDL_Rect{caretX_, caretY_, caretW_, caretH_} : SDL_Rect{};
    if (allDirty_ || screen != lastScreen_ || screen->w != lastW_ || screen->h != lastH_) {
      if (screen->w > canvas_->w || screen->h > canvas_->h)
        SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
      SDL_BlitSurface(canvas_, nullptr, screen, nullptr);
      if (caret) DrawCaret(screen);
      SDL_UpdateWindowSurface(window_);
    } else {
      if (SDL_RectEmpty(&dirty_) && caret == caretDrawn_ &&
          SDL_RectEquals(&caretRect, &caretOnScreen_))
        return;  // the screen shows all of it already
      SDL_Rect area = dirty_;
      Unite(area, caretOnScreen_);
      Unite(area, caretRect);
      const SDL_Rect bounds{0, 0, std::min(canvas_->w, screen->w), std::min(canvas_->h, screen->h)};
      SDL_Rect cut;
      if (SDL_IntersectRect(&area, &bounds, &cut)) {
        SDL_Rect to = cut;
        SDL_BlitSurface(canvas_, &cut, screen, &to);
        if (caret) DrawCaret(screen);
        SDL_UpdateWindowSurfaceRects(window_, &cut, 1);
      }
    }
    caretDrawn_ = caret;
    caretOnScreen_ = caretRect;
    dirty_ = SDL_Rect{};
    allDirty_ = false;
    lastScreen_ = screen;
    lastW_ = screen->w;
    lastH_ = screen->h;
  }

  void CreateCaret(int width, int height) override {
    caretW_ = width;
    caretH_ = height;
    caretShown_ = false;
  }
  void SetCaretPos(int x, int y) override {
    caretX_ = x;
    caretY_ = y;
    if (caretShown_) ShowFrame();
  }
  void ShowCaret() override {
    caretShown_ = true;
    caretSince_ = SDL_GetTicks();
    ShowFrame();
  }
  void DestroyCaret() override {
    const bool wasShown = caretShown_;
    caretShown_ = false;
    caretW_ = caretH_ = 0;
    if (wasShown) ShowFrame();
  }

  short KeyState(int vk) override {
    if (vk < 0 || vk > 255) return 0;
    short s = held_[vk] ? static_cast<short>(0x8000) : 0;
    if (toggled_[vk]) s |= 1;
    return s;
  }

  short AsyncKeyState(int vk) override {
    if (vk < 0 || vk > 255) return 0;
    bool down = held_[vk];
    if (videoReady_) {
      Uint32 buttons = 0;
      SDL_Keymod mod = KMOD_NONE;
      OnVideoThread([&] {
        CheckVideoThread("SDL_GetMouseState");
        buttons = SDL_GetMouseState(nullptr, nullptr);
        mod = SDL_GetModState();
      });
      switch (vk) {
        case VK_LBUTTON:
          down |= (buttons & SDL_BUTTON_LMASK) != 0;
          break;
        case VK_RBUTTON:
          down |= (buttons & SDL_BUTTON_RMASK) != 0;
          break;
        case VK_MBUTTON:
          down |= (buttons & SDL_BUTTON_MMASK) != 0;
          break;
        case VK_SHIFT:
          down |= (mod & KMOD_SHIFT) != 0;
          break;
        case VK_CONTROL:
          down |= (mod & KMOD_CTRL) != 0;
          break;
        case VK_MENU:
          down |= (mod & KMOD_ALT) != 0;
          break;
        default:
          break;
      }
    }
    return down ? static_cast<short>(0x8000) : 0;
  }

  void MessageBox(const std::string& title, const std::string& text) override {
    AwaitVideo();
    bool shown = false;
    if (videoReady_) {
      const std::string utf8Title = Cp1252ToUtf8(title), utf8Text = Cp1252ToUtf8(text);
      OnVideoThread([&] {
        CheckVideoThread("SDL_ShowSimpleMessageBox");
        shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, utf8Title.c_str(),
                                         utf8Text.c_str(), window_) == 0;
      });
    }
    if (shown) return;
    std::fprintf(stderr, "%s: %s\n", Cp1252ToUtf8(title).c_str(), Cp1252ToUtf8(text).c_str());
  }

 private:
  // True once the video subsystem is up; false while its background start
  // runs (and for good when it failed, which is said once).
  bool VideoUp() {
    if (videoReady_ || !videoStart_.valid()) return videoReady_;
    if (videoStart_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    const VideoStart v = videoStart_.get();
    videoReady_ = v.ok;
    if (!v.ok) SayNoWindow(v.error.c_str());
    return videoReady_;
  }
  void AwaitVideo() {
    if (videoStart_.valid()) videoStart_.wait();
    VideoUp();
  }

  // The window Create recorded, shown if Show asked for it meanwhile.
  bool Realize() {
    pending_ = false;
    const std::string title = Cp1252ToUtf8(title_);
    std::string error;
    OnVideoThread([&] {
      CheckVideoThread("SDL_CreateWindow");
      window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                 width_, height_, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
      if (!window_) {
        error = SDL_GetError();
        return;
      }
      CountWindow(+1);
      windowId_ = SDL_GetWindowID(window_);
      if (limits_.minTrackX > 0 && limits_.minTrackY > 0)
        SDL_SetWindowMinimumSize(window_, limits_.minTrackX, limits_.minTrackY);
      if (limits_.maxTrackX > 0 && limits_.maxTrackY > 0)
        SDL_SetWindowMaximumSize(window_, limits_.maxTrackX, limits_.maxTrackY);
    });
    if (!window_) {
      SayNoWindow(error.c_str());
      return false;
    }
    if (showPending_) {
      showPending_ = false;
      Show(showMaximized_);
    }
    return true;
  }

  // The first display's bounds, or their usable part: from SDL once its
  // video is up, from the early look at the display before.
  bool DisplayRect(bool usable, SDL_Rect& r) {
    if (VideoUp()) {
      bool ok = false;
      OnVideoThread([&] {
        CheckVideoThread("SDL_GetDisplayBounds");
        int i = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
        if (i < 0) i = 0;
        ok = (usable && SDL_GetDisplayUsableBounds(i, &r) == 0) || SDL_GetDisplayBounds(i, &r) == 0;
      });
      return ok;
    }
    if (!early_.valid) return false;
    r = usable ? early_.usable : early_.bounds;
    return true;
  }

  bool MakeCanvas(int w, int h) {
    allDirty_ = true;
    SDL_Surface* canvas = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888);
    if (!canvas) return false;
    SDL_FillRect(canvas, nullptr, SDL_MapRGB(canvas->format, 0, 0, 0));
    SDL_SetSurfaceBlendMode(canvas, SDL_BLENDMODE_NONE);
    if (canvas_) {
      SDL_SetSurfaceBlendMode(canvas_, SDL_BLENDMODE_NONE);
      SDL_BlitSurface(canvas_, nullptr, canvas, nullptr);
      SDL_FreeSurface(canvas_);
    }
    canvas_ = canvas;
    return true;
  }

  Uint32 MapColour(COLORREF c) const {
    return SDL_MapRGB(canvas_->format, static_cast<Uint8>(RedOf(c)), static_cast<Uint8>(GreenOf(c)),
                      static_cast<Uint8>(BlueOf(c)));
  }

  bool MakeFont(Font& font, int height, int width, int weight, const std::string& face) {
    if (!ttfReady_) return false;
    FontFile file;
    const bool wantBold = weight >= 600;
    if (FindFontFile(Cp1252ToUtf8(face), weight, file) &&
        OpenFont(file, height, width, wantBold && !file.bold, font))
      return true;
    file = FontFile{kFallbackFontFile, 0, false};
    return OpenFont(file, height, width, wantBold, font);
  }

  Font* FontOf(int font) {
    if (font < 0 || font >= kMaxFonts) font = 0;
    if (font != 0 && !fonts_[font].used) font = 0;
    if (font == 0 && !fonts_[0].used && !fontZeroTried_) {
      fontZeroTried_ = true;
      MakeFont(fonts_[0], kDefaultFontHeight, 0, 400, "monospace");
    }
    return fonts_[font].used ? &fonts_[font] : nullptr;
  }

  SDL_Surface* GlyphOf(Font& f, unsigned char c) {
    if (c < 0x20 || c == 0x7F || c == 0xA0 || c == ' ') return nullptr;
    if (!f.glyphs[c]) {
      const Uint32 cp = CodePointOf(c);
      if (cp == 0) return nullptr;
      f.glyphs[c] = TTF_RenderGlyph32_Blended(f.ttf, cp, SDL_Color{255, 255, 255, 255});
      if (f.glyphs[c]) SDL_SetSurfaceBlendMode(f.glyphs[c], SDL_BLENDMODE_BLEND);
    }
    return f.glyphs[c];
  }

  bool CaretVisibleNow() const {
    if (!caretShown_ || caretW_ <= 0 || caretH_ <= 0) return false;
    return ((SDL_GetTicks() - caretSince_) / kCaretBlinkMs) % 2 == 0;
  }

  static void Unite(SDL_Rect& into, const SDL_Rect& r) {
    if (SDL_RectEmpty(&r)) return;
    if (SDL_RectEmpty(&into))
      into = r;
    else
      SDL_UnionRect(&into, &r, &into);
  }
  void Touch(const SDL_Rect& r) { Unite(dirty_, r); }

  bool CaretBlinkDue() const { return caretShown_ && CaretVisibleNow() != caretDrawn_; }

  // The caret inverts the pixels under it, as the Windows caret does.
  void DrawCaret(SDL_Surface* screen) {
    SDL_Rect r{caretX_, caretY_, caretW_, caretH_};
    SDL_Rect all{0, 0, std::min(canvas_->w, screen->w), std::min(canvas_->h, screen->h)};
    SDL_Rect clip;
    if (!SDL_IntersectRect(&r, &all, &clip) || screen->format->BytesPerPixel != 4) return;
    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) != 0) return;
    for (int row = 0; row < clip.h; ++row) {
      const auto* from = reinterpret_cast<const Uint32*>(
          static_cast<const Uint8*>(canvas_->pixels) + (clip.y + row) * canvas_->pitch);
      auto* to = reinterpret_cast<Uint32*>(static_cast<Uint8*>(screen->pixels) +
                                           (clip.y + row) * screen->pitch);
      for (int col = 0; col < clip.w; ++col) {
        Uint8 red, green, blue;
        SDL_GetRGB(from[clip.x + col], canvas_->format, &red, &green, &blue);
        to[clip.x + col] = SDL_MapRGB(screen->format, 255 - red, 255 - green, 255 - blue);
      }
    }
    if (SDL_MUSTLOCK(screen)) SDL_UnlockSurface(screen);
  }

  void TrackModifiers(Uint16 mod) {
    held_[VK_SHIFT] = (mod & KMOD_SHIFT) != 0;
    held_[VK_LSHIFT] = (mod & KMOD_LSHIFT) != 0;
    held_[VK_RSHIFT] = (mod & KMOD_RSHIFT) != 0;
    held_[VK_CONTROL] = (mod & KMOD_CTRL) != 0;
    held_[VK_LCONTROL] = (mod & KMOD_LCTRL) != 0;
    held_[VK_RCONTROL] = (mod & KMOD_RCTRL) != 0;
    held_[VK_MENU] = (mod & KMOD_ALT) != 0;
    held_[VK_LMENU] = (mod & KMOD_LALT) != 0;
    held_[VK_RMENU] = (mod & KMOD_RALT) != 0;
    toggled_[VK_CAPITAL] = (mod & KMOD_CAPS) != 0;
    toggled_[VK_NUMLOCK] = (mod & KMOD_NUM) != 0;
  }

  WPARAM MouseFlags() const {
    WPARAM f = 0;
    if (held_[VK_LBUTTON]) f |= MK_LBUTTON;
    if (held_[VK_RBUTTON]) f |= MK_RBUTTON;
    if (held_[VK_MBUTTON]) f |= MK_MBUTTON;
    if (held_[VK_SHIFT]) f |= MK_SHIFT;
    if (held_[VK_CONTROL]) f |= MK_CONTROL;
    return f;
  }

  static LPARAM Point(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                               static_cast<std::uint32_t>(x & 0xFFFF));
  }

  bool ForUs(Uint32 windowId) const { return window_ && (windowId == 0 || windowId == windowId_); }

  // Returns true when it posted an input message.
  bool Handle(const InputEvent& in) {
    const SDL_Event& e = in.event;
    switch (e.type) {
      case SDL_QUIT:
        if (window_ && !closePosted_) PostMessage(kWindow, WM_CLOSE, 0, 0);
        closePosted_ = false;
        return false;
      case SDL_WINDOWEVENT:
        return HandleWindowEvent(e.window);
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        return ForUs(e.key.windowID) && HandleKey(e.key);
      case SDL_TEXTINPUT:
        return ForUs(e.text.windowID) && HandleText(e.text.text);
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        return ForUs(e.button.windowID) && HandleButton(e.button);
      case SDL_MOUSEWHEEL:
        return ForUs(e.wheel.windowID) && HandleWheel(e.wheel, in.mouseX, in.mouseY);
      default:
        return false;
    }
  }

  bool HandleWindowEvent(const SDL_WindowEvent& w) {
    if (!ForUs(w.windowID)) return false;
    switch (w.event) {
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_MAXIMIZED:
        allDirty_ = true;  // the server may have lost what it showed
        ShowFrame();
        InvalidateRect(kWindow, nullptr);
        return false;
      case SDL_WINDOWEVENT_SIZE_CHANGED: {
        if (canvas_ && (w.data1 > canvas_->w || w.data2 > canvas_->h))
          MakeCanvas(std::max(w.data1, canvas_->w), std::max(w.data2, canvas_->h));
        allDirty_ = true;
        ShowFrame();
        InvalidateRect(kWindow, nullptr);
        return false;
      }
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        if (focused_) return false;
        focused_ = true;
        PostMessage(kWindow, WM_SETFOCUS, 0, 0);
        return true;
      case SDL_WINDOWEVENT_FOCUS_LOST:
        if (!focused_) return false;
        focused_ = false;
        held_.fill(false);
        suppressText_ = false;
        PostMessage(kWindow, WM_KILLFOCUS, 0, 0);
        return true;
      case SDL_WINDOWEVENT_CLOSE:
        closePosted_ = true;
        PostMessage(kWindow, WM_CLOSE, 0, 0);
        return true;
      default:
        return false;
    }
  }

  bool HandleKey(const SDL_KeyboardEvent& k) {
    const bool down = k.type == SDL_KEYDOWN;
    TrackModifiers(k.keysym.mod);
    const int vk = VirtualKeyOf(k.keysym);
    if (down) {
      // Windows types nothing for Alt or Ctrl combinations (the control
      // characters come with the key-down); AltGr (Ctrl+Alt, right Alt)
      // does type.
      const Uint16 mod = k.keysym.mod;
      suppressText_ =
          ((mod & KMOD_LALT) && !(mod & KMOD_CTRL)) || ((mod & KMOD_CTRL) && !(mod & KMOD_ALT));
      lastKeyChar_ = 0;
    }
    if (vk == 0) return false;
    if (vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU) held_[vk] = down;
    const bool alt = (k.keysym.mod & KMOD_ALT) != 0;
    const bool ctrl = (k.keysym.mod & KMOD_CTRL) != 0;
    // Windows makes system keys of Alt without Ctrl, and of F10.
    const bool sys = (alt && !ctrl) || vk == VK_F10 || (vk == VK_MENU && !ctrl);
    LPARAM lp = 1;
    if (alt) lp |= KEY_ALT_BIT;
    if (k.repeat || !down) lp |= LPARAM{1} << 30;
    if (!down) lp |= LPARAM{1} << 31;
    if (down) {
      const int ch = KeyDownCharOf(k.keysym, vk);
      lastKeyChar_ = ch;
      charPending_ = ch != 0;
      lp |= static_cast<LPARAM>(ch & 0xFF) << KEY_CHAR_SHIFT;
      PostMessage(kWindow, sys ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(vk), lp);
    } else {
      PostMessage(kWindow, sys ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(vk), lp);
    }
    return true;
  }

  // Text input, UTF-8, as Windows-1252 characters; what the code page
  // cannot hold is dropped.
  bool HandleText(const char* utf8) {
    if (suppressText_) return false;
    std::string_view text(utf8);
    // The key-down already carried it (the space bar).
    if (text.size() == 1 && lastKeyChar_ != 0 &&
        static_cast<unsigned char>(text[0]) == lastKeyChar_) {
      lastKeyChar_ = 0;
      return false;
    }
    bool posted = false;
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t len = 1;
      const auto lead = static_cast<unsigned char>(text[i]);
      if (lead >= 0xF0)
        len = 4;
      else if (lead >= 0xE0)
        len = 3;
      else if (lead >= 0xC0)
        len = 2;
      len = std::min(len, text.size() - i);
      const std::string_view one = text.substr(i, len);
      i += len;
      const std::string ch = Utf8ToCp1252(one);
      if (ch.size() != 1 || (ch[0] == '?' && one != "?")) continue;
      PostMessage(kWindow, WM_CHAR, static_cast<unsigned char>(ch[0]), 1);
      posted = true;
    }
    return posted;
  }

  bool HandleButton(const SDL_MouseButtonEvent& b) {
    const bool down = b.type == SDL_MOUSEBUTTONDOWN;
    int vk = 0;
    UINT message = 0;
    switch (b.button) {
      case SDL_BUTTON_LEFT:
        vk = VK_LBUTTON, message = WM_LBUTTONDOWN;
        break;
      case SDL_BUTTON_RIGHT:
        vk = VK_RBUTTON, message = WM_RBUTTONDOWN;
        break;
      case SDL_BUTTON_MIDDLE:
        vk = VK_MBUTTON, message = WM_MBUTTONDOWN;
        break;
      default:
        return false;
    }
    held_[vk] = down;
    if (!down) return false;
    PostMessage(kWindow, message, MouseFlags(), Point(b.x, b.y));
    return true;
  }

  // At (x, y), where the mouse was when the event was taken.
  bool HandleWheel(const SDL_MouseWheelEvent& w, int x, int y) {
    int notches = w.y;
    if (w.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
    if (notches == 0) return false;
    const int delta = std::clamp(notches * 120, -32768, 32767);
    const WPARAM wp = (static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16) | MouseFlags();
    PostMessage(kWindow, WM_MOUSEWHEEL, wp, Point(x, y));
    return true;
  }

  bool videoReady_ = false;
  std::future<VideoStart> videoStart_;  // valid while the video thread's start is unread
  DisplayGeometry early_;
  bool ttfReady_ = false;
  SDL_Window* window_ = nullptr;
  std::string title_;
  int width_ = 0, height_ = 0;
  bool pending_ = false;  // created, waiting for the display
  bool showPending_ = false, showMaximized_ = false;
  Uint32 windowId_ = 0;
  SDL_Surface* canvas_ = nullptr;
  MinMaxInfo limits_;
  bool focused_ = false;
  bool closePosted_ = false;
  bool suppressText_ = false;
  int lastKeyChar_ = 0;
  bool charPending_ = false;
  std::array<bool, 256> held_{};
  std::array<bool, 256> toggled_{};
  std::array<Font, kMaxFonts> fonts_{};
  bool fontZeroTried_ = false;
  int caretW_ = 0, caretH_ = 0, caretX_ = 0, caretY_ = 0;
  bool caretShown_ = false;
  bool caretDrawn_ = false;
  SDL_Rect caretOnScreen_{};  // where the caret was last drawn
  SDL_Rect dirty_{};          // canvas drawn since the last frame
  bool allDirty_ = true;      // the whole canvas goes with the next frame
  SDL_Surface* lastScreen_ = nullptr;
  int lastW_ = 0, lastH_ = 0;
  Uint32 caretSince_ = 0;
  static constexpr Uint32 kFrameMs = 16;
  bool framePending_ = false;
  Uint32 lastFrame_ = 0;
};

// Lets go of the video VideoAvailable kept for a window, and of its thread.
void DropHeldVideo() {
  if (!g_videoHeld) return;
  g_videoHeld = false;
  OnVideoThread(QuitVideo);
  ReleaseVideoThread();
}

}  // namespace

// SDL falls back to its invisible "offscreen" driver when it cannot reach
// the display; a window nobody can see is no display, unless asked for.
// A display that is there stays connected for MakeWindowBackend; a second
// look lets go of the first.
bool VideoAvailable() {
  DropHeldVideo();
  g_early = DisplayGeometry{};
  StartFontconfig();
  AcquireVideoThread();
  bool ok = false;
  OnVideoThread([&] {
    std::lock_guard sdl(SdlSubsystemMutex());
    ok = StartVisibleVideo();
  });
  if (!ok) ReleaseVideoThread();
  g_videoHeld = ok;
  return ok;
}

// An X display answers a connection of its own in a millisecond or two;
// SDL's video then starts in the window's background. Anything else (a
// Wayland display alone, another video driver asked for) is tried the
// whole way now.
bool DisplayReachable() {
  const char* display = SDL_getenv("DISPLAY");
  const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
  if (display && *display && (!wanted || !*wanted || SDL_strcasecmp(wanted, "x11") == 0)) {
    DisplayGeometry g;
    if (ReadDisplayGeometry(g)) {
      DropHeldVideo();
      StartFontconfig();
      g_early = g;
      return true;
    }
  }
  return VideoAvailable();
}

std::unique_ptr<WindowBackend> MakeWindowBackend() {
  return std::make_unique<SdlWindow>();
}

}  // namespace platform::sdl
