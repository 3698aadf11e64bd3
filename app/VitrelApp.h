// CVitrelApp: the display program's application object: start-up, the modal run of the main
// window, and shut-down.
//
// InitInstance is the program's whole life: it reads the command line for the owner, opens the
// IDE's link and starts its threads, builds the main window and runs it modally until the user
// closes it, the IDE's quit command ends the run, or SIGINT/SIGTERM arrives (which ends the run
// as a close of the window does). Shut-down then withdraws the window from the command thread,
// stops the access, receive and process threads in that order (kStopWaitMs each) and closes the
// link's objects.
//
// Forced end: a thread that does not stop within its limit is abandoned (Linux cannot end a
// thread safely). It may still be inside its object, the queues, the link's mappings or the main
// window, so from then on nothing is deleted, unmapped or closed: InitInstance leaves the
// process with _exit once shut-down has tried every thread.
//
// Threads: everything here runs on the main thread, which is also the window's thread. The link
// threads share with it only the slot through which the command thread reaches the main window
// and the two queues; all three thread objects, and so both queues, exist before the first
// thread starts, and are deleted only after the last one has stopped.

#pragma once

#include <memory>
#include <optional>

#include "link/LinkObjects.h"
#include "link/MainWindowSlot.h"
#include "link/ThreadMapViewAccess.h"
#include "link/ThreadMapViewProcess.h"
#include "link/ThreadMapViewReceive.h"
#include "platform/WinTypes.h"

class CMyCommandLineInfo;
class CSignalPipe;
class CVitrelDlg;

class CVitrelApp {
 public:
  static constexpr DWORD kStopWaitMs = 5000;
  // How long the end of the modal run waits for a command still inside the window; shut-down
  // goes on regardless, and stopping the command thread has its own limit after it.
  static constexpr DWORD kWithdrawWaitMs = 5000;

  CVitrelApp() = default;
  CVitrelApp(const CVitrelApp&) = delete;
  CVitrelApp& operator=(const CVitrelApp&) = delete;
  ~CVitrelApp();

  // Needs the QApplication to exist. Returns false: there is no application loop after it.
  bool InitInstance();
  // Opens the link and starts its threads; without the IDE's objects it does nothing.
  void OpenLink();
  // Stops the threads and closes the link. False when a thread had to be abandoned: the link
  // objects, the thread objects and the main window must then be left as they are.
  bool CloseLink();

  int m_nOwnerKind = 0;
  // The eight named objects, in the order of the handshake.
  CLinkObjects m_link;
  std::unique_ptr<CThreadMapViewAccess> m_pAccessThread;
  std::unique_ptr<CThreadMapViewReceive> m_pReceiveThread;
  std::unique_ptr<CThreadMapViewProcess> m_pProcessThread;
  // The main window as the command thread sees it: published once its panel is built, withdrawn
  // when the modal run has ended, before the window object is destroyed.
  CMainWindowSlot m_pMainWnd;

 private:
  void ReadCommandLine();
  // Everything that attaches to the main window once it is built and before it runs: the
  // signal watch and whatever else watches the window from outside.
  void OnMainWindowCreated(CVitrelDlg& dlg);
  // SIGINT or SIGTERM: ends the window's run as a close of the window does.
  static void CloseOnSignal(CVitrelDlg& dlg);
  // Asks one thread to stop and waits kStopWaitMs; false when it had to be abandoned.
  static bool StopThread(CWorkerThread& thread, const CEvent& hStopEvent);
  // Leaves the process without destroying anything an abandoned thread may still touch.
  [[noreturn]] static void EndAfterAbandonedThread();

  std::unique_ptr<CSignalPipe> m_pSignalPipe;
};

// The one application object, constructed before main runs.
extern CVitrelApp theApp;
