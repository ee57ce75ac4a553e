#pragma once
// How deeply a property-list value nests, for the fuzz targets that check
// a reader never gives more than it allows.

#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>

inline int PlistDepth(const QVariant& value) {
    int deepest = 0;
    if (value.typeId() == QMetaType::QVariantList)
        for (const QVariant& item : value.toList())
            deepest = std::max(deepest, PlistDepth(item));
    else if (value.typeId() == QMetaType::QVariantMap)
        for (const QVariant& item : value.toMap())
            deepest = std::max(deepest, PlistDepth(item));
    else
        return 0;
    return deepest + 1;
}
