// The wave-out contract: the same cases for every sound backend. A test
// file names its backends, each a type with static Install and Remove, and
// instantiates the suite over them (INSTANTIATE_TYPED_TEST_SUITE_P).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/messages.h"

namespace waveout_contract {

using namespace platform;
using Bytes = std::vector<std::uint8_t>;

// Only a number that the notices must carry back in hwnd; the suite creates no window for it.
constexpr HWND kWindow = 7;

// One byte per sample, so bytes per second equal the rate: at the default, 11025 bytes last one
// second. The tests size their buffers by this.
WaveFormat Mono8(std::uint32_t rate = 11025) {
  WaveFormat f;
  f.samplesPerSec = rate;
  f.avgBytesPerSec = rate;
  return f;
}

// Installs the backend before each test and removes it afterwards. The buffers and headers are
// members, so they are destroyed only after Remove has run and stay valid while the backend is
// installed.
template <typename Backend>
class WaveOutContract : public ::testing::Test {
 protected:
  void SetUp() override { Backend::Install(); }
  void TearDown() override { Backend::Remove(); }

  HWAVEOUT Open() {
    HWAVEOUT h = 0;
    EXPECT_EQ(waveOutOpen(h, WAVE_MAPPER, Mono8(), kWindow), MMSYSERR_NOERROR);
    return h;
  }
  // A size of 0 gives an empty vector, whose data pointer may be null; Prepared still expects such
  // a header to be accepted.
  std::uint8_t* Buffer(std::size_t bytes) { return buffers_.emplace_back(bytes, 100).data(); }
  // A prepared header over `bytes` (kept by the fixture).
  WaveHeader* Prepared(HWAVEOUT h, std::size_t bytes) {
    headers_.push_back(WaveHeader{Buffer(bytes), static_cast<std::uint32_t>(bytes)});
    EXPECT_EQ(waveOutPrepareHeader(h, &headers_.back()), MMSYSERR_NOERROR);
    return &headers_.back();
  }
  // The buffer-done notices, waiting (sleeping: virtual or real time) until
  // `count` arrived; 0 takes what is there now.
  static std::vector<Msg> Done(std::size_t count) {
    std::vector<Msg> done;
    // Gives up after 2000 sleeps of 5 ms, about ten seconds, and may then return fewer notices
    // than asked for, so callers check the size before indexing.
    for (int tries = 0; tries < 2000; ++tries) {
      Msg m;
      // Messages are removed as they are read, which ends the loop; those of other kinds are
      // dropped.
      while (PeekMessage(m, 0, true))
        if (m.message == MM_WOM_DONE) done.push_back(m);
      // Checked after the queue is drained, so extra notices are returned too, and a count of 0
      // never sleeps.
      if (done.size() >= count) break;
      Sleep(5);
    }
    return done;
  }

