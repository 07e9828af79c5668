#include "platform/unix/host_names.hpp"

#include "platform/cp437.hpp"

namespace zev::dos::host {

namespace {

// One character, UTF-8 in, the codeset out; empty when it has no spelling.
std::string convertOne(Iconv& converter, const std::string& utf8) {
  std::string spelled;
  if (converter.convert(utf8, spelled) != 0) return {};
  // A spelling must start outside ASCII, or it would be read back as ASCII;
  // later bytes may be ASCII (GB18030's digits, Big5's letters), since a name
  // is read a whole character at a time. A control byte or a "/" in it would
  // not survive as part of a file name.
  if (spelled.empty() || static_cast<unsigned char>(spelled.front()) < 0x80) return {};
  for (const char c : spelled)
    if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == 0x7F) return {};
  return spelled;
}

// The glyph of a code page 437 byte from 128 up, as UTF-8.
std::string utf8Glyph(std::uint8_t byte) {
  std::string glyph;
  cp437::appendUtf8(glyph, cp437::toUnicode(byte));
  return glyph;
}

// The length of the UTF-8 character `lead` starts, 0 for no lead byte.
std::size_t utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

HostNames HostNames::forEnvironment(const Environment& environment) {
  return forCharset(localeCharset(environment));
}

HostNames HostNames::forCodeset(std::string_view codeset) {
  return forCharset(LocaleCharset::ofCodeset(codeset));
}

HostNames HostNames::forCharset(const LocaleCharset& charset) {
  HostNames names;
  if (charset.kind == LocaleCharset::Kind::Utf8) {
    names.utf8_ = true;
    return names;
  }
  if (charset.kind != LocaleCharset::Kind::Other) return names;
  Iconv converter(charset.codeset.c_str(), "UTF-8");
  if (!converter.ok()) return names;
  auto table = std::make_shared<Table>();
  for (std::size_t i = 0; i < 128; ++i) {
    table->spelling[i] = convertOne(converter, utf8Glyph(static_cast<std::uint8_t>(128 + i)));
    if (!table->spelling[i].empty()) {
      const auto lead = static_cast<unsigned char>(table->spelling[i].front());
      table->byLead[lead - 128].push_back(static_cast<std::uint8_t>(i));
    }
  }
  names.table_ = std::move(table);
  return names;
}

bool HostNames::toHost(std::string_view dos, std::string& host) const {
  host.clear();
  for (const char c : dos) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      host.push_back(c);
    } else if (utf8_) {
      cp437::appendUtf8(host, cp437::toUnicode(byte));
    } else if (table_ && !table_->spelling[byte - 128].empty()) {
      host.append(table_->spelling[byte - 128]);
    } else {
      return false;
    }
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
    if (utf8_) {
      // The character decoded, then spelled again: only the one shortest
      // spelling of a glyph from 128 up names that byte.
      const std::size_t length = utf8Length(byte);
      if (length == 0 || i + length > host.size()) return false;
      char32_t cp = byte & (0xFFu >> (length + 1));
      for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(host[i + k]) & 0x3Fu);
      const std::optional<std::uint8_t> cell = cp437::fromUnicode(cp);
      if (!cell || *cell < 0x80 || host.compare(i, length, utf8Glyph(*cell)) != 0) return false;
      dos.push_back(static_cast<char>(*cell));
      i += length;
      continue;
    }
    if (!table_) return false;
    bool matched = false;
    for (const std::uint8_t candidate : table_->byLead[byte - 128]) {
      const std::string& spelled = table_->spelling[candidate];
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
