/*
 * Gives each recording name its own sample value and writes WAV files filled with it, so that
 * bytes played later can be turned back into names. MakeDataSet lays out a fresh folder tree under
 * /tmp and registers names through WriteWav and ValueFor; HeardNames looks the played bytes up in
 * the same tables. The tables are static and live in memory, so names can be read back only in the
 * process that built the data set.
 */
#include "tests/e2e/sound_fixture.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

#include "platform/sim/sim.h"

namespace fs = std::filesystem;

namespace fixture {
namespace {

// Values 1..63 and 188..255: clear of silence (128), the beep's pattern
// (64, 80, 96, 112) and the tick's random range (128..187).
std::map<std::string, std::uint8_t>& Values() {
  static std::map<std::string, std::uint8_t> values;
  return values;
}
// The inverse of Values(); ValueFor fills both together to keep them in step.
std::map<std::uint8_t, std::string>& Names() {
  static std::map<std::uint8_t, std::string> names;
  return names;
}

// A known name keeps its value, even across data sets, as neither table is cleared. A new one
// takes the next number: the 63rd gets 63, the 64th 64 + 124 = 188, the 131st 255, and one more
// throws.
std::uint8_t ValueFor(const std::string& name) {
  auto it = Values().find(name);
  if (it != Values().end()) return it->second;
  int next = static_cast<int>(Values().size()) + 1;
  if (next > 63) next += 124;
  if (next > 255) throw std::runtime_error("too many fixture sounds");
  const auto v = static_cast<std::uint8_t>(next);
  Values()[name] = v;
  Names()[v] = name;
  return v;
}

// Least significant byte first, whatever the host's byte order: 300 in two bytes goes out as 44,
// 1.
void PutLe(std::ofstream& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((v >> (8 * i)) & 255));
}

void WriteWav(const fs::path& file, const std::string& name, int samples = 300) {
  std::ofstream out(file, std::ios::binary);
  out.write("RIFF", 4);
  // The RIFF size leaves out the file's first 8 bytes: 300 samples make a 344-byte file and 336
  // here.
  PutLe(out, 36 + samples, 4);
  out.write("WAVEfmt ", 8);
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);
  PutLe(out, 1, 2);
  PutLe(out, 11025, 4);
  PutLe(out, 11025, 4);
  PutLe(out, 1, 2);
  PutLe(out, 8, 2);
  out.write("data", 4);
  PutLe(out, samples, 4);
  const char v = static_cast<char>(ValueFor(name));
  for (int i = 0; i < samples; ++i) out.put(v);
}

}  // namespace

DataSet MakeDataSet(const std::string& extraIni, bool withDiphones) {
  // mkdtemp replaces the X's in place, so this must be a writable array, and the paths are built
  // only after the call.
  char pattern[] = "/tmp/quelta-e2e-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
  DataSet set{fs::path(pattern) / "c", fs::path(pattern) / "config"};
  const fs::path quelta = set.driveC / "zemlar/som/quelta";
  const fs::path shared = set.driveC / "zemlar/som/letras";
  // dirLetras and DIRLETRAS are one key to an INI reader that ignores
  // case, so the shared recordings and the letter files share a folder.
  const fs::path letters = shared;
  const fs::path diphones = set.driveC / "zemlar/som/difones";
  for (const auto& d : {quelta, shared, letters, diphones, set.driveC / "windows", set.configHome})
    fs::create_directories(d);

  for (const char* n :
       {"qtMUSINI", "qtMUSFIM", "qtDESEJA", "qtINSTR", "qtCIMA", "qtBAIXO", "qtESQUER", "qtDIREIT",
        "qtPARAB", "qtTEMPO", "qtTENTAT", "s", "S", "n", "N"})
    WriteWav(quelta / (std::string(n) + ".wav"), n);
  for (const char* n :
       {"_traco", "_HORA", "_HORAS", "_MINUTO", "_MINUTOS", "_SEGUNDS", "_zero", "_MENOS", "_FON9"})
    WriteWav(shared / (std::string(n) + ".wav"), n);
  for (int code :
       {0, 27, 32, 49, 50, 51, 52, 53, 54, 55, 56, 72, 75, 77, 78, 80, 83, 104, 110, 115})
    WriteWav(letters / ("_" + std::to_string(code) + ".wav"), "_" + std::to_string(code));
  WriteWav(letters / "_unknown.wav", "_unknown");
  for (const char* n :
       {"_um",      "_uma",     "_dois",    "_duas",    "_tres",    "_quatro",  "_cinco",
        "_seis",    "_sete",    "_oito",    "_nove",    "_dez",     "_onze",    "_doze",
        "_treze",   "_quatorz", "_quinze",  "_dezesse", "_dezeset", "_dezoito", "_dezenov",
        "_vinte",   "_trinta",  "_quarent", "_cinquen", "_sessent", "_setenta", "_oitenta",
        "_noventa", "_cem",     "_cento",   "_e",       "_mil"})
    WriteWav(letters / (std::string(n) + ".wav"), n);

  if (withDiphones) {
    std::ofstream ind(diphones / "DIFONES2.IND", std::ios::binary);
    ind.put(2);
    // The explicit length keeps the NULs, which would otherwise end the string.
    ind.write("$A\0\0\0\0\0\0", 8);
    PutLe(ind, 100, 2);
    PutLe(ind, 0, 4);
    std::ofstream dif(diphones / "DIFONES2.DIF", std::ios::binary);
    for (int i = 0; i < 100; ++i) dif.put(static_cast<char>(ValueFor("$A")));
    std::ofstream(diphones / "regras.rgr") << "(A)=a\n";
    std::ofstream(diphones / "portug.exc") << "casa=kAza\n";
  }

  std::ofstream ini(set.driveC / "windows/Tirvan.ini");
  // extraIni continues the [QUELTA] section unless it opens one of its own.
  ini << "[TRADUTOR]\r\ndirLetras=c:\\zemlar\\som\\letras\r\n"
      << "DIRDIFONES=c:\\zemlar\\som\\difones\r\n[QUELTA]\r\nDIRQUELTA=c:\\zemlar\\som\\quelta\r\n"
      << extraIni;
  return set;
}

std::vector<std::string> HeardNames() {
  std::vector<std::string> names;
  for (const auto& played : platform::sim::Heard()) {
    const auto& b = played.bytes;
    bool beep = b.size() >= 8 && b[1] == 112 && b[2] == 96 && b[3] == 80 && b[4] == 64;
    if (beep) {
      names.push_back("beep");
      continue;
    }
    bool tick = !b.empty();
    for (auto v : b) tick = tick && v >= 128 && v <= 187;
    if (tick && b.size() == 256) {
      names.push_back("tick");
      continue;
    }
    // A run of one value gives one name, and last starts afresh for each sound. Bytes 5 5 7 7 give
    // two names, but the same recording twice in a row within one sound gives one.
    int last = -1;
    for (auto v : b) {
      if (v == last) continue;
      last = v;
      auto it = Names().find(v);
      if (it == Names().end()) continue;
      names.push_back(it->second);
    }
  }
  return names;
}

}  // namespace fixture
