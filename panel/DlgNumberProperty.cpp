#include "panel/DlgNumberProperty.h"

#include "panel/ModalRunner.h"
#include "panel/PanelResources.h"
#include "panel/PropertyControls.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

namespace {

constexpr int kAddressId = 1002;
constexpr int kDefaultId = 1004;
constexpr int kFirstSegmentId = 1006;
constexpr std::uint16_t kDigitPictureId = 151;

struct SegmentPlace {
  int x, y;
};

// Each box stands beside its segment of the picture: a top, b upper right, c lower right,
// d bottom, e lower left, f upper left, g middle.
constexpr std::array<SegmentPlace, CDlgNumberProperty::kSegmentCount> kSegmentPlaces{{
    {151, 18}, {197, 52}, {197, 91}, {151, 128}, {105, 91}, {105, 52}, {154, 62}}};
constexpr int kSegmentBoxWidth = 28;

// The usual wiring of a digit's byte, segments a to g.
constexpr std::array<std::uint8_t, CDlgNumberProperty::kSegmentCount> kDefaultWiring{
    4, 5, 6, 3, 2, 0, 1};

} // namespace

CDlgNumberProperty::CDlgNumberProperty() {
  setWindowTitle(QStringLiteral("Number Property"));
  UseTemplateFont(*this);
  UseModalDialogFrame(*this);
  setFixedSize(kDialogUnits8pt.ToPixels(264, 188));
  m_btnOk = CreatePropertyButton(this, CModalRunner::IDOK, "OK", 151, 163, 50, 19);
  m_btnOk->setDefault(true);
  m_btnCancel = CreatePropertyButton(this, CModalRunner::IDCANCEL, "Cancel", 205, 163, 50, 19);
  m_btnDefault = CreatePropertyButton(this, kDefaultId, "Default", 27, 31, 50, 17);
  auto* group = new QGroupBox(QStringLiteral("Segment Pin Setting "), this);
  group->setGeometry(kDialogUnits8pt.ToPixels(7, 7, 247, 142));
  for (std::size_t segment = 0; segment < kSegmentCount; ++segment) {
    const SegmentPlace& place = kSegmentPlaces[segment];
    m_comboSeg[segment] = CreateBitIndexCombo(this, kFirstSegmentId + static_cast<int>(segment),
                                              place.x, place.y, kSegmentBoxWidth);
  }
  // The picture keeps its own size, as a picture control sizes itself to its bitmap.
  auto* picture = new QLabel(this);
  const QPixmap digit = QPixmap::fromImage(LoadPanelBitmap(kDigitPictureId));
  picture->setPixmap(digit);
  picture->setGeometry(QRect(kDialogUnits8pt.ToPixels(138, 34, 0, 0).topLeft(), digit.size()));
  picture->lower();
  group->lower();
  CreateLabel(this, "Address:", 14, 167, 32, 10);
  m_editAddress = CreateAddressEdit(this, kAddressId, 53, 164, 49, 16);
  connect(m_btnOk, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
  connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_btnDefault, &QPushButton::clicked, this, [this] { OnBnClickedDefault(); });
}

CDlgNumberProperty::~CDlgNumberProperty() = default;

int CDlgNumberProperty::DoModal() {
  OnInitDialog();
  return CModalRunner::RunModal(*this);
}

void CDlgNumberProperty::OnInitDialog() {
  for (QComboBox* combo : m_comboSeg)
    FillBitIndexCombo(*combo);
  ShowValues();
}

void CDlgNumberProperty::ShowValues() {
  for (std::size_t segment = 0; segment < kSegmentCount; ++segment)
    ShowBitIndex(*m_comboSeg[segment], m_nSegBitIndex[segment]);
  m_editAddress->setText(FormatAddress(m_wAddress));
}

void CDlgNumberProperty::OnBnClickedDefault() {
  for (std::size_t segment = 0; segment < kSegmentCount; ++segment)
    ShowBitIndex(*m_comboSeg[segment], kDefaultWiring[segment]);
}

void CDlgNumberProperty::OnBnClickedOk() {
  // The first unset segment, a to g, gets the focus; the address waits until all are set.
  for (std::size_t segment = 0; segment < kSegmentCount; ++segment) {
    const auto bitIndex = SelectedBitIndex(*m_comboSeg[segment]);
    if (!bitIndex) {
      m_comboSeg[segment]->setFocus();
      CModalRunner::MessageBox(this, kMessageBitIndexUnset);
      return;
    }
    m_nSegBitIndex[segment] = *bitIndex;
  }
  const auto address = ReadAddress(*m_editAddress);
  if (!address) {
    CModalRunner::MessageBox(this, kMessageAddressInvalid);
    m_editAddress->setFocus();
    return;
  }
  m_wAddress = *address;
  accept();
}
