#include "panel/MemDC_1.h"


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
  // The frame lies on columns left - 1 and right and rows top - 1 and bottom.
  const int left = rect.left - 1;
  const int top = rect.top - 1;
  const int right = rect.right;
  const int bottom = rect.bottom;
  for (int x = left; x <= right; ++x) {
    PutFrameDot(x, top);
    PutFrameDot(x, bottom);
  }
  for (int y = top + 1; y < bottom; ++y) {
    PutFrameDot(left, y);
    PutFrameDot(right, y);
  }
}

void CMemDC_1::PutFrameDot(int x, int y) {
  // Every other pixel, fixed to the window's own coordinates rather than to where a line
  // starts, so the dots of a paint that covers only part of the frame meet those around it.
  if ((x + y) % 2 != 0)
    return;
  const QPoint pixel = QPoint(x, y) - m_rcArea.topLeft();
  if (!m_surface.rect().contains(pixel))
    return;
  m_surface.setPixel(pixel, qRgb(0, 0, 0));
}
