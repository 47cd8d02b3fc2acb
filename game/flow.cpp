/*
 * Runs the talking puzzle from the opening question to the closing of the console. RunQuelta
 * prepares sound and board, then repeats turns until Escape or a solved board clears Playing. A
 * turn polls for a key while refreshing the clock and move count on screen, and reads the board
 * aloud when the player stays idle. The start time is kept in a global, from which each status
 * refresh derives the elapsed time.
 */
#include "game/flow.h"

#include <string>

#include "console/input.h"
#include "console/screen.h"
#include "console/window.h"
#include "game/board.h"
#include "platform/keycodes.h"
#include "platform/text.h"
#include "speech/numbers.h"
#include "speech/recorded.h"
#include "speech/settings.h"
#include "speech/startup.h"

namespace game {

std::string SoundFolder;
Clock StartTime;
Clock Elapsed;

namespace {

void DiscardKeys() {
  while (console::KeyWaiting()) console::TakeKey();
}

Clock Now() {
  const auto t = console::TimeOfDay();
  return {t.hours, t.minutes, t.seconds};
}

std::string TwoDigits(int n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

void SpeakNumber(int n, bool feminine) {
  speech::SpeakNumberWords(speech::NumberToWords(n), feminine);
}

// Moves typed ahead are dropped after the first prompt, so they do not count as the closing key.
// The last discard removes what may remain, such as the second half of an extended key. Clearing
// Playing ends the loop in RunQuelta.
void WinSequence() {
  DiscardKeys();
  console::CursorTo(8, 23);
  console::SetBackground(4);
  console::Write(W("Parabéns, você conseguiu."));
  console::SetBackground(6);
  speech::PlayPrompt("qtMUSFIM");
  DiscardKeys();
  speech::PlayPrompt("qtPARAB");
  SpeakTimeAndMoves();
  console::TakeKey();
  DiscardKeys();
  Playing = false;
}

}  // namespace

void RunQuelta() {
  console::ScreenColumns = 40;
  SoundFolder = speech::ReadSetting("QUELTA", "DIRQUELTA");
  if (SoundFolder.empty()) SoundFolder = "c:\\zemlar\\som\\quelta";
  speech::StartSpeech(0, SoundFolder);
  ShowInstructions();
  // Playing stays false so that the shuffle is silent. The count is cleared afterwards because
  // shuffling raises it, and the clock starts last so that the preparation is not timed.
  Playing = false;
  InitBoard();
  ShuffleBoard();
  MoveCount = 0;
  Playing = true;
  StartTime = Now();
  while (Playing) PlayTurn();
  console::Pause(2000);
  console::CloseConsoleAndExit();
}

void ShowInstructions() {
  console::ClearScreen();
  console::SetBackground(6);
  console::SetForeground(14);
  console::ClearScreen();
  console::SetBackground(1);
  const std::string band[] = {"", "           J O G O    Q U E L T A", "",
                              W("       Deseja Instruções (s/n) ? "), ""};
  for (const auto& text : band) {
    console::ClearLineEnd();
    console::WriteLn(text);
  }
  console::ClearLineEnd();
  speech::PlayPrompt("qtMUSINI");
  speech::PlayPrompt("qtDESEJA");
  // The question fills 33 columns of the band's fourth line, so the answer goes right after it.
  console::CursorTo(34, 4);
  const char c = speech::ReadKeyAndEcho();
  console::Write(std::string(1, c));
  speech::PlayPrompt(std::string(1, c));
  console::SetBackground(6);
  console::SetForeground(15);
  if (c != 'S' && c != 's') return;
  console::Write("\r\n\r\n\r\n\r\n");
  static const char* const kLines[] = {
      "  O jogo usa um tabuleiro de 9 casas",
      "dispostas em 3 linhas e 3 colunas, e",
      "8 peças numeradas de 1 a 8.",
      "",
      "  Usa-se o cursor para mover uma peça",
      "para cima, baixo, esquerda ou direita",
      "para cima do buraco.  Obviamente, o",
      "buraco vai ficar no lugar de onde a",
      "peça saiu.",
      "",
      "  O objetivo do jogo é deixar as peças",
      "todas em ordem e a última com o buraco.",
      "",
      "  Por questões de ritmo a máquina fala",
      "traço e não buraco.",
      "",
  };
  for (const char* line : kLines) console::WriteLn(W(line));
  console::Write("  Aperte ENTER para ver seu tempo.");
  speech::PlayPrompt("qtINSTR");
  console::TakeKey();
  DiscardKeys();
  speech::PlayTick();
}

void PlayTurn() {
  bool keyed = false;
  // Waits up to 20 times 100 ms, about two seconds, before the board is read unasked. The limit is
  // tested first, so a key arriving in the last pause leaves keyed false; SpeakCell then skips the
  // cells.
  for (int i = 0; i < 20 && !(keyed = console::KeyWaiting()); ++i) {
    console::Pause(100);
    ShowStatus();
  }
  if (!keyed) {
    ReadBoardAloud();
    while (!console::KeyWaiting()) {
      console::Pause(300);
      ShowStatus();
    }
  }
  int k = console::TakeKey();
  if (k == platform::keychar::Space) ReadBoardAloud();
  if (k == platform::keychar::Enter) SpeakTimeAndMoves();
  // A zero announces an extended key whose code comes next. Space and Enter are tested before
  // this, so that code cannot be taken for them.
  if (k == 0) k = console::TakeKey();
  switch (k) {
    case platform::keychar::Escape:
      Playing = false;
      speech::PlayPrompt("qtMUSINI");
      break;
    case platform::keycode::Up:
    case platform::keycode::Left:
    case platform::keycode::Right:
    case platform::keycode::Down:
      MoveTile(k);
      if (IsSolved()) WinSequence();
      break;
    default:
      break;
  }
}

void ShowStatus() {
  const Clock t = ElapsedTime();
  console::CursorTo(9, 20);
  console::Write(W("Número de jogadas: ") + std::to_string(MoveCount));
  console::CursorTo(9, 21);
  console::Write("Tempo: " + TwoDigits(t.hours) + ":" + TwoDigits(t.minutes) + ":" +
                 TwoDigits(t.seconds));
}

Clock ElapsedTime() {
  const Clock now = Now();
  int diff = (now.hours - StartTime.hours) * 3600 + (now.minutes - StartTime.minutes) * 60 +
             (now.seconds - StartTime.seconds);
  // Past midnight the difference is negative: from 23:59:50 to 00:00:10 it is -86380, and adding
  // 86400 gives 20 seconds. Results stay below 24 hours.
  if (diff < 0) diff += 24 * 3600;
  Elapsed = {diff / 3600, diff % 3600 / 60, diff % 60};
  return Elapsed;
}

void SpeakCell(char c) {
  // A waiting key silences the remaining cells, so the player can cut the reading short.
  if (console::KeyWaiting()) return;
  if (c == ' ')
    speech::PlayPrompt("_traco");
  else
    speech::SpeakChar(c);
}

void ReadBoardAloud() {
  speech::PlayBeep();
  speech::PlayBeep();
  for (int row = 0; row < 3; ++row) {
    console::Pause(300);
    for (int column = 0; column < 3; ++column) {
      SpeakCell(Board[row][column]);
      ShowStatus();
    }
  }
}

void SpeakTimeAndMoves() {
  ShowStatus();  // computes Elapsed: the time spoken is the time shown
  const Clock t = Elapsed;
  speech::PlayPrompt("qtTEMPO");
  if (t.hours > 0) {
    SpeakNumber(t.hours, true);
    speech::PlayPrompt(t.hours == 1 ? "_HORA" : "_HORAS");
  }
  SpeakNumber(t.minutes, false);
  // Zero minutes are spoken too, with the singular, whereas zero hours are left out.
  speech::PlayPrompt(t.minutes > 1 ? "_MINUTOS" : "_MINUTO");
  SpeakNumber(t.seconds, false);
  speech::PlayPrompt("_SEGUNDS");
  speech::PlayPrompt("qtTENTAT");
  SpeakNumber(MoveCount, true);
  speech::PlayBeep();
  speech::PlayBeep();
}

}  // namespace game
