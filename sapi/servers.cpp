/*
 * Hands the dispatcher a start, speak, busy and stop function for each of three server classes,
 * and releases both drivers at the end. The dispatcher's busy call carries a mode, so two small
 * adapters drop it for SAPI 5.
 */
#include "sapi/servers.h"

#include "sapi/sapi4.h"
#include "sapi/sapi5.h"
#include "speech/dispatcher.h"

namespace sapi {
namespace {

bool Sapi5BusyAnyMode(int) {
  return Sapi5Busy();
}
bool Sapi5ByNameBusyAnyMode(int) {
  return byname::Sapi5Busy();
}

}  // namespace

void RegisterSapiServers() {
  speech::RegisterServer(speech::ServerClass::Sapi4,
                         {&Sapi4Start, &Sapi4Speak, &Sapi4Busy, &Sapi4Stop});
  speech::RegisterServer(speech::ServerClass::Sapi5,
                         {&Sapi5Start, &Sapi5Speak, &Sapi5BusyAnyMode, &Sapi5Stop});
  speech::RegisterServer(
      speech::ServerClass::Sapi5Late,
      {&byname::Sapi5Start, &byname::Sapi5Speak, &Sapi5ByNameBusyAnyMode, &byname::Sapi5Stop});
}

void ReleaseSapiServers() {
  Sapi4Release();
  Sapi5Release();
}

}  // namespace sapi
