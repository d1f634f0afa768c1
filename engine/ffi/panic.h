// Failures that escape an operation ("panics": exceptions, or anything
// else thrown) are caught at every export and job boundary and reported as
// code 11 without their text. This writes the one line that says where it
// happened, to standard error only, never with the failure's own message.
//
// Any thread may call these.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace tolm::ffi::panic {

// Installs the process's termination handler (a failure while a failure is
// being reported ends the process with the same withheld line).
void install();

// "tolm: internal error (panic) in thread '<thread>' at <file>:<line>:<column>;
// details withheld to keep message content out of logs"
std::string describe(std::string_view thread, std::string_view file, unsigned line, unsigned column);

// The calling thread's name, or "unnamed" for a thread that was never named.
std::string current_thread_name();

// Writes the line for a failure caught at `where`.
void report(std::source_location where = std::source_location::current()) noexcept;

}  // namespace tolm::ffi::panic
