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
        FNotifier->setEnabled(!FEnded && !FPaused && !FFull);
}

bool TOutputReader::ReadOnce() {
    if (FTaken > 0 && (FTaken == FBuffer.size() || FTaken >= 4 * ReadSize)) {
        FBuffer.remove(0, FTaken);
        FTaken = 0;
    }
    const qsizetype had = FBuffer.size();
    const Platform::TChildOutputPipe::TRead result = FPipe.Read(FBuffer, ReadSize);
    const qsizetype got = FBuffer.size() - had;
    if (result == Platform::TChildOutputPipe::TRead::End)
        FEnded = true;
    if (FDiscard) {
        FBuffer.resize(0);
        FTaken = 0;
    }
    return got == ReadSize;
}

void TOutputReader::Activated() {
    const bool burst = ReadOnce();
    if (!burst && !FEnded) {
        // Little came: let more gather before the next look.
        FPaused = true;
        FPause.start();
    }
    FFull = FBuffer.size() - FTaken >= HighWater;
    UpdateNotifier();
    if (!FDiscard)
        Q_EMIT Arrived();
}

void TOutputReader::ReadAll() {
    // The pipe holds at most a few MiB; the bound is for something the child started that goes on writing.
    const qsizetype stopAt = FBuffer.size() + 4 * HighWater;
    while (!FEnded && FBuffer.size() < stopAt) {
        const Platform::TChildOutputPipe::TRead result = FPipe.Read(FBuffer, ReadSize);
        if (result == Platform::TChildOutputPipe::TRead::End)
            FEnded = true;
        else if (result == Platform::TChildOutputPipe::TRead::Nothing)
            break;
    }
    if (FDiscard) {
        FBuffer.resize(0);
        FTaken = 0;
    }
    UpdateNotifier();
}

void TOutputReader::Discard() {
    FDiscard = true;
    FBuffer.resize(0);
    FTaken = 0;
    FFull = false;
    UpdateNotifier();
}

QByteArray TOutputReader::Take(qsizetype max) {
    const qsizetype count = std::min(max, FBuffer.size() - FTaken);
    QByteArray out(FBuffer.constData() + FTaken, count);
    FTaken += count;
    if (FFull && FBuffer.size() - FTaken < HighWater / 2) {
        FFull = false;
        UpdateNotifier();
    }
    return out;
}
