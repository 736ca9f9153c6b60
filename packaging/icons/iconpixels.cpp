// Build tool: decodes one icon PNG into its bare pixels (width and height, then
// each pixel as 0xAARRGGBB, not premultiplied, row by row; all 32-bit
// little-endian numbers), so the program can show its window icon without
// decoding PNGs at start-up. These are the values X11's _NET_WM_ICON takes, so the
// program hands them on unconverted. They pass through premultiplied form first:
// the pixels are exactly those the program sent when it premultiplied them itself.
//
//   fc_icon_pixels IN.png OUT
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fc_icon_pixels IN.png OUT\n");
        return 2;
    }
    QImageReader reader(QString::fromLocal8Bit(argv[1]), "png");
    const QImage image = reader.read()
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                             .convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) {
        std::fprintf(stderr, "fc_icon_pixels: cannot read %s: %s\n", argv[1],
                     qPrintable(reader.errorString()));
        return 1;
    }
    QByteArray data;
    const auto append = [&data](quint32 v) {
        for (int i = 0; i < 4; ++i) data.append(char((v >> (8 * i)) & 0xff));
    };
    append(quint32(image.width()));
    append(quint32(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) append(line[x]);
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.flush()) {
        std::fprintf(stderr, "fc_icon_pixels: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
