/*
 * Starts a program with fork and execv, then waits for it or kills it. Spawn returns a Child whose
 * exited flag is set once waitpid has collected the process; WaitExit and Kill check it first,
 * since the system may reuse a collected pid. A WaitExit that times out leaves the child running,
 * still open to Kill.
 */
#include "tests/e2e_real/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2ereal {

std::filesystem::path QueltaPath() {
  const char* build = std::getenv("TIRVAN_BUILD_DIR");
  return std::filesystem::path(build ? build : ".") / "bin" / "quelta";
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One more check after the deadline catches a change during the final sleep, and makes a zero
  // limit still test once.
  return ready();
}

Child Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::vector<std::string>& unset, const std::filesystem::path& log) {
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    for (const auto& name : unset) unsetenv(name.c_str());
    // putenv stores the pointer itself, so env must stay alive until execv. Coming after unsetenv,
    // a name in both lists ends up set.
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in >= 0) dup2(in, STDIN_FILENO);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails; _exit skips the exit handlers and stdio buffers inherited
    // from the parent.
    _exit(127);
  }
  return child;
}

bool WaitExit(Child& child, std::chrono::milliseconds limit) {
  if (child.pid <= 0 || child.exited) return child.exited;
  return WaitFor(
      [&] {
        if (waitpid(child.pid, &child.status, WNOHANG) == child.pid) child.exited = true;
        return child.exited;
      },
      limit);
}

void Kill(Child& child) {
  if (child.pid <= 0 || child.exited) return;
  kill(child.pid, SIGKILL);
  waitpid(child.pid, &child.status, 0);
  child.exited = true;
}

}  // namespace e2ereal
