#include "SyncSession.h"

#include "ConsoleStrings.h"
#include "Exception.h"
#include "SyncRequest.h"
#include "platform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <string_view>

using namespace ConsoleStrings;

namespace {

// Where earlier versions marked an unfinished transfer: in the destination, within rsync's reach.
const QString LegacyMarkerName = QStringLiteral(".orvelan-incomplete");

// The runs of this process under way, by mark file. All sessions live on the main thread.
std::map<QString, std::vector<TSyncSession*>>& ActiveRuns() {
    static std::map<QString, std::vector<TSyncSession*>> runs;
    return runs;
}

struct TPatternText {
    const char* Pattern;
    int Id;
    int AdviceId;
};

const TPatternText DecoderTable[] = {
    {R"re(rsync: getaddrinfo: (\S+) (\d+): hostname nor servname provided, or not known)re", sServerUnknown,
     sAdviceServerUnknown},
    {R"re(rsync: failed to connect to (\S+): Connection timed out \(116\))re", sServerTimeout,
     sAdviceServerTimeout},
    {R"re(@ERROR: Unknown module '(\S+)')re", sModuleUnknown, sAdviceModuleUnknown},
    {R"re(@ERROR: auth failed on module (\S+))re", sAuthFailed, sAdviceAuthFailed},
    {R"re(rsync: change_dir "(\S+)" \(in (\S+)\) failed: No such file or directory \(2\))re",
     sRemoteDirMissing, sAdviceRemoteDirMissing},
    // The same failures as rsync 3.x prints them on Linux.
    {R"re(rsync: getaddrinfo: (\S+) (\d+): Name or service not known)re", sServerUnknown,
     sAdviceServerUnknown},
    {R"re(rsync: \[Receiver\] failed to connect to (\S+) \(\S+\): Connection timed out \(110\))re",
     sServerTimeout, sAdviceServerTimeout},
    {R"re(rsync: \[sender\] change_dir "(\S+)" \(in (\S+)\) failed: No such file or directory \(2\))re",
     sRemoteDirMissing, sAdviceRemoteDirMissing},
    {R"re(rsync: (?:\[Receiver\] )?failed to connect to (\S+)(?: \(\S+\))?: Connection refused \(111\))re",
     sConnectionRefused, sAdviceConnectionRefused},
    // A daemon with "max connections" that has them all.
    {R"re(@ERROR: max connections \((\d+)\) reached -- try again later)re", sServerBusy, sAdviceServerBusy},
    // A destination the user may not write: the folder is the one that holds the file or folder rsync
    // wanted to make.
    {R"re(rsync: (?:\[\w+\] )?mkstemp "(.*)/[^/"]*" failed: Permission denied \(13\))re", sLocalNoPermission,
     sAdviceLocalNoPermission},
    {R"re(rsync: (?:\[\w+\] )?(?:recv_generator: )?mkdir "(.*)/[^/"]*" failed: Permission denied \(13\))re",
     sLocalNoPermission, sAdviceLocalNoPermission},
    {R"re(rsync: (?:\[\w+\] )?(?:write failed on|mkstemp) "(.*)/[^/"]*"(?: failed)?: No space left on device \(28\))re",
     sDiskFull, sAdviceDiskFull},
};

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

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A run of decimal digits as a number; -1 when it does not fit an int.
int DigitsValue(const char* begin, const char* end) {
    qint64 value = 0;
    for (const char* p = begin; p != end; ++p) {
        value = value * 10 + (*p - '0');
        if (value > std::numeric_limits<int>::max())
            return -1;
    }
    return static_cast<int>(value);
}

// The digits right before the first percent sign that has any, in value (-1: too large); false when no
// such sign exists.
bool FirstPercent(QByteArrayView line, int& value) {
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    for (const char* sign = begin;
         (sign = static_cast<const char*>(std::memchr(sign, '%', static_cast<size_t>(end - sign)))); ++sign) {
        const char* digits = sign;
        while (digits != begin && IsDigit(digits[-1]))
            --digits;
        if (digits != sign) {
            value = DigitsValue(digits, sign);
            return true;
        }
    }
    return false;
}

// The count in rsync's statistics line, where thousands may be separated ("10,000"), in count (0 when it
// does not fit); false when the line does not carry it.
bool TransferredCount(QByteArrayView line, int& count) {
    static constexpr std::string_view Phrase = "Number of regular files transferred: ";
    const std::string_view text(line.data(), static_cast<size_t>(line.size()));
    for (size_t at = text.find(Phrase); at != std::string_view::npos; at = text.find(Phrase, at + 1)) {
        const char* p = text.data() + at + Phrase.size();
        const char* const end = text.data() + text.size();
        std::string digits;
        while (p != end && IsDigit(*p))
            digits += *p++;
        if (digits.empty())
            continue;
        while (end - p >= 4 && (*p == ',' || *p == '.') && IsDigit(p[1]) && IsDigit(p[2]) && IsDigit(p[3])) {
            digits.append(p + 1, 3);
            p += 4;
        }
        count = std::max(DigitsValue(digits.data(), digits.data() + digits.size()), 0);
        return true;
    }
    return false;
}

// True when the line holds something besides blanks and control bytes.
bool HasText(QByteArrayView line) {
    for (const char c : line)
        if (static_cast<unsigned char>(c) > 32)
            return true;
    return false;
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
    : FdmRSyncer(std::make_unique<TdmRSyncer>()), FView(view), FPermissionReset(&Platform::ResetPermissions) {
    FViewTimer.setSingleShot(true);
    FViewTimer.setInterval(ViewInterval);
    QObject::connect(&FViewTimer, &QTimer::timeout, [this] { FlushView(); });
    FRetryTimer.setSingleShot(true);
    QObject::connect(&FRetryTimer, &QTimer::timeout, [this] { Retry(); });
    // Often enough that the figure changes close to each full second.
    FCountdownTimer.setInterval(200);
    QObject::connect(&FCountdownTimer, &QTimer::timeout, [this] { ShowRetryCountdown(); });
}

TSyncSession::~TSyncSession() {
    LeaveActiveRuns();
}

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

bool TSyncSession::PreservesPermissions(const QString& parameters) {
    bool keeps = false;
    for (const QString& word : QProcess::splitCommand(parameters)) {
        if (word == QLatin1String("--perms") || word == QLatin1String("--archive"))
            keeps = true;
        else if (word == QLatin1String("--no-perms") || word == QLatin1String("--no-p"))
            keeps = false;
        else if (word.size() > 1 && word[0] == QLatin1Char('-') && word[1] != QLatin1Char('-') &&
                 std::all_of(word.begin() + 1, word.end(), [](QChar c) { return c.isLetter(); }) &&
                 (word.contains(QLatin1Char('p')) || word.contains(QLatin1Char('a'))))
            keeps = true;
    }
    return keeps;
}

QString TSyncSession::MaskRule(unsigned mask) {
    QStringList parts;
    const char* const who = "ugo";
    for (int i = 0; i < 3; ++i) {
        const unsigned bits = (mask >> (6 - 3 * i)) & 7;
        QString letters;
        if (bits & 4)
            letters += QLatin1Char('r');
        if (bits & 2)
            letters += QLatin1Char('w');
        if (bits & 1)
            letters += QLatin1Char('x');
        if (!letters.isEmpty())
            parts << QLatin1Char(who[i]) + QLatin1Char('-') + letters;
    }
    return parts.join(QLatin1Char(','));
}

QString TSyncSession::EffectiveParameters() const {
    QString parameters = FRsync_parameters;
    if (FMarkUnavailable)
        parameters = WithoutInplaceOption(parameters);
    if (!FRepairing)
        return parameters;
    parameters = WithoutUpdateOption(parameters);
    if (!PreservesPermissions(parameters)) {
        parameters += QStringLiteral(" --perms");
        const QString rule = MaskRule(Platform::FileCreationMask());
        if (!rule.isEmpty())
            parameters += QStringLiteral(" --chmod=") + rule;
    }
    return parameters;
}

bool TSyncSession::ExitFailed() const {
    return !FStopped && FExitCode.value_or(0) != 0;
}

bool TSyncSession::Failed() const {
    return FGotErrors || ExitFailed();
}

QString TSyncSession::Advice() const {
    if (FKnownAdviceId)
        return LoadStr(FKnownAdviceId);
    // An exit code without a word on standard error: the code itself is all there is to go on.
    if (ExitFailed() && !FGotErrors)
        return LoadStr(sAdviceExitCode);
    return QString();
}

QString TSyncSession::FailureReport() const {
    // The headline, what went wrong in words (the decoded error line, how rsync ended, what to do about it),
    // then rsync's own.
    const QString crlf = QStringLiteral("\r\n");
    QString words = FKnownError;
    if (ExitFailed()) {
        const QString exit = ConsoleStrings::ExitText(*FExitCode, FExitSignal);
        words = words.isEmpty() ? exit : words + crlf + exit;
    }
    if (const QString advice = Advice(); !advice.isEmpty())
        words += crlf + advice;
    QString report = LoadStr(sUpdateFailed) + crlf + words + crlf + crlf;
    const auto add = [&](QByteArrayView line) { report += TLineAssembler::Text(line) + crlf; };
    static_assert(ReportWholeLines <= TTranscript::DefaultLimit, "a whole report is a whole transcript");
    const qsizetype total = FErrorOutput.Total();
    if (total <= ReportWholeLines) {
        FErrorOutput.ForEach(add);
    } else {
        FErrorOutput.ForEach(add, 0, ReportEndLines);
        report += Format(LoadStr(sLinesLeftOut), QString::number(total - 2 * ReportEndLines)) + crlf;
        FErrorOutput.ForEach(add, FErrorOutput.Count() - ReportEndLines);
    }
    return report;
}

TSyncSession::TDecoded TSyncSession::Decode(const QString& text) const {
    if (FErrorDecoder.empty())
        for (const TPatternText& entry : DecoderTable)
            FErrorDecoder.push_back({QRegularExpression(QString::fromUtf8(entry.Pattern)), entry.Id,
                                     entry.AdviceId, LoadStr(entry.Id)});
    for (const TErrorPattern& entry : FErrorDecoder) {
        const QRegularExpressionMatch m = entry.Pattern.match(text);
        if (m.hasMatch())
            return {entry.Id, entry.AdviceId,
                    Format(entry.Template, m.lastCapturedIndex() >= 1 ? m.captured(1) : QString(),
                           m.lastCapturedIndex() >= 2 ? m.captured(2) : QString())};
    }
    return {};
}

QString TSyncSession::DecodeError(const QString& text) const {
    return Decode(text).Message;
}

int TRetryPolicy::DelayMs(int retry, double random) const {
    // Doubling from the first wait; the jitter adds up to as much again, and the cap holds with it.
    double base = FirstDelayMs;
    for (int i = 1; i < retry && base < MaxDelayMs; ++i)
        base *= 2;
    base = std::min(base, MaxDelayMs / 2.0);
    return static_cast<int>(std::min<double>(MaxDelayMs, base * (1.0 + std::clamp(random, 0.0, 1.0))));
}

void TSyncSession::Run() {
    // The remote folder comes from the catalogue; with the daemon's path before it, it can never be an
    // option, but a name that reads as one has no business on the server.
    if (FApplicationDirectory.startsWith(QLatin1Char('-')))
        throw Exception(Format(LoadStr(sRemoteDirRefused), FApplicationDirectory, QString()));
    FBusy = true;
    FGotErrors = false;
    FKnownError.clear();
    FKnownErrorId = 0;
    FKnownAdviceId = 0;
    ResetPermissions();
    FPhase = TSyncPhase::spReady;

    FdmRSyncer->SetClearScreen([this] { ClearConsoleOutput(); });
    FdmRSyncer->SetWriteLine([this](QByteArrayView t, bool n) { HandleOutputLine(t, n); });
    FdmRSyncer->SetWriteErrorLine([this](QByteArrayView t, bool n) { HandleErrorLine(t, n); });
    FdmRSyncer->SetTerminate([this](std::uint32_t code) { RsyncTerminated(code); });
    FdmRSyncer->SetRsync_exe(FRsync_exe);
    FdmRSyncer->SetRsync_parameters(FRsync_parameters);
    FdmRSyncer->SetRsync_environment(FRsync_environment);
    FdmRSyncer->SetDestination(FDestination);

    FView.ShowConsole();
    FProgressMarquee = true;
    FProgressPosition = 0;
    FProgressValue.reset();
    FConnectingText = LoadStr(sConnecting);
    FProgressPending = false;
    FView.SetProgressMarquee(true);
    FView.SetProgress(FProgressPosition, ProgressText());
    FPhase = TSyncPhase::spConnectingStandard;

    // rsync makes only the last folder of the destination.
    QDir().mkpath(DestinationDirectory());
    MarkIncomplete();
    EnterActiveRuns();
    FdmRSyncer->SetSource(ComposeSource());
    FdmRSyncer->SetDestination(FDestination);
    FdmRSyncer->SetRsync_parameters(EffectiveParameters());
    FFirstStart.start();
    try {
        StartAttempt();
    } catch (...) {
        LeaveActiveRuns();
        if (FMarkCreated)
            RemoveMark();
        FBusy = false;
        throw;
    }
    FBusy = false;
    if (FStopPending)
        StopRsync();
}

void TSyncSession::StartAttempt() {
    FdmRSyncer->Run();
    ++FAttempts;
}

bool TSyncSession::ScheduleRetry() {
    const qint64 left = FRetryPolicy.LimitMs - FFirstStart.elapsed();
    if (left <= 0)
        return false;
    const qint64 delay =
        std::min<qint64>(left, FRetryPolicy.DelayMs(FAttempts, QRandomGenerator::global()->generateDouble()));
    // What the attempt said shows first; then the countdown takes the label.
    FlushView();
    FWaiting = true;
    FRetryDue = FFirstStart.elapsed() + delay;
    FShownWait = -1;
    FRetryTimer.start(static_cast<int>(delay));
    FCountdownTimer.start();
    ShowRetryCountdown();
    return true;
}

void TSyncSession::ShowRetryCountdown() {
    const qint64 left = std::max<qint64>(0, FRetryDue - FFirstStart.elapsed());
    const int seconds = static_cast<int>((left + 999) / 1000);
    if (seconds == FShownWait)
        return;
    FShownWait = seconds;
    FView.ShowRetryWait(seconds, Format(LoadStr(sServerBusyRetry), QString::number(seconds), QString()));
}

void TSyncSession::Retry() {
    FWaiting = false;
    FCountdownTimer.stop();
    // The new attempt starts afresh: the report tells of the last one.
    OwnLabel();
    FLabelPending = false;
    FErrorOutput.Clear();
    FGotErrors = false;
    FKnownError.clear();
    FKnownErrorId = 0;
    FKnownAdviceId = 0;
    FExitCode.reset();
    FExitSignal = 0;
    FPhase = TSyncPhase::spConnectingStandard;
    FProgressMarquee = true;
    FProgressPosition = 0;
    FProgressValue.reset();
    FProgressPending = false;
    FView.SetProgressMarquee(true);
    FView.SetProgress(FProgressPosition, ProgressText());
    FView.SetLabel(QString());
    try {
        StartAttempt();
    } catch (const Exception& e) {
        // rsync went away while the run waited: that ends the run, said as the start failure says it.
        const qsizetype lineEnd = e.Message().indexOf(QLatin1Char('\n'));
        FGotErrors = true;
        FKnownError = e.Message().left(lineEnd);
        FKnownAdviceId = lineEnd >= 0 ? sAdviceRsyncMissing : 0;
        LeaveActiveRuns();
        FinishLater();
    }
}

void TSyncSession::StopWaiting() {
    FWaiting = false;
    FRetryTimer.stop();
    FCountdownTimer.stop();
    FStopped = true;
    FStoppedWaiting = true;
    LeaveActiveRuns();
    FinishLater();
}

void TSyncSession::FinishLater() {
    QTimer::singleShot(0, FdmRSyncer.get(), [this] { FinishSync(); });
}

QString TSyncSession::MarkFile() const {
    if (!FRunMark.isEmpty() || FMarkFolder.isEmpty())
        return FRunMark;
    const QByteArray key = (ComposeSource() + QLatin1Char('\n') + DestinationDirectory()).toUtf8();
    return FMarkFolder + QStringLiteral("/incomplete/") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
}

QByteArray TSyncSession::MarkText(const QString& source, const QString& destination) {
    return (source + QLatin1Char('\n') + destination + QLatin1Char('\n')).toUtf8();
}

bool TSyncSession::WriteMark() const {
    if (FRunMark.isEmpty() || !QDir().mkpath(QFileInfo(FRunMark).path()))
        return false;
    QFile file(FRunMark);
    const QByteArray text = MarkText(ComposeSource(), FRunDestination);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size() &&
           file.flush();
}

void TSyncSession::RemoveMark() const {
    if (!FRunMark.isEmpty())
        QFile::remove(FRunMark);
}

void TSyncSession::MarkIncomplete() {
    // A transfer cut midway can leave a truncated file that is newer than the server's; --update would then
    // skip it for good. The mark makes the next run of the same source into the same destination compare
    // sizes and times again. It is kept out of the destination, where rsync (--delete) or another sync of
    // the same folder would remove it.
    FRunDestination = DestinationDirectory();
    FRunMark.clear();
    FRunMark = MarkFile();
    const QString legacy = FRunDestination + QLatin1Char('/') + LegacyMarkerName;
    const bool legacyFound = QFileInfo(legacy).isFile();
    const bool marked = !FRunMark.isEmpty() && QFileInfo::exists(FRunMark);
    FMarkUnavailable = !WriteMark();
    FMarkCreated = !marked && !FMarkUnavailable;
    // Without a mark of its own the run cannot tell what an earlier cut left, so it repairs.
    FRepairing = marked || legacyFound || FMarkUnavailable;
    if (legacyFound && !FMarkUnavailable)
        QFile::remove(legacy);
}

void TSyncSession::EnterActiveRuns() {
    FActiveKey = FRunMark;
    if (FActiveKey.isEmpty())
        return;
    std::vector<TSyncSession*>& runs = ActiveRuns()[FActiveKey];
    for (TSyncSession* other : runs)
        other->FOverlapped = true;
    FOverlapped = !runs.empty();
    runs.push_back(this);
}

void TSyncSession::LeaveActiveRuns() {
    if (FActiveKey.isEmpty())
        return;
    auto it = ActiveRuns().find(FActiveKey);
    if (it != ActiveRuns().end()) {
        std::erase(it->second, this);
        if (it->second.empty())
            ActiveRuns().erase(it);
    }
    FActiveKey.clear();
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

QString TSyncSession::ProgressText() const {
    return FProgressValue ? QStringLiteral("%1 %").arg(*FProgressValue) : FConnectingText;
}

void TSyncSession::SetProgress(int value) {
    FProgressMarquee = false;
    FProgressPosition = std::clamp(value, 0, 100);
    FProgressValue = value;
    ScheduleView(FProgressPending);
}

void TSyncSession::ScheduleView(bool& pending) {
    // A pending figure has its flush under way already: a line of a flood costs no look at the timer.
    if (pending)
        return;
    pending = true;
    if (!FViewTimer.isActive())
        FViewTimer.start();
}

void TSyncSession::FlushView() {
    FViewTimer.stop();
    if (FProgressPending) {
        FProgressPending = false;
        FView.SetProgressMarquee(false);
        FView.SetProgress(FProgressPosition, ProgressText());
    }
    if (FLabelPending) {
        FLabelPending = false;
        FView.SetLabel(TrimControls(TLineAssembler::Text(FLabel)));
    }
}

void TSyncSession::OwnLabel() {
    if (FLabelPending && FLabel.data() != FLabelCopy.constData()) {
        FLabelCopy = FLabel.toByteArray();
        FLabel = FLabelCopy;
    }
}

void TSyncSession::Record(TTranscript& transcript, QByteArrayView line, bool startsOnNewLine, bool hasText) {
    // The pending label points into a transcript, which reuses the room of a replaced line and drops its
    // oldest lines as new ones come: before a blank text, which leaves the label as it is, the label takes
    // a copy of its own.
    if (!hasText)
        OwnLabel();
    transcript.Put(line, startsOnNewLine);
    if (hasText) {
        FLabel = transcript.Last();
        ScheduleView(FLabelPending);
    }
}

void TSyncSession::ParseProgress(QByteArrayView line) {
    int value = 0;
    if (FirstPercent(line, value)) {
        if (FPhase == TSyncPhase::spConnectingStandard)
            FPhase = TSyncPhase::spSyncingStandard;
        SetProgress(value >= 0 ? value : FProgressPosition);
    }
    int count = 0;
    if (TransferredCount(line, count)) {
        FTransferredFiles = count;
        FTransferredFilesKnown = true;
    }
}

void TSyncSession::HandleOutputLine(QByteArrayView line, bool startsOnNewLine) {
    ParseProgress(line);
    Record(FConsoleOutput, line, startsOnNewLine, HasText(line));
}

void TSyncSession::HandleErrorLine(QByteArrayView line, bool startsOnNewLine) {
    FGotErrors = true;
    const bool hasText = HasText(line);
    Record(FErrorOutput, line, startsOnNewLine, hasText);
    if (hasText && FKnownError.isEmpty()) {
        const TDecoded decoded = Decode(TLineAssembler::Text(line));
        FKnownError = decoded.Message;
        FKnownErrorId = decoded.Id;
        FKnownAdviceId = decoded.AdviceId;
    }
}

void TSyncSession::ClearConsoleOutput() {
    OwnLabel();
    FConsoleOutput.Clear();
}

void TSyncSession::RsyncTerminated(std::uint32_t exitCode) {
    FExitCode = exitCode;
    FExitSignal = FStopped ? 0 : FdmRSyncer->ExitSignal();
    // A busy server has not touched the destination: the run goes on with its mark as it is.
    if (!FStopped && FKnownErrorId == sServerBusy && ScheduleRetry())
        return;
    LeaveActiveRuns();
    if (exitCode == 0 && !FGotErrors && !FStopped) {
        if (!FOverlapped)
            RemoveMark();
    } else if (!FMarkUnavailable) {
        // Written again: a clean run of another process may have removed it meanwhile.
        WriteMark();
    }
    if (FAsking) {
        // The close question is still on screen, with nothing left to stop: it goes away, and the end is
        // handled once it has.
        FTerminatedWhileAsking = true;
        FView.CloseStopQuestion();
        return;
    }
    FinishSync();
}

void TSyncSession::FinishSync() {
    FBusy = true;
    FlushView();
    ResetPermissions();
    FProgressMarquee = false;
    FView.SetProgressMarquee(false);
    // A run stopped while it waited for a busy server reports nothing: the user chose not to wait.
    if (Failed() && !FStoppedWaiting)
        FView.ShowFailureReport(FailureReport());
    FBusy = false;
    FFinished = true;
    FClosing = true;
    // The view may free the session from here on.
    FView.CloseConsole();
}

void TSyncSession::StopRsync() {
    if (!FdmRSyncer->IsRunning())
        return;
    try {
        FdmRSyncer->KillProcess();
        FStopped = true;
    } catch (const Exception&) {
        // rsync has ended by itself; its output is still being handed over.
    }
}

void TSyncSession::Stop() {
    if (FWaiting)
        StopWaiting();
    else if (FdmRSyncer->IsRunning())
        StopRsync();
    else if (!FExitCode)
        FStopPending = true;
}

void TSyncSession::Abandon() {
    FMyOnClose = nullptr;
    Stop();
}

bool TSyncSession::CloseQuery() {
    if (FClosing)
        return true;
    if (FBusy || FAsking)
        return false;
    if (!FdmRSyncer->IsRunning() && !FWaiting)
        return !FTerminatedWhileAsking;
    FAsking = true;
    const bool stop = FView.ConfirmStop(LoadStr(sStillRunning));
    FAsking = false;
    if (FTerminatedWhileAsking) {
        // rsync ended while the question was open: its end goes on as usual, whatever the answer.
        FTerminatedWhileAsking = false;
        FinishLater();
    } else if (stop) {
        if (FWaiting)
            StopWaiting();
        else
            StopRsync();
    }
    return false;
}
