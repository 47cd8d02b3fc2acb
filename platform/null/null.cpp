/*
 * Stands in for window, sound and Braille hardware with fixed answers, so the rest of the program
 * runs its usual paths without a device. The window reports success and plausible sizes and draws
 * nothing, while its message box goes to standard error. The audio side lists no devices yet still
 * opens streams with a silent player; the Braille side reports itself unavailable.
 */
#include "platform/null/null.h"

#include <cstdio>

#include "platform/text.h"

namespace platform::null {
namespace {

class NullWindow : public WindowBackend {
 public:
  void PollEvents() override {}
  bool Create(const std::string&, int, int, const MinMaxInfo&) override { return true; }
  void Show(bool) override {}
  void Destroy() override {}
  void SetTitle(const std::string&) override {}
  void EnableClose() override {}
  Rect WindowRect() override { return {0, 0, 640, 480}; }
  bool Active() override { return false; }
  // Metrics not listed give 0, so a caller that divides by one must have it added here.
  int SystemMetrics(int index) override {
    switch (index) {
      case SM_CXSCREEN:
        return 1024;
      case SM_CYSCREEN:
        return 768;
      case SM_CYCAPTION:
        return 20;
      case SM_CXFRAME:
      case SM_CYFRAME:
        return 4;
      default:
        return 0;
    }
  }
  // The work area is 34 pixels lower than the 768 of SM_CYSCREEN, and the 640 by 480 window fits
  // inside it.
  Rect WorkArea() override { return {0, 0, 1024, 734}; }
  // Handles count up from 1, so 0 is not handed out, and two requests for the same font get
  // different numbers.
  int CreateFont(int, int, int, const std::string&) override { return ++fonts_; }
  void DeleteFont(int) override {}
  // The same numbers for every font handle, so layout does not depend on the font asked for.
  TextMetrics Metrics(int) override { return {13, 28, 0, 22, 0}; }
  void TextOut(int, int, int, std::string_view, COLORREF, COLORREF) override {}
  void BitBlt(int, int, int, int, int, int) override {}
  void FillRect(const Rect&, COLORREF) override {}
  void Present() override {}
  void CreateCaret(int, int) override {}
  void SetCaretPos(int, int) override {}
  void ShowCaret() override {}
  void DestroyCaret() override {}
  short KeyState(int) override { return 0; }
  short AsyncKeyState(int) override { return 0; }
  // Does not wait for an answer. The text arrives in Windows-1252 and is converted for standard
  // error.
  void MessageBox(const std::string& title, const std::string& text) override {
    std::fprintf(stderr, "%s: %s\n", Cp1252ToUtf8(title).c_str(), Cp1252ToUtf8(text).c_str());
  }

 private:
  int fonts_ = 0;
};

class NullBraille : public BrailleBackend {
 public:
  bool Available() override { return false; }
  std::intptr_t Open(const std::string&, HWND, UINT) override { return 0; }
  int CellCount(std::intptr_t) override { return 0; }
  void Write(std::intptr_t, int, int, const std::uint8_t*) override {}
  void Configure(std::intptr_t, int) override {}
  std::string DisplayName(std::intptr_t) override { return {}; }
  std::string FirmwareVersion(std::intptr_t) override { return {}; }
  void Close(std::intptr_t) override {}
};

class NullAudio : public AudioBackend {
 public:
  unsigned NumDevs() override { return 0; }
  // With zero devices every index is out of range; the name is left untouched.
  unsigned DevCaps(unsigned, std::string&) override { return MMSYSERR_BADDEVICEID; }
  // Succeeds although NumDevs is 0, so a caller that opens without counting devices still gets a
  // player that works through its stream.
  unsigned Open(WaveStream& stream, std::unique_ptr<WavePlayer>& player) override {
    player = MakeSilentPlayer(stream);
    return MMSYSERR_NOERROR;
  }
  bool PlaySoundImage(const std::uint8_t*, std::size_t, bool) override { return true; }
  void StopSound() override {}
  void Beep() override {}
};

}  // namespace

std::unique_ptr<WindowBackend> MakeWindowBackend() {
  return std::make_unique<NullWindow>();
}
std::unique_ptr<AudioBackend> MakeAudioBackend() {
  return std::make_unique<NullAudio>();
}
std::unique_ptr<BrailleBackend> MakeBrailleBackend() {
  return std::make_unique<NullBraille>();
}

}  // namespace platform::null
