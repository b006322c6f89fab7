#pragma once
// Reports of failures that would otherwise vanish: an exception escaping an interface event
// handler, a worker thread's body, or a place where it cannot propagate (a destructor, a
// foreign callback). Each report goes to standard error and to the error log.

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace quorinth {

// Source tags with which the hooks file their entries.
inline constexpr std::string_view kMainThreadHookSource = "main_thread_exception_hook";
inline constexpr std::string_view kThreadHookSource = "thread_exception_hook";
inline constexpr std::string_view kUnraisableHookSource = "unraisable_exception_hook";

// The platform layer supplies how a stack trace is read; without one the trace is left out.
void set_stack_trace_provider(std::function<std::string()> provider);

// Local date and time in ISO 8601 form with microseconds: 2026-12-15T05:19:28.123456.
std::string iso_timestamp_now();

// "std::runtime_error: message" for a captured exception, whatever its type.
std::string describe_exception(std::exception_ptr error);

std::string main_thread_exception_text(std::string_view timestamp, std::string_view error,
                                       std::string_view trace);
std::string thread_exception_text(std::string_view timestamp, std::string_view thread_name,
                                  std::string_view error, std::string_view trace);
std::string unraisable_exception_text(std::string_view timestamp, std::string_view object,
                                      std::string_view context, std::string_view error,
                                      std::string_view trace);

void report_main_thread_exception(std::exception_ptr error);
// An empty name is reported as "Unknown".
void report_thread_exception(std::string_view thread_name, std::exception_ptr error);
void report_unraisable(std::string_view object, std::string_view context,
                       std::exception_ptr error);

// Runs a worker thread's body; whatever escapes it is reported and ends only that thread.
void run_thread_body(std::string_view thread_name, const std::function<void()>& body);

// std::terminate reports the exception in flight, if any, before the process ends.
void install_terminate_hook();

}  // namespace quorinth
