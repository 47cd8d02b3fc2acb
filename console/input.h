// Keys: the queue, the mappings into it, the waits and the message pumps.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace console {

constexpr std::size_t kKeyQueueSize = 64;

// Appends a key unless 64 are queued; always posts the wake-up message.
void PushKey(std::uint8_t key);
std::size_t KeyCount();
bool KeyWaiting();
std::uint8_t TakeKey();
// Line input with echo: the typed bytes followed by CR LF, at most
// capacity − 2 of them before the CR LF.
std::string InputLine(std::size_t capacity);
void Pause(int milliseconds);
void PumpAllMessages();
void PumpWindowMessages();
void SetBrailleKeyboardMode(int mode);
int BrailleKeyboardMode();
void ToneStart(int frequency);
void ToneStop();
extern bool BreakEnabled;
extern bool MouseKeys;

}  // namespace console
