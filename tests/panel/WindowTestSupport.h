#pragma once

#include "panel/ModalRunner.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <QtTest/QTest>

#include <functional>
#include <string>
#include <vector>

namespace panel_test {

// Answers every message box (recording its text and caption) and hands every modal dialog to
// `answer`, for the life of the object. A dialog that `answer` leaves open counts as cancelled.
class CScopedModalAnswers {
public:
  explicit CScopedModalAnswers(std::function<void(QDialog&)> answer = {}) {
    CModalRunner::SetMessageBoxHook([this](const QString& text, const QString& caption) {
      m_messages.push_back(text.toStdString());
      m_captions.push_back(caption.toStdString());
    });
    CModalRunner::SetDialogHook([this, answer](QDialog& dialog) {
      m_dialogTitles.push_back(dialog.windowTitle().toStdString());
      if (answer)
        answer(dialog);
    });
  }
  ~CScopedModalAnswers() {
    CModalRunner::SetMessageBoxHook({});
    CModalRunner::SetDialogHook({});
  }
  CScopedModalAnswers(const CScopedModalAnswers&) = delete;
  CScopedModalAnswers& operator=(const CScopedModalAnswers&) = delete;

  std::vector<std::string> m_messages;
  std::vector<std::string> m_captions;
  std::vector<std::string> m_dialogTitles;
};

// Counts the paints a widget receives.
class CPaintCounter : public QObject {
public:
  explicit CPaintCounter(QWidget& widget) { widget.installEventFilter(this); }
  int m_nPaints = 0;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      ++m_nPaints;
    return QObject::eventFilter(watched, event);
  }
};

// What the window system shows of `widget` now: read back from the screen, not painted anew.
inline QImage OnScreen(QWidget& widget) {
  const QPoint origin = widget.mapTo(widget.window(), QPoint(0, 0));
  QScreen* screen = widget.window()->screen();
  return screen
      ->grabWindow(widget.window()->winId(), origin.x(), origin.y(), widget.width(),
                   widget.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// Shows the window and waits, at most five seconds, until the window system has it on screen.
inline bool ShowAndWait(QWidget& window) {
  window.show();
  return QTest::qWaitForWindowExposed(&window, 5000);
}

} // namespace panel_test
