// The peer of `fala --phonemes`: each input line (UTF-8) through
// espeak_TextToPhonemes, one line of phoneme names out, no sound made.
#include <espeak-ng/speak_lib.h>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  const char* voice = argc > 1 ? argv[1] : "pt-br";
  if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0) <= 0 ||
      espeak_SetVoiceByName(voice) != EE_OK) {
    std::fprintf(stderr, "espeak_phonemes: espeak-ng does not start with %s\n", voice);
    return 1;
  }
  std::string out;
  for (std::string line; std::getline(std::cin, line);) {
    out.clear();
    const void* text = line.c_str();
    while (text != nullptr) {
      if (const char* p = espeak_TextToPhonemes(&text, espeakCHARS_UTF8, 0)) {
        if (!out.empty()) out += ' ';
        out += p;
      }
    }
    std::printf("%s\n", out.c_str());
  }
  espeak_Terminate();
  return 0;
}
