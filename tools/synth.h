// Speech from espeak-ng and MBROLA, run as programs.
#pragma once
#include <string>
#include <vector>

#include "tools/audio.h"

namespace mkvoice {

struct Voice {
  bool mbrola = false;         // espeak-ng front end + mbrola, else espeak-ng alone
  std::string espeakVoice;     // mb-br4 or pt-br
  std::string mbrolaDatabase;  // /usr/share/mbrola/br4/br4
  int speed = 150;             // espeak-ng words per minute
};

// mb-br4 through mbrola when both are installed, else pt-br.
Voice FindVoice(bool requireMbrola);

// Runs argv (no shell) and returns its standard output; false on failure.
bool Run(const std::vector<std::string>& argv, std::string* output);
// The same, returning the program's exit code, or kNotRun when it could not
// be started or did not exit by itself (a signal).
constexpr int kNotRun = -1;
int RunStatus(const std::vector<std::string>& argv, std::string* output);

// A fresh folder for intermediate files, removed by the destructor.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// Text (UTF-8) to sound at the synthesizer's rate.
bool SpeakText(const Voice& voice, const std::string& text, const std::string& scratch,
               Sound& sound);
// MBROLA input to sound at the database's rate.
bool RenderPho(const Voice& voice, const std::string& pho, const std::string& scratch,
               Sound& sound);

}  // namespace mkvoice
