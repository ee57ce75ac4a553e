#pragma once
// The button that shows and chooses the folder Snipe saves its screengrabs in.
// The choice stays in memory until the settings window is saved.

#include "platform/settings.h"

#include <QPushButton>

class SnipeFolderPicker : public QPushButton {
    Q_OBJECT
  public:
    explicit SnipeFolderPicker(const Settings& defaults, QWidget* parent = nullptr);

    // Shows the folder's name as the title and its whole path as the tool tip.
    void setFolder(const QString& path);
    const QString& folder() const { return folder_; }
    // Asks for a folder; a cancelled dialog keeps the one there was.
    void chooseFolder();
    // Usable exactly while screengrabs are saved.
    void updateEnabledForSaveToggle(bool saveScreengrabs);

  private:
    void updateTitle();

    QString folder_;
};

// Where screengrabs go: the stored folder, else the desktop folder when the
// home has one, else the pictures folder's Screenshots.
QString SnipeFolder(const Settings& defaults);
// Whether the user chose that folder. Only a folder Tavo chose is created when
// it is missing; the user's choice is never made behind their back.
bool IsSnipeFolderChosen(const Settings& defaults);
