/*
 * Turns an exception that is in flight, or a plain message, into a critical message box. When a
 * hook has been set through SetErrorBoxHook, the hook gets the message instead. The hook is a
 * function-local static, so it exists on first use.
 */
#include "ExceptionGuard.h"

#include "Exception.h"
#include "MainCaption.h"

#include <QApplication>
#include <QMessageBox>

namespace ExceptionGuard {

namespace {
std::function<void(const QString&)>& Hook() {
    static std::function<void(const QString&)> hook;
    return hook;
}

void ErrorBox(const QString& message) {
    if (Hook()) {
        Hook()(message);
        return;
    }
    // The box is parented to whichever window is active and carries the current application title.
    QMessageBox::critical(QApplication::activeWindow(), ApplicationTitle(), message);
}
} // namespace

void Show(std::exception_ptr error) noexcept {
    try {
        try {
            // Rethrowing lets the catch clauses sort the error by type. EAbort is caught first and
            // shows nothing.
            std::rethrow_exception(error);
        } catch (const EAbort&) {
        } catch (const Exception& e) {
            ErrorBox(e.Message());
        } catch (const std::exception& e) {
            // The text of what() is decoded as the local 8-bit encoding.
            ErrorBox(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            ErrorBox(QStringLiteral("Nepoznata greška"));
        }
    } catch (...) {
        // An error box that fails itself has nowhere left to report to.
    }
}

void ShowErrorBox(const QString& message) noexcept {
    try {
        ErrorBox(message);
    } catch (...) {
    }
}

void SetErrorBoxHook(std::function<void(const QString& message)> hook) {
    // Because ErrorBox tests the hook for emptiness, passing an empty function brings the message
    // box back.
    Hook() = std::move(hook);
}

} // namespace ExceptionGuard
