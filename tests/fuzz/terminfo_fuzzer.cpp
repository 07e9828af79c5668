// The terminfo reader on any bytes: it never reads past them, and an entry
// it gives holds only what the bytes had (strings end where their NUL was).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/unix/terminfo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bool noScreen = false;
  const auto entry = zev::parseTerminfo(bytes, &noScreen);
  if (!entry) return 0;
  if (entry->colours < -1) std::abort();
  for (const std::string* s : {&entry->cup, &entry->el, &entry->ed, &entry->ech, &entry->rep,
                               &entry->csr, &entry->dl, &entry->hpa, &entry->cud, &entry->blink,
                               &entry->bold, &entry->clear})
    if (s->find('\0') != std::string::npos || s->size() >= size) std::abort();
  return 0;
}
