#include "panel/DlgSingleObjectProperty.h"

#include "panel/ModalRunner.h"
#include "panel/PropertyControls.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {
constexpr int kAddressId = 1002;
constexpr int kBitIndexId = 1006;
} // namespace

CDlgSingleObjectProperty::CDlgSingleObjectProperty() {
  setWindowTitle(QStringLiteral("Single Object Property"));
  UseTemplateFont(*this);
  UseModalDialogFrame(*this);
  setFixedSize(kDialogUnits8pt.ToPixels(154, 119));
  // In the window's tab order: the buttons first, so OK has the focus when it opens.
  m_btnOk = CreatePropertyButton(this, CModalRunner::IDOK, "OK", 42, 94, 50, 16);
  m_btnOk->setDefault(true);
  m_btnCancel = CreatePropertyButton(this, CModalRunner::IDCANCEL, "Cancel", 96, 94, 50, 16);
  CreateLabel(this, "Address:", 29, 20, 32, 10);
  m_editAddress = CreateAddressEdit(this, kAddressId, 68, 18, 49, 16);
  CreateLabel(this, "Bit Index:", 31, 54, 32, 10);
  m_comboBitIndex = CreateBitIndexCombo(this, kBitIndexId, 69, 52, 28);
  connect(m_btnOk, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
  connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

CDlgSingleObjectProperty::~CDlgSingleObjectProperty() = default;

int CDlgSingleObjectProperty::DoModal() {
  OnInitDialog();
  return CModalRunner::RunModal(*this);
}

void CDlgSingleObjectProperty::OnInitDialog() {
  FillBitIndexCombo(*m_comboBitIndex);
  ShowValues();
}

void CDlgSingleObjectProperty::ShowValues() {
  ShowBitIndex(*m_comboBitIndex, m_nBitIndex);
  m_editAddress->setText(FormatAddress(m_wAddress));
}

void CDlgSingleObjectProperty::OnBnClickedOk() {
  const auto bitIndex = SelectedBitIndex(*m_comboBitIndex);
  if (!bitIndex) {
    m_comboBitIndex->setFocus();
    CModalRunner::MessageBox(this, kMessageBitIndexUnset);
    return;
  }
  m_nBitIndex = *bitIndex;
  const auto address = ReadAddress(*m_editAddress);
  if (!address) {
    CModalRunner::MessageBox(this, kMessageAddressInvalid);
    m_editAddress->setFocus();
    return;
  }
  m_wAddress = *address;
  accept();
}
