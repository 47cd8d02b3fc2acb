// Test support: forgets the open display, any chord in progress and the
// translator's bracket flag (the state a program starts with).
#pragma once

namespace braille {

void ResetForTests();

}  // namespace braille
