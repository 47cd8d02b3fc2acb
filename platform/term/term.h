// The terminal backend: the console grid in a text terminal.
#pragma once
#include <memory>

#include "platform/backend.h"

namespace platform::term {

bool Available();  // standard input and standard output are a terminal
std::unique_ptr<WindowBackend> MakeWindowBackend();

}  // namespace platform::term
