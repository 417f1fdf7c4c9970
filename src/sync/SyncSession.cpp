#include "SyncSession.h"

#include "ConsoleStrings.h"
#include "platform.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

using namespace ConsoleStrings;

const QString TSyncSession::IncompleteMarkerName = QStringLiteral(".orvelan-incomplete");

namespace {

struct TPatternText {
    const char* Pattern;
    int Id;
};

const TPatternText DecoderTable[] = {
    {R"re(rsync: getaddrinfo: (\S+) (\d+): hostname nor servname provided, or not known)re", sServerUnknown},
    {R"re(rsync: failed to connect to (\S+): Connection timed out \(116\))re", sServerTimeout},
    {R"re(@ERROR: Unknown module '(\S+)')re", sModuleUnknown},
    {R"re(@ERROR: auth failed on module (\S+))re", sAuthFailed},
    {R"re(rsync: change_dir "(\S+)" \(in (\S+)\) failed: No such file or directory \(2\))re",
     sRemoteDirMissing},
    // The same failures as rsync 3.x prints them on Linux.
    {R"re(rsync: getaddrinfo: (\S+) (\d+): Name or service not known)re", sServerUnknown},
    {R"re(rsync: \[Receiver\] failed to connect to (\S+) \(\S+\): Connection timed out \(110\))re",
     sServerTimeout},
    {R"re(rsync: \[sender\] change_dir "(\S+)" \(in (\S+)\) failed: No such file or directory \(2\))re",
     sRemoteDirMissing},
};

// Fills the %s placeholders of a string-table template in order; inserted text is not scanned again.
QString FormatTemplate(const QString& pattern, const QString& first, const QString& second) {
    QString out;
    int used = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == QLatin1Char('%') && i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('s')) {
            out += used == 0 ? first : used == 1 ? second : QString();
            ++used;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// Blanks and control characters off both ends.
QString TrimControls(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

void UpdateTranscript(QStringList& list, const QString& text, bool startsOnNewLine) {
    if (startsOnNewLine || list.isEmpty())
        list.append(text);
    else
        list.last() = text;
}

QString QuoteWord(QString word) {
    if (!word.isEmpty() && !word.contains(QLatin1Char(' ')) && !word.contains(QLatin1Char('\t')) &&
        !word.contains(QLatin1Char('"')))
        return word;
    word.replace(QLatin1String("\""), QLatin1String("\"\"\""));
    return QLatin1Char('"') + word + QLatin1Char('"');
}

} // namespace

TSyncSession::TSyncSession(TSyncView& view)
    : FdmRSyncer(std::make_unique<TdmRSyncer>()), FView(view), reProgress(QStringLiteral(R"((\d+)%)")),
      // Counts of a thousand and more carry separators ("10,000") in rsync's statistics.
      reTransferredFiles(QStringLiteral(R"(Number of regular files transferred: (\d+(?:[,.]\d{3})*))")),
      FPermissionReset(&Platform::ResetPermissions) {
    for (const TPatternText& entry : DecoderTable)
        FErrorDecoder.push_back(
            {QRegularExpression(QString::fromUtf8(entry.Pattern)), entry.Id, LoadStr(entry.Id)});
}

TSyncSession::~TSyncSession() = default;

QString TSyncSession::ComposeSource() const {
    return FBaseSource + QStringLiteral("/Merged/Update/") + FApplicationDirectory;
}

QString TSyncSession::DestinationDirectory() const {
    return QDir::cleanPath(QDir::current().absoluteFilePath(FDestination));
}

QString TSyncSession::WithoutUpdateOption(const QString& parameters) {
    const QStringList words = QProcess::splitCommand(parameters);
    QStringList kept;
    bool changed = false;
    for (QString word : words) {
        if (word == QLatin1String("--update")) {
            changed = true;
            continue;
        }
        const bool cluster = word.size() > 1 && word[0] == QLatin1Char('-') && word[1] != QLatin1Char('-') &&
                             std::all_of(word.begin() + 1, word.end(), [](QChar c) { return c.isLetter(); });
        if (cluster && word.contains(QLatin1Char('u'))) {
            changed = true;
            word.remove(QLatin1Char('u'));
            if (word.size() == 1)
                continue;
        }
        kept << QuoteWord(word);
    }
    return changed ? kept.join(QLatin1Char(' ')) : parameters;
}

QString TSyncSession::EffectiveParameters() const {
    return FRepairing ? WithoutUpdateOption(FRsync_parameters) : FRsync_parameters;
}

QString TSyncSession::FailureReport() const {
    const QString crlf = QStringLiteral("\r\n");
    QString report = LoadStr(sUpdateFailed) + crlf + FKnownError + crlf + crlf;
    for (const QString& line : FErrorOutput)
        report += line + crlf;
    return report;
}

QString TSyncSession::DecodeError(const QString& text) const {
    for (const TErrorPattern& entry : FErrorDecoder) {
        const QRegularExpressionMatch m = entry.Pattern.match(text);
        if (m.hasMatch())
            return FormatTemplate(entry.Template, m.lastCapturedIndex() >= 1 ? m.captured(1) : QString(),
                                  m.lastCapturedIndex() >= 2 ? m.captured(2) : QString());
    }
    return QString();
}

void TSyncSession::Run() {
    FBusy = true;
    FGotErrors = false;
    FKnownError.clear();
    ResetPermissions();
    FPhase = TSyncPhase::spReady;

    FdmRSyncer->SetClearScreen([this] { ClearConsoleOutput(); });
    FdmRSyncer->SetWriteLine([this](const QString& t, bool n) { HandleOutputLine(t, n); });
    FdmRSyncer->SetWriteErrorLine([this](const QString& t, bool n) { HandleErrorLine(t, n); });
    FdmRSyncer->SetTerminate([this](std::uint32_t code) { RsyncTerminated(code); });
    FdmRSyncer->SetRsync_exe(FRsync_exe);
    FdmRSyncer->SetRsync_parameters(FRsync_parameters);
    FdmRSyncer->SetRsync_environment(FRsync_environment);
    FdmRSyncer->SetDestination(FDestination);

    FView.ShowConsole();
    FProgressMarquee = true;
    FProgressPosition = 0;
    FProgressText = LoadStr(sConnecting);
    FView.SetProgressMarquee(true);
    FView.SetProgress(FProgressPosition, FProgressText);
    FPhase = TSyncPhase::spConnectingStandard;

    const bool marked = MarkIncomplete();
    FdmRSyncer->SetSource(ComposeSource());
    FdmRSyncer->SetDestination(FDestination);
    FdmRSyncer->SetRsync_parameters(EffectiveParameters());
    try {
        FdmRSyncer->Run();
    } catch (...) {
        if (marked)
            QFile::remove(DestinationDirectory() + QLatin1Char('/') + IncompleteMarkerName);
        FBusy = false;
        throw;
    }
    FBusy = false;
}

bool TSyncSession::MarkIncomplete() {
    // A transfer stopped midway can leave a truncated file that is newer than the server's; --update would
    // then skip it for good. The mark makes the next run compare sizes and times again.
    const QString dir = DestinationDirectory();
    const QString marker = dir + QLatin1Char('/') + IncompleteMarkerName;
    FRepairing = QFileInfo::exists(marker);
    if (FRepairing)
        return false;
    QDir().mkpath(dir);
    QFile file(marker);
    return file.open(QIODevice::WriteOnly);
}

void TSyncSession::ClearIncompleteMark() {
    QFile::remove(DestinationDirectory() + QLatin1Char('/') + IncompleteMarkerName);
}

void TSyncSession::ResetPermissions() {
    if (!FIcaclsPermissions || !FPermissionReset)
        return;
    const QString dir = DestinationDirectory();
    if (!QFileInfo(dir).isDir())
        return;
    FView.SetBusyCursor(true);
    // The walk runs on a worker while this thread keeps handling events.
    const TPermissionReset reset = FPermissionReset;
    std::unique_ptr<QThread> worker(QThread::create([reset, dir] { reset(dir); }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    loop.exec();
    worker->wait();
    FView.SetBusyCursor(false);
}

void TSyncSession::SetProgress(int value) {
    FProgressMarquee = false;
    FProgressPosition = std::clamp(value, 0, 100);
    FProgressText = QStringLiteral("%1 %").arg(value);
    FView.SetProgressMarquee(false);
    FView.SetProgress(FProgressPosition, FProgressText);
}

void TSyncSession::ParseProgress(const QString& text) {
    // Most lines hold neither; the cheap tests spare them the regular expressions.
    if (text.contains(QLatin1Char('%'))) {
        const QRegularExpressionMatch progress = reProgress.match(text);
        if (progress.hasMatch()) {
            if (FPhase == TSyncPhase::spConnectingStandard)
                FPhase = TSyncPhase::spSyncingStandard;
            bool ok = false;
            int value = progress.capturedView(1).toInt(&ok);
            if (!ok)
                value = FProgressPosition;
            SetProgress(value);
        }
    }
    if (text.contains(QLatin1String("transferred: "))) {
        const QRegularExpressionMatch files = reTransferredFiles.match(text);
        if (files.hasMatch()) {
            QString digits = files.captured(1);
            digits.remove(QLatin1Char(',')).remove(QLatin1Char('.'));
            bool ok = false;
            FTransferredFiles = digits.toInt(&ok);
            if (!ok)
                FTransferredFiles = 0;
        }
    }
}

void TSyncSession::HandleOutputLine(const QString& text, bool startsOnNewLine) {
    ParseProgress(text);
    UpdateTranscript(FConsoleOutput, text, startsOnNewLine);
    const QString trimmed = TrimControls(text);
    if (!trimmed.isEmpty())
        FView.SetLabel(trimmed);
}

void TSyncSession::HandleErrorLine(const QString& text, bool startsOnNewLine) {
    FGotErrors = true;
    UpdateTranscript(FErrorOutput, text, startsOnNewLine);
    const QString trimmed = TrimControls(text);
    if (trimmed.isEmpty())
        return;
    FView.SetLabel(trimmed);
    if (FKnownError.isEmpty())
        FKnownError = DecodeError(text);
}

void TSyncSession::ClearConsoleOutput() {
    FConsoleOutput.clear();
}

void TSyncSession::RsyncTerminated(std::uint32_t exitCode) {
    FExitCode = exitCode;
    if (exitCode == 0 && !FGotErrors && !FStopped)
        ClearIncompleteMark();
    if (FAsking) {
        // The close question is still on screen; finish once it has been answered.
        FTerminatedWhileAsking = true;
        return;
    }
    FinishSync();
}

void TSyncSession::FinishSync() {
    FBusy = true;
    ResetPermissions();
    FProgressMarquee = false;
    FView.SetProgressMarquee(false);
    if (FGotErrors)
        FView.ShowFailureReport(FailureReport());
    FBusy = false;
    FFinished = true;
    FClosing = true;
    // The view may free the session from here on.
    FView.CloseConsole();
}

void TSyncSession::StopRsync() {
    if (FdmRSyncer->IsRunning()) {
        FStopped = true;
        FdmRSyncer->KillProcess();
    }
}

bool TSyncSession::CloseQuery() {
    if (FClosing)
        return true;
    if (FBusy || FAsking)
        return false;
    if (!FdmRSyncer->IsRunning())
        return !FTerminatedWhileAsking;
    FAsking = true;
    const bool stop = FView.ConfirmStop(LoadStr(sStillRunning));
    FAsking = false;
    if (stop)
        StopRsync();
    if (FTerminatedWhileAsking) {
        FTerminatedWhileAsking = false;
        QTimer::singleShot(0, FdmRSyncer.get(), [this] { FinishSync(); });
    }
    return false;
}
