/*
 * Implements the lookups shared by every company-name list and the list model that the dialogs
 * show over those names. Find tries the exact spelling first. Only when that fails does it compare
 * the lnNameKey of each listed name with the key of the wanted one, so the first listed name with
 * an equal key wins. The model holds the names by shared pointer and resets as a whole when they
 * are replaced.
 */
#include "CompanyNames.h"

#include "lnClasses.h"

int TCompanyNames::FindExact(const QString& name) const {
    for (int at = 0; at < Count(); ++at)
        if (At(at) == name)
            return at;
    return -1;
}

int TCompanyNames::Find(const QString& name) const {
    if (name.isEmpty())
        return -1;
    // No two companies share a name; as the user picks it, it is spelt as the list shows it.
    const int exact = FindExact(name);
    if (exact >= 0)
        return exact;
    // The wanted key is computed once, but each listed name's key is recomputed on every call, so
    // a miss costs Count() calls of lnNameKey.
    const QString key = lnNameKey(name);
    for (int at = 0; at < Count(); ++at)
        if (lnNameKey(At(at)) == key)
            return at;
    return -1;
}

QStringList TCompanyNames::List() const {
    QStringList names;
    names.reserve(Count());
    for (int at = 0; at < Count(); ++at)
        names << At(at);
    return names;
}

TCompanyListModel::TCompanyListModel(QObject* parent) : QAbstractListModel(parent) {}

void TCompanyListModel::SetNames(std::shared_ptr<const TCompanyNames> names) {
    beginResetModel();
    FNames = std::move(names);
    endResetModel();
}

int TCompanyListModel::rowCount(const QModelIndex& parent) const {
    // Only the invisible root has rows, since list items have no children, and a null name set
    // gives an empty list.
    return parent.isValid() || !FNames ? 0 : FNames->Count();
}

QVariant TCompanyListModel::data(const QModelIndex& index, int role) const {
    if (!FNames || !index.isValid() || index.row() >= FNames->Count())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        return FNames->At(index.row());
    default:
        return QVariant();
    }
}
