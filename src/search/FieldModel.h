#pragma once

#include <QStringList>

namespace store {
class DBHelper;
}

namespace search {

// What the panels of the other tabs show after a field-model load.
struct FieldModelInfo {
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
// settings, and publishes the searchable fields and link columns for the web service.
FieldModelInfo loadFieldModel(const store::DBHelper &db);

} // namespace search
