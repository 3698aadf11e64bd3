#include "panel/LCDMeter.h"

#include "panel/MemDC_1.h"
#include "panel/MultiDigitalNumber.h"
#include "panel/SingleDigital.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {
constexpr QRgb kGlass = qRgb(255, 255, 255);
}

CLCDMeter::CLCDMeter(QWidget* pParent) : QWidget(pParent) {
  setObjectName(QString::number(kControlId));
  // Every paint covers its whole area itself, off screen: nothing needs erasing first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CLCDMeter::~CLCDMeter() = default;

void CLCDMeter::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  OnPaint(&painter, event->rect());
}

void CLCDMeter::OnPaint(QPainter* pDC, const QRect& clipBox) {
  CMemDC_1 surface(pDC, clipBox);
  surface.FillSolidRect(0, 0, width(), height(), kGlass);
  for (const auto& object : m_objects)
    object->Draw(&surface);
  // The frames go on after every object is drawn, so no later neighbour paints over one; each
  // object is drawn again on top of its own frame, where its picture spills over it.
  for (const auto& object : m_objects) {
    if (object->m_bSelected)
      surface.DrawSelectionFrame(object->m_rect);
    object->Draw(&surface);
  }
}

void CLCDMeter::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  OnLButtonDown(event->position().toPoint());
}

void CLCDMeter::mouseDoubleClickEvent(QMouseEvent* event) {
  // QWidget's own handling would treat the double click as one more press; the first press of
  // the pair has already selected.
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  OnLButtonDblClk(event->position().toPoint());
}

void CLCDMeter::OnLButtonDown(const QPoint& point) {
  for (const auto& object : m_objects)
    object->m_bSelected = object->m_rect.PtInRect(point.x(), point.y());
  update();
}

void CLCDMeter::OnLButtonDblClk(const QPoint& point) {
  for (const auto& object : m_objects) {
    object->m_bSelected = object->m_rect.PtInRect(point.x(), point.y());
    if (object->m_bSelected)
      object->EditProperties();
  }
  update();
}

void CLCDMeter::OnDestroy() { m_objects.clear(); }

void CLCDMeter::CollectAddresses(std::vector<std::uint16_t>& addresses) const {
  addresses.clear();
  AppendAddressesOfKind(CSingleDigital::kTypeName, addresses);
  AppendAddressesOfKind(CMultiDigitalNumber::kTypeName, addresses);
}

void CLCDMeter::AppendAddressesOfKind(std::u16string_view typeName,
                                      std::vector<std::uint16_t>& addresses) const {
  for (const auto& object : m_objects) {
    if (object == nullptr || object->GetTypeName() != typeName)
      continue;
    // The kind is known from its name alone, as every caller tells the kinds apart.
    const std::uint16_t address =
        typeName == CSingleDigital::kTypeName
            ? static_cast<const CSingleDigital&>(*object).m_wAddress.load(std::memory_order_relaxed)
            : static_cast<const CMultiDigitalNumber&>(*object).m_wAddress.load(
                  std::memory_order_relaxed);
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
      addresses.push_back(address);
  }
}
