#include "forms/snipe_folder_picker.h"

#include "forms/file_chooser.h"
#include "forms/tavo_form.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

constexpr int WidestPicker = 240;

} // namespace

QString SnipeFolder(const Settings& defaults) {
    const QString stored = defaults.stringValue(SettingsKey::SnipeFolder);
    if (!stored.isEmpty()) return stored;
    // Many homes have no desktop folder, or one that is the home itself.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (QFileInfo(desktop).isDir() && QDir(desktop) != QDir::home()) return desktop;
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) +
           QStringLiteral("/Screenshots");
}

bool IsSnipeFolderChosen(const Settings& defaults) {
    return !defaults.stringValue(SettingsKey::SnipeFolder).isEmpty();
}

SnipeFolderPicker::SnipeFolderPicker(const Settings& defaults, QWidget* parent)
    : QPushButton(parent) {
    StyleFormButton(this);
    setMaximumWidth(WidestPicker);
    connect(this, &QPushButton::clicked, this, &SnipeFolderPicker::chooseFolder);
    setFolder(SnipeFolder(defaults));
}

void SnipeFolderPicker::setFolder(const QString& path) {
    folder_ = path;
    setToolTip(QDir::toNativeSeparators(path));
    updateTitle();
}

void SnipeFolderPicker::updateTitle() {
    QString name = QFileInfo(QDir::cleanPath(folder_)).fileName();
    if (folder_.isEmpty())
        name = QStringLiteral("Choose folder");
    else if (name.isEmpty())
        name = QDir::toNativeSeparators(QDir::cleanPath(folder_)); // "/"
    const QString title = name + QStringLiteral("…");
    // Cut at the end so that the button never grows wider than its limit.
    QStyleOptionButton option;
    initStyleOption(&option);
    const int padding =
        style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(0, 0), this).width();
    setText(fontMetrics().elidedText(title, Qt::ElideRight, WidestPicker - padding));
    setAccessibleDescription(title);
}

void SnipeFolderPicker::chooseFolder() {
    FileChoice choice;
    choice.title = QStringLiteral("Choose Where to Save Screengrabs");
    choice.prompt = QStringLiteral("Choose Folder");
    choice.folder = folder_;
    const QStringList chosen = ChooseFiles(window(), choice);
    if (!chosen.isEmpty()) setFolder(chosen.first());
}

void SnipeFolderPicker::updateEnabledForSaveToggle(bool saveScreengrabs) {
    setEnabled(saveScreengrabs);
}
