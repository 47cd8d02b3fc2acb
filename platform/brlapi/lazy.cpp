// The BrlAPI functions the display driver calls, opened on first use, so
// that a program without a Braille driver never maps libbrlapi (nor the
// libraries it brings).
#include "platform/lazy.h"

#include <brlapi.h>

namespace {
// The functions below carry the names and signatures of BrlAPI's own, so the driver calls them as
// if it were linked to the library. Each forwards to `real` when that is set and otherwise returns
// a value its caller already handles as a failure.
constexpr const char* kLibrary = "libbrlapi.so.0.8";
brlapi_error_t g_noLibrary{};  // the error block while the library is missing
}  // namespace

extern "C" {

// In brlapi.h, brlapi_errno reads through this pointer, so it must never be null. Without the
// library it reads g_noLibrary, a single block shared by the whole program.
brlapi_error_t* BRLAPI_STDCALL brlapi_error_location(void) {
  TIRVAN_REAL(brlapi_error_location);
  return real ? real() : &g_noLibrary;
}

// The caller allocates this many bytes for its handle before it opens a connection. Without the
// library 1 gives it a real, non-null buffer that the failing open never touches.
size_t BRLAPI_STDCALL brlapi_getHandleSize(void) {
  TIRVAN_REAL(brlapi_getHandleSize);
  return real ? real() : 1;
}

brlapi_fileDescriptor BRLAPI_STDCALL
brlapi__openConnection(brlapi_handle_t* handle, const brlapi_connectionSettings_t* desiredSettings,
                       brlapi_connectionSettings_t* actualSettings) {
  TIRVAN_REAL(brlapi__openConnection);
  if (real) return real(handle, desiredSettings, actualSettings);
  // A missing library looks like a brltty that refuses the connection, so callers need no separate
  // case for it.
  g_noLibrary.brlerrno = BRLAPI_ERROR_CONNREFUSED;
  return -1;
}

void BRLAPI_STDCALL brlapi__closeConnection(brlapi_handle_t* handle) {
  TIRVAN_REAL(brlapi__closeConnection);
  if (real) real(handle);
}

brlapi__exceptionHandler_t BRLAPI_STDCALL
brlapi__setExceptionHandler(brlapi_handle_t* handle, brlapi__exceptionHandler_t handler) {
  TIRVAN_REAL(brlapi__setExceptionHandler);
  return real ? real(handle, handler) : nullptr;
}

int BRLAPI_STDCALL brlapi__enterTtyMode(brlapi_handle_t* handle, int tty, const char* driver) {
  TIRVAN_REAL(brlapi__enterTtyMode);
  return real ? real(handle, tty, driver) : -1;
}

int BRLAPI_STDCALL brlapi__enterTtyModeWithPath(brlapi_handle_t* handle, const int* ttys, int count,
                                                const char* driver) {
  TIRVAN_REAL(brlapi__enterTtyModeWithPath);
  return real ? real(handle, ttys, count, driver) : -1;
}

int BRLAPI_STDCALL brlapi__leaveTtyMode(brlapi_handle_t* handle) {
  TIRVAN_REAL(brlapi__leaveTtyMode);
  return real ? real(handle) : -1;
}

int BRLAPI_STDCALL brlapi__getDisplaySize(brlapi_handle_t* handle, unsigned int* x,
                                          unsigned int* y) {
  TIRVAN_REAL(brlapi__getDisplaySize);
  return real ? real(handle, x, y) : -1;
}

int BRLAPI_STDCALL brlapi__getDriverName(brlapi_handle_t* handle, char* buffer, size_t size) {
  TIRVAN_REAL(brlapi__getDriverName);
  return real ? real(handle, buffer, size) : -1;
}

int BRLAPI_STDCALL brlapi__getModelIdentifier(brlapi_handle_t* handle, char* buffer, size_t size) {
  TIRVAN_REAL(brlapi__getModelIdentifier);
  return real ? real(handle, buffer, size) : -1;
}

// On -1 nothing is written to data. DotsOf compares the result with the size it expects, so it
// then keeps an empty row.
ssize_t BRLAPI_STDCALL brlapi__getParameter(brlapi_handle_t* handle, brlapi_param_t parameter,
                                            brlapi_param_subparam_t subparam,
                                            brlapi_param_flags_t flags, void* data, size_t len) {
  TIRVAN_REAL(brlapi__getParameter);
  return real ? real(handle, parameter, subparam, flags, data, len) : -1;
}

int BRLAPI_STDCALL brlapi__setParameter(brlapi_handle_t* handle, brlapi_param_t parameter,
                                        brlapi_param_subparam_t subparam,
                                        brlapi_param_flags_t flags, const void* data, size_t len) {
  TIRVAN_REAL(brlapi__setParameter);
  return real ? real(handle, parameter, subparam, flags, data, len) : -1;
}

// The fallback is -1 and not 0, since 0 means that no key came in time: ReadKeys would take it for
// a timeout and loop without ever waiting.
int BRLAPI_STDCALL brlapi__readKeyWithTimeout(brlapi_handle_t* handle, int timeoutMs,
                                              brlapi_keyCode_t* code) {
  TIRVAN_REAL(brlapi__readKeyWithTimeout);
  return real ? real(handle, timeoutMs, code) : -1;
}

int BRLAPI_STDCALL brlapi__writeDots(brlapi_handle_t* handle, const unsigned char* dots) {
  TIRVAN_REAL(brlapi__writeDots);
  return real ? real(handle, dots) : -1;
}

}  // extern "C"
