// Whether this platform's font database draws a caption from more than one face.
// Linux's fontconfig falls back per character; Qt's plain font database (the
// offscreen platform on Windows) may not, and there a "fallback face" case has
// nothing to test.
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QSet>
#include <QString>
#include <QTextLayout>

namespace fc::test {

inline bool drawnFromSeveralFaces(const QFont& font, const QString& caption) {
    QTextLayout layout(caption, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QSet<QString> faces;
    for (const QGlyphRun& run : layout.glyphRuns())
        faces.insert(run.rawFont().familyName() + QLatin1Char('/') + run.rawFont().styleName());
    return faces.size() > 1;
}

}  // namespace fc::test
