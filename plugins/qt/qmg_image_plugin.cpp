#include "qmg_image_plugin.h"

#include <QIODevice>

#include "qmg_image_handler.h"

// QMG has no magic number: a file is taken for QMG only by its name (Qt
// passes the suffix, lower-cased, as the format) or when the caller names
// the format. Claiming unnamed data whose first byte is 8 or 24 would take
// other formats' files from their own plugins.
QImageIOPlugin::Capabilities QmgImagePlugin::capabilities(QIODevice* device,
                                                          const QByteArray& format) const {
    if (format != "qmg")
        return {};
    if (device == nullptr || !device->isOpen())
        return CanRead;
    return device->isReadable() ? CanRead : Capabilities();
}

QImageIOHandler* QmgImagePlugin::create(QIODevice* device, const QByteArray& format) const {
    QImageIOHandler* handler = new QmgImageHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("qmg") : format);
    return handler;
}
