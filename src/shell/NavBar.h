#pragma once

// The navigation bar: collapsible groups of items. A click on an item, or Enter on it, reports the item;
// a click on a group, or Enter on it, opens or closes it. The context menu is asked for through
// ContextPopup, which decides whether the menu opens.
//
// The bar is a view over what it shows: it keeps nothing for a row until the row is laid out or painted, so
// that a bar of thousands of items asks only for the captions of the few on screen.

#include <QHash>
#include <QIcon>
#include <QTreeView>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class TNavBarModel;

// What the bar shows: groups of items, each with a caption. Asked as rows are laid out and shown.
class TNavBarContents {
public:
    virtual ~TNavBarContents() = default;
    virtual int GroupCount() const = 0;
    virtual QString GroupCaption(int group) const = 0;
    // Asked for every group when the bar is laid out: must not need the items' captions.
    virtual int ItemCount(int group) const = 0;
    virtual QString ItemCaption(int group, int item) const = 0;
};

// A row of the bar: a group's own row (Item == -1) or an item of a group.
struct TNavBarLink {
    int Group = -1;
    int Item = -1;
    bool IsGroup() const { return Item < 0; }
    bool operator==(const TNavBarLink&) const = default;
};

// What an item row shows of the state of what it stands for: a picture before its caption, a hint that says
// more than the caption, the caption in italics.
struct TNavBarMark {
    QIcon Icon;
    QString Hint; // empty: the caption
    bool Italic = false;
};

class TNavBar : public QTreeView {
    Q_OBJECT
public:
    explicit TNavBar(QWidget* parent = nullptr);
    ~TNavBar() override;

    // Shows these contents instead of what was shown (null: nothing), with every group open, no row hot or
    // current and no marks until the next MarksChanged. The contents must not change while shown; a change
    // is shown by setting them again.
    void SetContents(std::shared_ptr<const TNavBarContents> contents);
    const TNavBarContents* Contents() const;

    // Where item rows get their marks. A row asks for its mark when it is first shown, measured or asked for
    // its hint after MarksChanged, so that a bar of thousands of rows asks only for those someone sees.
    // Until the first MarksChanged after SetContents, rows show no marks.
    using TMarkSource = std::function<TNavBarMark(const TNavBarLink& link)>;
    void SetMarkSource(TMarkSource source) { FMarkSource = std::move(source); }
    // The marks have changed: every row asks for its own again.
    void MarksChanged();
    // The mark of an item row, asked for now if need be; null when there is none to show.
    const TNavBarMark* MarkOf(const TNavBarLink& link) const;

    bool IsGroupOpen(int group) const;
    void SetGroupOpen(int group, bool open);

    // The row of a link, and the link of a row of the bar's model; an invalid index for a link that is not
    // in the bar, and no link for an invalid index.
    QModelIndex IndexOf(const TNavBarLink& link) const;
    static std::optional<TNavBarLink> LinkOf(const QModelIndex& index);
    // Where a row is in the viewport; empty when it is not laid out (in a closed group, or not in the bar).
    QRect LinkRect(const TNavBarLink& link) const;
    // The group or item at a position of the viewport, if any.
    std::optional<TNavBarLink> LinkAt(const QPoint& viewportPos) const;
    // The group or item highlighted under the mouse, if any.
    std::optional<TNavBarLink> HotLink() const { return FHot; }
    // The row the keyboard is on, if any.
    std::optional<TNavBarLink> CurrentLink() const { return LinkOf(currentIndex()); }
    void SetCurrentLink(const TNavBarLink& link);

    // The menu shown when ContextPopup leaves handled false (not owned).
    void SetPopupMenu(QMenu* menu) { FPopupMenu = menu; }

Q_SIGNALS:
    void ItemClicked(const TNavBarLink& link);
    // viewportPos: where the menu was asked for; fromKeyboard: asked for with the keyboard. Setting handled
    // to true suppresses the menu.
    void ContextPopup(const QPoint& viewportPos, bool fromKeyboard, bool& handled);

protected:
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Clicked(const QModelIndex& index);
    TNavBarModel* FModel = nullptr;
    std::optional<TNavBarLink> FHot;
    QMenu* FPopupMenu = nullptr;
    TMarkSource FMarkSource;
    bool FMarksShown = false;
    mutable QHash<quint64, TNavBarMark> FMarks; // of the rows asked since MarksChanged, by group and item
};
