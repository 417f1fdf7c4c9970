#pragma once

// Everything that differs between operating systems lives behind these functions.
// platform_posix.cpp implements them for Linux; a Windows port adds platform_win.cpp.

#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <optional>
#include <thread>

namespace Platform {

// --- Folders and files -------------------------------------------------------------------------

// The per-user configuration folder: $XDG_CONFIG_HOME when set and absolute, else ~/.config.
QString UserConfigDir();

// The folder that holds the running executable (not the current folder).
QString ExecutableDir();

// The per-user data folder: $XDG_DATA_HOME when set and absolute, else ~/.local/share.
QString UserDataDir();

// True when this process may create, replace and delete entries in the folder.
bool CanWriteFolder(const QString& folder);

// Creates the folder and every missing folder above it, each with mode 0700, so that nobody else can look
// into what is made there. An existing folder is left as it is. False when it cannot be made.
bool MakePrivateFolder(const QString& folder);

// The charset of 8-bit text files that carry no byte-order mark and name no encoding.
QByteArray EightBitCharset();

// The charset in which child processes write their output.
QByteArray ChildOutputCharset();

// What tells an open file apart from any other, and from itself after a change: the device and the
// file's number on it, its size, and the times its contents and its status last changed, as precisely as
// the system keeps them.
struct FileIdentity {
    quint64 Device = 0;
    quint64 Number = 0;
    qint64 Size = -1;
    qint64 Modified = 0; // ns since the epoch
    qint64 Changed = 0;  // ns since the epoch
    bool operator==(const FileIdentity&) const = default;
};
// Of the file open under handle; Size is -1 when the system cannot tell.
FileIdentity IdentityOf(int handle);
// Of the file at path, links followed; Size is -1 when there is no plain file there.
FileIdentity IdentityOf(const QString& path);

// True when the file exists and none of its write permission bits is set, or this user may not write it.
bool IsMarkedReadOnly(const QString& path);

// Converts a catalogue path (which may use backslashes) into the platform's form.
QString NativeSeparators(const QString& catalogueText);

// --- Keyboard ----------------------------------------------------------------------------------

struct KeyboardState {
    bool Shift = false;
    bool Ctrl = false;
    bool Alt = false;
    bool LeftButton = false;
    bool RightButton = false;
    bool MiddleButton = false;
};

// The modifiers and mouse buttons held right now. Tests replace the source with SetKeyboardStateSource.
KeyboardState QueryKeyboardState();
void SetKeyboardStateSource(std::function<KeyboardState()> source);

// --- Memory ------------------------------------------------------------------------------------

// --- Start-up (GUI part) ----------------------------------------------------------------------

// The connection to the desktop's session bus, made on a thread of its own when the session names its bus;
// the accessibility bridge asks for it when the first widget names itself. Without an address nothing
// starts: libdbus would then fork to start a bus, which is left to the main thread as Qt does it. Call it
// once the application object exists.
std::jthread StartConnectingSessionBus();

// --- Programs ----------------------------------------------------------------------------------

// The rsync program: RsyncProgramName() in the current folder when present there, else from the search
// path. Empty when neither exists.
QString FindRsyncProgram();
// The name FindRsyncProgram looks for ("rsync").
QString RsyncProgramName();

// Kills, at once, every process that the process pid started and that is still running, and every process
// those started, but not pid itself. rsync works in two processes: a stop that ended only the one we
// started would leave the other writing into the destination.
void KillDescendants(qint64 pid);

// --- Changing folders the catalogue names ------------------------------------------------------

struct TProtectedFolders;

// How deep the two walks below go; a deeper tree is left as it is from there on.
constexpr std::size_t MaxTreeDepth = 256;

// Both walks check the folder rule (FolderRule.h) on the path, then once more on every folder they open,
// by its identity on disk. They reach each entry relative to an open folder, never follow or change a
// link, stay on the file system of the folder they start in, and skip entries they cannot handle. Safe to
// call from a worker thread.

// Gives the owner read and write rights on directory and everything below it, and search rights on the
// folders and on the files that someone may already execute (u+rwX). No bit is ever taken away, and none
// is added for group or others. Does nothing when the rule refuses directory. A link naming the folder
// counts as the folder.
void ResetPermissionsKeeping(const QString& directory, const TProtectedFolders& keep);
void ResetPermissions(const QString& directory);

// Deletes folder with everything in it; a folder that is itself a link loses only the link. A folder goes
// only when all its entries went, so an entry that cannot go stays together with the folders that lead to
// it. Folders get u+rwx before they are emptied. True when folder is gone; false, with nothing touched,
// when the rule refuses it.
bool RemoveFolderTree(const QString& folder, const TProtectedFolders& keep);

} // namespace Platform

