#include "shelf/card_menu.h"

#include <QMenu>

std::unique_ptr<QMenu> CardMenu::menuFor(const Clip& clip) {
    auto menu = std::make_unique<QMenu>();
    auto add = [&](const QString& title, std::function<void()> action) {
        menu->addAction(title, this, std::move(action));
    };
    add(QStringLiteral("Paste"), [this, clip] { emit writeRequested(clip, false, true); });
    add(QStringLiteral("Paste as Plain Text"),
        [this, clip] { emit writeRequested(clip, true, true); });
    add(QStringLiteral("Copy"), [this, clip] { emit writeRequested(clip, false, false); });
    add(QStringLiteral("Preview"), [this, clip] { emit previewRequested(clip); });
    if (clip->type() == ClipType::Text)
        add(QStringLiteral("Edit"), [this, clip] { emit editRequested(clip); });
    add(QStringLiteral("Delete"), [this, clip] { emit deleteRequested(clip); });
    return menu;
}
