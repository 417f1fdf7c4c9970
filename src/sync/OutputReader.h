#pragma once

// Reads one output stream of a child process through its own pipe. Output that trickles in is read a few
// times a second in one go, instead of waking the event loop for every write of the child; a stream that
// keeps the pipe full is read as fast as it comes, until too much of it waits unhandled.

#include "platform.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

class TOutputReader : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype ReadSize = 64 * 1024;
    static constexpr qsizetype HighWater = 4 * 1024 * 1024; // unhandled bytes that pause the reading
    static constexpr int PauseMs = 10;

    explicit TOutputReader(QObject* owner = nullptr);

    Platform::TChildOutputPipe& Pipe() { return FPipe; }
    // The child runs and has its copy of the pipe: from now on the pipe is watched.
    void Start();
    // Takes in everything the pipe holds now; for when the child has ended.
    void ReadAll();
    // What arrives from now on is read and dropped, so that the child never blocks on a full pipe.
    void Discard();

    bool HasData() const { return FTaken < FBuffer.size(); }
    // The next bytes, at most max of them.
    QByteArray Take(qsizetype max);

Q_SIGNALS:
    void Arrived();

private:
    void Activated();
    // Read once; true when the read filled its whole buffer.
    bool ReadOnce();
    void UpdateNotifier();

    Platform::TChildOutputPipe FPipe;
    std::unique_ptr<QSocketNotifier> FNotifier;
    QTimer FPause;
    QByteArray FBuffer;
    qsizetype FTaken = 0; // bytes at the front of FBuffer that were handed out already
    bool FEnded = false;
    bool FPaused = false; // waiting for more output to gather
    bool FFull = false;   // HighWater reached
    bool FDiscard = false;
};
