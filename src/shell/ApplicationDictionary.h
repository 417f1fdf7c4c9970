#pragma once

// Which application each item of the navigation bar stands for: the bar's contents over one company's
// groups, in their order.

#include "NavBar.h"

#include <cstddef>
#include <vector>

class TlnApplication;
class TlnCompany;
class TlnGroup;

class TApplicationDictionary : public TNavBarContents {
public:
    // Lists the company's groups now, which reads them if they are still to be read (and may raise what that
    // raises), and counts their applications; a group's applications are built when one of their rows is
    // first shown. Null: no groups. The company
    // must outlive the dictionary and keep its groups and applications while the dictionary is in use.
    explicit TApplicationDictionary(const TlnCompany* company = nullptr);

    int GroupCount() const override { return static_cast<int>(FGroups.size()); }
    QString GroupCaption(int group) const override;
    int ItemCount(int group) const override;
    QString ItemCaption(int group, int item) const override;

    // The application of an item; null for a group and for a link outside the company.
    TlnApplication* Application(const TNavBarLink& link) const;
    // How many items, all groups together.
    std::size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }

private:
    std::vector<const TlnGroup*> FGroups;
    std::vector<int> FCounts; // of each group's applications
    std::size_t FSize = 0;
};
