// The place in the program's own code that called a run-time service: a
// failure there is reported with it. A default argument of Where::current()
// captures the caller's file and line.
#pragma once

class Where {
 public:
  constexpr Where() noexcept = default;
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
