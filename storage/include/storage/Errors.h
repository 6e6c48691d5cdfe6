#pragma once

#include <stdexcept>
#include <string>

namespace Corvane::Tabula::Data {

// Base of every error the storage engine raises. The message is the system's own text.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A connection, statement or query failed ("Error with sqlite3 step!...", "Error with opening ...").
class DbError : public StorageError {
public:
    using StorageError::StorageError;
};

// An argument the operation cannot take ("Value x can't be cast as boolean.").
class ArgumentError : public StorageError {
public:
    using StorageError::StorageError;
};

// A value of one kind cannot be converted to the kind asked for (a byte array to a number).
class InvalidCastError : public StorageError {
public:
    using StorageError::StorageError;
};

// A text does not read as the number, boolean, character or date asked for.
class FormatError : public StorageError {
public:
    using StorageError::StorageError;
};

// A number does not fit the type asked for.
class OverflowError : public StorageError {
public:
    using StorageError::StorageError;
};

// A position or a count outside what the object holds.
class IndexOutOfRangeError : public StorageError {
public:
    using StorageError::StorageError;
};

// An object or member the operation needs is not there.
class NullReferenceError : public StorageError {
public:
    using StorageError::StorageError;
};

} // namespace Corvane::Tabula::Data
