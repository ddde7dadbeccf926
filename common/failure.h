#pragma once

#include <QString>

#include <exception>

// The one exception type of the program: a failure that carries the message
// the user will read. Handlers catch it where the user must be told.
class Failure : public std::exception
{
public:
    explicit Failure(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A Failure's message, or the text of any other exception.
inline QString messageOf(const std::exception &exception)
{
    if (const auto *failure = dynamic_cast<const Failure *>(&exception))
        return failure->message();
    return QString::fromLocal8Bit(exception.what());
}
