// The SDL audio backend through SDL's disk driver, which writes what the
// device plays to a file in real time, and without any sound driver.
#include "platform/audio.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/messages.h"
#include "platform/null/null.h"
#include "platform/sdl/sdl.h"

namespace {

using namespace platform;
using Bytes = std::vector<std::uint8_t>;

std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/tirvan-" + std::to_string(getpid()) + "-" +
         name;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where `part` occurs in `all`, or npos.
std::size_t Find(const Bytes& all, const Bytes& part) {
  auto it = std::search(all.begin(), all.end(), part.begin(), part.end());
  return it == all.end() ? std::string::npos : static_cast<std::size_t>(it - all.begin());
}

// Noise-like 8-bit samples below 128: no stretch of them repeats, and none
// is mistaken for silence (128).
Bytes Pattern(std::size_t n, int seed) {
  Bytes b(n);
  std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(seed) * 7919u;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b[i] = static_cast<std::uint8_t>(1 + x % 120);
  }
  return b;
}

WaveFormat Mono8(std::uint32_t rate = 11025) {
  WaveFormat f;
  f.channels = 1;
  f.bitsPerSample = 8;
  f.samplesPerSec = rate;
  f.blockAlign = 1;
  f.avgBytesPerSec = rate;
  return f;
}

// The MM_WOM_DONE messages in the queue, waiting up to timeoutMs for
// `count` of them (0: take what is there now).
std::vector<Msg> DoneMessages(std::size_t count, int timeoutMs) {
  std::vector<Msg> done;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Msg m;
    while (PeekMessage(m, 0, true))
      if (m.message == MM_WOM_DONE) done.push_back(m);
    if (done.size() >= count || std::chrono::steady_clock::now() >= end) break;
    Sleep(5);
  }
  return done;
}

// SDL's audio threads ("SDLAudioP2" and the like) in this process: an open
// device has one.
int AudioThreads() {
  int n = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  while (dirent* e = readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("SDLAudio", 0) == 0) ++n;
  }
  closedir(tasks);
  return n;
}

// Waits up to timeoutMs for the number of audio threads to be `want`.
bool AudioThreadsBecome(int want, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (AudioThreads() != want) {
    if (std::chrono::steady_clock::now() >= end) return false;
    Sleep(10);
  }
  return true;
}

// Waits up to timeoutMs for the disk driver's file to hold `part`. SDL ends
// a device's thread before it closes the device's file, so the file's
// buffered tail lands a moment after the thread is gone.
bool FileComesToHold(const std::string& path, const Bytes& part, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Find(ReadFile(path), part) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end) return false;
    Sleep(10);
  }
  return true;
}

Bytes WaveImage(const Bytes& samples);

class SdlAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = TempPath("disk.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
  }
  void TearDown() override {
    InstallBackends(nullptr, nullptr, null::MakeAudioBackend(), nullptr);
    sdl::testing::SetDeviceLinger(2000);
    std::remove(file_.c_str());
  }
  void Install() {
    InstallBackends(MakeRealClock(), null::MakeWindowBackend(), sdl::MakeAudioBackend(),
                    null::MakeBrailleBackend());
  }

  std::string file_;
};

TEST_F(SdlAudioTest, TwoBuffersPlayInOrderAndComeBack) {
  Install();
  EXPECT_GE(waveOutGetNumDevs(), 1u);
  std::string name;
  EXPECT_EQ(waveOutGetDevCaps(0, name), MMSYSERR_NOERROR);
  EXPECT_FALSE(name.empty());

  HWAVEOUT h = 0;
  ASSERT_EQ(waveOutOpen(h, WAVE_MAPPER, Mono8(), 1), MMSYSERR_NOERROR);
  Bytes a = Pattern(3000, 1), b = Pattern(2000, 2);
  WaveHeader ha{a.data(), static_cast<std::uint32_t>(a.size())};
  WaveHeader hb{b.data(), static_cast<std::uint32_t>(b.size())};
  ASSERT_EQ(waveOutPrepareHeader(h, &ha), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutPrepareHeader(h, &hb), MMSYSERR_NOERROR);
  EXPECT_TRUE(ha.flags & WHDR_PREPARED);
  ASSERT_EQ(waveOutWrite(h, &ha), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &hb), MMSYSERR_NOERROR);

  const auto done = DoneMessages(2, 5000);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].hwnd, 1);
  EXPECT_EQ(done[0].wParam, static_cast<WPARAM>(h));
  EXPECT_EQ(done[0].lParam, reinterpret_cast<LPARAM>(&ha));
  EXPECT_EQ(done[1].lParam, reinterpret_cast<LPARAM>(&hb));
  EXPECT_TRUE(ha.flags & WHDR_DONE);
  EXPECT_TRUE(hb.flags & WHDR_DONE);
  EXPECT_FALSE(hb.flags & WHDR_INQUEUE);
  EXPECT_EQ(waveOutUnprepareHeader(h, &ha), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutUnprepareHeader(h, &hb), MMSYSERR_NOERROR);
  EXPECT_FALSE(ha.flags & WHDR_PREPARED);
  ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);

  // The device played both, one straight after the other.
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  const Bytes out = ReadFile(file_);
  EXPECT_NE(Find(out, both), std::string::npos) << "file holds " << out.size() << " bytes";
}

