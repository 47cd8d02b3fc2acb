// Keys: the queue, the mappings into it, the waits and the message pumps.
#pragma once
#include <cstddef>
#include <cstdint>

namespace console {

void PushKey(std::uint8_t key);
bool KeyWaiting();
std::uint8_t TakeKey();
std::size_t InputLine(char* buffer, std::size_t capacity);
void Pause(int milliseconds);
void PumpAllMessages();
void PumpWindowMessages();
void SetBrailleKeyboardMode(int mode);
int BrailleKeyboardMode();
void ToneStart(int frequency);
void ToneStop();
extern bool BreakEnabled;

}  // namespace console
