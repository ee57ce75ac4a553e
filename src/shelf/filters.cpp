#include "shelf/filters.h"

#include "history/record.h"

#include <QCollator>
#include <QSet>
#include <QStringMatcher>

#include <algorithm>

namespace {

const QString* const SearchedFields[] = {&Key::Text, &Key::Title,   &Key::Ocr,   &Key::App,
                                         &Key::Site, &Key::Summary, &Key::Device};

} // namespace

int DateWindow(int index) {
    switch (index) {
    case 1:
        return 86400;
    case 2:
        return 604800;
    case 3:
        return 2592000;
    default:
        return 0;
    }
}

QLocale DisplayLocale() {
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                           : locale;
}

QString DeviceSourceName(const QString& device) {
    return QStringLiteral("Computer · ") + device;
}

bool IsShelfRecord(const QVariantMap& record) {
    return StringValue(record, Key::Kind) == ClipKind::Clip &&
           StringValue(record, Key::Type) != u"Color" &&
           StringValue(record, Key::Board).value_or(QString()).isEmpty();
}

namespace {

bool passes(const QVariantMap& record, const FilterState& filters, double now,
            const QStringMatcher& query) {
    if (!filters.type.isEmpty() && StringValue(record, Key::Type) != filters.type) return false;
    if (!filters.source.isEmpty() && StringValue(record, Key::App) != filters.source &&
        filters.source != DeviceSourceName(StringValue(record, Key::Device).value_or(QString())))
        return false;
    if (filters.dateWindow > 0 &&
        now - NumberValue(record, Key::Date).value_or(0) > filters.dateWindow)
        return false;
    if (filters.query.isEmpty()) return true;
    for (const QString* field : SearchedFields) {
        const auto value = StringValue(record, *field);
        if (value && query.indexIn(*value) >= 0) return true;
    }
    return false;
}

QStringMatcher matcherFor(const FilterState& filters) {
    return QStringMatcher(filters.query, Qt::CaseInsensitive);
}

} // namespace

bool PassesFilters(const QVariantMap& record, const FilterState& filters, double now) {
    return passes(record, filters, now, matcherFor(filters));
}

QVariantList VisibleClips(const QVariantList& objects, const FilterState& filters, double now) {
    struct Entry {
        double date;
        qsizetype index;
    };
    std::vector<Entry> shown;
    shown.reserve(size_t(objects.size()));
    const QStringMatcher query = matcherFor(filters); // prepared once for the whole pass
    for (qsizetype i = 0; i < objects.size(); ++i) {
        const QVariantMap record = objects.at(i).toMap();
        if (IsShelfRecord(record) && passes(record, filters, now, query))
            shown.push_back({NumberValue(record, Key::Date).value_or(0), i});
    }
    std::stable_sort(shown.begin(), shown.end(),
                     [](const Entry& a, const Entry& b) { return a.date > b.date; });
    QVariantList list;
    list.reserve(qsizetype(shown.size()));
    for (const Entry& entry : shown)
        list.append(objects.at(entry.index));
    return list;
}

Sources CollectSources(const QVariantList& objects) {
    Sources sources;
    QSet<QString> names;
    for (const QVariant& value : objects) {
        const QVariantMap record = value.toMap();
        if (!IsShelfRecord(record)) continue;
        const QString app = StringValue(record, Key::App).value_or(QString());
        if (!app.isEmpty()) {
            names.insert(app);
            if (sources.bundles.value(app).isEmpty())
                sources.bundles.insert(app, StringValue(record, Key::Bundle).value_or(QString()));
        }
        if (const auto device = StringValue(record, Key::Device)) {
            const QString name = DeviceSourceName(*device);
            if (!names.contains(name)) sources.devices.append(name);
            names.insert(name);
        }
    }
    sources.names = names.values();
    QCollator collator(DisplayLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(sources.names.begin(), sources.names.end(), collator);
    return sources;
}
