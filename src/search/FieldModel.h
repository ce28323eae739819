#pragma once

#include "store/DBHelper.h"

#include <QStringList>

namespace search {

// What the panels of the other tabs show after a field-model load.
struct FieldModelInfo {
    // Not Ok: the definitions could not be read; the field model keeps what it held before.
    store::Status status = store::Status::Ok;
    bool hasFields = false;
    QString identifier; // ITEMBIAOSHI
    QString secrecy;    // ITEMMIJI
    QString review;     // ITEMSHENHE
    QString validity;   // ITEMYOUXIAO
    QStringList linkFields;
    QStringList summaryFields;
    QStringList searchableFields; // in 检索顺序 order
};

// Reads itemlbs into the field model of GlobalSetting (emptied first), rebuilds 项目允许覆盖 of the
// settings, and publishes the searchable fields and link columns for the web service. When itemlbs
// cannot be read, nothing is changed and the status says why.
FieldModelInfo loadFieldModel(const store::DBHelper &db);

} // namespace search
