#include "panel/VitrelDlg.h"

#include "panel/DialogUnits.h"
#include "panel/PanelResources.h"
#include "panel/ScaleLayout.h"

#include <QApplication>
#include <QCheckBox>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QTimerEvent>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {

constexpr std::uint16_t kIconId = 128;

// Window template 102: 465 x 107 dialog units in a 9-point font, which leaves the panel its
// 795 x 160 pixels below the strip.
constexpr QSize kClientSize = kDialogUnits9pt.ToPixels(465, 107);
static_assert(kClientSize.width() >= 795 && kClientSize.height() >= 35 + 160);

struct StripControl {
  int id;
  const char* text;
  int x, y, cx, cy; // dialog units
};

constexpr StripControl kEnableButton{CVitrelDlg::kEnableId, "Enable", 7, 3, 40, 15};
constexpr StripControl kDisableButton{CVitrelDlg::kDisableId, "Disable", 54, 3, 40, 15};
constexpr StripControl kRealTimeSampleBox{CVitrelDlg::kRealTimeSampleId, "Real Time Sample", 121,
                                          5, 67, 12};

// The width the control's text needs. A push button's size hint is no measure of that: styles
// give every button with text a minimum width wider than the template's buttons, which would
// push Enable against Disable.
int TextWidthNeeded(const QWidget& widget) { return widget.sizeHint().width(); }

int TextWidthNeeded(const QPushButton& button) {
  const QStyle* style = button.style();
  return button.fontMetrics().size(Qt::TextShowMnemonic, button.text()).width() +
         style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button) +
         2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
}

template <typename Control>
Control* CreateControl(QWidget* pParent, const StripControl& control) {
  auto* widget = new Control(QString::fromLatin1(control.text), pParent);
  widget->setObjectName(QString::number(control.id));
  QRect place = kDialogUnits9pt.ToPixels(control.x, control.y, control.cx, control.cy);
  // The template's width fits its own font; a wider font here must not cut the text short.
  place.setWidth(std::max(place.width(), TextWidthNeeded(*widget)));
  widget->setGeometry(place);
  return widget;
}

} // namespace

CVitrelDlg::CVitrelDlg(int nOwnerKind, QWidget* pParent)
    : QDialog(pParent), m_nOwnerKind(nOwnerKind), m_panel(this) {
  // A plain top-level window, so that it has a taskbar entry, without the title bar.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setWindowTitle(QStringLiteral("Vitrel"));
  setWindowIcon(LoadPanelIcon(kIconId));
  resize(kClientSize);
  CreateStripControls();
  CreateScalePanel();
  m_nRefreshTimer = startTimer(kRefreshPeriodMs);
  m_pQuitTimer = new QTimer(this);
  m_pQuitTimer->setSingleShot(true);
  m_pQuitTimer->setInterval(0);
  connect(m_pQuitTimer, &QTimer::timeout, this, [this] { OnQuit(); });
  CaptureWindowHandle();
  m_bAlive.store(true, std::memory_order_release);
}

CVitrelDlg::~CVitrelDlg() { OnDestroy(); }

void CVitrelDlg::CreateStripControls() {
  m_btnEnable = CreateControl<QPushButton>(this, kEnableButton);
  m_btnDisable = CreateControl<QPushButton>(this, kDisableButton);
  m_checkRealTimeSample = CreateControl<QCheckBox>(this, kRealTimeSampleBox);
  // Enter presses neither button: they act on the selection, never as the dialog's default.
  m_btnEnable->setAutoDefault(false);
  m_btnDisable->setAutoDefault(false);
  connect(m_btnEnable, &QPushButton::clicked, this, [this] { OnBnClickedEnable(); });
  connect(m_btnDisable, &QPushButton::clicked, this, [this] { OnBnClickedDisable(); });
  connect(m_checkRealTimeSample, &QCheckBox::clicked, this,
          [this] { OnBnClickedRealTimeSample(); });
  // The mirror follows every change of the box, by the user or by SetRealTimeSample, before
  // anything else can look at it.
  connect(m_checkRealTimeSample, &QCheckBox::toggled, this,
          [this](bool checked) { m_bRealTimeSample.store(checked, std::memory_order_relaxed); });
}

void CVitrelDlg::CreateScalePanel() {
  QRect panelArea = rect();
  panelArea.setTop(panelArea.top() + kStripHeight);
  m_panel.setGeometry(panelArea);
  m_panel.show();
  AppendScaleObjects(m_panel.m_objects);
}

void CVitrelDlg::CaptureWindowHandle() {
  // winId() belongs to the window's thread; the command thread reads the copy.
  m_nWindowHandle.store(static_cast<std::uint32_t>(winId()), std::memory_order_relaxed);
}

bool CVitrelDlg::IsWindowAlive() const { return m_bAlive.load(std::memory_order_acquire); }

std::uint32_t CVitrelDlg::GetWindowHandle() const {
  return m_nWindowHandle.load(std::memory_order_relaxed);
}

void CVitrelDlg::PostQuit() {
  // Through Qt's own queued slot call, which carries nothing of ours across the threads: the
  // timer, made on the window's thread, starts there and its timeout ends the run.
  QMetaObject::invokeMethod(m_pQuitTimer, "start", Qt::QueuedConnection);
}

void CVitrelDlg::OnQuit() {
  // A quit that arrives before the modal run starts still ends it, at once.
  m_bQuitReceived = true;
  EndNestedModalRuns();
  done(QDialog::Rejected);
}

