#include "runtime/frame/program_frame.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "runtime/frame/host_error.h"

namespace {

// The pause before the key wait, so that a key already on its way does not
// end the wait before the report could be read.
constexpr int kKeyWaitPauseMs = 200;

void AppendHex4(std::string& out, uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

// Installs the signal handlers before the console takes the terminal, so
// that no signal can leave it in raw mode.
const Host& WithSignalHandlers(const Host& host) {
  host.process.InstallSignalHandlers();
  return host;
}

}  // namespace

ErrorLocation LocationOf(const Where& where) {
  // The unit number is a 16-bit FNV-1a hash of the source file's base name,
  // so it stays the same from build to build and from machine to machine.
  const char* file = where.file_name();
  if (const char* slash = std::strrchr(file, '/')) file = slash + 1;
  uint32_t hash = 2166136261u;
  for (const char* p = file; *p; ++p) {
    hash ^= static_cast<unsigned char>(*p);
    hash *= 16777619u;
  }
  return {static_cast<uint16_t>((hash >> 16) ^ (hash & 0xFFFF)),
          static_cast<uint16_t>(where.line())};
}

void RaiseRuntimeError(RunTimeError error, const Where& where) {
  RaiseCondition(static_cast<uint16_t>(ErrorNumber(error)), where);
}

void RaiseCondition(uint16_t code, const Where& where) { throw ProgramEnd{code, LocationOf(where)}; }

void EndProgram() { throw ProgramEnd{}; }

void BreakProgram() { throw ProgramEnd{kUserBreak, {}}; }

ProgramEnd EndOfFailedOutput(int hostError, const Where& where) {
  if (hostError == EPIPE) return {kOutputClosed, {}};
  return {static_cast<uint16_t>(ErrorNumber(RunTimeErrorOf(hostError, HostAction::Output))),
          LocationOf(where)};
}

int ExitStatusFor(uint16_t code) {
  if (code == 0) return 0;
  if (code <= 255) return code;
  if (code == kUserBreak) return 130;
  // 128 + SIGPIPE (13), the status of a process that the signal ended.
  if (code == kOutputClosed) return 141;
  return 255;
}

ProgramFrame::ProgramFrame(const Host& host, std::string_view moduleName, ReadsKeys readsKeys)
    : host_(WithSignalHandlers(host)), console_(host, readsKeys) {
  // The host has no DOS version, stack or memory sizing to check; those
  // start-up checks pass.
  std::memset(moduleName_, ' ', sizeof moduleName_);
  std::memcpy(moduleName_, moduleName.data(), std::min(moduleName.size(), sizeof moduleName_));
}

std::optional<ProgramEnd> RunFlow(const std::function<void()>& flow) {
  const auto endAt = [](RunTimeError error, const Where& where = Where::current()) {
    return ProgramEnd{static_cast<uint16_t>(ErrorNumber(error)), LocationOf(where)};
  };
  try {
    flow();
    return std::nullopt;
  } catch (const ProgramEnd& raised) {
    return raised;
  } catch (const std::bad_alloc&) {
    // The host refused memory: string space has run out.
    return endAt(RunTimeError::OutOfStringSpace);
  } catch (const std::length_error&) {
    // A string longer than any the host can hold.
    return endAt(RunTimeError::OutOfStringSpace);
  } catch (const OutputFailed& failed) {
    return EndOfFailedOutput(failed.error);
  } catch (...) {
    // A failure that no run-time error names: reported all the same, so
    // that the files are closed and the terminal is restored.
    return endAt(RunTimeError::UnprintableError);
  }
}

int ProgramFrame::Run(const std::function<void()>& mainFlow) {
  return TerminateProgram(RunFlow(mainFlow).value_or(ProgramEnd{}));
}

// The report: a line end, the message, and for codes below the system
// level " in module NAME at address XXXX:YYYY", then a line end. On the
// console it is written at the screen's cursor and the screen follows it;
// otherwise it goes to standard output, or to standard error once standard
// output has failed.
void ProgramFrame::Report(const ProgramEnd& end) {
  std::string line(MessageText(end.code));
  if (end.code < kSystemLevel) {
    line += MessageText(kIn);
    line += MessageText(kModule);
    line.append(moduleName_, sizeof moduleName_);
    line += MessageText(kAtAddress);
    AppendHex4(line, end.location.unit);
    line += ':';
    AppendHex4(line, end.location.line);
  }
  if (console_.OutputIsScreen()) {
    console_.Flush();
    Screen& screen = console_.screen();
    screen.LineEnd();
    screen.WriteText(line);
    screen.LineEnd();
    console_.Flush();
  } else {
    std::string text = "\r\n" + line + "\r\n";
    if (console_.WriteOutputNow(text) != 0) host_.streams.WriteError(text);
    console_.Flush();
  }
}

// "*Break*" at the cursor. On standard output it goes out at once, and to
// standard error when standard output has failed.
void ProgramFrame::ReportBreak() {
  console_.keys().DiscardTypeAhead();
  // Right after the typed text, where whoever typed sees it.
  console_.WriteDialogue(MessageText(kUserBreak));
  if (!console_.OutputIsScreen() && console_.WriteOutputNow({}) != 0) {
    host_.streams.WriteError(MessageText(kUserBreak));
  }
}

void ProgramFrame::KeyWait() {
  console_.WriteLineEnd();
  console_.WriteText(MessageText(kHitAnyKey));
  console_.Flush();
  host_.process.Sleep(kKeyWaitPauseMs);
  console_.keys().DiscardTypeAhead();
  console_.ReadKey();
  console_.WriteLineEnd();
}

int ProgramFrame::TerminateProgram(ProgramEnd end) {
  // What waits for standard output goes out first, so that a failure there
  // is known before anything is reported. A run whose standard output
  // failed does not end normally.
  if (int failure = console_.WriteOutputNow({}); failure != 0 && end.code == 0) {
    end = EndOfFailedOutput(failure);
  }
  if (end.code == kUserBreak) {
    ReportBreak();
  } else if (end.code != 0 && end.code != kOutputClosed) {
    Report(end);
  }
  // Files close after the report. A failure while closing raises its own
  // condition, which is reported in turn; the channels closed so far are
  // gone by then.
  for (;;) {
    try {
      if (files_) files_->CloseAll(Where::current());
      break;
    } catch (const ProgramEnd& raised) {
      end = raised;
      Report(end);
    }
  }
  if (end.code < kSystemLevel && end.code != 0 && end.code != kOutputClosed &&
      host_.streams.InputIsTerminal() && host_.streams.OutputIsTerminal()) {
    KeyWait();
  }
  console_.Restore();
  return ExitStatusFor(end.code);
}
