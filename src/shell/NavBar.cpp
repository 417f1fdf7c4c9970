#include "NavBar.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QtMath>

#include <algorithm>
#include <utility>

// The bar's rows as a model: the groups at the top, their items below them. Nothing is kept per row: a row
// asks the contents for its caption, and the bar for its mark, whenever the view asks it for them.
class TNavBarModel : public QAbstractItemModel {
public:
    explicit TNavBarModel(TNavBar* bar) : QAbstractItemModel(bar), FBar(bar) {}

    const TNavBarContents* Contents() const { return FContents.get(); }
    void SetContents(std::shared_ptr<const TNavBarContents> contents) {
        beginResetModel();
        FContents = std::move(contents);
        endResetModel();
    }

    // A group's row has the internal id 0, an item's row its group plus one.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override {
        if (column != 0 || row < 0 || row >= rowCount(parent))
            return {};
        return createIndex(row, 0, parent.isValid() ? static_cast<quintptr>(parent.row()) + 1 : 0);
    }

    QModelIndex parent(const QModelIndex& child) const override {
        if (!child.isValid() || child.internalId() == 0)
            return {};
        return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr(0));
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        if (!FContents)
            return 0;
        if (!parent.isValid())
            return FContents->GroupCount();
        return parent.internalId() == 0 ? FContents->ItemCount(parent.row()) : 0;
    }

    int columnCount(const QModelIndex& = QModelIndex()) const override { return 1; }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid())
            return Qt::NoItemFlags;
        return index.internalId() == 0 ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        const std::optional<TNavBarLink> link = TNavBar::LinkOf(index);
        if (!link || !FContents)
            return {};
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return Caption(*link);
        case Qt::ToolTipRole:
        case Qt::DecorationRole:
        case Qt::FontRole:
            break;
        default:
            return {};
        }
        const TNavBarMark* mark = FBar->MarkOf(*link);
        switch (role) {
        case Qt::ToolTipRole:
            return mark && !mark->Hint.isEmpty() ? mark->Hint : Caption(*link);
        case Qt::DecorationRole:
            return mark && !mark->Icon.isNull() ? QVariant(mark->Icon) : QVariant();
        default: // the font
            if (!mark || !mark->Italic)
                return {};
            QFont italic;
            italic.setItalic(true);
            return italic;
        }
    }

private:
    QString Caption(const TNavBarLink& link) const {
        return link.IsGroup() ? FContents->GroupCaption(link.Group)
                              : FContents->ItemCaption(link.Group, link.Item);
    }

    TNavBar* FBar;
    std::shared_ptr<const TNavBarContents> FContents;
};

namespace {
bool IsGroupRow(const QModelIndex& index) {
    const std::optional<TNavBarLink> link = TNavBar::LinkOf(index);
    return link && link->IsGroup();
}

// Group headers in bold, every row with some air; both follow the bar's font when it changes.
class TNavBarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The view asks each row it lays out for its size to learn its height, and laying out the text of a few
    // hundred rows for that took milliseconds of the start. A row of one line is as high as any other of its
    // kind (group or not, in the same font and style), so the height is measured once per kind on a sample;
    // the width is the text's advance plus what the sample row has around its text. Other text is measured
    // whole.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool group = IsGroupRow(index);
        const int air = group ? 12 : 8;
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        if (!OneLatinLine(opt.text) || opt.features.testFlag(QStyleOptionViewItem::WrapText)) {
            const QSize size = QStyledItemDelegate::sizeHint(option, index);
            return {size.width(), size.height() + air};
        }
        const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        const TKind kind{opt.font.key(), opt.features, opt.decorationSize, opt.icon.isNull(), style};
        TMeasure& measure = FMeasures[group ? 1 : 0];
        const QFontMetricsF metrics(opt.font);
        const QString text = opt.text;
        if (measure.Kind != kind) {
            opt.text = QStringLiteral("Xg");
            const QSize sample = style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), opt.widget);
            measure = {kind, sample.height(), sample.width() - qCeil(Advance(metrics, opt.text))};
        }
        return {measure.Around + qCeil(Advance(metrics, text)), measure.Height + air};
    }

