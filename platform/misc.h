// Random numbers, the message box and the end of the program.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

void Randomize();                  // seed from the clock
void SeedRandom(std::uint32_t s);  // tests
double RandomReal();               // uniform in [0, 1)
int Random(int n);                 // uniform in 0 .. n−1; 0 when n <= 0

void MessageBox(const std::string& title, const std::string& text);  // Windows-1252

// Exit routines run in reverse order of installation when the program ends.
void AddExitRoutine(std::function<void()> routine);
// Runs the exit routines, then ends: the real platforms exit the process,
// the simulated one throws ProgramEnded to the test that ran the program.
[[noreturn]] void ExitProgram(int code);
struct ProgramEnded {
  int code;
};

}  // namespace platform
