#pragma once

// The one place where an error that leaves a handler is shown to the user.

#include <QString>
#include <exception>
#include <functional>

namespace ExceptionGuard {

// Shows the standard error box with the error's message; the silent abort (EAbort) shows nothing.
void Show(std::exception_ptr error) noexcept;

// The standard error box itself.
void ShowErrorBox(const QString& message) noexcept;

// Replaces the error box (tests record the messages instead). An empty hook restores the box.
void SetErrorBoxHook(std::function<void(const QString& message)> hook);

// Runs a handler; an error that leaves it is shown and the program goes on. Returns false after an error.
template <class F> bool Run(F&& handler) noexcept {
    try {
        handler();
        return true;
    } catch (...) {
        Show(std::current_exception());
        return false;
    }
}

} // namespace ExceptionGuard
