#include "ShortDropDown.h"

#include <QAbstractItemView>
#include <QListView>

TShortDropDown::TShortDropDown(QWidget* parent) : QComboBox(parent) {
    setMaxVisibleItems(MaxRows);
    // Rows of one height: the list lays out the rows it shows, not every entry, however many there are.
    if (auto* list = qobject_cast<QListView*>(view()))
        list->setUniformItemSizes(true);
}

// Fusion shows every entry in its own pop-up and ignores the row limit unless the pop-up is a list. The rule
// is set when the list first drops down, so that a window's start does not pay for a style sheet.
void TShortDropDown::showPopup() {
    if (styleSheet().isEmpty()) {
        setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
        // The pop-up's scroll arrows are gone with it; a longer list than it shows gets a scroll bar.
        view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    QComboBox::showPopup();
}
