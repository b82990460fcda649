// The standard-output route: when standard output is not the console,
// printed characters go there instead of the screen. Line ends become CR LF,
// code 0 is dropped, every other byte goes out as it is; an output column
// is kept for the fit rule and the print zones. Bytes are collected in one
// block and written when it is full and when the console flushes.
//
// A write that standard output refuses is no silent loss: the first failure
// is remembered, every later byte is dropped, and OutputFailed is thrown for
// the run-time frame to end the program with.
//
// This route carries whole listings. Its writes go through a Batch, which
// holds the place in the block and the output column apart from the stream
// (where the compiler can keep them in registers: every byte written into
// the block could otherwise be the stream's own state) and hands them back
// when it ends. A batch lasts one write of the character writer, or all the
// items of a record line (Console::PrintItems).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "runtime/host/host.h"

// Standard output refused a write: the host error (an errno value).
struct OutputFailed {
  int error = 0;
};

class OutputStream {
 public:
  // Bytes are collected and written in blocks of this size.
  static constexpr size_t kBlockSize = size_t{1} << 20;

  explicit OutputStream(StandardStreams& streams);
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  class Batch {
   public:
    explicit Batch(OutputStream& stream) : stream_(stream), end_(stream.end_) { TakeBack(); }
    ~Batch() { HandBack(); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // The character writer: control codes act as on a teletype.
    void WriteText(std::string_view text) {
      if (HoldsSpecial(text)) {
        WriteTextWithControls(text);
      } else {
        WritePlain(text);
      }
    }
    // Text that holds no control code, copied whole.
    void WritePlain(std::string_view text) {
      if (text.size() > Room()) {
        WriteLong(text);
      } else {
        std::memcpy(next_, text.data(), text.size());
        next_ += text.size();
      }
    }
    // Up to 16 blanks (the spaces to a print zone).
    void WriteBlanks(int count) {
      static constexpr char kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                           ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
      // All 16 go into the block at once, and count of them are kept.
      char* at = Reserve(sizeof kBlanks);
      std::memcpy(at, kBlanks, sizeof kBlanks);
      next_ = at + count;
    }
    void LineEnd() {
      char* at = Reserve(2);
      at[0] = '\r';
      at[1] = '\n';
      next_ = at + 2;
      lineStart_ = Address(next_);
    }
    // Characters already on the line: output column - 1.
    int LineUsed() const { return static_cast<int>(Address(next_) - lineStart_); }

    // Text formatted in place: Reserve gives room for count bytes (at most
    // a block) where the next byte goes; the caller writes there and hands
    // the end of what it wrote to Advance, whose bytes hold no control code
    // and move the column on.
    char* Reserve(size_t count) {
      if (count > Room()) MakeRoom();
      return next_;
    }
    void Advance(char* end) { next_ = end; }

   private:
    size_t Room() const { return static_cast<size_t>(end_ - next_); }
    void HandBack() {
      stream_.column_ = LineUsed() + 1;
      stream_.next_ = next_;
    }
    void TakeBack() {
      next_ = stream_.next_;
      SetColumn(stream_.column_);
    }
    // The column is kept as the address where the line began: every byte
    // written moves it on with the place of the next byte, for nothing. The
    // line may have begun before the block was last written, so the address
    // is a number and not a pointer into the block.
    static intptr_t Address(const char* at) { return reinterpret_cast<intptr_t>(at); }
    int Column() const { return LineUsed() + 1; }
    void SetColumn(int column) { lineStart_ = Address(next_) - (column - 1); }
    // The slow steps are the stream's own: the batch hands its state over
    // and takes it back, so that its address never leaves it and its state
    // can stay in registers. (A failure throws between the two; the stream
    // has failed then and drops whatever comes.)
    void MakeRoom() {
      HandBack();
      stream_.MakeRoom();
      TakeBack();
    }
    void WriteLong(std::string_view text) {
      // The text may go out apart from the block: the column moves on by
      // its length, wherever the next byte now goes.
      const int column = Column() + static_cast<int>(text.size());
      HandBack();
      stream_.WriteLong(text);
      TakeBack();
      SetColumn(column);
    }
    void WriteTextWithControls(std::string_view text) {
      HandBack();
      stream_.WriteTextWithControls(text);
      TakeBack();
    }

    friend class OutputStream;
    OutputStream& stream_;
    char* next_;  // where the next byte goes
    char* end_;   // the end of the block
    intptr_t lineStart_;  // Address(next_) - (output column - 1)
  };

  // One write of the character writer, each in a batch of its own.
  void WriteText(std::string_view text) { Batch(*this).WriteText(text); }
  void LineEnd() { Batch(*this).LineEnd(); }
  int LineUsed() const { return column_ - 1; }

  // Writes the collected bytes. Throws OutputFailed when standard output
  // refuses them; once it has, nothing is written any more.
  void Flush();
  // Writes the collected bytes and then bytes, at once and without throwing:
  // for the error report, which ends the program anyway. Returns 0, or the
  // host error with which standard output failed, now or before.
  int WriteNow(std::string_view bytes);

 private:
  // Bytes that the route does not simply copy: 0 and 9 to 13.
  static bool IsSpecial(char c) {
    return static_cast<uint8_t>(c) <= 13 && kSpecial[static_cast<uint8_t>(c)];
  }
  static bool HoldsSpecial(std::string_view text) {
    const char* p = text.data();
    size_t left = text.size();
    // Eight bytes at a time: only a group with a byte below 14 (which the
    // subtraction makes borrow into its top bit) is looked at byte by byte.
    constexpr uint64_t kOnes = 0x0101010101010101;
    for (; left >= 8; p += 8, left -= 8) {
      uint64_t group;
      std::memcpy(&group, p, 8);
      if (((group - 14 * kOnes) & ~group & 0x80 * kOnes) == 0) continue;
      for (int i = 0; i < 8; ++i) {
        if (IsSpecial(p[i])) return true;
      }
    }
    for (; left > 0; ++p, --left) {
      if (IsSpecial(*p)) return true;
    }
    return false;
  }
  static constexpr std::array<bool, 14> kSpecial = {true,  false, false, false, false,
                                                    false, false, false, false, true,
                                                    true,  true,  true,  true};

  // Writes what waits, so that a block's worth of room is free; after a
  // failure the bytes are dropped instead.
  void MakeRoom();
  // Plain text longer than the room left (the column is the caller's).
  void WriteLong(std::string_view text);
  void WriteTextWithControls(std::string_view text);
  // Writes bytes unless standard output has failed; on a failure remembers
  // it and returns the host error.
  int Write(std::string_view bytes);

  StandardStreams& streams_;
  int failure_ = 0;
  int column_ = 1;
  std::unique_ptr<char[]> block_;
  char* next_;  // where the next byte goes
  char* end_;   // the end of the block
};