  std::deque<Bytes> buffers_;
  // Deques, because adding at the end leaves existing elements where they are. Tests and device
  // hold pointers to these headers while more are added; a growing vector would move them.
  std::deque<WaveHeader> headers_;
};

TYPED_TEST_SUITE_P(WaveOutContract);

TYPED_TEST_P(WaveOutContract, NoticesComeInQueueOrderAndLeaveHeadersDone) {
  const HWAVEOUT h = this->Open();
  // At 11025 bytes per second this lasts about 136 ms and the last one about 63 ms. With an empty
  // buffer between them, notices ordered by length instead of by queue position would fail.
  WaveHeader* a = this->Prepared(h, 1500);
  WaveHeader* b = this->Prepared(h, 0);  // an empty buffer comes back too
  WaveHeader* c = this->Prepared(h, 700);
  for (WaveHeader* w : {a, b, c}) ASSERT_EQ(waveOutWrite(h, w), MMSYSERR_NOERROR);
  // Still queued (asked through the queue: the device's thread marks it).
  EXPECT_EQ(waveOutUnprepareHeader(h, a), WAVERR_STILLPLAYING);

  const auto done = this->Done(3);
  ASSERT_EQ(done.size(), 3u);
  const WaveHeader* order[] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(done[i].hwnd, kWindow);
    EXPECT_EQ(done[i].wParam, static_cast<WPARAM>(h));
    EXPECT_EQ(done[i].lParam, reinterpret_cast<LPARAM>(order[i])) << i;
    // WHDR_INQUEUE is in the mask but not in the expected value, so it must have been cleared.
    // WHDR_PREPARED stays until the header is unprepared.
    EXPECT_EQ(order[i]->flags & (WHDR_DONE | WHDR_INQUEUE | WHDR_PREPARED),
              WHDR_DONE | WHDR_PREPARED);
  }
  for (WaveHeader* w : {a, b, c}) EXPECT_EQ(waveOutUnprepareHeader(h, w), MMSYSERR_NOERROR);
  EXPECT_FALSE(a->flags & WHDR_PREPARED);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

TYPED_TEST_P(WaveOutContract, MisuseAnswersWaveOutsCodes) {
  const HWAVEOUT h = this->Open();
  WaveHeader loose{this->Buffer(10), 10};              // never prepared
  // Long enough to be still playing during all the calls in the table below.
  WaveHeader* playing = this->Prepared(h, 11025 * 4);  // four seconds
  ASSERT_EQ(waveOutWrite(h, playing), MMSYSERR_NOERROR);
  WaveHeader badData{nullptr, 100};

  struct Case {
    const char* what;
    unsigned got, want;
  };
  // The calls run here, from top to bottom, while the array is being built; the loop afterwards
  // only compares. The order counts: the refused close must leave the handle usable for the rows
  // after it.
  const Case cases[] = {
      {"write unprepared", waveOutWrite(h, &loose), WAVERR_UNPREPARED},
      {"write queued", waveOutWrite(h, playing), WAVERR_STILLPLAYING},
      {"unprepare queued", waveOutUnprepareHeader(h, playing), WAVERR_STILLPLAYING},
      {"close while playing", waveOutClose(h), WAVERR_STILLPLAYING},
      {"prepare twice", waveOutPrepareHeader(h, playing), MMSYSERR_NOERROR},
      {"unprepare unprepared", waveOutUnprepareHeader(h, &loose), MMSYSERR_NOERROR},
      {"prepare null", waveOutPrepareHeader(h, nullptr), MMSYSERR_INVALPARAM},
      {"write null", waveOutWrite(h, nullptr), MMSYSERR_INVALPARAM},
      {"unprepare null", waveOutUnprepareHeader(h, nullptr), MMSYSERR_INVALPARAM},
      {"prepare without data", waveOutPrepareHeader(h, &badData), MMSYSERR_INVALPARAM},
      {"prepare bad handle", waveOutPrepareHeader(h + 100, &loose), MMSYSERR_INVALHANDLE},
      {"write bad handle", waveOutWrite(h + 100, playing), MMSYSERR_INVALHANDLE},
      {"unprepare bad handle", waveOutUnprepareHeader(0, playing), MMSYSERR_INVALHANDLE},
      {"reset bad handle", waveOutReset(-1), MMSYSERR_INVALHANDLE},
      {"close bad handle", waveOutClose(h + 100), MMSYSERR_INVALHANDLE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // Neither the refused calls nor the second prepare may disturb the queued header.
  EXPECT_EQ(playing->flags & (WHDR_INQUEUE | WHDR_PREPARED), WHDR_INQUEUE | WHDR_PREPARED);
  EXPECT_TRUE(this->Done(0).empty());  // none of that returned the buffer

  // Reset has to come first, since close is refused while a buffer is queued.
  ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutWrite(h, playing), MMSYSERR_INVALHANDLE);  // closed
  EXPECT_EQ(waveOutClose(h), MMSYSERR_INVALHANDLE);
}

TYPED_TEST_P(WaveOutContract, ResetReturnsEveryBufferAtOnceInOrder) {
  const HWAVEOUT h = this->Open();
  std::vector<WaveHeader*> queued;
  // Four seconds in total, so none can have finished after the 100 ms sleep and every notice seen
  // later comes from the reset.
  for (int i = 0; i < 4; ++i) queued.push_back(this->Prepared(h, 11025));  // 1 s each
  for (WaveHeader* w : queued) ASSERT_EQ(waveOutWrite(h, w), MMSYSERR_NOERROR);
  Sleep(100);
  EXPECT_TRUE(this->Done(0).empty());

  ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
  Msg m;
  std::vector<LPARAM> back;
  while (PeekMessage(m, 0, true))  // no waiting: they are back already
    if (m.message == MM_WOM_DONE) back.push_back(m.lParam);
  ASSERT_EQ(back.size(), queued.size());
  for (std::size_t i = 0; i < queued.size(); ++i) {
    EXPECT_EQ(back[i], reinterpret_cast<LPARAM>(queued[i])) << i;
    // Buffers that had not begun to play are marked done as well.
    EXPECT_TRUE(queued[i]->flags & WHDR_DONE);
    EXPECT_FALSE(queued[i]->flags & WHDR_INQUEUE);
  }
  EXPECT_EQ(waveOutReset(h), MMSYSERR_NOERROR);  // nothing left: no notice
  EXPECT_TRUE(this->Done(0).empty());

  // The device plays on after a reset: a buffer written again comes back.
  WaveHeader* again = queued[0];
  // Written without preparing it again: reset leaves the header prepared, or this would answer
  // WAVERR_UNPREPARED.
  ASSERT_EQ(waveOutWrite(h, again), MMSYSERR_NOERROR);
  const auto done = this->Done(1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].lParam, reinterpret_cast<LPARAM>(again));
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

TYPED_TEST_P(WaveOutContract, FormatsAndDevicesOutsideTheDevicesRange) {
  struct Case {
    const char* what;
    WaveFormat format;
  };
  // Starts from a format that opens and applies one change, so a refusal can be traced to it. The
  // rate case clears both rates to keep them consistent, leaving the zero itself as the only
  // fault.
  auto with = [](auto change) {
    WaveFormat f = Mono8();
    change(f);
    return f;
  };
  const Case bad[] = {
      {"not PCM", with([](WaveFormat& f) { f.formatTag = 3; })},
      {"12 bits", with([](WaveFormat& f) { f.bitsPerSample = 12; })},
      {"no channels", with([](WaveFormat& f) { f.channels = 0; })},
      {"rate 0", with([](WaveFormat& f) { f.samplesPerSec = f.avgBytesPerSec = 0; })},
      {"block alignment", with([](WaveFormat& f) { f.blockAlign = 2; })},
      {"bytes per second", with([](WaveFormat& f) { f.avgBytesPerSec = 22050; })},
  };
  for (const Case& c : bad) {
    HWAVEOUT h = 0;
    EXPECT_EQ(waveOutOpen(h, WAVE_MAPPER, c.format, kWindow), WAVERR_BADFORMAT) << c.what;
  }
  HWAVEOUT h = 0;
  // Device numbers run from 0 to the count less one, so the count itself is the first number out
  // of range.
  const int devices = static_cast<int>(waveOutGetNumDevs());
  EXPECT_EQ(waveOutOpen(h, devices, Mono8(), kWindow), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutOpen(h, -2, Mono8(), kWindow), MMSYSERR_BADDEVICEID);
  std::string name;
  EXPECT_EQ(waveOutGetDevCaps(static_cast<unsigned>(devices), name), MMSYSERR_BADDEVICEID);

  // 16-bit stereo is a format every device takes; two streams at once.
  WaveFormat stereo;
  stereo.channels = 2;
  stereo.bitsPerSample = 16;
  stereo.samplesPerSec = 16000;
  // Two channels of two bytes make 4 bytes per frame, and 16000 frames of 4 bytes make the 64000
  // bytes per second below. Both must agree with the other fields, or the format is refused like
  // those above.
  stereo.blockAlign = 4;
  stereo.avgBytesPerSec = 64000;
  HWAVEOUT a = 0, b = 0;
  ASSERT_EQ(waveOutOpen(a, WAVE_MAPPER, stereo, kWindow), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutOpen(b, WAVE_MAPPER, Mono8(), kWindow), MMSYSERR_NOERROR);
  EXPECT_NE(a, b);
  EXPECT_EQ(waveOutClose(a), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(b), MMSYSERR_NOERROR);
}

// GoogleTest needs every test of the suite listed here; a new one must be added to run for the
// backends.
REGISTER_TYPED_TEST_SUITE_P(WaveOutContract, NoticesComeInQueueOrderAndLeaveHeadersDone,
                            MisuseAnswersWaveOutsCodes, ResetReturnsEveryBufferAtOnceInOrder,
                            FormatsAndDevicesOutsideTheDevicesRange);

}  // namespace waveout_contract
