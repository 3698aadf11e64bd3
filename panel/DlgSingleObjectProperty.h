#pragma once

#include <QDialog>

#include <cstdint>

class QComboBox;
class QLineEdit;
class QPushButton;

// "Single Object Property": the address and bit index of one picture. Works on a copy: the
// caller fills m_wAddress and m_nBitIndex, runs DoModal and takes them back only on IDOK.
class CDlgSingleObjectProperty : public QDialog {
public:
  CDlgSingleObjectProperty();
  ~CDlgSingleObjectProperty() override;

  // Fills and shows the controls from the members, then runs the dialog modally: IDOK or
  // IDCANCEL.
  int DoModal();

  void OnInitDialog();
  void ShowValues();
  // Stores the controls into the members and ends the dialog, or refuses with a message and
  // the focus on the control at fault.
  void OnBnClickedOk();

  std::uint16_t m_wAddress = 0;
  std::uint8_t m_nBitIndex = 0;
  QComboBox* m_comboBitIndex = nullptr;
  QLineEdit* m_editAddress = nullptr;
  QPushButton* m_btnOk = nullptr;
  QPushButton* m_btnCancel = nullptr;
};
