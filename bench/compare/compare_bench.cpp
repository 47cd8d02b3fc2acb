// In-process halves of bench/compare: the same words and sentences through
// the diphone voice (or the rule-based TTS) and through libespeak-ng, one
// benchmark each, so that compare.py can alternate them and take ratios.
#include <benchmark/benchmark.h>
#include <espeak-ng/speak_lib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diphone/rules.h"
#include "diphone/synth.h"
#include "platform/sim/sim.h"
#include "platform/sink.h"
#include "platform/text.h"
#include "speech/startup.h"
#include "tests/support/runtime.h"
#include "tts/driver.h"

namespace fs = std::filesystem;

namespace {

// The environment variable wins over the path fixed at build time, so a run can use another data
// set without a rebuild.
fs::path ShareFolder() {
  if (const char* folder = std::getenv("TIRVAN_BENCH_SHARE")) return folder;
  return TIRVAN_BENCH_SHARE;
}

// The word list compare.py samples (UTF-8, one word a line); a few words
// when run by hand.
const std::vector<std::string>& WordsUtf8() {
  // The list is built once, on the first call, and then stays the same for the whole process, so
  // every benchmark here works through the same words in the same order.
  static const std::vector<std::string> words = [] {
    std::vector<std::string> list;
    if (const char* path = std::getenv("TIRVAN_COMPARE_WORDS")) {
      std::ifstream in(path);
      for (std::string line; std::getline(in, line);) {
        if (!line.empty()) list.push_back(line);
      }
    }
    // This also covers a path that cannot be opened and a file holding nothing but empty lines,
    // since both leave the list empty.
    if (list.empty()) list = {"casa", "coração", "peças", "último", "tranquilo", "exemplo"};
    return list;
  }();
  return words;
}

const std::vector<std::string>& SentencesUtf8() {
  static const std::vector<std::string> sentences = {
      "O jogo termina quando todas as peças estão em ordem.",
      "Mova a peça para cima, para baixo, para a esquerda ou para a direita.",
      "Você ganhou com quarenta e dois movimentos em três minutos.",
      "Bom dia, tudo bem com você?",
      "A última peça fica no canto de baixo, à direita, com o buraco.",
      "Os pássaros cantam cedo quando o sol nasce sobre a serra.",
  };
  return sentences;
}

// Counts what the synthesizer made.
class CountingSink final : public platform::SampleSink {
 public:
  // Bytes divided by the frame size give frames, and frames divided by the rate give seconds:
  // 22050 bytes in 2-byte frames at 11025 Hz are 11025 frames, or 1 second.
  bool Take(const platform::SampleFormat& format, std::span<const std::uint8_t> samples) override {
    seconds += static_cast<double>(samples.size() / format.FrameBytes()) / format.rate;
    return true;
  }
  double seconds = 0;
};
// The setup in StartOurs holds only a pointer to this sink, so it lives at namespace scope and
// outlasts that function.
CountingSink g_sink;

bool StartOurs(benchmark::State& state) {
  platform::sim::Install({}, ShareFolder().string());
  testsupport::ResetRuntime();
  speech::ApplySynthesizerSettings(3);
  diphone::Setup setup = speech::DiphoneSettings(3);
  setup.sink = &g_sink;
  if (const int code = diphone::DiphoneStartup(setup); code != 0) {
    state.SkipWithError(("the shipped voice does not start: " + std::to_string(code)).c_str());
    return false;
  }
  return true;
}

// The sample rate espeak-ng synthesizes at; 0 until it has started.
int g_espeakRate = 0;

bool StartEspeak(benchmark::State& state, espeak_AUDIO_OUTPUT output, const char* voice = "pt-br") {
  static int initialised = -1;
  if (initialised < 0) {
    g_espeakRate = espeak_Initialize(output, 0, nullptr, 0);
    initialised = g_espeakRate > 0 ? 1 : 0;
  }
  if (initialised == 0 || espeak_SetVoiceByName(voice) != EE_OK) {
    state.SkipWithError((std::string("espeak-ng does not start with ") + voice).c_str());
    return false;
  }
  return true;
}

void BM_OursTextToPhonemes(benchmark::State& state) {
  if (!StartOurs(state)) return;
  std::vector<std::string> words;
  // The conversion to Windows-1252 is done before the loop, so it is not part of the measured
  // time.
  for (const std::string& w : WordsUtf8()) words.push_back(platform::Utf8ToCp1252(w));
  for (auto _ : state) {
    for (const std::string& w : words) benchmark::DoNotOptimize(diphone::TextToPhonemes(w));
  }
  // Items are words, not passes over the list: 10 iterations over 6 words count as 60, which makes
  // the rate comparable with the espeak-ng benchmark.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(words.size()));
}
BENCHMARK(BM_OursTextToPhonemes)->Unit(benchmark::kMillisecond);

void BM_EspeakTextToPhonemes(benchmark::State& state) {
  if (!StartEspeak(state, AUDIO_OUTPUT_SYNCHRONOUS)) return;
  for (auto _ : state) {
    for (const std::string& w : WordsUtf8()) {
      const void* text = w.c_str();
      // Each call translates one clause and moves the pointer past it; espeak-ng sets it to null
      // at the end of the text, which ends the loop.
      while (text != nullptr) {
        benchmark::DoNotOptimize(espeak_TextToPhonemes(&text, espeakCHARS_UTF8, 0));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(WordsUtf8().size()));
}
BENCHMARK(BM_EspeakTextToPhonemes)->Unit(benchmark::kMillisecond);

// Text to sound, the same sentences on both sides: the diphone voice's
// phonemes and concatenation against espeak_Synth. CPU time is per pass
// over the sentences; audio_s is the sound one pass makes.
void BM_OursSynthesis(benchmark::State& state) {
  if (!StartOurs(state)) return;
  std::vector<std::string> sentences;
  for (const std::string& s : SentencesUtf8()) sentences.push_back(platform::Utf8ToCp1252(s));
  g_sink.seconds = 0;
  for (auto _ : state) {
    for (const std::string& s : sentences) diphone::SpeakPhonemes(diphone::TextToPhonemes(s));
  }
  state.counters["audio_s"] =
      benchmark::Counter(g_sink.seconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OursSynthesis)->Unit(benchmark::kMillisecond);

double g_espeakSeconds = 0;
int CountEspeak(short*, int samples, espeak_EVENT*) {
  g_espeakSeconds += static_cast<double>(samples) / g_espeakRate;
  return 0;
}

void BM_EspeakSynthesis(benchmark::State& state) {
  if (!StartEspeak(state, AUDIO_OUTPUT_SYNCHRONOUS)) return;
  espeak_SetSynthCallback(CountEspeak);
  g_espeakSeconds = 0;
  for (auto _ : state) {
    for (const std::string& s : SentencesUtf8()) {
      espeak_Synth(s.c_str(), s.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                   nullptr);
    }
  }
  state.counters["audio_s"] =
      benchmark::Counter(g_espeakSeconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EspeakSynthesis)->Unit(benchmark::kMillisecond);

// The rule-based TTS's text path: each word to the MBROLA input lines
// (NormalizeText → letter-to-phoneme rules → PhonemesToMbrola).
void BM_OursRuleTts(benchmark::State& state) {
  platform::sim::Install({}, ShareFolder().string());
  testsupport::ResetRuntime();
  const std::string f = (ShareFolder() / "zemlar" / "ilvartts" / "portug").string();
  if (!tts::LoadTtsFiles(f + ".nrl", f + ".exc", f + ".abr", f + ".pro", f + ".dfn")) {
    state.SkipWithError(
        ("the rule TTS's files: " + platform::Cp1252ToUtf8(tts::LastError)).c_str());
    return;
  }
  tts::TtsSetFactors(1.0, 1.0);
  std::vector<std::string> words;
  for (const std::string& w : WordsUtf8()) words.push_back(platform::Utf8ToCp1252(w));
  std::size_t lines = 0;
  for (auto _ : state) {
    for (const std::string& w : words) lines += tts::TtsMbrolaLines(w).size();
  }
  benchmark::DoNotOptimize(lines);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(words.size()));
}
BENCHMARK(BM_OursRuleTts)->Unit(benchmark::kMillisecond);

// espeak-ng's .pho output for mb-br4 (what `espeak-ng -v mb-br4 -q --pho`
// prints), in process: with the phoneme trace in MBROLA form espeak-ng
// writes the lines and makes no sound.
void BM_EspeakPho(benchmark::State& state) {
  if (!StartEspeak(state, AUDIO_OUTPUT_SYNCHRONOUS, "mb-br4")) return;
  std::FILE* out = std::fopen("/dev/null", "w");
  if (!out) return state.SkipWithError("no /dev/null");
  espeak_SetPhonemeTrace(espeakPHONEMES_MBROLA, out);
  espeak_SetSynthCallback(CountEspeak);
  g_espeakSeconds = 0;
  for (auto _ : state) {
    for (const std::string& w : WordsUtf8()) {
      espeak_Synth(w.c_str(), w.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                   nullptr);
    }
  }
  espeak_SetPhonemeTrace(0, nullptr);
  std::fclose(out);
  // Sound espeak-ng made beside the lines (0 when it only translated).
  state.counters["audio_s"] =
      benchmark::Counter(g_espeakSeconds, benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(WordsUtf8().size()));
}
BENCHMARK(BM_EspeakPho)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
