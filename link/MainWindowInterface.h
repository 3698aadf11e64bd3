#pragma once
// CMainWindowInterface: what the link's command thread may ask of the display's main window.
// link/ knows nothing of the window system; the main window (CVitrelDlg) implements this and is
// reached only through the pointer that CMainWindowSlot publishes.
//
// Threads: every operation is called on the command thread while the window's own thread runs
// the window. None of them may wait on the window's thread (no blocking queued call): state that
// the window's thread owns (the check box, the quit request) is read from a mirror or queued to
// that thread. Each operation has taken its full effect when it returns, so that the reply
// queued after it describes the new state.

#include "link/RamValueMap.h"

#include <cstdint>
#include <string_view>
#include <vector>

class CMainWindowInterface {
 public:
  virtual ~CMainWindowInterface() = default;

  // IsWindow on the main window's handle: false once the window is being destroyed.
  virtual bool IsWindowAlive() const = 0;
  // The window handle the `t` reply carries: the low 32 bits of the native window id.
  virtual std::uint32_t GetWindowHandle() const = 0;
  // PostMessage(WM_QUIT): asks the window's thread to end the modal run; returns at once.
  virtual void PostQuit() = 0;
  // Hands one memory report to every panel object, in list order; repaints nothing.
  virtual void ApplyMemoryValues(const RamValueMap& values) = 0;
  // The "Real Time Sample" check box is ticked.
  virtual bool IsRealTimeSample() const = 0;
  // The panel file at `path` (used exactly as given): 1 when the option and both object sections
  // were found, else 0.
  virtual int LoadPanelFile(std::u16string_view path) = 0;
  virtual void SavePanelFile(std::u16string_view path) = 0;
  // The panel window's distinct watched addresses, single objects first, in list order.
  virtual void CollectAddresses(std::vector<std::uint16_t>& addresses) const = 0;
};
