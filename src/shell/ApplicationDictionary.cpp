/*
 * Maps the navigation bar's group and item positions onto one company's groups and their
 * applications. The constructor stores the group pointers and each group's application count up
 * front, so counting rows never touches the applications; only Application, and ItemCaption
 * through it, asks a group for its application list.
 */
#include "ApplicationDictionary.h"

#include "lnClasses.h"

TApplicationDictionary::TApplicationDictionary(const TlnCompany* company) {
    if (!company)
        return;
    const TlnGroupList& groups = company->Groups();
    // Both vectors grow in step, one entry per group, so an index valid in FGroups is valid in
    // FCounts too.
    FGroups.reserve(static_cast<std::size_t>(groups.Count()));
    FCounts.reserve(static_cast<std::size_t>(groups.Count()));
    for (const TlnGroup* group : groups) {
        FGroups.push_back(group);
        FCounts.push_back(group->ApplicationCount());
        // FSize is the running total: groups with 3, 0 and 5 applications give FCounts {3, 0, 5}
        // and FSize 8.
        FSize += static_cast<std::size_t>(FCounts.back());
    }
}

QString TApplicationDictionary::GroupCaption(int group) const {
    // A group index outside 0..GroupCount()-1 gives an empty caption rather than indexing FGroups.
    return group >= 0 && group < GroupCount() ? FGroups[static_cast<std::size_t>(group)]->Name() : QString();
}

int TApplicationDictionary::ItemCount(int group) const {
    return group >= 0 && group < GroupCount() ? FCounts[static_cast<std::size_t>(group)] : 0;
}

QString TApplicationDictionary::ItemCaption(int group, int item) const {
    const TlnApplication* app = Application({group, item});
    return app ? app->Name() : QString();
}

TlnApplication* TApplicationDictionary::Application(const TNavBarLink& link) const {
    // ItemCount returns 0 for a group out of range, so this check also turns that group away
    // before FGroups is indexed below.
    if (link.IsGroup() || link.Item >= ItemCount(link.Group))
        return nullptr;
    // Builds the group's applications if they are still to be built.
    const TlnApplicationList& apps = FGroups[static_cast<std::size_t>(link.Group)]->Applications();
    // The list may hold fewer entries than were counted at construction, so the item index is
    // checked against it again.
    return link.Item < apps.Count() ? apps.GetItem(link.Item) : nullptr;
}
