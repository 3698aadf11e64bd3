#pragma once

#include <QString>

#include <functional>

class QDialog;
class QWidget;

// Every message box and every modal dialog of the panel goes through here, so that a test can
// answer them without a person at the screen.
//
// Without hooks a message box is a warning box with one OK button captioned "Vitrel", and a
// dialog runs its own modal loop. A test installs a message-box hook, which sees the text and
// caption of each box and stands for the user pressing OK, and a dialog hook, which gets the
// dialog shown and ready (after its initialisation) and ends it the way a user would: by
// pressing its buttons, or by leaving it open, which counts as Cancel.
//
// Window thread only; the hooks are plain statics with no lock.
class CModalRunner {
public:
  // The results of a modal run, as the dialog's buttons give them.
  static constexpr int IDOK = 1;
  static constexpr int IDCANCEL = 2;

  using MessageBoxHook = std::function<void(const QString& text, const QString& caption)>;
  using DialogHook = std::function<void(QDialog& dialog)>;

  // Shows `text` in a modal warning box captioned "Vitrel" and returns IDOK once it is closed.
  static int MessageBox(QWidget* pParent, const QString& text);
  // Runs `dialog` modally; IDOK when it ended accepted, IDCANCEL otherwise.
  static int RunModal(QDialog& dialog);

  // An empty hook puts the real box or loop back.
  static void SetMessageBoxHook(MessageBoxHook hook);
  static void SetDialogHook(DialogHook hook);
};
