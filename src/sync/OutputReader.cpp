/*
 * Reads a child's output pipe into one buffer that Take hands out in pieces. The notifier is
 * enabled only while everything read has been taken and the stream is neither ended, paused nor
 * past the child's end, and Take turns it back on once the buffer is drained. A short read stops
 * watching for PauseMs, after which the timer's lambda enables it again. Start closes this
 * process's write end, so it comes once the child holds its copy.
 */
#include "OutputReader.h"

TOutputReader::TOutputReader(QObject* owner) : QObject(owner) {
    FPause.setSingleShot(true);
    FPause.setInterval(PauseMs);
    connect(&FPause, &QTimer::timeout, this, [this] {
        FPaused = false;
        UpdateNotifier();
    });
}

void TOutputReader::Start() {
    FPipe.CloseWriteEnd();
    FNotifier = std::make_unique<QSocketNotifier>(FPipe.ReadHandle(), QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TOutputReader::Activated);
}

void TOutputReader::UpdateNotifier() {
    if (FNotifier)
        FNotifier->setEnabled(!FEnded && !FPaused && !FChildEnded && !HasData());
}

bool TOutputReader::ReadOnce() {
    // Handed-out bytes are cut from the front only when all of them were taken or they reach 4 ×
    // ReadSize (256 KiB), so the buffer is not shifted on every read.
    if (FTaken > 0 && (FTaken == FBuffer.size() || FTaken >= 4 * ReadSize)) {
        FBuffer.remove(0, FTaken);
        FTaken = 0;
    }
    const qsizetype had = FBuffer.size();
    const Platform::TChildOutputPipe::TRead result = FPipe.Read(FBuffer, ReadSize);
    const qsizetype got = FBuffer.size() - had;
    if (result == Platform::TChildOutputPipe::TRead::End)
        FEnded = true;
    if (FChildEnded)
        FAfterEnd += got;
    else if (got < ReadSize && !FEnded) {
        // Little came: let more gather before the next look.
        FPaused = true;
        FPause.start();
    }
    if (FDiscard) {
        FBuffer.resize(0);
        FTaken = 0;
    }
    UpdateNotifier();
    return got > 0;
}

void TOutputReader::Activated() {
    if (ReadOnce() && !FDiscard)
        Q_EMIT Arrived();
}

bool TOutputReader::ReadMore() {
    if (FEnded || FPaused || FDiscard || (FChildEnded && FAfterEnd >= AfterEndLimit))
        return false;
    return ReadOnce();
}

void TOutputReader::ChildEnded() {
    FChildEnded = true;
    FPaused = false;
    FPause.stop();
    UpdateNotifier();
}

void TOutputReader::Discard() {
    FDiscard = true;
    FBuffer.resize(0);
    FTaken = 0;
    UpdateNotifier();
}

QByteArrayView TOutputReader::Take(qsizetype max, QByteArray& keep) {
    const qsizetype count = std::min(max, FBuffer.size() - FTaken);
    // The view points into keep, which shares the buffer, so it stays readable for as long as the
    // caller holds keep.
    keep = FBuffer;
    const QByteArrayView out(keep.constData() + FTaken, count);
    FTaken += count;
    if (!HasData())
        UpdateNotifier();
    return out;
}
