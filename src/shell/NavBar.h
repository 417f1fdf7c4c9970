#pragma once

// The navigation bar: collapsible groups of items. A click on an item, or Enter on it, reports the item;
// Enter on a group opens or closes it. The context menu is asked for through ContextPopup, which decides
// whether the menu opens.

#include <QTreeWidget>
#include <functional>

class QMenu;

class TNavBar : public QTreeWidget {
    Q_OBJECT
public:
    explicit TNavBar(QWidget* parent = nullptr);
    ~TNavBar() override;

    // Repainting is suspended between the two; EndUpdate also after an error (see TNavBarUpdate). Groups
    // added in between are filled apart from the view and join it, open, at EndUpdate: a bar of thousands
    // of items then does not tell the view of each one on its own.
    void BeginUpdate();
    void EndUpdate();
    // Removes all groups and items.
    void Clear();
    // Runs change, which may change what rows show (text, picture, hint, font) but neither adds nor removes
    // any; the view learns of all of it at once, at the end, instead of row by row.
    void ChangeRows(const std::function<void()>& change);
    // A row's hint is its caption until another is set.
    QTreeWidgetItem* AddGroup(const QString& caption);
    QTreeWidgetItem* AddItem(QTreeWidgetItem* group, const QString& caption);

    static bool IsGroup(const QTreeWidgetItem* item);
    // The group or item at a position of the viewport, or null.
    QTreeWidgetItem* LinkAt(const QPoint& viewportPos) const;
    // The group or item highlighted under the mouse, or null.
    QTreeWidgetItem* HotLink() const { return FHot; }

    // The menu shown when ContextPopup leaves handled false (not owned).
    void SetPopupMenu(QMenu* menu) { FPopupMenu = menu; }

Q_SIGNALS:
    void ItemClicked(QTreeWidgetItem* item);
    // viewportPos: where the menu was asked for; fromKeyboard: asked for with the keyboard. Setting handled
    // to true suppresses the menu.
    void ContextPopup(const QPoint& viewportPos, bool fromKeyboard, bool& handled);

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Clicked(QTreeWidgetItem* item);
    int FUpdates = 0;                       // BeginUpdate calls not yet ended
    QList<QTreeWidgetItem*> FPendingGroups; // added since BeginUpdate, owned until EndUpdate
    QTreeWidgetItem* FHot = nullptr;
    QMenu* FPopupMenu = nullptr;
};

// Suspends repainting for a scope.
class TNavBarUpdate {
public:
    explicit TNavBarUpdate(TNavBar& bar) : FBar(bar) { FBar.BeginUpdate(); }
    ~TNavBarUpdate() { FBar.EndUpdate(); }
    TNavBarUpdate(const TNavBarUpdate&) = delete;
    TNavBarUpdate& operator=(const TNavBarUpdate&) = delete;

private:
    TNavBar& FBar;
};
