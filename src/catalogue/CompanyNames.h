#pragma once

// The names the company lists show, in catalogue order, without a company object behind each: read where
// they lie in the catalogue's index, or kept from a reading of the text. The lists of the login dialog and
// of the main window are models over them.

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <memory>

class TCompanyNames {
public:
    virtual ~TCompanyNames() = default;
    virtual int Count() const = 0;
    // The name at place at, 0 .. Count()-1.
    virtual QString At(int at) const = 0;
    // The place of the name spelt exactly so; -1 for none.
    virtual int FindExact(const QString& name) const;
    // The place of the name as spelt, else of the name lnSameName finds; -1 for none.
    int Find(const QString& name) const;
    QStringList List() const;
};

class TListedCompanyNames final : public TCompanyNames {
public:
    explicit TListedCompanyNames(QStringList names) : FNames(std::move(names)) {}
    int Count() const override { return int(FNames.size()); }
    QString At(int at) const override { return FNames.at(at); }

private:
    QStringList FNames;
};

// A list model of company names: each row shows a name, with the name in full as its hint, for lists that
// are narrower than long names. Rows are made when a view asks for them.
class TCompanyListModel final : public QAbstractListModel {
public:
    explicit TCompanyListModel(QObject* parent = nullptr);

    // Replaces the names; null for none.
    void SetNames(std::shared_ptr<const TCompanyNames> names);
    const TCompanyNames* Names() const { return FNames.get(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::shared_ptr<const TCompanyNames> FNames;
};