// --- Starting applications ---------------------------------------------------------------------

class QUrl;

namespace Platform {

// Starts an executable file directly, without a shell: the argument text split into words, in
// workingFolder (the launcher's own folder when empty). False when it could not be started.
bool StartProgram(const QString& program, const QString& arguments, const QString& workingFolder);

// Hands a link or a document to the desktop's opener. False when no opener took it.
bool OpenWithDesktop(const QUrl& url);

} // namespace Platform

// --- Output of child processes -----------------------------------------------------------------

namespace Platform {

// A pipe into which a child process writes one of its output streams. Reading it never blocks.
class TChildOutputPipe {
public:
    // Throws Exception when the system gives no pipe.
    TChildOutputPipe();
    ~TChildOutputPipe();
    TChildOutputPipe(const TChildOutputPipe&) = delete;
    TChildOutputPipe& operator=(const TChildOutputPipe&) = delete;

    // The reading end, for a socket notifier.
    qintptr ReadHandle() const { return FRead; }
    // Runs in the child before its program starts: the pipe becomes its standard output (1) or standard
    // error (2). Uses only calls that are safe between fork and exec.
    void BecomeStream(int stream) const noexcept;
    // Closes this process's copy of the writing end once the child has it, so that the end is seen.
    void CloseWriteEnd();

    enum class TRead { Data, Nothing, End };
    // Appends at most max bytes of what is there now.
    TRead Read(QByteArray& into, qsizetype max);

private:
    int FRead = -1;
    int FWrite = -1;
};

} // namespace Platform

// --- Termination signals and child processes ---------------------------------------------------

#include <memory>

namespace Platform {

// Turns the requests to end the process (SIGTERM, SIGINT, SIGHUP) into calls of a handler on the thread
// that created the watcher, from its event loop, instead of ending the process at once. The owner stops
// what runs (a synchronisation as the stop question stops it: rsync killed, the destination left marked
// incomplete) and then ends the process itself, by convention with TerminationExitStatus(signal).
//   Platform::TTerminationSignals watcher([&](int signal) { session.Stop(); caught = signal; });
// One watcher at a time. While none exists the signals keep their default action. A signal that arrives
// while the handler runs is delivered after it returns; the handler may destroy the watcher.
class TTerminationSignals {
public:
    using THandler = std::function<void(int signal)>;
    // Throws Exception when the system gives no pipe or another watcher exists.
    explicit TTerminationSignals(THandler handler);
    // Puts back the actions found at creation; signals not delivered yet are dropped.
    ~TTerminationSignals();
    TTerminationSignals(const TTerminationSignals&) = delete;
    TTerminationSignals& operator=(const TTerminationSignals&) = delete;

    // "SIGTERM", "SIGINT", "SIGHUP"; the number for any other signal.
    static QString Name(int signal);

private:
    struct TState;
    std::unique_ptr<TState> F;
};

// The status a shell gives a process ended by the signal: 128 + signal.
int TerminationExitStatus(int signal);

// For a child process, between fork and exec (it makes only calls that are safe there). The child gets
// SIGTERM when the thread that started it ends, however that thread ends, even by SIGKILL; rsync answers
// SIGTERM by stopping its receiving process too, which a SIGKILL would leave writing. parentPid is the
// starting process's id, taken before the fork: when it is no longer the parent, the parent has died
// already and the child ends before its program starts.
void TieChildToParent(qint64 parentPid) noexcept;

// Halts a child of ours where it is (SIGSTOP), before its own children are killed: it then never sees them
// die (rsync would report its receiving process's end as an error). It can still be killed. pid must be a
// child of ours that has not been waited for.
void FreezeChild(qint64 pid);

// The permission bits the system clears from files it creates (the umask), read without changing it.
unsigned FileCreationMask();

} // namespace Platform
