#pragma once
// The desktop's file dialog for choosing files or a folder. Tests answer it
// from a script instead of waiting for a person, as they do forms.

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

struct FileChoice {
    QString title;
    QString prompt;       // the accepting button
    QString folder;       // where it starts; one not made yet: its nearest that is
    QString nameFilter;   // e.g. "Applications (*.desktop)"; empty: folders only
    bool several = false; // more than one file may be chosen
    QStringList places;   // folders offered at the side, those that exist
};

// The chosen paths, in order; empty when the person cancelled.
QStringList ChooseFiles(QWidget* parent, const FileChoice& choice);

// Test hook: each scripted run takes the next answer and leaves what it was asked in shown.
QList<QStringList>& ScriptedFileChoices();
QList<FileChoice>& ShownFileChoices();
