#include "runtime/console/output_stream.h"

#include <array>
#include <cstring>

namespace {

// Bytes of the standard-output route are collected and written in blocks
// of this size.
constexpr size_t kBlockSize = 1 << 16;

// Bytes that the route does not simply copy.
constexpr auto kSpecial = [] {
  std::array<bool, 256> special{};
  for (int c : {0, 9, 10, 11, 12, 13}) special[static_cast<size_t>(c)] = true;
  return special;
}();

}  // namespace

OutputStream::OutputStream(StandardStreams& streams)
    : streams_(streams), block_(std::make_unique<char[]>(kBlockSize)) {}

int OutputStream::Write(std::string_view bytes) {
  if (failure_ != 0 || bytes.empty()) return 0;
  failure_ = streams_.WriteOutput(bytes);
  return failure_;
}

void OutputStream::Flush() {
  int error = Write(std::string_view(block_.get(), length_));
  length_ = 0;
  if (error != 0) throw OutputFailed{error};
}

int OutputStream::WriteNow(std::string_view bytes) {
  Write(std::string_view(block_.get(), length_));
  length_ = 0;
  Write(bytes);
  return failure_;
}

// Adds bytes to the block; a full block is written first, and bytes that
// would not fit in an empty one go out at once.
void OutputStream::Append(const char* bytes, size_t count) {
  if (failure_ != 0) return;
  if (length_ + count > kBlockSize) {
    Flush();
    if (count > kBlockSize) {
      if (int error = Write(std::string_view(bytes, count)); error != 0) throw OutputFailed{error};
      return;
    }
  }
  std::memcpy(block_.get() + length_, bytes, count);
  length_ += count;
}

void OutputStream::WritePlain(std::string_view text) {
  Append(text.data(), text.size());
  column_ += static_cast<int>(text.size());
}

void OutputStream::LineEnd() {
  Append("\r\n", 2);
  column_ = 1;
}

void OutputStream::WriteText(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    size_t run = i;
    while (run < text.size() && !kSpecial[static_cast<uint8_t>(text[run])]) ++run;
    if (run > i) {
      WritePlain(text.substr(i, run - i));
      i = run;
      continue;
    }
    auto c = static_cast<uint8_t>(text[i++]);
    switch (c) {
      case 0: break;
      case 9:
        Append("\t", 1);
        column_ += 8 - (column_ - 1) % 8;
        break;
      case 10: case 13: LineEnd(); break;
      default:  // 11 and 12
        Append(text.data() + i - 1, 1);
        column_ = 1;
        break;
    }
  }
}
