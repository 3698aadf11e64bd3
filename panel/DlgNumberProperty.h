#pragma once

#include <QDialog>

#include <array>
#include <cstddef>
#include <cstdint>

class QComboBox;
class QLineEdit;
class QPushButton;

// "Number Property": the address of a digit and the bit of each of its seven segments a to g,
// with a picture of the digit between the segment boxes. Works on a copy, as the single
// picture's dialog does.
class CDlgNumberProperty : public QDialog {
public:
  static constexpr std::size_t kSegmentCount = 7;

  CDlgNumberProperty();
  ~CDlgNumberProperty() override;

  int DoModal();

  void OnInitDialog();
  void ShowValues();
  // Puts the usual wiring into the segment boxes; stored only by OK.
  void OnBnClickedDefault();
  void OnBnClickedOk();

  // Segments a to g: controls 1006 to 1012.
  std::array<QComboBox*, kSegmentCount> m_comboSeg{};
  QLineEdit* m_editAddress = nullptr;
  QPushButton* m_btnOk = nullptr;
  QPushButton* m_btnCancel = nullptr;
  QPushButton* m_btnDefault = nullptr;
  std::uint16_t m_wAddress = 0;
  std::array<std::uint8_t, kSegmentCount> m_nSegBitIndex{};
};
