#include "ide/DisplayProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

CDisplayProcess::CDisplayProcess(CDisplayProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_nPidFd(std::exchange(other.m_nPidFd, -1)),
      m_nStatus(std::exchange(other.m_nStatus, std::nullopt)),
      m_environment(std::move(other.m_environment)) {}

CDisplayProcess& CDisplayProcess::operator=(CDisplayProcess&& other) noexcept {
  if (this != &other) {
    Release();
    m_pid = std::exchange(other.m_pid, -1);
    m_nPidFd = std::exchange(other.m_nPidFd, -1);
    m_nStatus = std::exchange(other.m_nStatus, std::nullopt);
    m_environment = std::move(other.m_environment);
  }
  return *this;
}

CDisplayProcess::~CDisplayProcess() { Release(); }

void CDisplayProcess::Release() {
  if (m_pid > 0 && !m_nStatus) Terminate();
  if (m_nPidFd >= 0) close(m_nPidFd);
  m_nPidFd = -1;
  m_pid = -1;
  m_environment = CDisplayEnvironment();
}

namespace {

// This process's environment with the given "NAME=VALUE" entries put in place of (or beside)
// variables of the same name; of two additions with one name, the later one is taken.
std::vector<std::string> MergeEnvironment(const std::vector<std::string>& additions) {
  std::vector<std::string> merged;
  const auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  const auto isAddedFrom = [&](std::vector<std::string>::const_iterator first, std::string_view name) {
    return std::any_of(first, additions.end(), [&](const std::string& addition) { return nameOf(addition) == name; });
  };
  for (char** entry = environ; *entry; ++entry)
    if (!isAddedFrom(additions.begin(), nameOf(*entry))) merged.emplace_back(*entry);
  for (auto addition = additions.begin(); addition != additions.end(); ++addition)
    if (!isAddedFrom(addition + 1, nameOf(*addition))) merged.push_back(*addition);
  return merged;
}

std::vector<char*> MakeArgv(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The child between fork and exec: only async-signal-safe calls, since the parent may have
// other threads holding locks. An exec failure goes back to the parent through the pipe.
[[noreturn]] void RunChild(const char* path, char* const* argv, char* const* envp, pid_t parent, int errorPipe) {
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
  // An ignored SIGPIPE (the IDE's, Python's) would carry over into the display through exec.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &fallback, nullptr);
  execve(path, argv, envp);
  const int error = errno;
  [[maybe_unused]] const ssize_t written = write(errorPipe, &error, sizeof error);
  _exit(127);
}

// The child's exec outcome: 0 once it runs the program, else the errno of the failed exec.
int ReadExecError(int errorPipe) {
  int error = 0;
  ssize_t got = 0;
  do {
    got = read(errorPipe, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

void Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool CDisplayProcess::IsExecutableFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> CDisplayProcess::FindProgram(const std::string& program) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view directories = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = directories.find(':');
    std::string_view directory = directories.substr(0, colon);
    if (directory.empty()) directory = ".";
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on the chained form.
    std::string candidate(directory);
    candidate += '/';
    candidate += program;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    directories.remove_prefix(colon + 1);
  }
}

std::optional<CDisplayProcess> CDisplayProcess::Start(const std::string& program,
                                                      const std::vector<std::string>& args, std::string& error,
                                                      const std::vector<std::string>& environment) {
  const auto path = FindProgram(program);
  if (!path) {
    error = "cannot start the display \"" + program + "\": " + std::strerror(ENOENT);
    return std::nullopt;
  }
  auto prepared = CDisplayEnvironment::Prepare(error);
  if (!prepared) return std::nullopt;
  std::vector<std::string> additions = prepared->GetAdditions();
  additions.insert(additions.end(), environment.begin(), environment.end());
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings = MergeEnvironment(additions);
  const std::vector<char*> argv = MakeArgv(argStrings);
  const std::vector<char*> envp = MakeArgv(envStrings);

  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    error = std::string("cannot start the display: ") + std::strerror(errno);
    return std::nullopt;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  const int forkError = errno;
  if (pid == 0) RunChild(path->c_str(), argv.data(), envp.data(), parent, errorPipe[1]);
  close(errorPipe[1]);
  if (pid < 0) {
    close(errorPipe[0]);
    error = std::string("cannot start the display: ") + std::strerror(forkError);
    return std::nullopt;
  }
  const int execError = ReadExecError(errorPipe[0]);
  close(errorPipe[0]);
  if (execError != 0) {
    Reap(pid);
    error = "cannot start the display \"" + program + "\": " + std::strerror(execError);
    return std::nullopt;
  }
  // glibc 2.36 declares pidfd_open without C linkage for C++; the system call is the same.
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidFd < 0) {
    // Without a pidfd there is no bounded wait for the child: end it rather than lose track.
    error = std::string("cannot watch the display process: ") + std::strerror(errno);
    kill(pid, SIGKILL);
    Reap(pid);
    return std::nullopt;
  }
  return CDisplayProcess(pid, pidFd, std::move(*prepared));
}

bool CDisplayProcess::WaitForExit(int timeoutMs) {
  if (m_nStatus) return true;
  if (m_nPidFd < 0) return false;
  pollfd watch{m_nPidFd, POLLIN, 0};
  int ready = 0;
  do {
    ready = poll(&watch, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  int status = 0;
  pid_t reaped = 0;
  do {
    reaped = waitpid(m_pid, &status, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped != m_pid) return false;
  m_nStatus = status;
  return true;
}

std::string CDisplayProcess::DescribeStatus() const {
  if (!m_nStatus) return "still running";
  if (WIFEXITED(*m_nStatus)) return "exit status " + std::to_string(WEXITSTATUS(*m_nStatus));
  if (WIFSIGNALED(*m_nStatus)) return "killed by signal " + std::to_string(WTERMSIG(*m_nStatus));
  return "ended";
}

bool CDisplayProcess::WasKilledBySignal() const { return m_nStatus && WIFSIGNALED(*m_nStatus); }

void CDisplayProcess::Terminate() {
  if (m_pid <= 0 || m_nStatus) return;
  kill(m_pid, SIGTERM);
  if (WaitForExit(kTerminateGraceMs)) return;
  kill(m_pid, SIGKILL);
  WaitForExit(-1);
}
