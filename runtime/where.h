// The place in the program's own code that called a run-time service: a
// failure there is reported with it. A default argument of Where::current()
// captures the caller's file and line.
#pragma once

#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

class Where {
 public:
  constexpr Where() noexcept = default;
#if defined(__cpp_lib_source_location)
  // TRANSITIONAL: lets code written against std::source_location build.
  constexpr Where(const std::source_location& s) noexcept : file_(s.file_name()), line_(s.line()) {}
#endif
  static constexpr Where current(const char* file = __builtin_FILE(),
                                 unsigned line = __builtin_LINE()) noexcept {
    Where where;
    where.file_ = file;
    where.line_ = line;
    return where;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
};
