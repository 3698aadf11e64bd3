#pragma once
// Helpers for the vitrel-ide suites: a private link namespace with every object removed at the
// end, the fake_display's behaviour knobs, and running a program with given standard input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "link/LinkObjects.h"
#include "ide/IdeLinkLock.h"
#include "tests/platform/LinkTestSupport.h"

extern char** environ;

// A namespace of its own per test, the eight link names registered for removal, and a log file
// for the fake display; knobs set through it are cleared when the test ends.
class CToolsTestEnvironment {
 public:
  CToolsTestEnvironment() {
    for (const std::string_view name : CLinkObjects::kNames) m_namespace.Name(std::string(name));
    m_namespace.Name(CIdeLinkLock::kName);
    m_strLogPath = testing::TempDir() + m_namespace.GetPrefix() + "display.log";
    std::remove(m_strLogPath.c_str());
    setenv("FAKE_DISPLAY_LOG", m_strLogPath.c_str(), 1);
  }
  ~CToolsTestEnvironment() {
    for (const char* knob : {"FAKE_DISPLAY_LOG", "FAKE_DISPLAY_NO_WINDOW_MS", "FAKE_DISPLAY_ANSWER",
                             "FAKE_DISPLAY_IGNORE_QUIT", "FAKE_DISPLAY_TICK_MS", "FAKE_DISPLAY_EXIT_AT_ONCE",
                             "VITREL_REFRESH_MS"})
      unsetenv(knob);
    std::remove(m_strLogPath.c_str());
  }

  void SetKnob(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

  void ClearLog() const { std::remove(m_strLogPath.c_str()); }

  // The fake display's log lines; empty when it never started.
  std::vector<std::string> ReadLog() const {
    std::ifstream file(m_strLogPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  // True when none of the eight objects, nor the IDE's lock, exists any more.
  static bool AllObjectsRemoved() {
    for (const std::string_view name : CLinkObjects::kNames)
      if (ObjectExists(name)) return false;
    return !ObjectExists(CIdeLinkLock::kName);
  }
  // Whether anything, trusted or not, is under the name.
  static bool ObjectExists(std::string_view name) {
    const int fd = shm_open(MakeLinkObjectName(name).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0) close(fd);
    return fd >= 0 || errno != ENOENT;
  }

  // The fake display's process id, from its log; -1 before it started.
  pid_t GetDisplayPid() const {
    for (const std::string& line : ReadLog())
      if (line.starts_with("pid ")) return static_cast<pid_t>(std::atoi(line.c_str() + 4));
    return -1;
  }
  const std::string& GetPrefix() const { return m_namespace.GetPrefix(); }

 private:
  CTestNamespace m_namespace;
  std::string m_strLogPath;
};

// Sets environment variables for one test and puts back what was there before.
class CScopedEnvironment {
 public:
  CScopedEnvironment() = default;
  CScopedEnvironment(const CScopedEnvironment&) = delete;
  CScopedEnvironment& operator=(const CScopedEnvironment&) = delete;
  ~CScopedEnvironment() {
    for (auto saved = m_saved.rbegin(); saved != m_saved.rend(); ++saved) {
      if (saved->second)
        setenv(saved->first.c_str(), saved->second->c_str(), 1);
      else
        unsetenv(saved->first.c_str());
    }
  }

  // value nullptr: unset.
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // No screen, no runtime folder: what a fresh headless machine offers.
  void UnsetScreenAndRuntime() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) Set(name, nullptr);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

struct ProgramOutcome {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs program with args and the given standard input; -1 status when it did not exit.
inline ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& input = {}) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  ProgramOutcome outcome;
  if (spawned == 0) {
    // Small inputs only: they fit the pipe, so writing before reading cannot block.
    if (!input.empty() && write(inPipe[1], input.data(), input.size()) < 0) outcome.err = "write failed";
    close(inPipe[1]);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    for (int open = 2; open > 0;) {
      if (poll(fds, 2, 60000) <= 0) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char chunk[4096];
        const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
        if (n > 0) {
          sinks[i]->append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          fds[i].fd = -1;
          --open;
        }
      }
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  } else {
    close(inPipe[1]);
  }
  close(outPipe[0]);
  close(errPipe[0]);
  return outcome;
}

// A process that has ended: gone, or a zombie nobody has reaped yet.
inline bool HasEnded(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = content.rfind(')');
  return close == std::string::npos || content.substr(close + 2, 1) == "Z";
}

// Whether pid ends (or is a zombie) within the limit, looking every 10 ms.
inline bool EndsWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  while (!HasEnded(pid) && std::chrono::steady_clock::now() - start < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return HasEnded(pid);
}

// Starts program in the background with extra environment entries, its output into outPath.
inline pid_t StartInBackground(const std::string& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& environment, const std::string& outPath) {
  std::vector<std::string> envStrings = environment;
  const auto isReplaced = [&](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    return std::any_of(environment.begin(), environment.end(),
                       [&](const std::string& added) { return added.starts_with(name); });
  };
  for (char** entry = environ; *entry; ++entry)
    if (!isReplaced(*entry)) envStrings.emplace_back(*entry);
  std::vector<char*> envp, argv{const_cast<char*>(program.c_str())};
  for (std::string& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline int WaitForExitStatus(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
