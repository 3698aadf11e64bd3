// CMainWindowSlot: where the command thread finds the main window.
//
// The window's thread publishes the window once it has built its panel and withdraws it before
// the window destroys its objects. The command thread reaches the window only inside Use, which
// runs its function while the window is published and keeps the window from being withdrawn
// until the function returns. Withdraw therefore waits for the command in flight, with a time
// limit, so a command stuck inside the window cannot hold shut-down forever.
//
// Threads: Publish and Withdraw on the window's thread (or the owner's), Use on the command
// thread; all three are safe against each other. Use must not be nested, and the function it
// runs must not wait on the window's thread (see CMainWindowInterface), or Withdraw could only
// end by its time limit.
//
// Lifetime: the slot outlives the command thread and every window published in it. After a
// Withdraw that timed out the window is still in use: its owner must not destroy it.

#pragma once

#include <condition_variable>
#include <mutex>

#include "link/MainWindowInterface.h"
#include "platform/WinTypes.h"

class CMainWindowSlot {
 public:
  CMainWindowSlot() = default;
  CMainWindowSlot(const CMainWindowSlot&) = delete;
  CMainWindowSlot& operator=(const CMainWindowSlot&) = delete;

  // From now on Use reaches pMainWnd. Publishing null withdraws without waiting.
  void Publish(CMainWindowInterface* pMainWnd);
  // No later Use reaches the window; waits at most dwMilliseconds for a Use in progress to
  // return. True when none is in progress any more, false when the limit ran out first.
  bool Withdraw(DWORD dwMilliseconds);

  // Runs use(window) when a window is published, and returns true; returns false without
  // calling it otherwise.
  template <typename UseWindow>
  bool Use(UseWindow&& use) {
    CMainWindowInterface* pMainWnd = Enter();
    if (!pMainWnd) return false;
    // Leave runs on every way out, an exception from use included.
    struct Leaver {
      CMainWindowSlot& slot;
      ~Leaver() { slot.Leave(); }
    } leaver{*this};
    use(*pMainWnd);
    return true;
  }

 private:
  CMainWindowInterface* Enter();
  void Leave();

  std::mutex m_lock;
  std::condition_variable m_idle;
  CMainWindowInterface* m_pMainWnd = nullptr;  // guarded by m_lock
  bool m_bInUse = false;                       // guarded by m_lock
};
