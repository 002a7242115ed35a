// Units of the report layer: reports are laid out in pixels of 96 per inch,
// paper and margins are given in millimetres (pixels = mm × 96 / 25.4), and
// text cells are measured in their own font.
#pragma once

#include "KyExport.h"
#include "KyReportTemplate.h"

KY_EXPORT double KyMMToPixel(double aMM);
KY_EXPORT double KyPixelToMM(double aPixel);

// The width of the cell's text in its font (its longest line), plus twice its
// horizontal gap and its left and right frame lines. Expressions are measured
// as they are written: pass a cell whose text is the one to be printed.
KY_EXPORT double KyReportMemoViewWidth(const TKyReportMemo& aMemo);
// The height of the cell's text (its lines, a line spacing apart), plus its
// top and bottom frame lines.
KY_EXPORT double KyReportMemoViewHeight(const TKyReportMemo& aMemo);
// The height of one line of text in the cell's font.
KY_EXPORT double KyReportMemoViewTextHeight(const TKyReportMemo& aMemo);

// A grid alignment (0 left, 1 right, 2 centre) as the report's.
KY_EXPORT TKyHAlign KyHorzAlignToFrxHorzAlign(int aGridAlignment);
