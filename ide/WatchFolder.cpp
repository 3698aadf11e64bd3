#include "ide/WatchFolder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/OwnerCheck.h"

namespace {

// latest.json is one short line; anything far larger is not the display's and is not read.
constexpr std::uintmax_t kMaxReadingBytes = 1 << 20;

std::string TemporaryRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

}  // namespace

CWatchFolder::CWatchFolder(CWatchFolder&& other) noexcept
    : m_strPath(std::move(other.m_strPath)),
      m_bPrivate(std::exchange(other.m_bPrivate, false)),
      m_lastSeen(std::move(other.m_lastSeen)),
      m_tLastSeenRead(other.m_tLastSeenRead),
      m_lastArrival(other.m_lastArrival),
      m_nPeriodMs(other.m_nPeriodMs),
      m_nPollMs(other.m_nPollMs) {}

CWatchFolder::~CWatchFolder() {
  if (!m_bPrivate) return;
  std::error_code ignored;
  std::filesystem::remove_all(m_strPath, ignored);
}

std::optional<CWatchFolder> CWatchFolder::Make(const std::string& requested, std::string& error) {
  std::string named = requested;
  if (named.empty())
    if (const char* variable = std::getenv(kVariable)) named = variable;
  if (!named.empty()) {
    // The display creates a missing folder itself; it is made here too so that readers can
    // rely on it from the start. The display refuses a folder that others could plant links
    // in; so does the IDE, at once and with the reason.
    std::string reason;
    const int folder = OpenTrustedFolder(named, reason);
    if (folder < 0) {
      error = "watch folder " + named + ": " + reason;
      return std::nullopt;
    }
    close(folder);
    std::error_code ignored;
    // A heartbeat left by an earlier display would pass for this one's, with its higher tick;
    // the display replaces the file at its first tick anyway.
    std::filesystem::remove(named + "/" + kLatestJson, ignored);
    return CWatchFolder(named, false);
  }
  std::string pattern = TemporaryRoot() + "/vitrel-watch-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    error = "cannot make a watch folder in " + TemporaryRoot() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return CWatchFolder(pattern, true);
}

void CWatchFolder::FollowTick(int nTickMs) { m_nPollMs = std::clamp(nTickMs / 5, 1, kPollMs); }

std::optional<GlassReading> CWatchFolder::ReadLatest() {
  const auto readStart = Clock::now();
  auto reading = PeekLatest();
  if (reading) NoteReading(*reading, readStart);
  return reading;
}

std::optional<std::string> CWatchFolder::GetPicturePath(const GlassReading& reading) const {
  const std::string& name = reading.strPng;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
  return GetFilePath(name);
}

std::optional<GlassReading> CWatchFolder::PeekLatest() const {
  const std::string path = GetFilePath(kLatestJson);
  std::error_code failed;
  const auto size = std::filesystem::file_size(path, failed);
  if (failed || size > kMaxReadingBytes) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return ParseGlassReading(text.str());
}

void CWatchFolder::NoteReading(const GlassReading& reading, Clock::time_point readStart) {
  if (m_lastSeen && reading.nTick == m_lastSeen->nTick + 1) {
    m_lastArrival = TickArrival{reading.nTick, m_tLastSeenRead};
    if (reading.nMs > m_lastSeen->nMs) m_nPeriodMs = reading.nMs - m_lastSeen->nMs;
  }
  if (!m_lastSeen || reading.nTick != m_lastSeen->nTick) {
    m_lastSeen = reading;
  }
  m_tLastSeenRead = readStart;
}

std::uint64_t CWatchFolder::FirstTickShowing(Clock::time_point done, std::uint64_t latestTick) const {
  // The tick after an arrival takes its glass a period after the arrival's, which was no
  // earlier than the arrival's write less the time writing takes. Half a period leaves the
  // other half for that, as long as the period is long against a write (a PNG, which takes
  // tens of milliseconds on a loaded machine); a short tick waits for the second one instead.
  if (m_lastArrival && m_nPeriodMs >= kArrivalRuleMinPeriodMs &&
      done < m_lastArrival->tBefore + std::chrono::milliseconds(m_nPeriodMs / 2))
    return m_lastArrival->nTick + 1;
  return latestTick + 2;
}

std::optional<GlassReading> CWatchFolder::WaitForTickAfter(std::uint64_t afterTick, Clock::time_point deadline,
                                                           const std::function<bool()>& stillRunning) {
  for (;;) {
    if (auto reading = ReadLatest(); reading && reading->nTick > afterTick) return reading;
    if (Clock::now() >= deadline || (stillRunning && !stillRunning())) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(m_nPollMs));
  }
}
