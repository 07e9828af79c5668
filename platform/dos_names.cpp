/*
 * Cuts a DOS name into views of the caller's text, which must outlive the result. A directory scan
 * can then offer its entries one by one to settle a component's real spelling. Environment lookups
 * are wrapped separately.
 */
#include "platform/dos_names.hpp"

#include <cstdlib>

#include "platform/dos_wildcard.hpp"

namespace zev::dos {

DosError parseDosName(std::string_view name, DosName& parsed) {
  parsed = DosName{};
  if (name.find('\0') != std::string_view::npos) return DosError::kPathNotFound;
  if (name.size() >= 2 && name[1] == ':' && isDriveLetter(name[0])) {
    parsed.drive = foldCase(name[0]);
    name.remove_prefix(2);
  }
  // Tested after the drive is gone: "C:\ARJ" is rooted, "C:ARJ" is not.
  parsed.rooted = !name.empty() && isSeparator(name.front());
  std::size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && isSeparator(name[i])) ++i;
    const std::size_t start = i;
    while (i < name.size() && !isSeparator(name[i])) ++i;
    // Trailing separators leave an empty piece here, which is no component.
    if (i > start) parsed.components.push_back(name.substr(start, i - start));
  }
  parsed.endsWithSeparator = !name.empty() && isSeparator(name.back());
  return DosError::kOk;
}

bool isFileComponent(std::string_view component) {
  return !component.empty() && !isHiddenName(component) && !hasWildcard(component);
}

bool CaseInsensitiveChoice::offer(std::string_view entry, std::string_view hostSpelling) {
  if (exact_ || !equalsIgnoringCase(entry, wanted_)) return exact_;
  const bool exact = entry == wanted_;
  // Without an exact match the lowest bytes win: for "arj", "ARJ" replaces "Arj" because 'R' sorts
  // before 'r'.
  if (exact || !found_ || entry < std::string_view(name_) ||
      (entry == std::string_view(name_) && hostSpelling < std::string_view(host_))) {
    name_.assign(entry);
    host_.assign(hostSpelling);
    found_ = true;
    exact_ = exact;
  }
  return exact_;
}

Environment processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    // Copied, since later environment changes may overwrite getenv's storage.
    return std::string(value);
  };
}

}  // namespace zev::dos
