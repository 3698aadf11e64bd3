#include "ide/IdeSession.h"

#include <algorithm>

#include "link/RefreshPeriod.h"
#include "platform/KernelObjects.h"

namespace {

// The longest single wait: the display's end is noticed at least this often.
constexpr DWORD kSliceMs = 50;

std::string Letter(char cCommand) { return std::string("'") + cCommand + "'"; }

}  // namespace

CIdeSession::CIdeSession(CIdeLink link, CWatchFolder watch, CDisplayProcess display, const IdeSessionOptions& options)
    : m_options(options), m_link(std::move(link)), m_watch(std::move(watch)), m_display(std::move(display)) {}

CIdeSession::~CIdeSession() = default;

std::optional<CIdeSession> CIdeSession::Start(const IdeSessionOptions& options, std::string& error) {
  if (options.dwTickMs != 0 && !CRefreshPeriod::Parse(std::to_string(options.dwTickMs))) {
    error = "the tick must be from " + std::to_string(CRefreshPeriod::kMinMs) + " to " +
            std::to_string(CRefreshPeriod::kMaxMs) + " ms, not " + std::to_string(options.dwTickMs);
    return std::nullopt;
  }
  auto link = CIdeLink::Create(error);
  if (!link) return std::nullopt;
  auto watch = CWatchFolder::Make(options.strWatchDir, error);
  if (!watch) return std::nullopt;
  std::vector<std::string> environment{std::string(CWatchFolder::kVariable) + "=" + watch->GetPath()};
  // A private folder of a long interactive session would grow by a picture per changed tick.
  if (watch->IsPrivate())
    environment.push_back(std::string(CWatchFolder::kKeepVariable) + "=" + std::to_string(CWatchFolder::kKeepPictures));
  if (options.dwTickMs != 0) {
    environment.push_back(std::string(CRefreshPeriod::kVariable) + "=" + std::to_string(options.dwTickMs));
    watch->FollowTick(static_cast<int>(options.dwTickMs));
  } else {
    watch->FollowTick(CRefreshPeriod::FromEnvironment());
  }
  auto display = CDisplayProcess::Start(options.strDisplayPath, {"Owner", options.strOwner}, error, environment);
  if (!display) return std::nullopt;
  CIdeSession session(std::move(*link), std::move(*watch), std::move(*display), options);
  if (!session.AwaitStartReply(error)) return std::nullopt;
  return session;
}

bool CIdeSession::AwaitStartReply(std::string& error) {
  const auto packet = CIdePacket::Make('t');
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::milliseconds(m_options.dwStartTimeoutMs);
  const AcceptReply isStartReply = [](const PendingCommand& command) { return command.bMayBeDropped; };
  DWORD pauseMs = 0;
  for (;;) {
    // A `t` still lying in the area will be taken; only a taken, unanswered one is sent again.
    CollectInboundEmpty();
    if (!m_bInboundBusy && !WriteCommand(*packet, true, error)) return false;
    pauseMs = NextResendPause(Clock::now() - start, pauseMs);
    const auto attemptEnd = std::min(deadline, Clock::now() + std::chrono::milliseconds(pauseMs));
    if (const auto reply = AwaitReply(attemptEnd, isStartReply, error)) {
      m_nWindowHandle = reply->GetWindowHandle();
      m_bAnswered = true;
      return true;
    }
    if (!error.empty()) return false;
    if (Clock::now() >= deadline) {
      error = "the display did not answer within " + std::to_string(m_options.dwStartTimeoutMs) +
              " ms of its start (is it linked to VITREL_LINK_NAMESPACE?)";
      return false;
    }
  }
}

DWORD CIdeSession::NextResendPause(Clock::duration elapsed, DWORD previousMs) const {
  const DWORD longestMs = std::max<DWORD>(m_options.dwResendMs, 1);
  if (elapsed < std::chrono::milliseconds(kQuickResendSpanMs)) return std::min(kQuickResendMs, longestMs);
  return std::min(std::max(2 * previousMs, kQuickResendMs), longestMs);
}

std::optional<CIdeReply> CIdeSession::Send(const CIdePacket& packet, std::string& error) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(m_options.dwReplyTimeoutMs);
  if (!WaitInboundFree(deadline, error)) return std::nullopt;
  const auto id = WriteCommand(packet, false, error);
  if (!id) return std::nullopt;
  m_bGlassBehind = true;
  auto reply = AwaitReply(deadline, [&](const PendingCommand& command) { return command.nId == *id; }, error);
  m_tLastReply = Clock::now();
  if (!reply && error.empty())
    error = "no reply to " + Letter(packet.GetCommand()) + " within " + std::to_string(m_options.dwReplyTimeoutMs) +
            " ms";
  return reply;
}

