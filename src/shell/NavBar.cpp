#include "NavBar.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QStyledItemDelegate>

namespace {
constexpr int GroupRole = Qt::UserRole + 1;

// Group headers in bold, every row with some air; both follow the bar's font when it changes.
class TNavBarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize size = QStyledItemDelegate::sizeHint(option, index);
        return {size.width(), size.height() + (index.data(GroupRole).toBool() ? 12 : 8)};
    }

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
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { Clicked(item); });
}

void TNavBar::BeginUpdate() {
    setUpdatesEnabled(false);
}

void TNavBar::EndUpdate() {
    setUpdatesEnabled(true);
}

void TNavBar::Clear() {
    FHot = nullptr;
    clear();
}

QTreeWidgetItem* TNavBar::AddGroup(const QString& caption) {
    auto* group = new QTreeWidgetItem(this, QStringList{caption});
    group->setData(0, GroupRole, true);
    group->setFlags(Qt::ItemIsEnabled);
    group->setExpanded(true);
    return group;
}

QTreeWidgetItem* TNavBar::AddItem(QTreeWidgetItem* group, const QString& caption) {
    auto* item = new QTreeWidgetItem(group, QStringList{caption});
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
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
