#include "app/VitrelApp.h"

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QStringList>

#include "app/MyCommandLineInfo.h"
#include "app/SignalPipe.h"
#include "link/RefreshPeriod.h"
#include "panel/GlassWatch.h"
#include "panel/VitrelDlg.h"
#include "platform/KernelObjects.h"

CVitrelApp theApp;

// Shut-down has closed the link already, or left the process with _exit.
CVitrelApp::~CVitrelApp() = default;

bool CVitrelApp::InitInstance() {
  // The window system's set-up (controls, control container, shell, registry key, restart
  // support, the Help command) is QApplication's, made before this runs; none of it carries
  // behaviour here.
  if (auto signalPipe = CSignalPipe::Install()) m_pSignalPipe = std::make_unique<CSignalPipe>(std::move(*signalPipe));
  ReadCommandLine();
  OpenLink();

  auto pDlg = std::make_unique<CVitrelDlg>(m_nOwnerKind);
  OnMainWindowCreated(*pDlg);
  m_pMainWnd.Publish(pDlg.get());
  pDlg->exec();  // its result is not looked at

  // The command in flight finishes inside the window before the window can go.
  m_pMainWnd.Withdraw(kWithdrawWaitMs);
  // An abandoned command thread may still be inside the window: it is not destroyed then.
  if (!CloseLink()) EndAfterAbandonedThread();
  pDlg.reset();
  return false;
}

void CVitrelApp::ReadCommandLine() {
  std::vector<std::u16string> arguments;
  const QStringList all = QCoreApplication::arguments();
  for (qsizetype i = 1; i < all.size(); ++i) arguments.push_back(all[i].toStdU16String());
  CMyCommandLineInfo cmdInfo;
  cmdInfo.ParseCommandLine(arguments);
  if (cmdInfo.GetParamCount() > 0) cmdInfo.ReadOwner(m_nOwnerKind);
}

void CVitrelApp::OnMainWindowCreated(CVitrelDlg& dlg) {
  // Test suites ask for a shorter refresh tick through VITREL_REFRESH_MS.
  std::string warning;
  const int nRefreshMs = CRefreshPeriod::FromEnvironment(warning);
  if (!warning.empty()) std::fprintf(stderr, "Vitrel: %s\n", warning.c_str());
  if (nRefreshMs != dlg.GetRefreshPeriod()) dlg.SetRefreshPeriod(nRefreshMs);
  // Scripts and tests watch the glass through a folder when VITREL_WATCH_DIR names one.
  CGlassWatch::Install(dlg);
  if (m_pSignalPipe) {
    // Parented to the window: it goes with it, and serves only while the window runs.
    auto* pNotifier = new QSocketNotifier(m_pSignalPipe->GetReadFd(), QSocketNotifier::Read, &dlg);
    QObject::connect(pNotifier, &QSocketNotifier::activated, &dlg, [this, &dlg] {
      if (m_pSignalPipe->Drain()) CloseOnSignal(dlg);
    });
  }
}

void CVitrelApp::CloseOnSignal(CVitrelDlg& dlg) {
  // A property dialog or message box open over the window runs a modal loop of its own, which
  // would keep the window's run from ending: each is cancelled first, as its Cancel would.
  while (QWidget* pModal = QApplication::activeModalWidget()) {
    if (pModal == &dlg) break;
    auto* pDialog = qobject_cast<QDialog*>(pModal);
    if (!pDialog) break;
    pDialog->reject();
    if (QApplication::activeModalWidget() == pModal) break;  // it refused to close
  }
  dlg.close();
}

void CVitrelApp::OpenLink() {
  if (m_link.IsOpen()) return;
  std::string refusal;
  if (!m_link.Open(&refusal)) {
    // No IDE, or objects this user cannot trust: the window runs on its own either way.
    if (!refusal.empty()) std::fprintf(stderr, "Vitrel: %s; running without an IDE link\n", refusal.c_str());
    return;
  }

  // Every object, and so both queues, exists before the first thread starts: the receive
  // thread may find a packet waiting at once and push it onto the process queue.
  m_pAccessThread = std::make_unique<CThreadMapViewAccess>(m_link);
  m_pProcessThread = std::make_unique<CThreadMapViewProcess>(m_pMainWnd, m_pAccessThread->m_queue);
  m_pReceiveThread = std::make_unique<CThreadMapViewReceive>(m_link, m_pProcessThread->m_queue);

  // A thread that cannot be made reports nothing; its object is stopped and deleted as usual.
  m_pAccessThread->Start(THREAD_PRIORITY_NORMAL, 0);
  m_pReceiveThread->Start(THREAD_PRIORITY_NORMAL, 0);
  m_pProcessThread->Start(THREAD_PRIORITY_NORMAL, 0);
}

bool CVitrelApp::CloseLink() {
  if (!m_pAccessThread) return true;  // the link was never opened
  bool bAllStopped = StopThread(*m_pAccessThread, m_pAccessThread->m_hStopEvent);
  // Nobody writes replies any more: a command still finishing has its reply refused and freed.
  m_pAccessThread->m_queue.Close();
  bAllStopped = StopThread(*m_pReceiveThread, m_pReceiveThread->m_hStopEvent) && bAllStopped;
  bAllStopped = StopThread(*m_pProcessThread, m_pProcessThread->m_hStopEvent) && bAllStopped;
  if (!bAllStopped) return false;

  // Deleted only now: the process thread pushes into the access queue, the receive thread into
  // the process queue, until each has stopped.
  m_pAccessThread.reset();
  m_pReceiveThread.reset();
  m_pProcessThread.reset();
  m_link.Close();
  return true;
}

bool CVitrelApp::StopThread(CWorkerThread& thread, const CEvent& hStopEvent) {
  SetEvent(hStopEvent);
  thread.WaitForThread(kStopWaitMs);
  DWORD dwExitCode = 0;
  if (!thread.GetExitCode(dwExitCode) || dwExitCode != STILL_ACTIVE) return true;
  thread.EndByForce(0);
  return false;
}

void CVitrelApp::EndAfterAbandonedThread() {
  // _exit runs no destructor: the thread objects, the queues, the mappings and the window stay
  // as they are until the process's end stops the thread. Output already written goes first.
  std::fflush(nullptr);
  _exit(0);
}
