// The page's side of the web backends (quelta-page.js): what the C++ code
// asks of the browser. Main thread only, as everything in the page.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::web {

struct PageEvent {
  enum Type { None, KeyDown, KeyUp, MouseDown, MouseUp, Wheel, Focus, Blur };
  int type = None;
  std::string code, key;  // KeyboardEvent.code and .key
  bool ctrl = false, alt = false, repeat = false;
  int button = 0;           // 0 left, 1 middle, 2 right
  int column = 0, row = 0;  // the cell under the mouse
  int delta = 0;            // wheel notches, away from the player positive
};

bool TakePageEvent(PageEvent& e);
bool PageEventWaiting();
// Gives the page its turn for up to ms; an event of the page (a key, a
// click, a change of sound) ends it early.
void PageWait(int ms);
double PageNow();  // milliseconds, performance.now()
struct PageSize {
  int width, height;
};
PageSize PageView();  // the page's view in CSS pixels

void PageTitle(const std::string& utf8);
void PageMessage(const std::string& utf8);
void PageCellSize(int width, int height);
// One row: its text and its runs as (length, fg, bg, caret) quadruples.
void PageRow(int row, const std::string& utf8, const std::vector<int>& runs);
void PageAnnounce(const std::string& utf8);

// Sound. Held: the game's voice is on but the page has had no key yet, so
// the browser lets it make no sound; playing: Web Audio runs at
// PageAudioRate; silent: the player chose the screen reader.
enum class SoundState { Held, Playing, Silent };
SoundState PageSoundState();
void PageSoundWaiting(bool waiting);  // sound is held back for the first key
int PageAudioRate();
// Seconds of the stream's sound already handed to Web Audio and not yet
// heard.
double PageAudioAhead(int stream);
void PageAudioPlay(int stream, const float* samples, int frames);
void PageAudioStop(int stream);
void PageSoundImage(const std::uint8_t* image, std::size_t size, bool loop);
void PageStopSound();
void PageBeep();

}  // namespace platform::web
