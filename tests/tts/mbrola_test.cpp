// The MBROLA binding and the mbrola program behind it.
#include "tts/mbrola.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/library.h"
#include "platform/mbrola/mbrola.h"

namespace tts_test {
namespace {

namespace mb = platform::mbrola;

// Absolute paths of the installed voices: br4 speaks at 16000 Hz, br3 at 22050.
const char* const kBr4 = "/usr/share/mbrola/br4/br4";
const char* const kBr3 = "/usr/share/mbrola/br3/br3";

int fakeInits = 0;
// Returns the running count of its calls, so a caller can tell that it was this function that
// answered.
int FakeInit(const char*) {
  return ++fakeInits;
}

class BindingTest : public ::testing::Test {
 protected:
  // The binding table is global and points into the served library, so it is unloaded before the
  // libraries are cleared. The variable goes too, or it would choose the backend of the next test.
  void TearDown() override {
    tts::UnloadMbrola();
    platform::testing::ClearLibraries();
    unsetenv("TIRVAN_MBROLA");
  }
};

TEST_F(BindingTest, BindsAllExportsOfTheLibrary) {
  std::vector<platform::LibraryExport> exports = mb::Exports();
  for (auto& e : exports) {
    // One export is swapped for the fake and the others keep their addresses, so both a replaced
    // and an original entry can be recognised in the table.
    if (std::string(e.name) == "init_MBR") e.proc = reinterpret_cast<platform::FARPROC>(&FakeInit);
  }
  platform::testing::ServeLibrary("mbrola.dll", exports);
  ASSERT_TRUE(tts::LoadMbrola());
  EXPECT_NE(tts::Mbrola.handle, 0);
  EXPECT_EQ(tts::Mbrola.init_MBR("x"), fakeInits);
  EXPECT_EQ(tts::Mbrola.getFreq_MBR, &mb::getFreq_MBR);
  EXPECT_EQ(tts::Mbrola.appendf0_Phone, &mb::appendf0_Phone);
  tts::UnloadMbrola();
  // Unloading must empty the handle and the pointers and also give the library back, which the
  // count of loaded libraries shows.
  EXPECT_EQ(tts::Mbrola.handle, 0);
  EXPECT_EQ(tts::Mbrola.write_MBR, nullptr);
  EXPECT_EQ(platform::testing::LoadedLibraries(), 0);
}

TEST_F(BindingTest, AMissingExportLoadsNothing) {
  // Loading is all or nothing. With one name left out, the handle and even the pointers whose
  // exports were present must be null, and the library must be released again.
  for (const char* missing : {"init_MBR", "appendf0_Phone", "getFreq_MBR"}) {
    std::vector<platform::LibraryExport> exports;
    for (const auto& e : mb::Exports()) {
      if (std::string(e.name) != missing) exports.push_back(e);
    }
    platform::testing::ServeLibrary("mbrola.dll", exports);
    EXPECT_FALSE(tts::LoadMbrola()) << missing;
    EXPECT_EQ(tts::Mbrola.handle, 0);
    EXPECT_EQ(tts::Mbrola.init_MBR, nullptr);
    EXPECT_EQ(platform::testing::LoadedLibraries(), 0) << missing;
  }
}

TEST_F(BindingTest, TheNullBackendIsNoLibrary) {
  setenv("TIRVAN_MBROLA", "none", 1);
  EXPECT_FALSE(tts::LoadMbrola());
  setenv("TIRVAN_MBROLA", "program", 1);
  // The program has to be installed for the rest; without it the load below would fail for another
  // reason.
  ASSERT_TRUE(mb::ProgramAvailable());
  EXPECT_TRUE(tts::LoadMbrola());
  EXPECT_EQ(tts::Mbrola.write_MBR, &mb::write_MBR);
}

// The program itself, with the installed Brazilian voices.
class ProgramTest : public ::testing::Test {
 protected:
  // Process and volume belong to the whole test program, not to a fixture object, so they are put
  // back here. Closing has to work also after tests that left no process running.
  void TearDown() override {
    mb::testing::SetWriteHook(nullptr);
    mb::close_MBR();
    mb::setVolumeRatio_MBR(1.0f);
  }
  // Every sample ready now.
  static std::vector<short> ReadAll() {
    std::vector<short> all, buffer(64000);
    int n;
    // Stops at 0, when nothing more is ready, and also at a negative error, which therefore shows
    // up as too few samples.
    while ((n = mb::read_MBR(buffer.data(), 64000)) > 0)
      all.insert(all.end(), buffer.begin(), buffer.begin() + n);
    return all;
  }
  static void Write(const std::vector<std::string>& lines) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    for (const std::string& l : lines) ASSERT_EQ(mb::write_MBR((l + "\r\n").c_str()), 0) << l;
  }
  static double Rms(const std::vector<short>& s) {
    // Summed as double, because the squares of two loud samples can already exceed an int.
    double sum = 0;
    for (short v : s) sum += double(v) * v;
    // No samples count as silence, which avoids a division by zero and fails a check for loudness.
    return s.empty() ? 0 : std::sqrt(sum / s.size());
  }
};

TEST_F(ProgramTest, SpeaksFlushedLinesAtTheVoicesRate) {
  ASSERT_EQ(mb::init_MBR(kBr4), 0);
  EXPECT_GT(mb::testing::ProcessId(), 0);
  EXPECT_EQ(mb::getFreq_MBR(), 16000);
  // Each line is a phoneme, its milliseconds, then pairs of percent and Hz: "a 200 50 200" lasts
  // 200 ms and reaches 200 Hz halfway. The five lines add up to 600 ms.
  Write({"_ 100", "a 200 50 200", "b 80", "a 120 80 240", "_ 100"});
  mb::flush_MBR();
  const std::vector<short> samples = ReadAll();
  // 600 ms at 16 kHz, give or take a period at the ends.
  EXPECT_NEAR(static_cast<double>(samples.size()), 9600, 160);
  EXPECT_GT(Rms(samples), 300);
  // Everything has been read, so the answer is 0 and the null buffer is not written to.
  EXPECT_EQ(mb::read_MBR(nullptr, 10), 0);
  EXPECT_EQ(mb::testing::UnknownDiphones(), 0);

  // The same process speaks the next utterance alike.
  const int pid = mb::testing::ProcessId();
  mb::reset_MBR();
  Write({"_ 100", "a 200 50 200", "b 80", "a 120 80 240", "_ 100"});
  mb::flush_MBR();
  EXPECT_NEAR(static_cast<double>(ReadAll().size()), 9600, 160);
  // A reset between utterances must not start a new process.
  EXPECT_EQ(mb::testing::ProcessId(), pid);
}

TEST_F(ProgramTest, Br3SpeaksAt22050) {
  ASSERT_EQ(mb::init_MBR(kBr3), 0);
  EXPECT_EQ(mb::getFreq_MBR(), 22050);
  Write({"_ 50", "a 200", "_ 50"});
  mb::flush_MBR();
  // 300 ms at 22050 Hz is 6615 samples.
  EXPECT_NEAR(static_cast<double>(ReadAll().size()), 0.3 * 22050, 300);
}

TEST_F(ProgramTest, ABadDatabaseFailsToInitialise) {
  const std::string notADatabase = testing::TempDir() + "/not-a-voice";
  // Begins like a voice file but has no valid header, so the refusal cannot rest on the file being
  // absent.
  std::ofstream(notADatabase) << "MBROLA but not really";
  for (const std::string& path : {std::string("/nonexistent/br9"), notADatabase}) {
    EXPECT_LT(mb::init_MBR(path.c_str()), 0) << path;
    EXPECT_EQ(mb::testing::ProcessId(), 0);
    // After a failed start there is no process, and a write has to report that.
    EXPECT_LT(mb::write_MBR("a 100"), 0);
    char text[200];
    EXPECT_GT(mb::lastErrorStr_MBR(text, sizeof text), 0);
  }
}

TEST_F(ProgramTest, UnknownDiphonesAreCountedAndSilent) {
  ASSERT_EQ(mb::init_MBR(kBr4), 0);
  Write({"_ 100", "a 100", "q9 100", "_ 100"});
  mb::flush_MBR();
  // The unknown phoneme keeps its time: four lines of 100 ms still give 6400 samples.
  EXPECT_NEAR(static_cast<double>(ReadAll().size()), 6400, 160);
  EXPECT_EQ(mb::testing::UnknownDiphones(), 2);  // a-q9 and q9-_
  char text[200];
  mb::lastErrorStr_MBR(text, sizeof text);
  EXPECT_NE(std::string(text).find("q9"), std::string::npos) << text;
}

TEST_F(ProgramTest, ResetDropsUnflushedInput) {
  ASSERT_EQ(mb::init_MBR(kBr4), 0);
  Write({"_ 100", "a 500", "e 500"});
  mb::reset_MBR();
  Write({"_ 50", "a 100", "_ 50"});
  mb::flush_MBR();
  // Only the 200 ms written after the reset are heard. Had the first 1100 ms survived, there would
  // be 20800 samples.
  EXPECT_NEAR(static_cast<double>(ReadAll().size()), 3200, 160);
}

TEST_F(ProgramTest, AKilledProcessIsAFailedWrite) {
  ASSERT_EQ(mb::init_MBR(kBr4), 0);
  const int pid = mb::testing::ProcessId();
  ASSERT_EQ(mb::write_MBR("_ 100\r\n"), 0);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // The write that follows the death fails, however soon it comes.
  int result = 0;
  // The signal may take effect a little after kill returns, so writes are tried for about a
  // second, until one fails.
  for (int i = 0; i < 200 && result == 0; ++i) {
    result = mb::write_MBR("a 100\r\n");
    if (result == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_LT(result, 0);
  // The failed write also clears away the dead process, so that the next init can start afresh.
  EXPECT_EQ(mb::testing::ProcessId(), 0);
  EXPECT_EQ(mb::lastError_MBR(), mb::kProcessDied);
  // Initialising again starts a new process.
  ASSERT_EQ(mb::init_MBR(kBr4), 0);
  Write({"_ 50", "a 100", "_ 50"});
  mb::flush_MBR();
  EXPECT_GT(ReadAll().size(), 3000u);
}

TEST_F(ProgramTest, CloseEndsTheProcess) {
  ASSERT_EQ(mb::init_MBR(kBr4), 0);
  const int pid = mb::testing::ProcessId();
  mb::close_MBR();
  EXPECT_EQ(mb::testing::ProcessId(), 0);
  EXPECT_NE(::kill(pid, 0), 0);  // gone and reaped
  // After a close the error says that nothing was started, as distinct from a process that died.
  EXPECT_EQ(mb::write_MBR("a 100"), mb::kNotStarted);
}

TEST_F(ProgramTest, TheEntryPointsTheDriverDoesNotUse) {
  ASSERT_EQ(mb::init_MBR(kBr4), 0);
  char text[200];
  mb::getVersion_MBR(text, sizeof text);
  EXPECT_EQ(std::string(text).substr(0, 2), "3.") << text;
  ASSERT_GT(mb::getDatabaseInfo_MBR(text, sizeof text, 0), 0);
  EXPECT_NE(std::string(text).find("16000 Hz, 1027 diphones"), std::string::npos) << text;
  // There is a single information record, at index 0; the next index answers -1.
  EXPECT_EQ(mb::getDatabaseInfo_MBR(text, sizeof text, 1), -1);
  mb::setNoError_MBR(-63);
  EXPECT_EQ(mb::getNoError_MBR(), -63);

  // Half the volume, half the amplitude.
  Write({"_ 50", "a 200 50 200", "_ 50"});
  mb::flush_MBR();
  const double full = Rms(ReadAll());
  mb::setVolumeRatio_MBR(0.5f);
  EXPECT_EQ(mb::getVolumeRatio_MBR(), 0.5f);
  Write({"_ 50", "a 200 50 200", "_ 50"});
  mb::flush_MBR();
  // The full loudness is measured first, so the check needs no absolute level.
  EXPECT_NEAR(Rms(ReadAll()), full / 2, full * 0.02);

  // 8-bit samples.
  Write({"_ 50", "a 200", "_ 50"});
  mb::flush_MBR();
  std::vector<unsigned char> bytes(64000);
  // One byte per sample here, so 300 ms at 16 kHz give 4800 bytes.
  const int n = mb::readtype_MBR(bytes.data(), 64000, mb::LIN8);
  EXPECT_NEAR(n, 4800, 160);
  // The μ-law format is refused with -1, not converted.
  EXPECT_EQ(mb::readtype_MBR(bytes.data(), 10, mb::ULAW), -1);

  // The phone is an opaque handle that the caller gives back with close_Phone after its last use.
  void* phone = mb::init_Phone("a", 100);
  mb::appendf0_Phone(phone, 50, 200);
  mb::reset_Phone(phone);
  mb::close_Phone(phone);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The mbrola of $PATH, put in front of it by a script of its own for one
// test.
class WrappedProgramTest : public ProgramTest {
 protected:
  void SetUp() override {
    // The process id in the name keeps test programs that run at the same time apart.
    dir_ = testing::TempDir() + "/mbrola-wrapper-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir_);
    const char* path = std::getenv("PATH");
    path_ = path ? path : "/usr/bin:/bin";
    // The folder goes first, so a script named mbrola in it hides the installed one. Until Wrap
    // writes it, the search goes on to the old PATH.
    setenv("PATH", (dir_ + ":" + path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
    ProgramTest::TearDown();
  }
  // `before` runs in the shell ahead of the real program.
  void Wrap(const std::string& before) {
    const std::string script = dir_ + "/mbrola";
    // The real program is called by its full path, as the bare name would find this script again.
    // exec keeps the process id, so signals and waits reach mbrola itself.
    std::ofstream(script) << "#!/bin/sh\n" << before << "\nexec /usr/bin/mbrola \"$@\"\n";
    ::chmod(script.c_str(), 0755);
  }
  std::string dir_, path_;
};

TEST_F(ProgramTest, AStoppedProcessIsEndedAfterTwoSecondsWithoutOutput) {
  ASSERT_EQ(mb::init_MBR(kBr4), 0);
  const int pid = mb::testing::ProcessId();
  Write({"_ 100", "a 200"});
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  const auto start = std::chrono::steady_clock::now();
  int result = 0;
  // Which call notices the stop is left open: a write may still succeed, but by the flush at the
  // latest an error must come.
  for (const char* line : {"b 80", "a 120", "_ 100"}) {
    if ((result = mb::write_MBR(line)) < 0) break;
  }
  if (result == 0) result = mb::flush_MBR();
  const double seconds = SecondsSince(start);
  EXPECT_LT(result, 0);
  EXPECT_EQ(mb::lastError_MBR(), mb::kProcessDied);
  // The lower bound shows that the process was given time to answer before being ended.
  EXPECT_GT(seconds, 1.5);
  EXPECT_LT(seconds, 5.0);
  // Ended and reaped, not left stopped.
  EXPECT_EQ(mb::testing::ProcessId(), 0);
  EXPECT_NE(::kill(pid, 0), 0);
  char text[200];
  mb::lastErrorStr_MBR(text, sizeof text);
  EXPECT_NE(std::string(text).find("stopped answering"), std::string::npos) << text;
}

TEST_F(WrappedProgramTest, AProcessThatStopsItselfAtStartIsStartedAgain) {
  // The first process stops itself before it reads anything.
  const std::string once = dir_ + "/stopped-once";
  // The marker is made before the stop, because the script gets no further after it. The second
  // start finds it and goes straight to mbrola.
  Wrap("[ -e '" + once + "' ] || { touch '" + once + "'; kill -STOP $$; }");
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(mb::init_MBR(kBr4), 0);
  EXPECT_LT(SecondsSince(start), 5.0);
  Write({"_ 50", "a 100", "_ 50"});
  ASSERT_EQ(mb::flush_MBR(), 0);
  EXPECT_NEAR(static_cast<double>(ReadAll().size()), 3200, 160);

  // One that always does so is given up after a few attempts, with a word.
  Wrap("kill -STOP $$");
  start = std::chrono::steady_clock::now();
  EXPECT_LT(mb::init_MBR(kBr4), 0);
  EXPECT_LT(SecondsSince(start), 10.0);
  EXPECT_EQ(mb::testing::ProcessId(), 0);
  char text[300];
  mb::lastErrorStr_MBR(text, sizeof text);
  EXPECT_NE(std::string(text).find("did not start"), std::string::npos) << text;
}

TEST_F(ProgramTest, ADatabaseMustBeARegularFile) {
  const std::string fifo = testing::TempDir() + "/fifo-voice-" + std::to_string(::getpid());
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, testing::TempDir()}) {
    // Runs on a thread of its own, so that an open that blocks on the FIFO can be timed.
    auto init = std::async(std::launch::async, [&] { return mb::init_MBR(path.c_str()); });
    if (init.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // Let a reader waiting on the FIFO go before failing.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      ADD_FAILURE() << path << " still being opened after 5 s";
    }
    EXPECT_EQ(init.get(), mb::kNoDatabase) << path;
    EXPECT_EQ(mb::testing::ProcessId(), 0);
  }
  ::unlink(fifo.c_str());
}

TEST_F(ProgramTest, AProcessThatDiedIsReportedByTheNextReset) {
  ASSERT_EQ(mb::init_MBR(kBr4), 0);
  mb::reset_MBR();
  EXPECT_EQ(mb::lastError_MBR(), mb::kNoError);
  const int pid = mb::testing::ProcessId();
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // Until it has ended, without reaping it.
  for (int i = 0; i < 400; ++i) {
    // Zeroed because waitid with WNOHANG also returns 0 while the process still runs, and then
    // si_pid stays 0.
    siginfo_t info{};
    // WNOWAIT leaves the ended process unreaped, so the library can still find the death itself in
    // the reset below.
    if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  mb::reset_MBR();
  EXPECT_EQ(mb::lastError_MBR(), mb::kProcessDied);
  EXPECT_EQ(mb::testing::ProcessId(), 0);
}

TEST(DatabaseHeader, ListsEveryDiphone) {
  mb::DatabaseInfo info;
  // Reads the file directly; no synthesizer process is started for it.
  ASSERT_TRUE(mb::ReadDatabaseHeader(kBr4, info));
  EXPECT_EQ(info.frequency, 16000);
  EXPECT_EQ(info.diphones.size(), 1027u);
  // The list keeps pairs of phoneme names, and the first entry is silence to silence.
  EXPECT_EQ(info.diphones.front(), (std::pair<std::string, std::string>{"_", "_"}));
  ASSERT_TRUE(mb::ReadDatabaseHeader(kBr3, info));
  EXPECT_EQ(info.frequency, 22050);
  EXPECT_FALSE(mb::ReadDatabaseHeader("/nonexistent", info));
}

}  // namespace
}  // namespace tts_test
