// CDisplayProcess: the display program started by the IDE as a child process.
//
// Start spawns the program with the given arguments and this process's environment (plus what
// CDisplayEnvironment adds so that it runs without a screen or a runtime folder, plus any
// variables the caller adds), so the display inherits VITREL_LINK_NAMESPACE and opens the objects
// this IDE created. The child is watched through a pidfd, so waits for its end wake the moment it
// ends, have exact time limits and never reap another child by mistake.
//
// A display never outlives the thread that started it: the child asks the kernel for SIGTERM
// when its parent goes (PR_SET_PDEATHSIG) before it runs the program, so an IDE killed with
// SIGKILL leaves no display behind. The signal follows the starting thread, not the process:
// start the display from a thread that lives as long as the session.
//
// Ownership and threads: move-only, one owner thread. The destructor never leaves a child
// behind: a display still running then is asked to end (SIGTERM), killed after a grace period,
// and reaped.

#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "ide/DisplayEnvironment.h"

class CDisplayProcess {
 public:
  static constexpr int kTerminateGraceMs = 1000;

  CDisplayProcess() = default;
  CDisplayProcess(CDisplayProcess&& other) noexcept;
  CDisplayProcess& operator=(CDisplayProcess&& other) noexcept;
  CDisplayProcess(const CDisplayProcess&) = delete;
  CDisplayProcess& operator=(const CDisplayProcess&) = delete;
  ~CDisplayProcess();

  // Starts program with args (argv[0] is the program; a name without a slash is looked up in
  // PATH). environment holds "NAME=VALUE" entries set for the child on top of this process's
  // own and of CDisplayEnvironment's. On failure returns nothing and puts the reason into error.
  static std::optional<CDisplayProcess> Start(const std::string& program, const std::vector<std::string>& args,
                                              std::string& error,
                                              const std::vector<std::string>& environment = {});
  // The program's file as Start would run it: itself when it holds a slash, else the first
  // executable file of that name in PATH; nothing when there is none.
  static std::optional<std::string> FindProgram(const std::string& program);
  static bool IsExecutableFile(const std::string& path);

  // Waits at most timeoutMs for the child to end; true once it has ended (and is reaped).
  bool WaitForExit(int timeoutMs);
  bool HasExited() const { return m_nStatus.has_value(); }
  // The wait status of an ended child, as waitpid reports it.
  std::optional<int> GetStatus() const { return m_nStatus; }
  // "exit status 0", "killed by signal 9".
  std::string DescribeStatus() const;
  bool WasKilledBySignal() const;
  // What the display was given beyond this process's environment, and why.
  const CDisplayEnvironment& GetEnvironment() const { return m_environment; }
  pid_t GetPid() const { return m_pid; }
  // SIGTERM, then SIGKILL after the grace period; reaps the child.
  void Terminate();

 private:
  CDisplayProcess(pid_t pid, int pidFd, CDisplayEnvironment environment)
      : m_pid(pid), m_nPidFd(pidFd), m_environment(std::move(environment)) {}
  void Release();

  pid_t m_pid = -1;
  int m_nPidFd = -1;
  std::optional<int> m_nStatus;
  // Its runtime folder goes once the child has ended.
  CDisplayEnvironment m_environment;
};
