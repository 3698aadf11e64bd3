/*
 * One mutex guards the published pointer and the in-use flag, and Leave wakes Withdraw through the
 * condition variable once the flag drops.
 */
#include "link/MainWindowSlot.h"

#include <chrono>

void CMainWindowSlot::Publish(CMainWindowInterface* pMainWnd) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_pMainWnd = pMainWnd;
}

bool CMainWindowSlot::Withdraw(DWORD dwMilliseconds) {
  std::unique_lock<std::mutex> guard(m_lock);
  m_pMainWnd = nullptr;
  const auto isIdle = [this] { return !m_bInUse; };
  // INFINITE takes an untimed wait; both waits recheck the flag under the lock, so a spurious
  // wake-up cannot end them early.
  if (dwMilliseconds == INFINITE) {
    m_idle.wait(guard, isIdle);
    return true;
  }
  return m_idle.wait_for(guard, std::chrono::milliseconds(dwMilliseconds), isIdle);
}

CMainWindowInterface* CMainWindowSlot::Enter() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_pMainWnd) return nullptr;
  m_bInUse = true;
  return m_pMainWnd;
}

void CMainWindowSlot::Leave() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bInUse = false;
  }
  m_idle.notify_all();
}
