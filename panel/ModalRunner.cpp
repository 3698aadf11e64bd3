#include "panel/ModalRunner.h"

#include <QDialog>
#include <QMessageBox>

#include <utility>

namespace {

const QString kCaption = QStringLiteral("Vitrel");

CModalRunner::MessageBoxHook& MessageBoxHookSlot() {
  static CModalRunner::MessageBoxHook hook;
  return hook;
}

CModalRunner::DialogHook& DialogHookSlot() {
  static CModalRunner::DialogHook hook;
  return hook;
}

int ResultOf(const QDialog& dialog) {
  return dialog.result() == QDialog::Accepted ? CModalRunner::IDOK : CModalRunner::IDCANCEL;
}

} // namespace

int CModalRunner::MessageBox(QWidget* pParent, const QString& text) {
  if (MessageBoxHookSlot()) {
    MessageBoxHookSlot()(text, kCaption);
    return IDOK;
  }
  QMessageBox box(QMessageBox::Warning, kCaption, text, QMessageBox::Ok, pParent);
  box.exec();
  return IDOK;
}

int CModalRunner::RunModal(QDialog& dialog) {
  if (!DialogHookSlot()) {
    dialog.exec();
    return ResultOf(dialog);
  }
  // What exec() would do around the user's answer: start unanswered, show, and take the
  // dialog away afterwards whatever the hook left.
  dialog.setResult(QDialog::Rejected);
  dialog.show();
  DialogHookSlot()(dialog);
  dialog.hide();
  return ResultOf(dialog);
}

void CModalRunner::SetMessageBoxHook(MessageBoxHook hook) { MessageBoxHookSlot() = std::move(hook); }

void CModalRunner::SetDialogHook(DialogHook hook) { DialogHookSlot() = std::move(hook); }
