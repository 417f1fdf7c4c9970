#include "NameDistance.h"

#include <algorithm>
#include <climits>
#include <vector>

int NameDistance(QStringView a, QStringView b) {
    const QString x = a.toString().toCaseFolded();
    const QString y = b.toString().toCaseFolded();
    const qsizetype width = y.size() + 1;
    // d[i * width + j]: the distance between the first i letters of x and the first j letters of y.
    std::vector<int> d(static_cast<size_t>((x.size() + 1) * width));
    const auto at = [&](qsizetype i, qsizetype j) -> int& { return d[static_cast<size_t>(i * width + j)]; };
    for (qsizetype i = 0; i <= x.size(); ++i)
        at(i, 0) = static_cast<int>(i);
    for (qsizetype j = 0; j <= y.size(); ++j)
        at(0, j) = static_cast<int>(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        for (qsizetype j = 1; j <= y.size(); ++j) {
            const int replace = at(i - 1, j - 1) + (x[i - 1] == y[j - 1] ? 0 : 1);
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, replace});
            // Two neighbours swapped count as one slip.
            if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
        }
    }
    return at(x.size(), y.size());
}

QStringList ClosestNames(QStringView name, const QStringList& known) {
    // A part of a name, written out, points at the names that hold it.
    if (name.size() >= 3) {
        QStringList holding;
        for (const QString& candidate : known)
            if (candidate.contains(name, Qt::CaseInsensitive))
                holding << candidate;
        if (!holding.isEmpty())
            return holding;
    }
    int best = INT_MAX;
    QStringList closest;
    for (const QString& candidate : known) {
        const int distance = NameDistance(name, candidate);
        if (distance < best) {
            best = distance;
            closest.clear();
        }
        if (distance == best)
            closest << candidate;
    }
    return closest;
}
