// Keys as readable text in the tests' failure messages.
#pragma once

#include <ostream>

#include "platform/key.hpp"

namespace zev {

inline void PrintTo(const Key& key, std::ostream* out) {
  *out << "kind " << static_cast<int>(key.kind) << " ch " << static_cast<int>(key.ch)
       << " status " << key.status;
}

}  // namespace zev