// An open device with nothing to play lets go of the sound driver (its
// thread would wake every buffer) and opens again for the next buffer.
TEST_F(SdlAudioTest, AQuietDeviceClosesAndOpensAgainForTheNextBuffer) {
  // A wait well past the test's own gaps between sounds on a loaded machine.
  sdl::testing::SetDeviceLinger(400);
  Install();
  HWAVEOUT h = 0;
  ASSERT_EQ(waveOutOpen(h, WAVE_MAPPER, Mono8(), 1), MMSYSERR_NOERROR);
  EXPECT_TRUE(AudioThreadsBecome(1, 3000));
  Bytes a = Pattern(1100, 1), b = Pattern(2200, 2), c = Pattern(1100, 3);
  WaveHeader ha{a.data(), static_cast<std::uint32_t>(a.size())};
  WaveHeader hb{b.data(), static_cast<std::uint32_t>(b.size())};
  WaveHeader hc{c.data(), static_cast<std::uint32_t>(c.size())};
  for (WaveHeader* w : {&ha, &hb, &hc}) waveOutPrepareHeader(h, w);
  ASSERT_EQ(waveOutWrite(h, &ha), MMSYSERR_NOERROR);
  ASSERT_EQ(DoneMessages(1, 5000).size(), 1u);
  EXPECT_TRUE(AudioThreadsBecome(0, 3000)) << AudioThreads() << " audio threads";

  // Written while closed: it opens, plays whole and comes back. (The disk
  // driver starts its file anew and writes it out as the device closes.)
  ASSERT_EQ(waveOutWrite(h, &hb), MMSYSERR_NOERROR);
  EXPECT_TRUE(AudioThreadsBecome(1, 3000));
  ASSERT_EQ(DoneMessages(1, 5000).size(), 1u);
  EXPECT_TRUE(hb.flags & WHDR_DONE);
  EXPECT_TRUE(AudioThreadsBecome(0, 3000));
  EXPECT_TRUE(FileComesToHold(file_, b, 3000));

  // Sound that keeps coming holds the device open past the wait.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(waveOutWrite(h, &hc), MMSYSERR_NOERROR);
    ASSERT_EQ(DoneMessages(1, 5000).size(), 1u);
    EXPECT_EQ(AudioThreads(), 1) << "round " << i;
    Sleep(50);  // far under the wait: the device stays
  }
  EXPECT_TRUE(AudioThreadsBecome(0, 3000));
  for (WaveHeader* w : {&ha, &hb, &hc}) EXPECT_EQ(waveOutUnprepareHeader(h, w), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(SdlAudioTest, AFinishedSoundLetsItsDeviceGo) {
  sdl::testing::SetDeviceLinger(400);
  Install();
  const Bytes sound = WaveImage(Pattern(1100, 4));  // 0.1 s
  ASSERT_TRUE(PlaySoundImage(sound.data(), sound.size(), false));
  EXPECT_TRUE(AudioThreadsBecome(1, 3000));
  EXPECT_TRUE(AudioThreadsBecome(0, 3000));
  EXPECT_TRUE(FileComesToHold(file_, Pattern(1100, 4), 3000));
  MessageBeep();
  EXPECT_TRUE(AudioThreadsBecome(1, 3000));
  EXPECT_TRUE(AudioThreadsBecome(0, 3000));
  // A looping sound plays on for as long as it is not stopped.
  const Bytes loop = WaveImage(Pattern(441, 5));
  ASSERT_TRUE(PlaySoundImage(loop.data(), loop.size(), true));
  Sleep(400);
  EXPECT_EQ(AudioThreads(), 1);
  StopSound();
  EXPECT_EQ(AudioThreads(), 0);
  Bytes twice = Pattern(441, 5);
  twice.insert(twice.end(), twice.begin(), twice.end());
  EXPECT_NE(Find(ReadFile(file_), twice), std::string::npos);
}

TEST_F(SdlAudioTest, SixteenBitStereoPlaysAsWritten) {
  Install();
  WaveFormat f;
  f.channels = 2;
  f.bitsPerSample = 16;
  f.samplesPerSec = 16000;
  f.blockAlign = 4;
  f.avgBytesPerSec = 64000;
  HWAVEOUT h = 0;
  ASSERT_EQ(waveOutOpen(h, WAVE_MAPPER, f, 1), MMSYSERR_NOERROR);
  Bytes a = Pattern(4000, 5);
  WaveHeader ha{a.data(), static_cast<std::uint32_t>(a.size())};
  waveOutPrepareHeader(h, &ha);
  ASSERT_EQ(waveOutWrite(h, &ha), MMSYSERR_NOERROR);
  ASSERT_EQ(DoneMessages(1, 5000).size(), 1u);
  waveOutUnprepareHeader(h, &ha);
  waveOutClose(h);
  EXPECT_NE(Find(ReadFile(file_), a), std::string::npos);
}

TEST_F(SdlAudioTest, ResetReturnsEveryBufferAtOnce) {
  Install();
  HWAVEOUT h = 0;
  ASSERT_EQ(waveOutOpen(h, WAVE_MAPPER, Mono8(), 1), MMSYSERR_NOERROR);
  Bytes a = Pattern(11025 * 4, 3), b = Pattern(11025, 4);  // 4 s, then 1 s
  WaveHeader ha{a.data(), static_cast<std::uint32_t>(a.size())};
  WaveHeader hb{b.data(), static_cast<std::uint32_t>(b.size())};
  waveOutPrepareHeader(h, &ha);
  waveOutPrepareHeader(h, &hb);
  waveOutWrite(h, &ha);
  waveOutWrite(h, &hb);
  Sleep(300);
  EXPECT_TRUE(DoneMessages(0, 0).empty());  // still playing the first
  EXPECT_EQ(waveOutUnprepareHeader(h, &ha), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutClose(h), WAVERR_STILLPLAYING);

  ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
  const auto done = DoneMessages(0, 0);  // no waiting: they are back already
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].lParam, reinterpret_cast<LPARAM>(&ha));
  EXPECT_EQ(done[1].lParam, reinterpret_cast<LPARAM>(&hb));
  EXPECT_TRUE(ha.flags & WHDR_DONE);
  EXPECT_TRUE(hb.flags & WHDR_DONE);
  EXPECT_EQ(waveOutUnprepareHeader(h, &ha), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutUnprepareHeader(h, &hb), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);

  // The file has the start of the first buffer and nothing of the second.
  const Bytes out = ReadFile(file_);
  EXPECT_NE(Find(out, Bytes(a.begin(), a.begin() + 1000)), std::string::npos);
  EXPECT_EQ(Find(out, Bytes(a.end() - 1000, a.end())), std::string::npos);
  EXPECT_EQ(Find(out, Bytes(b.begin(), b.begin() + 1000)), std::string::npos);
}

