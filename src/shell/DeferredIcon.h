#pragma once

// An icon whose pictures are drawn when it is first shown or measured, not when it is made: most pictures
// sit in menus that may never open, and drawing them all would hold up the first window.

#include <QIcon>
#include <functional>

QIcon DeferredIcon(std::function<QIcon()> draw);
