#pragma once

// The navigation bar: collapsible groups of items. A click on an item, or Enter on it, reports the item;
// Enter on a group opens or closes it. The context menu is asked for through ContextPopup, which decides
// whether the menu opens.

#include <QHash>
#include <QIcon>
#include <QTreeWidget>
#include <functional>

class QMenu;

// What an item row shows of the state of what it stands for: a picture before its caption, a hint that says
// more than the caption, the caption in italics.
struct TNavBarMark {
    QIcon Icon;
    QString Hint; // empty: the caption
    bool Italic = false;
};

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

    // Where item rows get their marks. A row asks for its mark when it is first shown, measured or asked for
    // its hint after MarksChanged, so that a bar of thousands of rows asks only for those someone sees; a
    // picture, hint or font set on a row itself comes first. Until the first MarksChanged after a Clear, rows
    // show no marks.
    using TMarkSource = std::function<TNavBarMark(const QTreeWidgetItem* item)>;
    void SetMarkSource(TMarkSource source) { FMarkSource = std::move(source); }
    // The marks have changed: every row asks for its own again.
    void MarksChanged();
    // The mark of an item row, asked for now if need be; null when there is none to show.
    const TNavBarMark* MarkOf(const QTreeWidgetItem* item) const;
    // Rows leave the bar only through Clear. A row's hint is its caption unless its mark or the row itself
    // says more.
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
    TMarkSource FMarkSource;
    bool FMarksShown = false;
    mutable QHash<const QTreeWidgetItem*, TNavBarMark> FMarks; // of the rows asked since MarksChanged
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
