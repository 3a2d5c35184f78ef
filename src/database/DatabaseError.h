#pragma once

#include <QString>
#include <stdexcept>

// A database or data-entry error with a message that may be shown to the user: a refused field
// value, a value too long for its field, a write the database refused, a filter it cannot read.
// Raised by the dataset layer and by the data-entry rules (a field validation raises one with its
// message).
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString &message, const QString &detail = {})
        : std::runtime_error(message.toStdString()), m_message(message), m_detail(detail) {}

    // The text for the user.
    const QString &message() const { return m_message; }
    // The engine's own text when the database refused a statement (empty otherwise).
    const QString &detail() const { return m_detail; }

private:
    QString m_message;
    QString m_detail;
};

// A filter text that cannot be read, or names a field the table does not have.
class FilterError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};