TEST_F(SdlAudioTest, ErrorsAsWaveOutReportsThem) {
  Install();
  HWAVEOUT h = 0;
  const unsigned devices = waveOutGetNumDevs();
  std::string name;
  EXPECT_EQ(waveOutGetDevCaps(devices, name), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutOpen(h, static_cast<int>(devices) + 3, Mono8(), 1), MMSYSERR_BADDEVICEID);
  WaveFormat bad = Mono8();
  bad.bitsPerSample = 12;
  EXPECT_EQ(waveOutOpen(h, WAVE_MAPPER, bad, 1), WAVERR_BADFORMAT);
  bad = Mono8();
  bad.formatTag = 3;
  EXPECT_EQ(waveOutOpen(h, WAVE_MAPPER, bad, 1), WAVERR_BADFORMAT);

  ASSERT_EQ(waveOutOpen(h, 0, Mono8(), 1), MMSYSERR_NOERROR);  // device 0 by number
  Bytes a = Pattern(100, 1);
  WaveHeader ha{a.data(), static_cast<std::uint32_t>(a.size())};
  EXPECT_EQ(waveOutWrite(h, &ha), 34u);  // WAVERR_UNPREPARED
  EXPECT_EQ(waveOutPrepareHeader(h + 1, &ha), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutReset(h + 1), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_INVALHANDLE);
}

