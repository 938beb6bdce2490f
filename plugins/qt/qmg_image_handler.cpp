#include "qmg_image_handler.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QVariant>
#include <QVector>
#include <QtGlobal>

#include <memory>

#include "plugin_size.h"

namespace {

// Records are read from the device in pieces of this size, so that a
// picture is decoded in the memory of its QImage and one piece.
constexpr qint64 ReadPieceSize = qint64(1) << 18;

struct DecoderDeleter {
    void operator()(qmg_decoder* decoder) const { qmg_decoder_free(decoder); }
};
using DecoderOwner = std::unique_ptr<qmg_decoder, DecoderDeleter>;

// The bytes of a header from the device's start, without consuming them:
// as many as a depth-8 header with its palette needs, or fewer at the end.
QByteArray PeekHeaderBytes(QIODevice* device) {
    if (device == nullptr)
        return QByteArray();
    return device->peek(QMG_HEADER_SIZE + QMG_PALETTE_SIZE);
}

bool ReadHeaderFrom(const QByteArray& bytes, qmg_info* info) {
    return qmg_read_header(bytes.constData(), size_t(bytes.size()), info, nullptr) == QMG_OK;
}

// The QImage's format for `info` at full size (8 bits keep their palette)
// or reduced (averages of palette colours are colours).
QImage::Format OutputFormat(const qmg_info& info, bool reduced) {
    return info.depth == 8 && !reduced ? QImage::Format_Indexed8 : QImage::Format_RGB888;
}

// An image of `size` in `format`, or a null image when it cannot be made:
// Qt 6 applies its reader's allocation limit (QImageReader::allocationLimit),
// Qt 5, which has none, the plugin's own limit on a decoded picture.
QImage AllocateImage(const QSize& size, QImage::Format format) {
    QImage image;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    if (!QImageIOHandler::allocateImage(size, format, &image))
        return QImage();
#else
    const uint32_t bytesPerPixel = format == QImage::Format_Indexed8 ? 1 : 3;
    if (!QmgPluginFits(uint32_t(size.width()), uint32_t(size.height()), bytesPerPixel, 0,
                       QMG_PLUGIN_MAX_OUTPUT_BYTES)) {
        qWarning("QMG: %s (%d x %d)", qmg_strerror(QMG_ERR_LIMIT), size.width(), size.height());
        return QImage();
    }
    image = QImage(size, format);
#endif
    return image;
}

// The palette as Qt's colour table, read once the header is.
bool SetColourTable(const qmg_decoder* decoder, QImage* image) {
    uint8_t rgb[256 * 3];
    if (qmg_decoder_palette(decoder, QMG_LAYOUT_RGB, rgb) != QMG_OK)
        return false;
    QVector<QRgb> table(256);
    for (int entry = 0; entry < 256; ++entry)
        table[entry] = qRgb(rgb[3 * entry], rgb[3 * entry + 1], rgb[3 * entry + 2]);
    image->setColorTable(table);
    return true;
}

// Feeds the device to the decoder, a piece at a time, until `step` no
// longer asks for input. At the device's end the input is marked as ended,
// so that a short file is decoded as far as its records go.
template <typename Step>
qmg_status FeedDevice(QIODevice* device, QByteArray* piece, qmg_input* input, Step step) {
    for (;;) {
        const qmg_status status = step(input);
        if (status != QMG_NEED_INPUT || input->end)
            return status;
        const qint64 got = device->read(piece->data(), ReadPieceSize);
        *input = qmg_input{piece->constData(), got > 0 ? size_t(got) : 0, 0, got <= 0};
    }
}

} // namespace

bool QmgImageHandler::canRead(QIODevice* device) {
    qmg_info info = QMG_INFO_INIT;
    return ReadHeaderFrom(PeekHeaderBytes(device), &info);
}

bool QmgImageHandler::canRead() const {
    if (!canRead(device()))
        return false;
    setFormat("qmg");
    return true;
}

bool QmgImageHandler::peekHeader(qmg_info* info) const {
    if (!headerPeeked)
        headerPeeked = ReadHeaderFrom(PeekHeaderBytes(device()), &header);
    *info = header;
    return headerPeeked;
}

bool QmgImageHandler::read(QImage* image) {
    QIODevice* device = this->device();
    if (device == nullptr)
        return false;
    DecoderOwner decoder(qmg_decoder_new());
    if (!decoder)
        return false;

    QByteArray piece(int(ReadPieceSize), Qt::Uninitialized);
    qmg_input input = {piece.constData(), 0, 0, 0};
    qmg_info info = QMG_INFO_INIT;
    qmg_status status = FeedDevice(device, &piece, &input, [&](qmg_input* in) {
        return qmg_decoder_read_header(decoder.get(), in, &info);
    });
    if (status != QMG_OK) {
        qWarning("QMG: %s", qmg_strerror(status));
        return false;
    }

    const bool reduced =
        scaledSize.isValid() &&
        QmgPluginReduces(&info, uint32_t(scaledSize.width()), uint32_t(scaledSize.height()));
    const QSize size = reduced ? scaledSize : QSize(int(info.width), int(info.height));
    const QImage::Format format = OutputFormat(info, reduced);
    QImage result = AllocateImage(size, format);
    if (result.isNull())
        return false;
    qmg_decode_options options = QMG_DECODE_OPTIONS_INIT;
    options.layout = format == QImage::Format_Indexed8 ? QMG_LAYOUT_INDEX : QMG_LAYOUT_RGB;
    options.width = uint32_t(size.width());
    options.height = uint32_t(size.height());
    if (qmg_decoder_start(decoder.get(), &options) != QMG_OK)
        return false;
    if (format == QImage::Format_Indexed8 && !SetColourTable(decoder.get(), &result))
        return false;

    qmg_rows rows = {result.bits(), ptrdiff_t(result.bytesPerLine()), uint32_t(size.height()), 0};
    status = FeedDevice(device, &piece, &input,
                        [&](qmg_input* in) { return qmg_decoder_rows(decoder.get(), in, &rows); });
    if (status != QMG_OK || !qmg_decoder_done(decoder.get())) {
        qWarning("QMG: %s", qmg_strerror(status));
        return false;
    }

    // A size the library does not make (larger than the picture) is Qt's
    // own scaling of the whole picture, as for formats without a reduced
    // decode.
    if (scaledSize.isValid() && !reduced && scaledSize != size)
        result = result.scaled(scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    *image = result;
    return true;
}

QVariant QmgImageHandler::option(ImageOption option) const {
    qmg_info info = QMG_INFO_INIT;
    switch (option) {
    case Size:
        if (peekHeader(&info))
            return QSize(int(info.width), int(info.height));
        break;
    case ImageFormat:
        if (peekHeader(&info)) {
            const bool reduced =
                scaledSize.isValid() && QmgPluginReduces(&info, uint32_t(scaledSize.width()),
                                                         uint32_t(scaledSize.height()));
            return int(OutputFormat(info, reduced));
        }
        break;
    case ScaledSize:
        return scaledSize;
    default:
        break;
    }
    return QVariant();
}

void QmgImageHandler::setOption(ImageOption option, const QVariant& value) {
    if (option == ScaledSize)
        scaledSize = value.toSize();
}

bool QmgImageHandler::supportsOption(ImageOption option) const {
    return option == Size || option == ImageFormat || option == ScaledSize;
}
