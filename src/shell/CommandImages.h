#pragma once

// The nine pictures of the command table, drawn at run time so that they stay sharp at both sizes.

#include <QIcon>
#include <QPixmap>

namespace CommandImages {

enum Index {
    Login = 0,
    RsyncParameters = 1,
    About = 2,
    Exit = 3,
    Refresh = 4,
    UpdatingOn = 5,
    UpdatingOff = 6,
    Purge = 7,
    Explorer = 8,
    Count = 9
};

constexpr int SmallSize = 16;
constexpr int LargeSize = 32;

QPixmap Pixmap(int index, int size);
// Both sizes of one picture.
QIcon Icon(int index);

} // namespace CommandImages
