#pragma once

// Showing a file selected in the desktop's file manager.

#include <QString>
#include <QUrl>
#include <functional>

// Asks the file manager over the session bus (org.freedesktop.FileManager1.ShowItems) to show the file
// selected. Returns at once; when there is no session bus or the call fails, fallback gets the file's folder.
void ShowItemInFileManager(const QString& file, std::function<void(const QUrl& folder)> fallback);
