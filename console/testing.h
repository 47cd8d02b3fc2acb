// Test support: puts every piece of the console's state back to how it is
// when the program starts (before ConsoleStartup). Call after sim::Install.
#pragma once

namespace console {

void ResetForTests();

}  // namespace console
