#pragma once

#include "platform/platform.h"

// The desktop's thumbnail cache first (what file managers made), else image
// files decoded at the size asked for. Other files have no thumbnail.
class ThumbnailCache : public platform::Thumbnailer {
  public:
    QImage thumbnail(const QString& localPath, const QSize& size) override;
};
