#include "core/app/error_hooks.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <typeinfo>

#include "core/app/session_clock.h"
#include "core/logs/error_log.h"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace quorinth {
namespace {

std::mutex& provider_mutex() {
  static std::mutex m;
  return m;
}

std::function<std::string()>& provider() {
  static std::function<std::string()> p;
  return p;
}

std::string current_trace() {
  std::function<std::string()> p;
  {
    std::lock_guard lock(provider_mutex());
    p = provider();
  }
  if (!p) return {};
  try {
    return p();
  } catch (...) {
    return {};
  }
}

std::string demangled(const char* name) {
#if defined(__GNUG__)
  int status = 0;
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status == 0 && readable != nullptr) {
    std::string out(readable);
    std::free(readable);
    return out;
  }
#endif
  return name;
}

void emit(std::string_view text, std::string_view source) {
  std::cerr << text << std::flush;
  try {
    log_client_error(text, source);
  } catch (const std::exception& e) {
    std::cerr << "Failed to log error from " << source << ": " << e.what() << std::endl;
  }
}

std::string with_trace(std::string_view error, std::string_view trace) {
  std::string out(error);
  out += '\n';
  if (!trace.empty()) {
    out += trace;
    if (out.back() != '\n') out += '\n';
  }
  return out;
}

}  // namespace

void set_stack_trace_provider(std::function<std::string()> p) {
  std::lock_guard lock(provider_mutex());
  provider() = std::move(p);
}

std::string iso_timestamp_now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
  const std::tm local = local_time(system_clock::to_time_t(now));
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long long>(micros));
  return text;
}

std::string describe_exception(std::exception_ptr error) {
  if (!error) return "unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return demangled(typeid(e).name()) + ": " + e.what();
  } catch (...) {
#if defined(__GNUG__)
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
      return demangled(type->name()) + ": (no message)";
    }
#endif
    return "unknown exception";
  }
}

std::string main_thread_exception_text(std::string_view timestamp, std::string_view error,
                                       std::string_view trace) {
  std::string out = "\n[";
  out += timestamp;
  out += "] Unhandled main-thread exception\n";
  return out + with_trace(error, trace);
}

std::string thread_exception_text(std::string_view timestamp, std::string_view thread_name,
                                  std::string_view error, std::string_view trace) {
  std::string out = "\n[";
  out += timestamp;
  out += "] Unhandled thread exception\nThread name: ";
  out += thread_name.empty() ? std::string_view("Unknown") : thread_name;
  out += '\n';
  return out + with_trace(error, trace);
}

std::string unraisable_exception_text(std::string_view timestamp, std::string_view object,
                                      std::string_view context, std::string_view error,
                                      std::string_view trace) {
  std::string out = "\n[";
  out += timestamp;
  out += "] Unraisable exception\nObject: ";
  out += object;
  out += "\nError message: ";
  out += context;
  out += '\n';
  return out + with_trace(error, trace);
}

void report_main_thread_exception(std::exception_ptr error) {
  emit(main_thread_exception_text(iso_timestamp_now(), describe_exception(error), current_trace()),
       kMainThreadHookSource);
}

void report_thread_exception(std::string_view thread_name, std::exception_ptr error) {
  emit(thread_exception_text(iso_timestamp_now(), thread_name, describe_exception(error),
                             current_trace()),
       kThreadHookSource);
}

void report_unraisable(std::string_view object, std::string_view context,
                       std::exception_ptr error) {
  emit(unraisable_exception_text(iso_timestamp_now(), object, context, describe_exception(error),
                                 current_trace()),
       kUnraisableHookSource);
}

void run_thread_body(std::string_view thread_name, const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    report_thread_exception(thread_name, std::current_exception());
  }
}

void install_terminate_hook() {
  static std::terminate_handler previous = nullptr;
  previous = std::set_terminate([] {
    if (auto error = std::current_exception()) report_main_thread_exception(error);
    if (previous != nullptr) previous();
    std::abort();
  });
}

}  // namespace quorinth