bool CIdeSession::Post(const CIdePacket& packet, std::string& error) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(m_options.dwReplyTimeoutMs);
  // The replies that came meanwhile are read without waiting, so that the display's access
  // thread can write the next ones.
  PumpOnce(Clock::now(), [](const PendingCommand&) { return false; }, Watch::ReplyOnly);
  if (CountPosted() >= kMaxPosted) {
    const auto oldest = std::find_if(m_pending.begin(), m_pending.end(), [](const PendingCommand& command) {
      return command.bPosted;
    });
    if (!AwaitPostedReply(oldest->nId, oldest->cCommand, deadline, error)) return false;
  }
  if (!WaitInboundFree(deadline, error)) return false;
  if (!WriteCommand(packet, false, error, true)) return false;
  m_bGlassBehind = true;
  return true;
}

bool CIdeSession::AwaitPosted(std::string& error) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(m_options.dwReplyTimeoutMs);
  while (CountPosted() > 0) {
    const auto newest = std::find_if(m_pending.rbegin(), m_pending.rend(), [](const PendingCommand& command) {
      return command.bPosted;
    });
    if (!AwaitPostedReply(newest->nId, newest->cCommand, deadline, error)) return false;
  }
  return true;
}

bool CIdeSession::AwaitPostedReply(std::uint64_t nId, char cCommand, Clock::time_point deadline,
                                   std::string& error) {
  const auto isIt = [nId](const PendingCommand& command) { return command.nId == nId; };
  // Already answered (or passed over by a later reply) while other replies were read.
  if (std::none_of(m_pending.begin(), m_pending.end(), isIt)) return true;
  if (AwaitReply(deadline, isIt, error)) return true;
  if (error.empty())
    error = "no reply to " + Letter(cCommand) + " within " + std::to_string(m_options.dwReplyTimeoutMs) + " ms";
  // Not waited for again: a display that owes it keeps the session from waiting twice.
  std::erase_if(m_pending, isIt);
  return false;
}

std::size_t CIdeSession::CountPosted() const {
  return static_cast<std::size_t>(
      std::count_if(m_pending.begin(), m_pending.end(), [](const PendingCommand& command) { return command.bPosted; }));
}

bool CIdeSession::Quit(std::string& error) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(m_options.dwQuitTimeoutMs);
  std::string ignored;
  // Not cut short by an interrupt: after one, a command still in the inbound area must be
  // taken before `q` can follow it, or the display would never be told to end.
  if (WaitInboundFree(deadline, ignored, false)) WriteCommand(*CIdePacket::Make('q'), false, ignored);
  if (AwaitDisplayEnd(deadline, false)) return true;
  error = "the display did not end within " + std::to_string(m_options.dwQuitTimeoutMs) + " ms of 'q'";
  return false;
}

bool CIdeSession::AwaitDisplayEnd(Clock::time_point deadline, bool bInterruptible) {
  const AcceptReply none = [](const PendingCommand&) { return false; };
  for (;;) {
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The wait on the process wakes the moment it ends; the slices only let replies be read.
    if (m_display.WaitForExit(static_cast<int>(std::clamp<long long>(remaining, 0, kQuitReadMs)))) return true;
    if (Clock::now() >= deadline || (bInterruptible && IsInterrupted())) return false;
    PumpOnce(Clock::now(), none, Watch::ReplyAndInbound);
  }
}

std::optional<GlassReading> CIdeSession::ReadGlass(DWORD timeoutMs, std::string& error) {
  if (!AwaitPosted(error)) return std::nullopt;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const auto latest = m_watch.ReadLatest();
  if (latest && !m_bGlassBehind) return latest;
  const std::uint64_t firstTick = m_watch.FirstTickShowing(m_tLastReply, latest ? latest->nTick : 0);
  auto reading =
      m_watch.WaitForTickAfter(firstTick - 1, deadline, [this] { return IsDisplayRunning() && !IsInterrupted(); });
  if (reading) {
    m_bGlassBehind = false;
    return reading;
  }
  if (ShouldStopWaiting(error)) return std::nullopt;
  error = latest ? "the display wrote no new tick into " + m_watch.GetPath() + " within " + std::to_string(timeoutMs) +
                       " ms"
                 : "the display wrote no glass into " + m_watch.GetPath() + " within " + std::to_string(timeoutMs) +
                       " ms (does it write VITREL_WATCH_DIR?)";
  return std::nullopt;
}

bool CIdeSession::WaitForDisplayEnd() { return AwaitDisplayEnd(Clock::time_point::max(), true); }

