#include "runtime/console/output_stream.h"

OutputStream::OutputStream(StandardStreams& streams)
    : streams_(streams),
      // Pages of the block that are never written are never touched.
      block_(std::make_unique_for_overwrite<char[]>(kBlockSize)),
      next_(block_.get()),
      end_(block_.get() + kBlockSize) {}

int OutputStream::Write(std::string_view bytes) {
  if (failure_ != 0 || bytes.empty()) return 0;
  failure_ = streams_.WriteOutput(bytes);
  return failure_;
}

void OutputStream::Flush() {
  int error = Write(std::string_view(block_.get(), static_cast<size_t>(next_ - block_.get())));
  next_ = block_.get();
  if (error != 0) throw OutputFailed{error};
}

int OutputStream::WriteNow(std::string_view bytes) {
  Write(std::string_view(block_.get(), static_cast<size_t>(next_ - block_.get())));
  next_ = block_.get();
  Write(bytes);
  return failure_;
}

void OutputStream::MakeRoom() {
  if (failure_ != 0) {
    next_ = block_.get();
    return;
  }
  Flush();
}

void OutputStream::WriteLong(std::string_view text) {
  // What fits goes into the block; bytes that would not fit in an empty one
  // go out at once.
  if (text.size() > kBlockSize) {
    Flush();
    if (int error = Write(text); error != 0) throw OutputFailed{error};
    return;
  }
  MakeRoom();
  std::memcpy(next_, text.data(), text.size());
  next_ += text.size();
}

void OutputStream::WriteTextWithControls(std::string_view text) {
  Batch batch(*this);
  size_t i = 0;
  while (i < text.size()) {
    size_t run = i;
    while (run < text.size() && !IsSpecial(text[run])) ++run;
    if (run > i) {
      batch.WritePlain(text.substr(i, run - i));
      i = run;
      continue;
    }
    auto c = static_cast<uint8_t>(text[i++]);
    switch (c) {
      case 0: break;
      case 9: {
        // A tab moves the column to the next 8k + 1.
        const int at = batch.Column();
        batch.WritePlain("\t");
        batch.SetColumn(at + 8 - (at - 1) % 8);
        break;
      }
      case 10: case 13: batch.LineEnd(); break;
      default:  // 11 and 12
        batch.WritePlain(text.substr(i - 1, 1));
        batch.SetColumn(1);
        break;
    }
  }
}
