#include "panel/MemDC_1.h"

#include <QBrush>
#include <QPen>
#include <QVector>

CMemDC_1Bitmap::CMemDC_1Bitmap(const QRect& area)
    : m_rcArea(area), m_surface(area.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32) {}

CMemDC_1::CMemDC_1(QPainter* pTargetDC, const QRect& clipBox)
    : CMemDC_1Bitmap(clipBox), CDrawSurface(m_surface, clipBox.topLeft()),
      m_pTargetDC(pTargetDC) {
  const QColor background =
      m_pTargetDC != nullptr ? m_pTargetDC->background().color() : QColor(Qt::white);
  m_painter.fillRect(m_rcArea, background);
}

CMemDC_1::~CMemDC_1() {
  // The raster painter writes straight into the image, so the pixels are complete here even
  // though the surface's painter closes only after this body.
  if (m_pTargetDC != nullptr && !m_rcArea.isEmpty())
    m_pTargetDC->drawImage(m_rcArea.topLeft(), m_surface);
}

void CMemDC_1::DrawSelectionFrame(const CRect& rect) {
  QPen dotted(Qt::black);
  dotted.setWidth(1);
  // One pixel on, one off: the finest dotted line a one-pixel pen can draw.
  dotted.setDashPattern(QVector<qreal>{1, 1});
  m_painter.save();
  m_painter.setRenderHint(QPainter::Antialiasing, false);
  m_painter.setPen(dotted);
  m_painter.setBrush(Qt::NoBrush);
  // A stroked rectangle covers its size plus the pen: the outline of (left - 1, top - 1) with
  // the object's width + 1 and height + 1 runs on columns left - 1 and right, rows top - 1
  // and bottom.
  m_painter.drawRect(QRect(rect.left - 1, rect.top - 1, rect.Width() + 1, rect.Height() + 1));
  m_painter.restore();
}
