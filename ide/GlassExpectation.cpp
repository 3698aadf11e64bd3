#include "ide/GlassExpectation.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A display that shows its first tick late still gets this long before an expectation gives up
// on the watch folder altogether (a miss needs a reading to report).
constexpr DWORD kFirstTickSlackMs = 3000;

std::size_t FirstDifference(std::string_view a, std::string_view b) {
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<std::size_t>(ia - a.begin());
}

// A name the display wrote: a plain file name inside the folder, never a path out of it.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The picture goes to a new temporary file beside the target (mkstemp: a name nobody can
// plant a link under in advance) and is renamed over the target.
bool CopyFileAtomically(const std::string& source, const std::string& target, std::string& error) {
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    error = "cannot read the glass picture \"" + source + "\"";
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::filesystem::path targetPath(target);
  std::string temporary = (targetPath.parent_path() / ("." + targetPath.filename().string() + ".XXXXXX")).string();
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "cannot write \"" + target + "\": " + std::strerror(errno);
    return false;
  }
  bool bWritten = fchmod(fd, 0644) == 0;
  for (std::size_t done = 0; bWritten && done < bytes.size();) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    bWritten = written > 0;
    if (bWritten) done += static_cast<std::size_t>(written);
  }
  const int writeError = errno;
  const bool bClosed = close(fd) == 0;
  if (!bWritten || !bClosed || std::rename(temporary.c_str(), target.c_str()) != 0) {
    error = "cannot write \"" + target + "\": " + std::strerror(!bWritten ? writeError : errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

ExpectOutcome CGlassExpectation::Check(CIdeSession& session, std::string_view expected, DWORD withinMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(withinMs);
  ExpectOutcome outcome;
  auto reading = session.ReadGlass(withinMs + kFirstTickSlackMs, outcome.strMessage);
  while (reading) {
    outcome.last = reading;
    if (reading->strGlass == expected) {
      outcome.result = ExpectResult::Hit;
      return outcome;
    }
    if (Clock::now() >= deadline) break;
    reading = session.GetWatchFolder().WaitForTickAfter(
        reading->nTick, deadline, [&session] { return session.IsDisplayRunning() && !session.IsInterrupted(); });
  }
  if (!outcome.last) return outcome;  // LinkFailure, with the session's reason
  if (session.IsInterrupted()) {
    outcome.strMessage = CIdeSession::kInterrupted;
    return outcome;
  }
  if (!session.IsDisplayRunning()) {
    outcome.strMessage = "the display ended while waiting for the glass";
    return outcome;
  }
  outcome.result = ExpectResult::Miss;
  outcome.strMessage = DescribeMiss(expected, *outcome.last, withinMs);
  return outcome;
}

std::string CGlassExpectation::DescribeMiss(std::string_view expected, const GlassReading& last, DWORD withinMs) {
  const std::size_t column = FirstDifference(expected, last.strGlass);
  std::string text = "expect: the glass did not read \"" + std::string(expected) + "\" within " +
                     std::to_string(withinMs) + " ms; it read \"" + last.strGlass + "\" (tick " +
                     std::to_string(last.nTick) + ")\n";
  text += "  expected: \"" + std::string(expected) + "\"\n";
  text += "  read:     \"" + last.strGlass + "\"\n";
  text += "             " + std::string(column, ' ') + "^ first difference at character " +
          std::to_string(column + 1);
  return text;
}

bool CGlassExpectation::SaveSnapshot(CIdeSession& session, const std::string& target, DWORD timeoutMs,
                                     std::string& error) {
  const auto reading = session.ReadGlass(timeoutMs, error);
  if (!reading) return false;
  const CWatchFolder& watch = session.GetWatchFolder();
  // The picture of the tick read, when the display named one; latest.png otherwise.
  std::string source = watch.GetFilePath(CWatchFolder::kLatestPng);
  if (IsPlainFileName(reading->strPng) && std::filesystem::exists(watch.GetFilePath(reading->strPng)))
    source = watch.GetFilePath(reading->strPng);
  return CopyFileAtomically(source, target, error);
}
