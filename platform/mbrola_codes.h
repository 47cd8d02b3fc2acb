// The MBROLA library's sample formats and error codes: part of its
// interface, which the rule-based TTS reaches through LoadLibrary and the
// mbrola backend serves.
#pragma once

namespace platform::mbrola {

// Sample formats of readtype_MBR.
enum AudioType { LIN16 = 0, LIN8 = 1, ULAW = 2, ALAW = 3 };

// Error codes of lastError_MBR.
enum Error {
  kNoError = 0,
  kNoDatabase = -1,   // the database file is missing or not an MBROLA database
  kNoProgram = -2,    // the mbrola program cannot be started
  kProcessDied = -3,  // the process ended or its pipe broke
  kNotStarted = -4,   // no database initialised
  kBadArgument = -5,
};

}  // namespace platform::mbrola
