// CIdeSession: the IDE's whole side of one link, for programs that drive a display.
//
// Start creates the eight objects, starts the display with "Owner" and the owner name, and
// returns once the display has answered a `t`. The display drops every command that arrives
// before its window exists, so Start sends `t` again whenever the display has taken the last
// one without answering, until the start time limit: every kQuickResendMs during the first
// kQuickResendSpanMs (a display starts in some tens of milliseconds, and each resend it drops
// costs it next to nothing), then at twice the previous pause, up to dwResendMs. Send writes
// one command once the display has taken the previous one and waits for its reply; replies are
// matched to the commands in the order they were sent, and a reply that answers no pending
// command (a late answer to a resent `t`, or to a command that timed out) is read, counted and
// discarded. Post writes a command whose reply says nothing (a memory report) without waiting
// for that reply: it is read whenever the session next looks, so that a simulation reporting
// thousands of times faster than real time does not pay a round trip through the display for
// each report. At most kMaxPosted go unanswered; one more waits for the oldest reply. Quit sends `q` and
// waits for the display's process to end, because the `q` reply may never be written. It waits
// on the process itself, so it returns the moment the display has ended; in between it reads
// the replies that came, so the display's shut-down is never held up by the IDE.
//
// Every wait has a time limit and also ends as soon as the display's process ends, or as soon as
// the options' isInterrupted says so (looked at in every slice; Quit excepted, which must end).
//
// The glass: Start hands the display a watch folder (CWatchFolder) through VITREL_WATCH_DIR.
// ReadGlass gives what the screen shows after every command sent so far: the display applies a
// command before it replies, and the first refresh tick that begins after the reply shows it
// (CWatchFolder::FirstTickShowing tells which tick that is).
//
// Ownership and threads: move-only, one thread at a time. Destruction ends a display that still
// runs (SIGTERM, then SIGKILL) and then removes the link objects.

#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/WinTypes.h"
#include "ide/DisplayProcess.h"
#include "ide/IdeLink.h"
#include "ide/IdePacket.h"
#include "ide/IdeReply.h"
#include "ide/WatchFolder.h"

struct IdeSessionOptions {
  std::string strDisplayPath;
  std::string strOwner = "VEVO";
  DWORD dwStartTimeoutMs = 10000;
  DWORD dwReplyTimeoutMs = 5000;
  DWORD dwQuitTimeoutMs = 10000;
  // The longest pause of Start before it sends `t` again (see the schedule above).
  DWORD dwResendMs = 200;
  // The watch folder given to the display; empty: VITREL_WATCH_DIR, else a private one.
  std::string strWatchDir;
  // The display's refresh tick (10..1000 ms), given to it as VITREL_REFRESH_MS; 0: the one the
  // environment asks for, else the display's one second. Waits for the glass follow it.
  DWORD dwTickMs = 0;
  // Asked in every slice of every wait but Quit's: true ends the wait at once with the error
  // CIdeSession::kInterrupted (the user pressed Ctrl-C, a signal came, the output went away).
  std::function<bool()> isInterrupted;
};

class CIdeSession {
 public:
  static constexpr DWORD kQuickResendMs = 5;
  static constexpr DWORD kQuickResendSpanMs = 200;
  // While Quit waits for the display's end, the longest a reply waits to be read.
  static constexpr DWORD kQuitReadMs = 5;
  // Posted commands the display may still owe a reply: bounds its queues and how late a display
  // that stopped answering is noticed.
  static constexpr std::size_t kMaxPosted = 16;

  CIdeSession(CIdeSession&&) noexcept = default;
  CIdeSession& operator=(CIdeSession&&) = delete;
  CIdeSession(const CIdeSession&) = delete;
  CIdeSession& operator=(const CIdeSession&) = delete;
  ~CIdeSession();

  // The error of a wait that isInterrupted ended.
  static constexpr const char* kInterrupted = "interrupted";

  static std::optional<CIdeSession> Start(const IdeSessionOptions& options, std::string& error);

  // Sends one command and returns its reply; nothing with error set when the display did not
  // take the command, did not answer within the reply time limit, or ended.
  std::optional<CIdeReply> Send(const CIdePacket& packet, std::string& error);
  // Writes one command once the display has taken the previous one, and returns without its
  // reply; false with error set when the display did not take it or ended, or when the oldest
  // of kMaxPosted posted commands got no reply within the reply time limit.
  bool Post(const CIdePacket& packet, std::string& error);
  // Waits until every posted command is answered; false with error set as Send says.
  bool AwaitPosted(std::string& error);
  // Sends `q` and waits for the display to end; false with error set when it still runs after
  // the quit time limit (it is then ended by force when the session goes).
  bool Quit(std::string& error);
  // Serves replies until the display ends on its own (the user closes it), without `q`; false
  // when an interrupt ended the wait first.
  bool WaitForDisplayEnd();

