#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Base of every error the launcher raises on purpose. The message is what the user sees.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// The silent abort: a dialog that was not accepted abandons the command that opened it, without a message.
class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

// A position outside a list, or a value that cannot be derived from nothing.
class EListError : public Exception {
public:
    using Exception::Exception;
};

// A file that could not be read, parsed or written.
class EFileError : public Exception {
public:
    using Exception::Exception;
};
