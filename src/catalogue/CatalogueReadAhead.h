#pragma once

// A catalogue read on a thread of its own while the window is built. For this library's own sources.

#include "lnClasses.h"
#include "platform.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <thread>

class TTextStore;

// A catalogue read on a thread of its own; the module takes it over when the file is still the one read.
struct TReadAhead {
    QString Path; // absolute
    // The fetch leaves a file of the same size and time alone, and putting a file in place gives it another
    // number or at least a new status time: either tells the file read from one put in its place.
    Platform::FileIdentity Stamp;
    std::thread Worker;
    bool Usable = false; // written by the worker, read after it has been joined
    TlnCompanyList Companies;
    bool SSO = false;
    QStringList Hidden, Used;

    ~TReadAhead() {
        if (Worker.joinable())
            Worker.join();
    }

    // On the worker: the catalogue from its index or its text, and the company the window shows first (as
    // the module picks it), so that the window does not wait for it.
    void Work(const QString& userFile, const std::shared_ptr<TTextStore>& store);
};

// The reading ahead of that file, when there is one that no module has taken over yet; the caller joins its
// worker before looking at it.
std::unique_ptr<TReadAhead> TakeReadAhead(const QString& file);
