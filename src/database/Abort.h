#pragma once

#include <exception>

// The silent abort: a rule refuses an insert, a value or a post and has already said what it had
// to say (or says nothing). It unwinds to the caller like any exception, but the application's
// exception handler recognises it and neither shows nor logs it. Catch it before any handler of
// std::exception that would report the error.
//
// It is deliberately not a DatabaseError, so "catch (const DatabaseError &)" never swallows it.
class Abort : public std::exception {
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};
