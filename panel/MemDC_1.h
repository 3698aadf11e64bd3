#pragma once

#include "panel/DrawSurface.h"
#include "panel/Rect.h"

#include <QImage>
#include <QPainter>
#include <QRect>

// The bitmap behind a CMemDC_1. It is a base of its own so that the image exists before the
// surface's painter opens on it and is still there when the surface is copied out.
struct CMemDC_1Bitmap {
  explicit CMemDC_1Bitmap(const QRect& area);

  QRect m_rcArea;   // the target's clip box: the part of the window this paint covers
  QImage m_surface; // off-screen pixels of exactly that area
};

// The off-screen surface of one paint. Construction opens a bitmap the size of the paint's clip
// box, filled with the target's background colour, and maps the window's client coordinates
// onto it; destruction copies the bitmap to the target in one operation. Everything drawn in
// between lands off screen, so the white glass and the objects over it never flicker.
//
// Lives on the stack for one paint, on the window's thread, inside the target painter's life.
class CMemDC_1 : private CMemDC_1Bitmap, public CDrawSurface {
public:
  CMemDC_1(QPainter* pTargetDC, const QRect& clipBox);
  ~CMemDC_1();

  CMemDC_1(const CMemDC_1&) = delete;
  CMemDC_1& operator=(const CMemDC_1&) = delete;

  // The selection frame of an object: a black dotted line one pixel wide on the pixels just
  // outside `rect` (columns left - 1 and right, rows top - 1 and bottom), nothing filled.
  void DrawSelectionFrame(const CRect& rect);

  const QRect& GetArea() const { return m_rcArea; }

private:
  void PutFrameDot(int x, int y);

  QPainter* m_pTargetDC;
};
