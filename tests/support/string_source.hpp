// Bytes held in memory as a source for the DOS text reader, handing out at
// most `chunk` bytes a read, so that short reads are exercised as well.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/dos_text.hpp"

namespace zev::test {

class StringSource final : public dos::BlockSource {
 public:
  explicit StringSource(std::string bytes, std::size_t chunk = SIZE_MAX)
      : bytes_(std::move(bytes)), chunk_(std::max<std::size_t>(chunk, 1)) {}

  dos::DosError read(char* into, std::size_t capacity, std::size_t& got) override {
    got = std::min({capacity, chunk_, bytes_.size() - at_});
    std::memcpy(into, bytes_.data() + at_, got);
    at_ += got;
    return dos::DosError::kOk;
  }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t at_ = 0;
};

}  // namespace zev::test
