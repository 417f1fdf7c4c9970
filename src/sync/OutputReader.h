#pragma once

// Reads one output stream of a child process through its own pipe. Output that trickles in is read a few
// times a second in one go, instead of waking the event loop for every write of the child. The pipe is
// watched only while everything read has been handed out: a stream that keeps it full is read by the one
// handling it (ReadMore), at the pace it handles it, so a flood never wakes the event loop ahead of its turn.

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
    static constexpr int PauseMs = 10;
    // What is read after the child has ended, at most: the pipe holds a few MiB at most; the bound is for
    // something the child started that goes on writing.
    static constexpr qsizetype AfterEndLimit = 16 * 1024 * 1024;

    explicit TOutputReader(QObject* owner = nullptr);

    Platform::TChildOutputPipe& Pipe() { return FPipe; }
    // The child runs and has its copy of the pipe: from now on the pipe is watched.
    void Start();
    // The child has ended: what the pipe holds is read by ReadMore without pauses, and nothing is watched.
    void ChildEnded();
    // What arrives from now on is read and dropped, so that the child never blocks on a full pipe.
    void Discard();

    // Reads once more now, unless the stream has ended or waits for more to gather; true when bytes came.
    // After ChildEnded, false means that everything there was has been read.
    bool ReadMore();

    bool HasData() const { return FTaken < FBuffer.size(); }
    // The next bytes, at most max of them. They lie in keep, which shares the reader's buffer without a
    // copy, so they stay valid when the reader is freed; keep is let go before the reader reads again.
    QByteArrayView Take(qsizetype max, QByteArray& keep);

Q_SIGNALS:
    // Bytes came while the pipe was watched.
    void Arrived();

private:
    void Activated();
    // Read once; true when bytes came.
    bool ReadOnce();
    void UpdateNotifier();

    Platform::TChildOutputPipe FPipe;
    std::unique_ptr<QSocketNotifier> FNotifier;
    QTimer FPause;
    QByteArray FBuffer;
    qsizetype FTaken = 0; // bytes at the front of FBuffer that were handed out already
    bool FEnded = false;
    bool FPaused = false; // waiting for more output to gather
    bool FChildEnded = false;
    qsizetype FAfterEnd = 0; // bytes read since the child ended
    bool FDiscard = false;
};
