// The MBROLA library's entry points over the mbrola program: one persistent
// process per initialised database, input lines on its standard input, the
// flush command "#" for flush_MBR, raw 16-bit samples from its standard
// output. A process that died or a broken pipe makes write_MBR fail.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/library.h"
#include "platform/mbrola_codes.h"

namespace platform::mbrola {

int init_MBR(const char* databasePath);
int init_rename_MBR(const char* databasePath, const char* renameList, const char* cloneList);
int write_MBR(const char* line);          // 0 or kProcessDied / kNotStarted
int flush_MBR();                          // waits until the samples of all input are read
int read_MBR(short* buffer, int wanted);  // samples copied; 0 when none are ready
int readtype_MBR(void* buffer, int wanted, int type);
void close_MBR();  // ends the process
void reset_MBR();  // drops unflushed input and unread samples; the process stays
int lastError_MBR();
int lastErrorStr_MBR(char* buffer, int length);  // the message, or mbrola's last warning
void setNoError_MBR(int noError);                // kept; the process always goes on after
int getNoError_MBR();                            // an unknown diphone (silence instead)
void setFreq_MBR(int frequency);                 // kept; samples come at the database's rate
int getFreq_MBR();                               // the database's sample rate
void setVolumeRatio_MBR(float ratio);
float getVolumeRatio_MBR();
void getVersion_MBR(char* buffer, int length);
int getDatabaseInfo_MBR(char* buffer, int length, int index);  // -1 past the last
void setParser_MBR(void* parser);  // the program reads its own input: not used
void* init_Phone(const char* name, float length);
void reset_Phone(void* phone);
void close_Phone(void* phone);
void appendf0_Phone(void* phone, float position, float frequency);

// The 23 exports by name, and whether the mbrola program is installed.
std::vector<LibraryExport> Exports();
bool ProgramAvailable();

// What the header of a database file says.
struct DatabaseInfo {
  std::string version;                                        // "2.069"
  int frequency = 0;                                          // samples per second
  std::vector<std::pair<std::string, std::string>> diphones;  // in file order
};
bool ReadDatabaseHeader(const std::string& posixPath, DatabaseInfo& info);

namespace testing {
int ProcessId();  // the running process, 0 when none
// Unknown-diphone warnings mbrola gave since the database was initialised.
int UnknownDiphones();
// Called before each input line goes to the process (tests kill it here).
void SetWriteHook(std::function<void()> hook);
}  // namespace testing

}  // namespace platform::mbrola
