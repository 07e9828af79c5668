// Locales made for a test with localedef, in a folder of the test's own that
// LOCPATH names: a machine has few locales installed (often only C and
// C.UTF-8), and installing more is no business of a test. The definitions
// come from /usr/share/i18n (the Debian package `locales`).
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace zev::test {

class TestLocales {
 public:
  // Makes `name`, a source and a character map joined by a dot
  // ("ru_RU.KOI8-R": the source ru_RU, the map KOI8-R). False, with the
  // reason in `why`, when this machine cannot.
  bool make(const std::string& name, std::string& why) const {
    const std::size_t dot = name.find('.');
    const std::string source = name.substr(0, dot);
    const std::string charmap = name.substr(dot + 1);
    if (std::system("command -v localedef >/dev/null 2>&1") != 0) {
      why = "localedef is not installed";
      return false;
    }
    const std::string command = "localedef -i '" + source + "' -f '" + charmap + "' '" +
                                (folder_ / name) + "' >/dev/null 2>&1";
    // localedef ends with 1 for warnings about a definition it still made.
    [[maybe_unused]] const int status = std::system(command.c_str());
    struct stat made {};
    if (::stat((folder_ / name + "/LC_CTYPE").c_str(), &made) != 0) {
      why = "localedef cannot make " + name + " here (are the locales' sources in /usr/share/i18n?)";
      return false;
    }
    return true;
  }

  // The value for LOCPATH.
  const std::string& path() const { return folder_.path(); }

 private:
  TempDir folder_;
};

}  // namespace zev::test