std::optional<std::uint64_t> CIdeSession::WriteCommand(const CIdePacket& packet, bool bMayBeDropped,
                                                       std::string& error, bool bPosted) {
  if (!m_link.SendPacket(packet.GetImage())) {
    error = "cannot write " + Letter(packet.GetCommand()) + " into the link (its mutex stays owned)";
    return std::nullopt;
  }
  m_bInboundBusy = true;
  const std::uint64_t id = m_nNextId++;
  m_pending.push_back({packet.GetCommand(), id, bMayBeDropped, bPosted});
  return id;
}

bool CIdeSession::WaitInboundFree(Clock::time_point deadline, std::string& error, bool bInterruptible) {
  const AcceptReply none = [](const PendingCommand&) { return false; };
  // Usually the display took the last command long before its reply came: no wait at all.
  CollectInboundEmpty();
  while (m_bInboundBusy) {
    if (bInterruptible ? ShouldStopWaiting(error) : HasDisplayEnded(error)) return false;
    if (Clock::now() >= deadline) {
      error = "the display did not take the previous command in time";
      return false;
    }
    PumpOnce(deadline, none, Watch::ReplyAndInbound);
  }
  return true;
}

std::optional<CIdeReply> CIdeSession::AwaitReply(Clock::time_point deadline, const AcceptReply& accept,
                                                 std::string& error) {
  for (;;) {
    if (auto reply = PumpOnce(deadline, accept, Watch::ReplyOnly)) return reply;
    if (ShouldStopWaiting(error) || Clock::now() >= deadline) return std::nullopt;
  }
}

std::optional<CIdeReply> CIdeSession::PumpOnce(Clock::time_point deadline, const AcceptReply& accept,
                                              Watch watch) {
  const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  const DWORD slice = static_cast<DWORD>(std::clamp<long long>(remaining, 0, kSliceMs));
  const CEvent* const events[] = {&m_link.GetReplyEvent(), &m_link.GetInboundEmptyEvent()};
  const std::size_t count = watch == Watch::ReplyAndInbound && m_bInboundBusy ? 2 : 1;
  const DWORD woken = WaitForMultipleObjects(std::span<const CEvent* const>(events, count), slice);
  if (woken == WAIT_OBJECT_0 + 1) {
    m_bInboundBusy = false;
    return std::nullopt;
  }
  if (woken != WAIT_OBJECT_0) return std::nullopt;

  const auto image = m_link.ReadReply();
  m_link.SignalOutboundEmpty();
  const auto reply = image ? CIdeReply::Decode(*image) : std::nullopt;
  const auto answered = reply ? MatchReply(reply->GetCommand()) : std::nullopt;
  if (answered) m_tLastReply = Clock::now();
  if (answered && accept(*answered)) return reply;
  if (answered && answered->bPosted) return std::nullopt;
  ++m_nDiscardedReplies;
  return std::nullopt;
}

// Replies come in the order of the commands, and a command may go unanswered (a start-up `t`
// sent before the display's window existed, or one whose reply timed out). A reply therefore
// answers the oldest pending command with its letter, and the commands before that one got no
// answer. One exception: when the newest command has the letter and the only other pending
// ones with it are start-up `t`s, the reply is the newest command's. All `t` replies are alike,
// and crediting an earlier `t` with it would leave the newest waiting for an answer that a
// dropped `t` never gets.
std::optional<CIdeSession::PendingCommand> CIdeSession::MatchReply(char cCommand) {
  const auto hasLetter = [&](const PendingCommand& command) { return command.cCommand == cCommand; };
  auto match = std::find_if(m_pending.begin(), m_pending.end(), hasLetter);
  if (match == m_pending.end()) return std::nullopt;
  const bool bOnlyStartBeforeNewest =
      std::all_of(m_pending.begin(), m_pending.end() - 1,
                  [&](const PendingCommand& command) { return !hasLetter(command) || command.bMayBeDropped; });
  if (hasLetter(m_pending.back()) && bOnlyStartBeforeNewest) match = m_pending.end() - 1;
  const PendingCommand answered = *match;
  m_pending.erase(m_pending.begin(), match + 1);
  return answered;
}

void CIdeSession::CollectInboundEmpty() {
  if (m_bInboundBusy && m_link.WaitInboundEmpty(0) == WAIT_OBJECT_0) m_bInboundBusy = false;
}

bool CIdeSession::ShouldStopWaiting(std::string& error) {
  if (HasDisplayEnded(error)) return true;
  if (!IsInterrupted()) return false;
  error = kInterrupted;
  return true;
}

bool CIdeSession::HasDisplayEnded(std::string& error) {
  if (!m_display.WaitForExit(0)) return false;
  // A display that dies before its first answer usually could not open its screen.
  error = m_bAnswered ? "the display ended (" + m_display.DescribeStatus() + ")"
                      : m_display.GetEnvironment().ExplainEarlyEnd(m_display.DescribeStatus(),
                                                                   m_display.WasKilledBySignal());
  return true;
}
