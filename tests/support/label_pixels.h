#pragma once

// Shared by the tests that compare what a label shows with a fresh drawing of it.
#include "ui/design/design.h"

#include <QDebug>
#include <QImage>

namespace fc::test {

// A label's alignments as Qt's drawText takes them.
inline Qt::Alignment qtAlign(ui::Align h, ui::Align v) {
    Qt::Alignment a;
    a |= h == ui::Align::Near     ? Qt::AlignLeft
         : h == ui::Align::Center ? Qt::AlignHCenter
                                  : Qt::AlignRight;
    a |= v == ui::Align::Near     ? Qt::AlignTop
         : v == ui::Align::Center ? Qt::AlignVCenter
                                  : Qt::AlignBottom;
    return a;
}

// How many pixels of two RGB32 images differ in colour; -1 when their sizes do.
inline int differingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        qWarning() << "sizes differ:" << a.size() << b.size();
        return -1;
    }
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            n += (ra[x] & 0xffffff) != (rb[x] & 0xffffff);
        }
    }
    return n;
}

}  // namespace fc::test
