#pragma once
// The list of apps whose copies are never recorded, as the settings window
// edits it: the apps' icons and names, "Add App…" and "Remove". Edits stay in
// memory until the window is saved.

#include "platform/platform.h"
#include "platform/settings.h"

#include <QVariantMap>
#include <QWidget>

class QListWidget;
class QPushButton;

class ExcludedApps : public QWidget {
    Q_OBJECT
  public:
    // Filled from the stored "excluded" and "excludedAppPaths".
    ExcludedApps(const Settings& defaults, platform::Workspace& workspace,
                 QWidget* parent = nullptr);

    // The app ids in display order, and where each added app's desktop entry is.
    const QStringList& identifiers() const { return identifiers_; }
    const QVariantMap& paths() const { return paths_; }

    // Asks for desktop entries and adds them.
    void addApp();
    // Adds the apps of these desktop entries (an id already listed in any
    // letter case only gets the new path) and selects exactly their rows;
    // an entry that is no application is left out.
    void addApps(const QStringList& entries);
    // Removes the selected apps.
    void removeApps();

    QListWidget* table() const { return table_; }
    QPushButton* removeButton() const { return removeButton_; }

  private:
    void reload();

    platform::Workspace& workspace_;
    QStringList identifiers_;
    QVariantMap paths_;
    QListWidget* table_;
    QPushButton* removeButton_;
};
