// CWatchFolder: the folder where the display writes its glass, tick by tick (VITREL_WATCH_DIR).
//
// At every refresh tick the display replaces latest.json (the heartbeat, see GlassReading.h);
// at every tick where the glass changed it also writes tick-NNNNNN.png and latest.png and
// appends the tick's line to glass.jsonl. Every file is replaced by rename, so a reader sees a
// whole old file or a whole new one.
//
// Make takes the folder the caller names, else the one VITREL_WATCH_DIR names, else makes a
// private temporary folder that the destructor removes with everything in it. A folder that
// was named is never removed: it belongs to whoever named it; only a latest.json left in it by
// an earlier display is, since its tick would be taken for the new display's.
//
// Which tick shows a command: the display applies a command before it replies, but a tick whose
// glass was taken just before the reply may still be written just after it. The tick after the
// one seen at the reply is therefore not enough; the one after that always is, since its glass
// is taken only after its predecessor was written. FirstTickShowing knows better when it has
// watched a tick arrive: the tick after an arrival takes its glass about one tick period later,
// so a command done within half a period of the arrival shows in that very next tick. This
// saves a tick per step of a self-test; with ticks too short to leave half a period for writing
// one (kArrivalRuleMinPeriodMs), the second tick is waited for.
//
// Ownership and threads: move-only; one thread at a time (reading notes the ticks it sees).

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ide/GlassReading.h"

class CWatchFolder {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr const char* kVariable = "VITREL_WATCH_DIR";
  // For a private folder the display keeps only the newest tick pictures (VITREL_WATCH_KEEP).
  static constexpr const char* kKeepVariable = "VITREL_WATCH_KEEP";
  static constexpr std::size_t kKeepPictures = 1000;
  static constexpr const char* kLatestJson = "latest.json";
  static constexpr const char* kLatestPng = "latest.png";
  // How often a wait looks at latest.json: a fifth of the display's tick, at most kPollMs.
  static constexpr int kPollMs = 20;
  // A panel picture is tens of kilobytes; a file far larger is not the display's.
  static constexpr std::uintmax_t kMaxPictureBytes = 16u << 20;
  // The shortest tick period for which FirstTickShowing trusts a watched arrival.
  static constexpr std::uint64_t kArrivalRuleMinPeriodMs = 200;

  CWatchFolder(CWatchFolder&& other) noexcept;
  CWatchFolder& operator=(CWatchFolder&&) = delete;
  CWatchFolder(const CWatchFolder&) = delete;
  CWatchFolder& operator=(const CWatchFolder&) = delete;
  ~CWatchFolder();

  // requested empty: VITREL_WATCH_DIR when set and not empty, else a private folder.
  static std::optional<CWatchFolder> Make(const std::string& requested, std::string& error);

  const std::string& GetPath() const { return m_strPath; }
  bool IsPrivate() const { return m_bPrivate; }
  std::string GetFilePath(const std::string& name) const { return m_strPath + "/" + name; }
  // The path of the picture a reading names; nothing when the name is not a plain file name
  // in this folder (the display's files are untrusted, and must not lead out of it).
  std::optional<std::string> GetPicturePath(const GlassReading& reading) const;

  // The display's refresh tick, so that waits look at latest.json often enough for it.
  void FollowTick(int nTickMs);
  int GetPollMs() const { return m_nPollMs; }

  // latest.json as it is now; nothing when it is missing or not a reading.
  std::optional<GlassReading> ReadLatest();
  // The same without noting the tick: for onlookers that must not change what waits conclude.
  std::optional<GlassReading> PeekLatest() const;
  // The first reading of a tick after afterTick; nothing when the deadline passes first or
  // stillRunning says the display has gone.
  std::optional<GlassReading> WaitForTickAfter(std::uint64_t afterTick, Clock::time_point deadline,
                                               const std::function<bool()>& stillRunning);
  // The first tick sure to show what the display had done by `done`, when latestTick was the
  // newest tick at or after that time (0: none yet).
  std::uint64_t FirstTickShowing(Clock::time_point done, std::uint64_t latestTick) const;

 private:
  // A tick seen to arrive: before tBefore, latest.json still held the tick before it.
  struct TickArrival {
    std::uint64_t nTick = 0;
    Clock::time_point tBefore;
  };

  CWatchFolder(std::string path, bool bPrivate) : m_strPath(std::move(path)), m_bPrivate(bPrivate) {}
  void NoteReading(const GlassReading& reading, Clock::time_point readStart);

  std::string m_strPath;
  bool m_bPrivate = false;
  // The last reading seen and when the read that found it began.
  std::optional<GlassReading> m_lastSeen;
  Clock::time_point m_tLastSeenRead;
  std::optional<TickArrival> m_lastArrival;
  std::uint64_t m_nPeriodMs = 0;  // between consecutive ticks, as the display's clock says
  int m_nPollMs = kPollMs;
};
