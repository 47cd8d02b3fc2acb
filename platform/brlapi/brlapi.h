// The Braille display library over BrlAPI and a running brltty.
#pragma once
#include <memory>

#include "platform/backend.h"

namespace platform::brlapi {

std::unique_ptr<BrailleBackend> MakeBrailleBackend();

}  // namespace platform::brlapi