  // The glass as of a refresh tick that shows every command sent or posted before the call (the
  // posted ones answered first). Waits at most
  // timeoutMs; nothing with error set when no such tick comes or the display ends.
  std::optional<GlassReading> ReadGlass(DWORD timeoutMs, std::string& error);
  bool IsDisplayRunning() { return !m_display.WaitForExit(0); }
  // Whether the options' isInterrupted says so now.
  bool IsInterrupted() const { return m_options.isInterrupted && m_options.isInterrupted(); }

  std::uint32_t GetWindowHandle() const { return m_nWindowHandle; }
  CWatchFolder& GetWatchFolder() { return m_watch; }
  const CDisplayProcess& GetDisplay() const { return m_display; }
  std::size_t GetDiscardedReplyCount() const { return m_nDiscardedReplies; }

 private:
  using Clock = std::chrono::steady_clock;
  struct PendingCommand {
    char cCommand = 0;
    std::uint64_t nId = 0;
    // A start-up `t`: the display may have dropped it, so its reply may never come.
    bool bMayBeDropped = false;
    // Posted: nobody waits for its reply, which is read and let go.
    bool bPosted = false;
  };
  using AcceptReply = std::function<bool(const PendingCommand&)>;
  // Whether a wait also ends when the display takes the last command. Waits for a reply do not
  // watch it: waking for it would cost a switch to this thread per command for nothing.
  enum class Watch : std::uint8_t { ReplyOnly, ReplyAndInbound };

  CIdeSession(CIdeLink link, CWatchFolder watch, CDisplayProcess display, const IdeSessionOptions& options);

  bool AwaitStartReply(std::string& error);
  // The pause before the next `t` of the start, elapsed after the first one was sent and after
  // a pause of previousMs.
  DWORD NextResendPause(Clock::duration elapsed, DWORD previousMs) const;
  // Waits for the display's process to end until deadline (or, when interruptible, until
  // isInterrupted says so), reading replies meanwhile.
  bool AwaitDisplayEnd(Clock::time_point deadline, bool bInterruptible);
  std::optional<std::uint64_t> WriteCommand(const CIdePacket& packet, bool bMayBeDropped, std::string& error,
                                            bool bPosted = false);
  // Waits for the reply to the posted command id until deadline, reading every reply before it.
  bool AwaitPostedReply(std::uint64_t nId, char cCommand, Clock::time_point deadline, std::string& error);
  std::size_t CountPosted() const;
  // bInterruptible false: only the deadline or the display's end stop the wait (Quit's).
  bool WaitInboundFree(Clock::time_point deadline, std::string& error, bool bInterruptible = true);
  // Waits one slice for the display; returns a reply that answers a command accept() holds for.
  std::optional<CIdeReply> PumpOnce(Clock::time_point deadline, const AcceptReply& accept, Watch watch);
  // Notes, without waiting, that the display took the last command.
  void CollectInboundEmpty();
  std::optional<CIdeReply> AwaitReply(Clock::time_point deadline, const AcceptReply& accept, std::string& error);
  std::optional<PendingCommand> MatchReply(char cCommand);
  bool HasDisplayEnded(std::string& error);
  // True, with error set, when the display has ended or an interrupt came: a wait ends.
  bool ShouldStopWaiting(std::string& error);

  IdeSessionOptions m_options;
  CIdeLink m_link;
  // Declared before the display so that it goes after it: the display writes into it until it ends.
  CWatchFolder m_watch;
  CDisplayProcess m_display;
  // True once a command went out that the watch folder may not show yet.
  bool m_bGlassBehind = true;
  // When the last reply came: the display had carried out every command by then.
  Clock::time_point m_tLastReply;
  std::deque<PendingCommand> m_pending;
  std::uint64_t m_nNextId = 1;
  // True from writing a command until the display has signalled that it took it.
  bool m_bInboundBusy = false;
  std::uint32_t m_nWindowHandle = 0;
  // True once the display has answered its first `t`.
  bool m_bAnswered = false;
  std::size_t m_nDiscardedReplies = 0;
};