void CVitrelDlg::EndNestedModalRuns() {
  // A quit ends every modal run of the thread, not just the innermost: a property dialog or
  // message box left open must not keep the display alive after its IDE has asked it to go.
  // Each one closed leaves the modal stack at once; the limit guards against one that will not.
  constexpr int kMostNestedRuns = 16;
  for (int run = 0; run < kMostNestedRuns; ++run) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == this)
      return;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  }
}

int CVitrelDlg::exec() {
  if (m_bQuitReceived) {
    setResult(QDialog::Rejected);
    return QDialog::Rejected;
  }
  return QDialog::exec();
}

void CVitrelDlg::done(int result) {
  // The modal run's end is the window's end for the IDE, as it is where windows are destroyed
  // when their modal run ends.
  m_bAlive.store(false, std::memory_order_release);
  QDialog::done(result);
}

void CVitrelDlg::ApplyMemoryValues(const RamValueMap& values) {
  for (const auto& object : m_panel.m_objects)
    object->UpdateFromMemory(values);
}

bool CVitrelDlg::IsRealTimeSample() const {
  return m_bRealTimeSample.load(std::memory_order_relaxed);
}

void CVitrelDlg::SetRealTimeSample(bool bChecked) {
  m_bRealTimeSample.store(bChecked, std::memory_order_relaxed);
  // Direct on the window's thread; from any other, queued as Qt's own slot call with the value
  // copied by Qt, so nothing of ours crosses the threads.
  QMetaObject::invokeMethod(m_checkRealTimeSample, "setChecked", Qt::AutoConnection,
                            Q_ARG(bool, bChecked));
}

void CVitrelDlg::CollectAddresses(std::vector<std::uint16_t>& addresses) const {
  m_panel.CollectAddresses(addresses);
}

void CVitrelDlg::SetRefreshObserver(std::function<void()> observer) {
  m_refreshObserver = std::move(observer);
}

void CVitrelDlg::SetRefreshPeriod(int nPeriodMs) {
  m_nRefreshPeriodMs = nPeriodMs;
  if (m_nRefreshTimer != 0)
    killTimer(m_nRefreshTimer);
  // Short periods are for tests reading the glass: a coarse timer could stretch them by a
  // noticeable share.
  m_nRefreshTimer = startTimer(nPeriodMs, nPeriodMs < kRefreshPeriodMs ? Qt::PreciseTimer : Qt::CoarseTimer);
}

void CVitrelDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_nRefreshTimer) {
    QDialog::timerEvent(event);
    return;
  }
  OnTimer(kRefreshTimerId);
}

void CVitrelDlg::OnTimer(std::uintptr_t nIDEvent) {
  if (nIDEvent != kRefreshTimerId)
    return;
  // At once rather than queued, so the observer below sees this tick on the panel.
  m_panel.repaint();
  m_btnEnable->update();
  m_btnDisable->update();
  m_checkRealTimeSample->update();
  if (m_refreshObserver)
    m_refreshObserver();
}

void CVitrelDlg::OnBnClickedEnable() { SetSelectedEnabled(true); }

void CVitrelDlg::OnBnClickedDisable() { SetSelectedEnabled(false); }

void CVitrelDlg::SetSelectedEnabled(bool bEnabled) {
  for (const auto& object : m_panel.m_objects) {
    if (object->m_bSelected)
      object->m_bEnabled.store(bEnabled, std::memory_order_relaxed);
  }
  m_panel.update();
}

void CVitrelDlg::OnBnClickedRealTimeSample() {
  // Nothing to do: the box ticks itself, and the mirror follows its every toggle.
}

void CVitrelDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  OnSize(event->size().width(), event->size().height());
}

void CVitrelDlg::OnSize(int cx, int cy) {
  // The objects keep their places; only the panel window follows the client area.
  m_panel.setGeometry(0, kStripHeight, cx, cy - kStripHeight);
  m_panel.update();
}

void CVitrelDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QDialog::mousePressEvent(event);
    return;
  }
  // The press says where the window really is: the window system gives the pointer's place on
  // the screen as well as in the window.
  m_ptPressedOrigin = event->globalPosition().toPoint() - event->position().toPoint();
  OnLButtonDown(event->position().toPoint());
}

void CVitrelDlg::OnLButtonDown(const QPoint& /*point*/) {
  // The VEVO IDE places the display itself; the user may not drag it away.
  if (m_nOwnerKind == kOwnerVevo)
    return;
  StartSystemMove();
}

bool CVitrelDlg::StartSystemMove() {
  QWindow* window = windowHandle();
  if (window == nullptr)
    return false;
  // Under some window managers word of where the window was put comes late or not at all (a
  // frameless window does not move inside the frame it is given), and Qt still holds the place
  // it asked for. The window system's move starts from Qt's idea of the pointer's place on the
  // screen, so the first drag would jump by the difference: Qt is told the place first.
  if (window->position() != m_ptPressedOrigin)
    window->setPosition(m_ptPressedOrigin);
  return window->startSystemMove();
}

void CVitrelDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CaptureWindowHandle();
}

void CVitrelDlg::OnDestroy() {
  m_bAlive.store(false, std::memory_order_release);
  if (m_nRefreshTimer != 0) {
    killTimer(m_nRefreshTimer);
    m_nRefreshTimer = 0;
  }
  m_panel.OnDestroy();
}