TEST_F(SdlAudioTest, WithoutASoundDriverItPlaysSilentlyInRealTime) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  Install();
  EXPECT_EQ(waveOutGetNumDevs(), 0u);
  HWAVEOUT h = 0;
  ASSERT_EQ(waveOutOpen(h, WAVE_MAPPER, Mono8(), 1), MMSYSERR_NOERROR);
  Bytes a = Pattern(11025 / 2, 1);  // half a second
  WaveHeader ha{a.data(), static_cast<std::uint32_t>(a.size())};
  waveOutPrepareHeader(h, &ha);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(waveOutWrite(h, &ha), MMSYSERR_NOERROR);
  ASSERT_EQ(DoneMessages(1, 5000).size(), 1u);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  EXPECT_GE(ms, 450);  // it took as long as the sound lasts
  EXPECT_TRUE(ha.flags & WHDR_DONE);
  waveOutUnprepareHeader(h, &ha);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  // The looping sound and the beep do nothing, and say so quietly.
  const Bytes image = [] {
    Bytes w = {'R', 'I', 'F', 'F', 0,   0,   0,   0,   'W',  'A',  'V', 'E', 'f',  'm',  't', ' ',
               16,  0,   0,   0,   1,   0,   1,   0,   0x11, 0x2B, 0,   0,   0x11, 0x2B, 0,   0,
               1,   0,   8,   0,   'd', 'a', 't', 'a', 4,    0,    0,   0,   90,   160,  90,  160};
    return w;
  }();
  EXPECT_TRUE(PlaySoundImage(image.data(), image.size(), true));
  StopSound();
  MessageBeep();
}

// Standard error of everything fn does, as a file descriptor sees it
// (libraries write there past stdio).
template <typename Fn>
std::string StandardErrorOf(Fn fn) {
  const std::string path = TempPath("stderr.txt");
  std::fflush(stderr);
  const int saved = dup(2);
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, 2);
  close(file);
  fn();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  const Bytes text = ReadFile(path);
  std::remove(path.c_str());
  return std::string(text.begin(), text.end());
}

TEST_F(SdlAudioTest, NoSoundDeviceIsSaidOnceAndNothingElse) {
  // ALSA with no card to find: its library would complain at every try.
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  setenv("AUDIODEV", "hw:7,0", 1);
  const std::string said = StandardErrorOf([&] {
    Install();
    WaveFormat stereo = Mono8(22050);
    stereo.channels = 2;
    stereo.blockAlign = 2;
    stereo.avgBytesPerSec = 44100;
    for (const WaveFormat& f : {Mono8(), stereo, Mono8(16000)}) {
      HWAVEOUT h = 0;
      ASSERT_EQ(waveOutOpen(h, WAVE_MAPPER, f, 1), MMSYSERR_NOERROR);
      ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    }
    InstallBackends(nullptr, nullptr, null::MakeAudioBackend(), nullptr);
  });
  unsetenv("AUDIODEV");
  EXPECT_EQ(said, "tirvan: no sound device; sound plays in silence\n");
}

// A RIFF WAVE image of 8-bit mono samples at 11025 Hz.
Bytes WaveImage(const Bytes& samples) {
  Bytes w = {'R',  'I',  'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V',  'E',  'f', 'm',
             't',  ' ',  16,  0,   0, 0, 1, 0, 1,   0,   0x11, 0x2B, 0,   0,
             0x11, 0x2B, 0,   0,   1, 0, 8, 0, 'd', 'a', 't',  'a'};
  const auto n = static_cast<std::uint32_t>(samples.size());
  for (int i = 0; i < 4; ++i) w.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  w.insert(w.end(), samples.begin(), samples.end());
  const auto riff = static_cast<std::uint32_t>(w.size() - 8);
  for (int i = 0; i < 4; ++i) w[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
  return w;
}

TEST_F(SdlAudioTest, LoopingSoundRepeatsUntilStopped) {
  Install();
  const Bytes period = Pattern(441, 9);  // 40 ms
  const Bytes image = WaveImage(period);
  ASSERT_TRUE(PlaySoundImage(image.data(), image.size(), true));
  Sleep(400);
  StopSound();
  const Bytes out = ReadFile(file_);
  Bytes thrice = period;
  for (int i = 0; i < 2; ++i) thrice.insert(thrice.end(), period.begin(), period.end());
  EXPECT_NE(Find(out, thrice), std::string::npos) << out.size() << " bytes";

  const Bytes junk = {'R', 'I', 'F', 'F', 1, 2, 3};
  EXPECT_FALSE(PlaySoundImage(junk.data(), junk.size(), false));
}

TEST_F(SdlAudioTest, BeepSounds) {
  Install();
  MessageBeep();
  Sleep(300);
  InstallBackends(nullptr, nullptr, null::MakeAudioBackend(), nullptr);  // closes its device
  const Bytes out = ReadFile(file_);
  const auto loud =
      std::count_if(out.begin(), out.end(), [](std::uint8_t s) { return s < 100 || s > 156; });
  EXPECT_GT(loud, 500);
}

}  // namespace
