#include "ShortDropDown.h"

TShortDropDown::TShortDropDown(QWidget* parent) : QComboBox(parent) {
    setMaxVisibleItems(MaxRows);
}

// Fusion shows every entry in its own pop-up and ignores the row limit unless the pop-up is a list. The rule
// is set when the list first drops down, so that a window's start does not pay for a style sheet.
void TShortDropDown::showPopup() {
    if (styleSheet().isEmpty())
        setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    QComboBox::showPopup();
}
