#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QPoint>

// How many rows the list's drop-down shows at once; the caller has opened it and waited for it to show.
inline int VisibleDropDownRows(QComboBox& box) {
    QAbstractItemView* view = box.view();
    const int first = view->indexAt(QPoint(5, 1)).row();
    const int last = view->indexAt(QPoint(5, view->viewport()->height() - 2)).row();
    return last - first + 1;
}
