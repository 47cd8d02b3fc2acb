// Lazy linking: a library a backend uses is opened the first time one of
// its functions is called, not when the program starts. A backend's folder
// defines the library's functions it calls (lazy.cpp) as forwarders to
// LazySymbol; the program is not linked with the library.
#pragma once

namespace platform {

// The function of the shared library (by soname), opening the library on
// first use; nullptr when either is missing, with one line on standard
// error per library.
void* LazySymbol(const char* library, const char* symbol);

// The real function behind a forwarder of the same name.
template <typename Fn>
Fn LazyFunction(Fn /*forwarder*/, const char* library, const char* symbol) {
  return reinterpret_cast<Fn>(LazySymbol(library, symbol));
}

}  // namespace platform

// In a forwarder: `real`, the library's function of the same name, from the
// kLibrary of the file.
#define TIRVAN_REAL(name) static const auto real = ::platform::LazyFunction(&name, kLibrary, #name)