private:
    // Text of one line in Latin letters only, which the bar's own font draws at its own height (a character
    // from a fallback font may make a line taller).
    static bool OneLatinLine(const QString& text) {
        return std::all_of(text.cbegin(), text.cend(),
                           [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x250; });
    }

    // The characters' own advances, summed: no text is shaped for it, and kerning is left out. The bar's one
    // column takes the bar's width anyway, so the width only has to be about right.
    static qreal Advance(const QFontMetricsF& metrics, const QString& text) {
        qreal width = 0;
        for (const QChar c : text)
            width += metrics.horizontalAdvance(c);
        return width;
    }

    struct TKind {
        QString FontKey;
        QStyleOptionViewItem::ViewItemFeatures Features;
        QSize DecorationSize;
        bool NoIcon = true;
        const QStyle* Style = nullptr;
        bool operator==(const TKind&) const = default;
    };
    struct TMeasure {
        TKind Kind;
        int Height = 0;
        int Around = 0; // the row's width beside its text
    };
    mutable TMeasure FMeasures[2]; // rows, groups

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!IsGroupRow(index))
            return;
        // From the palette in effect now, so that a change of skin reaches bars filled before it.
        option->font.setBold(true);
        option->backgroundBrush = option->palette.button();
        option->palette.setColor(QPalette::Text, option->palette.color(QPalette::ButtonText));
    }
};
} // namespace

TNavBar::TNavBar(QWidget* parent) : QTreeView(parent), FModel(new TNavBarModel(this)) {
    setModel(FModel);
    setHeaderHidden(true);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIndentation(14);
    // Groups are taller than items, so rows differ in height; the view measures a row when it lays it out
    // on screen. Scrolling by pixels would make it measure every row of the bar to know its height.
    setUniformRowHeights(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setAnimated(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setItemDelegate(new TNavBarDelegate(this));
    // The bar is the window's colour, as the rest of the skin, not a white input field.
    viewport()->setBackgroundRole(QPalette::Window);
    setFrameShape(QFrame::NoFrame);
    connect(this, &QTreeView::clicked, this, &TNavBar::Clicked);
}

TNavBar::~TNavBar() = default;

void TNavBar::SetContents(std::shared_ptr<const TNavBarContents> contents) {
    FHot.reset();
    FMarks.clear();
    FMarksShown = false;
    FModel->SetContents(std::move(contents));
    // The view lays its rows out later; until then opening a group only notes it.
    for (int group = 0, count = FModel->rowCount(); group < count; ++group)
        expand(FModel->index(group, 0));
}

const TNavBarContents* TNavBar::Contents() const {
    return FModel->Contents();
}

void TNavBar::MarksChanged() {
    FMarks.clear();
    FMarksShown = true;
    // A picture changes a row's height: the rows are laid out again, and all are painted. Telling the view of
    // changed rows instead would make it measure each of them now.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

const TNavBarMark* TNavBar::MarkOf(const TNavBarLink& link) const {
    if (!FMarksShown || !FMarkSource || link.IsGroup())
        return nullptr;
    const quint64 key = (quint64(quint32(link.Group)) << 32) | quint32(link.Item);
    auto found = FMarks.find(key);
    if (found == FMarks.end())
        found = FMarks.insert(key, FMarkSource(link));
    return &found.value();
}

bool TNavBar::IsGroupOpen(int group) const {
    return isExpanded(IndexOf({group}));
}

void TNavBar::SetGroupOpen(int group, bool open) {
    setExpanded(IndexOf({group}), open);
}

QModelIndex TNavBar::IndexOf(const TNavBarLink& link) const {
    const QModelIndex group = FModel->index(link.Group, 0);
    return link.IsGroup() ? group : FModel->index(link.Item, 0, group);
}

std::optional<TNavBarLink> TNavBar::LinkOf(const QModelIndex& index) {
    if (!index.isValid())
        return std::nullopt;
    if (index.internalId() == 0)
        return TNavBarLink{index.row()};
    return TNavBarLink{static_cast<int>(index.internalId() - 1), index.row()};
}

QRect TNavBar::LinkRect(const TNavBarLink& link) const {
    return visualRect(IndexOf(link));
}

std::optional<TNavBarLink> TNavBar::LinkAt(const QPoint& viewportPos) const {
    return LinkOf(indexAt(viewportPos));
}

void TNavBar::SetCurrentLink(const TNavBarLink& link) {
    setCurrentIndex(IndexOf(link));
}

void TNavBar::Clicked(const QModelIndex& index) {
    const std::optional<TNavBarLink> link = LinkOf(index);
    if (!link)
        return;
    if (link->IsGroup())
        setExpanded(index, !isExpanded(index));
    else
        Q_EMIT ItemClicked(*link);
}

bool TNavBar::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        FHot = LinkAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        break;
    case QEvent::HoverMove:
    case QEvent::HoverEnter:
        FHot = LinkAt(static_cast<QHoverEvent*>(event)->position().toPoint());
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        FHot.reset();
        break;
    default:
        break;
    }
    return QTreeView::viewportEvent(event);
}

void TNavBar::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        Clicked(currentIndex());
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TNavBar::contextMenuEvent(QContextMenuEvent* event) {
    bool handled = false;
    Q_EMIT ContextPopup(event->pos(), event->reason() == QContextMenuEvent::Keyboard, handled);
    event->accept();
    if (!handled && FPopupMenu)
        FPopupMenu->popup(event->globalPos());
}
