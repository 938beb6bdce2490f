// The plugin that Qt loads from its plugins/imageformats folder: it offers
// the reader of qmg_image_handler.h for the format "qmg".
#pragma once

#include <QImageIOPlugin>

class QmgImagePlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "qmg.json")

  public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override;
};
