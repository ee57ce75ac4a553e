#include "forms/excluded_apps.h"

#include "forms/file_chooser.h"
#include "forms/symbols.h"
#include "forms/tavo_form.h"
#include "history/capture.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <set>

namespace {

constexpr int RowHeight = 29;

// Where desktop entries live: the system's, the user's, and Flatpak's exports.
QStringList applicationFolders() {
    const QString home = QDir::homePath();
    return {QStringLiteral("/usr/share/applications"),
            home + QStringLiteral("/.local/share/applications"),
            QStringLiteral("/var/lib/flatpak/exports/share/applications"),
            home + QStringLiteral("/.local/share/flatpak/exports/share/applications")};
}

} // namespace

ExcludedApps::ExcludedApps(const Settings& defaults, platform::Workspace& workspace,
                           QWidget* parent)
    : QWidget(parent), workspace_(workspace),
      identifiers_(ExcludedIdentifiers(defaults.stringValue(SettingsKey::Excluded))),
      paths_(defaults.storedMap(SettingsKey::ExcludedAppPaths)), table_(new QListWidget),
      removeButton_(new QPushButton(QStringLiteral("Remove"))) {
    table_->setFixedHeight(96);
    table_->setIconSize(QSize(20, 20));
    table_->setAlternatingRowColors(true);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setTextElideMode(Qt::ElideRight);
    table_->setAccessibleName(QStringLiteral("Excluded apps"));

    auto* addButton = new QPushButton(QStringLiteral("Add App…"));
    StyleFormButton(addButton);
    StyleFormButton(removeButton_);
    removeButton_->setEnabled(false);
    connect(addButton, &QPushButton::clicked, this, &ExcludedApps::addApp);
    connect(removeButton_, &QPushButton::clicked, this, &ExcludedApps::removeApps);
    connect(table_, &QListWidget::itemSelectionChanged, this,
            [this] { removeButton_->setEnabled(!table_->selectedItems().isEmpty()); });

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(7);
    buttons->addWidget(addButton);
    buttons->addWidget(removeButton_);
    buttons->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(table_);
    column->addLayout(buttons);
    reload();
}

void ExcludedApps::reload() {
    table_->clear();
    const QIcon generic =
        QIcon::fromTheme(QStringLiteral("application-x-executable"),
                         SymbolIcon(Symbol::App, palette().color(QPalette::Text)));
    for (const QString& id : std::as_const(identifiers_)) {
        // By its id among the installed apps, else by the entry it was added from.
        std::optional<platform::AppInfo> app = workspace_.applicationInfo(id);
        const QString path = paths_.value(id).toString();
        if (!app && !path.isEmpty()) app = workspace_.applicationInfoAt(path);
        auto* row = new QListWidgetItem(app && !app->icon.isNull() ? app->icon : generic,
                                        app && !app->name.isEmpty() ? app->name : id);
        row->setToolTip(id);
        row->setSizeHint(QSize(0, RowHeight));
        table_->addItem(row);
    }
}

void ExcludedApps::addApp() {
    FileChoice choice;
    choice.title = QStringLiteral("Exclude Apps from Clipboard History");
    choice.prompt = QStringLiteral("Add");
    choice.folder = applicationFolders().first();
    choice.nameFilter = QStringLiteral("Applications (*.desktop)");
    choice.several = true;
    choice.places = applicationFolders();
    const QStringList entries = ChooseFiles(window(), choice);
    if (!entries.isEmpty()) addApps(entries);
}

void ExcludedApps::addApps(const QStringList& entries) {
    std::set<int> added;
    for (const QString& entry : entries) {
        const QString id = QFileInfo(entry).completeBaseName();
        if (id.isEmpty() || !workspace_.applicationInfoAt(entry)) continue;
        qsizetype row = -1;
        for (qsizetype i = 0; i < identifiers_.size() && row < 0; ++i)
            if (identifiers_.at(i).compare(id, Qt::CaseInsensitive) == 0) row = i;
        if (row < 0) {
            identifiers_.append(id);
            row = identifiers_.size() - 1;
        }
        paths_.insert(identifiers_.at(row), entry);
        added.insert(int(row));
    }
    reload();
    for (int row : added)
        table_->item(row)->setSelected(true);
    if (!added.empty()) table_->scrollToItem(table_->item(*added.begin()));
}

void ExcludedApps::removeApps() {
    QStringList removed;
    for (const QListWidgetItem* row : table_->selectedItems())
        removed.append(identifiers_.at(table_->row(row)));
    for (const QString& id : std::as_const(removed)) {
        paths_.remove(id);
        identifiers_.removeOne(id);
    }
    reload();
    removeButton_->setEnabled(false);
}
