// A small Qt program that reads a picture as any Qt program does, through
// QImageReader and the installed plugins, built once for each Qt.
//
//   qt_probe FILE [WIDTHxHEIGHT [OUT]]
//
// Prints what the reader says before decoding ("size W H", "format F",
// "name qmg") and after ("image W H F"), or "error TEXT" with the
// reader's own error text and exit code 2. With a size, the reader is asked
// for that size (setScaledSize). With OUT, the picture's pixels are written
// there as rows of red, green, blue bytes.
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSize>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: qt_probe FILE [WIDTHxHEIGHT [OUT]]\n");
        return 1;
    }
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    const QSize size = reader.size();
    std::printf("size %d %d\nformat %d\nname %s\n", size.width(), size.height(),
                int(reader.imageFormat()), reader.format().constData());
    int width = 0, height = 0;
    if (argc > 2 && std::sscanf(argv[2], "%dx%d", &width, &height) == 2)
        reader.setScaledSize(QSize(width, height));
    const QImage image = reader.read();
    if (image.isNull()) {
        std::printf("error %s\n", reader.errorString().toLocal8Bit().constData());
        return 2;
    }
    std::printf("image %d %d %d\n", image.width(), image.height(), int(image.format()));
    if (argc > 3) {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        QFile out(QString::fromLocal8Bit(argv[3]));
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        for (int y = 0; y < rgb.height(); ++y)
            out.write(reinterpret_cast<const char*>(rgb.constScanLine(y)), 3 * rgb.width());
    }
    return 0;
}
