#include "platform/unix/host_names.hpp"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>

#include "platform/cp437.hpp"

namespace zev::dos::host {

namespace {

bool isUtf8Name(std::string_view codeset) {
  std::string plain;
  for (const char c : codeset)
    if (c != '-' && c != '_') plain.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  return plain == "utf8";
}

// The codeset part of a locale name ("de_DE.UTF-8@euro" -> "UTF-8").
std::string_view codesetInName(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view codeset = locale.substr(dot + 1);
  return codeset.substr(0, codeset.find('@'));
}

// One character, UTF-8 in, the codeset out; empty when it has no spelling.
std::string convertOne(iconv_t converter, const std::string& utf8) {
  char out[16];
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* at = out;
  std::size_t outLeft = sizeof out;
  ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (::iconv(converter, &in, &inLeft, &at, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) return {};
  // Back to the initial shift state, for the stateful codesets.
  if (::iconv(converter, nullptr, nullptr, &at, &outLeft) == static_cast<std::size_t>(-1)) return {};
  std::string spelled(out, static_cast<std::size_t>(at - out));
  // A spelling that holds ASCII bytes would be read back as ASCII.
  for (const char c : spelled)
    if (static_cast<unsigned char>(c) < 0x80) return {};
  return spelled;
}

}  // namespace

HostNames HostNames::forEnvironment(const Environment& environment) {
  std::string locale = "C";
  if (environment) {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const std::optional<std::string> value = environment(variable);
      if (value && !value->empty()) {
        locale = *value;
        break;
      }
    }
  }
  // Looked up without setlocale, so that nothing process-wide changes.
  if (const locale_t loaded = ::newlocale(LC_CTYPE_MASK, locale.c_str(), static_cast<locale_t>(nullptr))) {
    const std::string codeset = ::nl_langinfo_l(CODESET, loaded);
    ::freelocale(loaded);
    return forCodeset(codeset);
  }
  // A locale that is not installed still tells what its names are in when
  // it says UTF-8; anything else is taken as plain ASCII.
  return forCodeset(isUtf8Name(codesetInName(locale)) ? "UTF-8" : "ANSI_X3.4-1968");
}

HostNames HostNames::forCodeset(std::string_view codeset) {
  HostNames names;
  const bool utf8 = isUtf8Name(codeset);
  iconv_t converter = reinterpret_cast<iconv_t>(-1);
  if (!utf8) converter = ::iconv_open(std::string(codeset).c_str(), "UTF-8");
  for (std::size_t i = 0; i < 128; ++i) {
    std::string glyph;
    cp437::appendUtf8(glyph, cp437::toUnicode(static_cast<std::uint8_t>(128 + i)));
    if (utf8)
      names.spelling_[i] = glyph;
    else if (converter != reinterpret_cast<iconv_t>(-1))
      names.spelling_[i] = convertOne(converter, glyph);
    if (!names.spelling_[i].empty()) {
      const auto lead = static_cast<unsigned char>(names.spelling_[i].front());
      names.byLead_[lead - 128].push_back(static_cast<std::uint8_t>(i));
    }
  }
  if (converter != reinterpret_cast<iconv_t>(-1)) ::iconv_close(converter);
  return names;
}

bool HostNames::toHost(std::string_view dos, std::string& host) const {
  host.clear();
  for (const char c : dos) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      host.push_back(c);
      continue;
    }
    const std::string& spelled = spelling_[byte - 128];
    if (spelled.empty()) return false;
    host.append(spelled);
  }
  return true;
}

bool HostNames::toDos(std::string_view host, std::string& dos) const {
  dos.clear();
  std::size_t i = 0;
  while (i < host.size()) {
    const auto byte = static_cast<unsigned char>(host[i]);
    if (byte < 0x80) {
      dos.push_back(host[i++]);
      continue;
    }
    bool matched = false;
    for (const std::uint8_t candidate : byLead_[byte - 128]) {
      const std::string& spelled = spelling_[candidate];
      if (host.compare(i, spelled.size(), spelled) == 0) {
        dos.push_back(static_cast<char>(128 + candidate));
        i += spelled.size();
        matched = true;
        break;
      }
    }
    if (!matched) return false;
  }
  return true;
}

}  // namespace zev::dos::host
