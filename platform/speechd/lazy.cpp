// The libspeechd functions the voices call, opened on first use, so that a
// program that never talks to Speech Dispatcher never maps it.
#include "platform/lazy.h"

#include <libspeechd.h>

#include <cstdlib>
#include <cstring>

namespace {
// The versioned soname is found where only the runtime package is installed. The message in
// spd_open2 repeats this name by hand, so change both together.
constexpr const char* kLibrary = "libspeechd.so.2";
}  // namespace

extern "C" {

// Defined under the library's own name with C linkage, so callers such as CreateSpeechdVoice use
// the header's declaration unchanged.
SPDConnection* spd_open2(const char* clientName, const char* connectionName, const char* userName,
                         SPDConnectionMode mode, const SPDConnectionAddress* address, int autospawn,
                         char** errorResult) {
  TIRVAN_REAL(spd_open2);
  if (real)
    return real(clientName, connectionName, userName, mode, address, autospawn, errorResult);
  // Allocated with strdup because CreateSpeechdVoice releases the message with free.
  if (errorResult) *errorResult = strdup("libspeechd.so.2 cannot be loaded");
  return nullptr;
}

int spd_execute_command_with_reply(SPDConnection* connection, const char* command, char** reply) {
  TIRVAN_REAL(spd_execute_command_with_reply);
  // Cleared before the call, so a failure that sets nothing leaves null, which ClientId can test
  // and free.
  if (reply) *reply = nullptr;
  return real ? real(connection, command, reply) : -1;
}

void spd_close(SPDConnection* connection) {
  TIRVAN_REAL(spd_close);
  if (real) real(connection);
}

int spd_say(SPDConnection* connection, SPDPriority priority, const char* text) {
  TIRVAN_REAL(spd_say);
  // The fallback must be negative: Speak takes id < 0 as refused, but would take 0 as a message
  // id.
  return real ? real(connection, priority, text) : -1;
}

int spd_cancel(SPDConnection* connection) {
  TIRVAN_REAL(spd_cancel);
  return real ? real(connection) : -1;
}

int spd_set_synthesis_voice(SPDConnection* connection, const char* voiceName) {
  TIRVAN_REAL(spd_set_synthesis_voice);
  return real ? real(connection, voiceName) : -1;
}

int spd_set_data_mode(SPDConnection* connection, SPDDataMode mode) {
  TIRVAN_REAL(spd_set_data_mode);
  return real ? real(connection, mode) : -1;
}

int spd_set_notification_on(SPDConnection* connection, SPDNotification notification) {
  TIRVAN_REAL(spd_set_notification_on);
  return real ? real(connection, notification) : -1;
}

int spd_set_voice_rate(SPDConnection* connection, signed int rate) {
  TIRVAN_REAL(spd_set_voice_rate);
  // The rate arrives already scaled by PutRate: 10 there is 100 here.
  return real ? real(connection, rate) : -1;
}

SPDVoice** spd_list_synthesis_voices(SPDConnection* connection) {
  TIRVAN_REAL(spd_list_synthesis_voices);
  // On null GetVoices returns false and leaves the caller's tokens untouched; an empty list would
  // clear them.
  return real ? real(connection) : nullptr;
}

void free_spd_voices(SPDVoice** voices) {
  TIRVAN_REAL(free_spd_voices);
  if (real) real(voices);
}

int spd_execute_command(SPDConnection* connection, const char* command) {
  TIRVAN_REAL(spd_execute_command);
  return real ? real(connection, command) : -1;
}

}  // extern "C"
