/*
 * Joins the C++ side to the page's JavaScript object quelta. The EM_JS functions hold the script
 * bodies, and the C++ functions below them turn strings, vectors and bools into the pointers and
 * ints those bodies take. Input flows the other way: the page queues events, and TakePageEvent
 * removes the oldest and unpacks it from two stack buffers. PageWait suspends the program so that
 * the page can run its handlers and queue more.
 */
#include "platform/web/page.h"

#include <emscripten.h>

// clang-format off
EM_JS(int, tirvan_take_event, (int* ints, char* text, int capacity), {
  var e = quelta.events.shift();
  if (!e) return 0;
  var values = [e.ctrl, e.alt, e.repeat, e.button, e.column, e.row, e.delta];
  for (var i = 0; i < values.length; ++i) HEAP32[(ints >> 2) + i] = values[i] | 0;
  stringToUTF8((e.code || "") + String.fromCharCode(0) + (e.key || ""), text, capacity);
  return e.type;
});
EM_JS(int, tirvan_event_waiting, (), { return quelta.events.length > 0 ? 1 : 0; });
// EM_ASYNC_JS suspends the C++ stack until the promise settles, so the callers' frames stay alive
// across the wait.
EM_ASYNC_JS(void, tirvan_wait, (int ms), { await quelta.wait(ms); });
EM_JS(double, tirvan_now, (), { return performance.now(); });
EM_JS(int, tirvan_view_width, (), { return window.innerWidth | 0; });
EM_JS(int, tirvan_view_height, (), { return window.innerHeight | 0; });
EM_JS(void, tirvan_title, (const char* text), { quelta.title(UTF8ToString(text)); });
EM_JS(void, tirvan_message, (const char* text), { quelta.message(UTF8ToString(text)); });
EM_JS(void, tirvan_cell_size, (int w, int h), { quelta.cellSize(w, h); });
// runs is a byte address, so >> 2 makes it an index into HEAP32; count is in ints, four to a run.
// The subarray is a view of the caller's memory, not a copy.
EM_JS(void, tirvan_row, (int row, const char* text, const int* runs, int count), {
  quelta.row(row, UTF8ToString(text), HEAP32.subarray(runs >> 2, (runs >> 2) + count));
});
EM_JS(void, tirvan_announce, (const char* text), { quelta.announce(UTF8ToString(text)); });
EM_JS(int, tirvan_sound_state, (), { return quelta.soundState(); });
EM_JS(void, tirvan_sound_waiting, (int waiting), { quelta.soundWaiting(waiting != 0); });
EM_JS(int, tirvan_audio_rate, (), { return quelta.audioRate(); });
EM_JS(double, tirvan_audio_ahead, (int stream), { return quelta.audioAhead(stream); });
EM_JS(void, tirvan_audio_play, (int stream, const float* samples, int frames), {
  quelta.audioPlay(stream, HEAPF32.subarray(samples >> 2, (samples >> 2) + frames));
});
EM_JS(void, tirvan_audio_stop, (int stream), { quelta.audioStop(stream); });
// slice copies the bytes, unlike the subarray views above, so the page's image does not depend on
// the caller's buffer after the call.
EM_JS(void, tirvan_sound_image, (const unsigned char* image, int size, int loop), {
  quelta.soundImage(HEAPU8.slice(image, image + size), loop != 0);
});
EM_JS(void, tirvan_stop_sound, (), { quelta.stopSound(); });
EM_JS(void, tirvan_beep, (), { quelta.beep(); });
// clang-format on

namespace platform::web {

bool TakePageEvent(PageEvent& e) {
  int ints[8] = {};
  char text[128] = {};
  // Clears what an earlier event left in a reused object; with an empty queue the caller gets type
  // None.
  e = PageEvent{};
  // The page's type numbers must match the order of PageEvent::Type.
  e.type = tirvan_take_event(ints, text, sizeof text);
  if (e.type == PageEvent::None) return false;
  e.ctrl = ints[0] != 0;
  e.alt = ints[1] != 0;
  e.repeat = ints[2] != 0;
  e.button = ints[3];
  e.column = ints[4];
  e.row = ints[5];
  e.delta = ints[6];
  // text: code, a NUL, key
  e.code = text;
  // For code KeyA and key a the buffer holds KeyA, NUL, a, NUL, so key starts at 4 + 1 = 5.
  e.key = text + e.code.size() + 1;
  return true;
}

bool PageEventWaiting() {
  return tirvan_event_waiting() != 0;
}
void PageWait(int ms) {
  tirvan_wait(ms);
}
double PageNow() {
  return tirvan_now();
}
PageSize PageView() {
  return {tirvan_view_width(), tirvan_view_height()};
}
void PageTitle(const std::string& utf8) {
  tirvan_title(utf8.c_str());
}
void PageMessage(const std::string& utf8) {
  tirvan_message(utf8.c_str());
}
void PageCellSize(int width, int height) {
  tirvan_cell_size(width, height);
}
void PageRow(int row, const std::string& utf8, const std::vector<int>& runs) {
  tirvan_row(row, utf8.c_str(), runs.data(), static_cast<int>(runs.size()));
}
void PageAnnounce(const std::string& utf8) {
  tirvan_announce(utf8.c_str());
}
SoundState PageSoundState() {
  switch (tirvan_sound_state()) {
    case 1:
      return SoundState::Playing;
    case 2:
      return SoundState::Silent;
    // Zero and unknown numbers count as Held.
    default:
      return SoundState::Held;
  }
}
void PageSoundWaiting(bool waiting) {
  tirvan_sound_waiting(waiting ? 1 : 0);
}
int PageAudioRate() {
  return tirvan_audio_rate();
}
double PageAudioAhead(int stream) {
  return tirvan_audio_ahead(stream);
}
void PageAudioPlay(int stream, const float* samples, int frames) {
  tirvan_audio_play(stream, samples, frames);
}
void PageAudioStop(int stream) {
  tirvan_audio_stop(stream);
}
void PageSoundImage(const std::uint8_t* image, std::size_t size, bool loop) {
  tirvan_sound_image(image, static_cast<int>(size), loop ? 1 : 0);
}
void PageStopSound() {
  tirvan_stop_sound();
}
void PageBeep() {
  tirvan_beep();
}

}  // namespace platform::web
