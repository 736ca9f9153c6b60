// Build tool: decodes one icon PNG into its bare pixels (width and height as two
// 32-bit little-endian numbers, then RGBA bytes, premultiplied, row by row), so
// the program can show its window icon without decoding PNGs at start-up.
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
    const QImage image = reader.read().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) {
        std::fprintf(stderr, "fc_icon_pixels: cannot read %s: %s\n", argv[1],
                     qPrintable(reader.errorString()));
        return 1;
    }
    QByteArray data;
    for (const quint32 v : {quint32(image.width()), quint32(image.height())}) {
        for (int i = 0; i < 4; ++i) data.append(char((v >> (8 * i)) & 0xff));
    }
    for (int y = 0; y < image.height(); ++y) {
        data.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4);
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.flush()) {
        std::fprintf(stderr, "fc_icon_pixels: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
