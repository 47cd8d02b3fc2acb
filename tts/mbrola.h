// The MBROLA synthesizer library, loaded at run time with its 23 exports
// bound by name.
#pragma once
#include "platform/library.h"

namespace tts {

struct MbrolaLibrary {
  platform::HMODULE handle = 0;  // 0: not loaded
  int (*init_MBR)(const char* databasePath) = nullptr;
  int (*init_rename_MBR)(const char* databasePath, const char* renameList,
                         const char* cloneList) = nullptr;
  int (*write_MBR)(const char* line) = nullptr;
  int (*flush_MBR)() = nullptr;
  int (*read_MBR)(short* buffer, int wanted) = nullptr;
  int (*readtype_MBR)(void* buffer, int wanted, int type) = nullptr;
  void (*close_MBR)() = nullptr;
  void (*reset_MBR)() = nullptr;
  int (*lastError_MBR)() = nullptr;
  int (*lastErrorStr_MBR)(char* buffer, int length) = nullptr;
  void (*setNoError_MBR)(int noError) = nullptr;
  int (*getNoError_MBR)() = nullptr;
  void (*setFreq_MBR)(int frequency) = nullptr;
  int (*getFreq_MBR)() = nullptr;
  void (*setVolumeRatio_MBR)(float ratio) = nullptr;
  float (*getVolumeRatio_MBR)() = nullptr;
  void (*getVersion_MBR)(char* buffer, int length) = nullptr;
  int (*getDatabaseInfo_MBR)(char* buffer, int length, int index) = nullptr;
  void (*setParser_MBR)(void* parser) = nullptr;
  void* (*init_Phone)(const char* name, float length) = nullptr;
  void (*reset_Phone)(void* phone) = nullptr;
  void (*close_Phone)(void* phone) = nullptr;
  void (*appendf0_Phone)(void* phone, float position, float frequency) = nullptr;
};

extern MbrolaLibrary Mbrola;

// Loads mbrola.dll from the program's folder, c:\zemlar\ or
// c:\zemlar\ilvartts\ (the first that loads) and binds all 23 exports;
// false, with nothing loaded, when none loads or an export is missing. A
// library loaded before is released first.
bool LoadMbrola();
void UnloadMbrola();

}  // namespace tts
