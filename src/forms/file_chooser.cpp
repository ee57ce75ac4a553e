#include "forms/file_chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace {

// Given a folder that does not exist (yet), the dialog opens wherever the
// last one was, with the missing name typed in and nothing it will accept.
// Its nearest folder that exists is where a person would start.
QString existingFolderAtOrAbove(const QString& path) {
    if (path.isEmpty()) return path;
    QString folder = QDir::cleanPath(QDir(path).absolutePath());
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder) break;
        folder = parent;
    }
    return folder;
}

} // namespace

QList<QStringList>& ScriptedFileChoices() {
    static QList<QStringList> answers;
    return answers;
}

QList<FileChoice>& ShownFileChoices() {
    static QList<FileChoice> shown;
    return shown;
}

QStringList ChooseFiles(QWidget* parent, const FileChoice& choice) {
    if (!ScriptedFileChoices().isEmpty()) {
        ShownFileChoices().append(choice);
        return ScriptedFileChoices().takeFirst();
    }
    QFileDialog dialog(parent, choice.title, existingFolderAtOrAbove(choice.folder));
    dialog.setLabelText(QFileDialog::Accept, choice.prompt);
    QList<QUrl> places;
    for (const QString& place : choice.places)
        if (QFileInfo(place).isDir()) places.append(QUrl::fromLocalFile(place));
    if (!places.isEmpty()) dialog.setSidebarUrls(places);
    if (choice.nameFilter.isEmpty()) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog.setFileMode(choice.several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        dialog.setNameFilter(choice.nameFilter);
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}
