#pragma once
// Fetches a web link's title and picture once it is recorded, and adds them
// to its clip.

#include "history/clip.h"
#include "platform/platform.h"

#include <QObject>

class History;

class LinkPreviews : public QObject {
    Q_OBJECT
  public:
    LinkPreviews(History& history, platform::Platform& platform, QObject* parent = nullptr);

    // Starts fetching the page of a link clip; addresses with a login are never fetched.
    void enrich(const Clip& clip, const QUrl& url);

  private:
    void applyLinkPreview(const QString& id, quint64 session, const platform::LinkPreview& preview,
                          const QByteArray& jpeg);

    History& history_;
    platform::Platform& platform_;
};
