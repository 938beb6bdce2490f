// The QMG reader for Qt's image loading: QImageReader finds it through
// the plugin (qmg_image_plugin.cpp) by the format name "qmg", which Qt takes
// from a file's suffix in any case.
#pragma once

#include <QImageIOHandler>
#include <QSize>

#include "libqmg/qmg.h"

// Reads one picture from the device. The header is peeked, so size and
// format are known without consuming the device; read() then decodes the
// records straight into the QImage's rows, reduced by the library when a
// smaller size is asked for (ScaledSize).
class QmgImageHandler : public QImageIOHandler {
  public:
    bool canRead() const override;
    bool read(QImage* image) override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant& value) override;
    bool supportsOption(ImageOption option) const override;

    // Whether the device's first bytes are a QMG header that the library
    // accepts. The device is only peeked.
    static bool canRead(QIODevice* device);

  private:
    bool peekHeader(qmg_info* info) const;

    QSize scaledSize;
    // The header once peeked: the device moves on when the picture is read,
    // and a reader may still ask for its size.
    mutable qmg_info header = QMG_INFO_INIT;
    mutable bool headerPeeked = false;
};
