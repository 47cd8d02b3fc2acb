// Running the quelta program and the X and tmux tools from a test.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform_term/tmux_pane.h"

namespace e2ereal {

// <build>/bin/quelta.
std::filesystem::path QueltaPath();

using tmux_pane::Quote;
using tmux_pane::RunCommand;

std::string ReadFile(const std::filesystem::path& path);

// Polls ready() every 50 ms until it holds or the time is up.
bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit);

// A child process started with extra environment variables ("NAME=value")
// and without the ones named in unset, stdin from /dev/null, stdout and
// stderr into log.
struct Child {
  pid_t pid = -1;
  bool exited = false;
  int status = 0;
};
Child Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::vector<std::string>& unset, const std::filesystem::path& log);

// Waits for the child to end; false when it is still running after limit.
bool WaitExit(Child& child, std::chrono::milliseconds limit);

// Kills a child that is still running and reaps it.
void Kill(Child& child);

}  // namespace e2ereal
