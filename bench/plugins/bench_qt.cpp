// The Qt plugin's speed against the library's own decode, through
// QImageReader as a Qt program reads a picture; built for Qt 5 and Qt 6.
//
//   bench_qt time FILE RUNS     medians of RUNS loads, full and 256-pixel
//   bench_qt peak FILE SIDE     one load reduced to fit SIDE x SIDE
//
// `time` first checks that the plugin's picture is the library's.
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_timing.h"

namespace {

QImage Load(const char* path, int side) {
    QImageReader reader(QString::fromLocal8Bit(path));
    if (side > 0) {
        uint32_t width = 0, height = 0;
        const QSize size = reader.size();
        qmg_fit_size(uint32_t(size.width()), uint32_t(size.height()), uint32_t(side), &width,
                     &height);
        reader.setScaledSize(QSize(int(width), int(height)));
    }
    return reader.read();
}

qmg_layout LayoutOf(const QImage& image) {
    return image.format() == QImage::Format_Indexed8 ? QMG_LAYOUT_INDEX : QMG_LAYOUT_RGB;
}

bool SameAsLibrary(const QImage& image, const uint8_t* data, size_t size) {
    const size_t stride = size_t(image.bytesPerLine());
    std::vector<uint8_t> pixels(stride * size_t(image.height()));
    qmg_decode_options options = QMG_DECODE_OPTIONS_INIT;
    options.layout = LayoutOf(image);
    if (qmg_decode_memory(data, size, &options, pixels.data(), ptrdiff_t(stride), nullptr) !=
        QMG_OK)
        return false;
    const size_t rowBytes = size_t(image.width()) * (image.depth() / 8);
    for (int y = 0; y < image.height(); ++y)
        if (std::memcmp(image.constScanLine(y), pixels.data() + size_t(y) * stride, rowBytes))
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 4)
        return 2;
    const char* path = argv[2];
    if (std::strcmp(argv[1], "peak") == 0) {
        const QImage image = Load(path, std::atoi(argv[3]));
        std::printf("result_bytes %lld\n", static_cast<long long>(image.sizeInBytes()));
        return image.isNull() ? 1 : 0;
    }
    const int runs = std::atoi(argv[3]);
    size_t size = 0;
    uint8_t* data = BenchReadFile(path, &size);
    const QImage first = Load(path, 0);
    if (data == nullptr || first.isNull() || !SameAsLibrary(first, data, size)) {
        std::fprintf(stderr, "bench_qt: the plugin's picture is not the library's\n");
        return 1;
    }
    const size_t count = static_cast<size_t>(runs);
    std::vector<double> load(count), library(count), thumb(count), libraryThumb(count);
    for (int i = 0; i < runs; ++i) {
        double start = BenchNow();
        const QImage image = Load(path, 0);
        load[size_t(i)] = BenchNow() - start;
        library[size_t(i)] =
            BenchLibraryDecode(data, size, LayoutOf(image), 0, 0, size_t(image.bytesPerLine()));
        start = BenchNow();
        const QImage small = Load(path, 256);
        thumb[size_t(i)] = BenchNow() - start;
        if (image.isNull() || small.isNull() || library[size_t(i)] < 0)
            return 1;
        libraryThumb[size_t(i)] =
            BenchLibraryDecode(data, size, QMG_LAYOUT_RGB, uint32_t(small.width()),
                               uint32_t(small.height()), size_t(small.bytesPerLine()));
    }
    std::printf("load_s %.6f\nlibrary_s %.6f\nthumb_s %.6f\nlibrary_thumb_s %.6f\n",
                BenchMedian(load.data(), runs), BenchMedian(library.data(), runs),
                BenchMedian(thumb.data(), runs), BenchMedian(libraryThumb.data(), runs));
    std::free(data);
    return 0;
}
