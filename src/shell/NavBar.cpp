#include "NavBar.h"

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

namespace {
constexpr int GroupRole = Qt::UserRole + 1;

// A row of the bar. Its caption is its text and, unless its mark says more, its hint; its picture, hint and
// font come from its mark unless set on the row. A bar of thousands of rows then keeps nothing else for each.
class TNavBarRow : public QTreeWidgetItem {
public:
    TNavBarRow(const QString& caption, bool group)
        : QTreeWidgetItem(UserType), FCaption(caption), FGroup(group) {
        setFlags(group ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }

    QVariant data(int column, int role) const override {
        if (column != 0)
            return QTreeWidgetItem::data(column, role);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return FCaption;
        case GroupRole:
            return FGroup;
        case Qt::ToolTipRole:
        case Qt::DecorationRole:
        case Qt::FontRole:
            break;
        default:
            return QTreeWidgetItem::data(column, role);
        }
        if (QVariant own = QTreeWidgetItem::data(column, role); own.isValid())
            return own;
        const auto* bar = static_cast<const TNavBar*>(treeWidget());
        const TNavBarMark* mark = bar ? bar->MarkOf(this) : nullptr;
        switch (role) {
        case Qt::ToolTipRole:
            return mark && !mark->Hint.isEmpty() ? mark->Hint : FCaption;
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

    void setData(int column, int role, const QVariant& value) override {
        if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole)) {
            FCaption = value.toString();
            emitDataChanged();
            return;
        }
        QTreeWidgetItem::setData(column, role, value);
    }

private:
    QString FCaption;
    bool FGroup;
};

// Group headers in bold, every row with some air; both follow the bar's font when it changes.
class TNavBarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The view asks every row for its size to learn its height, and laying out the text of a few hundred
    // rows for that took milliseconds of the start. A row of one line is as high as any other of its kind
    // (group or not, in the same font and style), so the height is measured once per kind on a sample; the
    // width is the text's advance plus what the sample row has around its text. Other text is measured whole.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool group = index.data(GroupRole).toBool();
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
        if (!index.data(GroupRole).toBool())
            return;
        // From the palette in effect now, so that a change of skin reaches bars filled before it.
        option->font.setBold(true);
        option->backgroundBrush = option->palette.button();
        option->palette.setColor(QPalette::Text, option->palette.color(QPalette::ButtonText));
    }
};
} // namespace

TNavBar::TNavBar(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIndentation(14);
    setUniformRowHeights(false);
    setAnimated(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setItemDelegate(new TNavBarDelegate(this));
    // The bar is the window's colour, as the rest of the skin, not a white input field.
    viewport()->setBackgroundRole(QPalette::Window);
    setFrameShape(QFrame::NoFrame);
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { Clicked(item); });
}

TNavBar::~TNavBar() {
    qDeleteAll(FPendingGroups);
}

void TNavBar::BeginUpdate() {
    if (FUpdates++ == 0)
        setUpdatesEnabled(false);
}

void TNavBar::EndUpdate() {
    if (FUpdates == 0 || --FUpdates > 0)
        return;
    if (!FPendingGroups.isEmpty()) {
        const QList<QTreeWidgetItem*> groups = std::exchange(FPendingGroups, {});
        addTopLevelItems(groups);
        for (QTreeWidgetItem* group : groups)
            group->setExpanded(true);
    }
    setUpdatesEnabled(true);
}

void TNavBar::Clear() {
    FHot = nullptr;
    FMarks.clear();
    FMarksShown = false;
    qDeleteAll(std::exchange(FPendingGroups, {}));
    clear();
}

void TNavBar::MarksChanged() {
    FMarks.clear();
    FMarksShown = true;
    // A picture changes a row's height: the rows are laid out again, and all are painted.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

const TNavBarMark* TNavBar::MarkOf(const QTreeWidgetItem* item) const {
    if (!FMarksShown || !FMarkSource || !item || IsGroup(item))
        return nullptr;
    auto found = FMarks.find(item);
    if (found == FMarks.end())
        found = FMarks.insert(item, FMarkSource(item));
    return &found.value();
}

QTreeWidgetItem* TNavBar::AddGroup(const QString& caption) {
    auto* group = new TNavBarRow(caption, true);
    if (FUpdates > 0) {
        FPendingGroups.append(group);
        return group;
    }
    addTopLevelItem(group);
    group->setExpanded(true);
    return group;
}

QTreeWidgetItem* TNavBar::AddItem(QTreeWidgetItem* group, const QString& caption) {
    auto* item = new TNavBarRow(caption, false);
    group->addChild(item);
    return item;
}

bool TNavBar::IsGroup(const QTreeWidgetItem* item) {
    return item && item->data(0, GroupRole).toBool();
}

QTreeWidgetItem* TNavBar::LinkAt(const QPoint& viewportPos) const {
    return itemAt(viewportPos);
}

void TNavBar::Clicked(QTreeWidgetItem* item) {
    if (!item)
        return;
    if (IsGroup(item))
        item->setExpanded(!item->isExpanded());
    else
        Q_EMIT ItemClicked(item);
}

void TNavBar::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                          const QList<int>& roles) {
    // The tree view places a changed row by adding up the heights of the rows above it, so marking every
    // item of a bar of thousands one by one took time that grew with the square of their number. The rows
    // are laid out again once, when the changes are done; until then a change only notes that.
    scheduleDelayedItemsLayout();
    QTreeWidget::dataChanged(topLeft, bottomRight, roles);
}

bool TNavBar::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        FHot = itemAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        break;
    case QEvent::HoverMove:
    case QEvent::HoverEnter:
        FHot = itemAt(static_cast<QHoverEvent*>(event)->position().toPoint());
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        FHot = nullptr;
        break;
    default:
        break;
    }
    return QTreeWidget::viewportEvent(event);
}

void TNavBar::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
        Clicked(currentItem());
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void TNavBar::contextMenuEvent(QContextMenuEvent* event) {
    bool handled = false;
    Q_EMIT ContextPopup(event->pos(), event->reason() == QContextMenuEvent::Keyboard, handled);
    event->accept();
    if (!handled && FPopupMenu)
        FPopupMenu->popup(event->globalPos());
}
