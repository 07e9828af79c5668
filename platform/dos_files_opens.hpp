// The opens of AppendFile and TextReader, written once for every system:
// the file closed first, the name resolved (or the search's entry taken),
// then the system's own open, with nothing left open on a failure. They
// stand over the calls each system provides in its AppendFile::State
// (isOpen, reset, takeFrom, createAt, appendTo) and in its host files
// (host::resolveFileName, host::pathOfSearch, and for reading
// host::ReadHandle, host::ReadSource and host::openForReading). Each
// system's file layer includes this header once, in its append_file.cpp,
// after those definitions, and so compiles these member functions over its
// own calls; no other file includes it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"

namespace zev::dos {

namespace {

// Every open of an AppendFile: the file closed first, the name resolved by
// `resolve`, then `open` on the path; a failure leaves nothing open.
template <typename Resolve, typename Open>
DosError openAppend(AppendFile& file, AppendFile::State& s, const FileSystem::State* fs, Resolve resolve,
                    Open open) {
  if (s.isOpen()) (void)file.close();
  s.reset();
  host::HostPath path;
  if (const DosError error = resolve(path); error != DosError::kOk) return error;
  if (fs != nullptr) s.takeFrom(*fs);
  const DosError error = open(s, path);
  if (error != DosError::kOk) s.reset();
  return error;
}

}  // namespace

AppendFile::AppendFile() : state_(std::make_unique<State>()) {}

AppendFile::~AppendFile() {
  // Never closed: the dialogue was left before the append was complete, so
  // what it added goes again.
  state_->lines.abandon();
}

DosError AppendFile::create(const FileSystem& fs, std::string_view name) {
  return openAppend(
      *this, *state_, fs.state_.get(),
      [&](host::HostPath& path) { return host::resolveFileName(*fs.state_, name, false, path); },
      [](State& s, const host::HostPath& path) { return s.createAt(path); });
}

DosError AppendFile::create(const FoundFile& searched) {
  const FoundFile::State* search = searched.state_.get();
  return openAppend(
      *this, *state_, search != nullptr ? search->fs : nullptr,
      [&](host::HostPath& path) { return host::pathOfSearch(search, false, path); },
      [](State& s, const host::HostPath& path) { return s.createAt(path); });
}

DosError AppendFile::openForAppend(const FileSystem& fs, std::string_view name) {
  return openAppend(
      *this, *state_, fs.state_.get(),
      [&](host::HostPath& path) { return host::resolveFileName(*fs.state_, name, true, path); },
      [](State& s, const host::HostPath& path) { return s.appendTo(path); });
}

DosError AppendFile::openForAppend(const FoundFile& found) {
  const FoundFile::State* search = found.state_.get();
  return openAppend(
      *this, *state_, search != nullptr ? search->fs : nullptr,
      [&](host::HostPath& path) { return host::pathOfSearch(search, true, path); },
      [](State& s, const host::HostPath& path) { return s.appendTo(path); });
}

DosError AppendFile::writeLine(std::string_view line) { return state_->lines.writeLine(line); }

DosError AppendFile::close() {
  State& s = *state_;
  const DosError result = s.lines.close();
  s.reset();
  return result;
}

// ---------------------------------------------------------------------------

struct TextReader::State {
  host::ReadHandle file;
  std::optional<host::ReadSource> source;
  OpenedTextLines lines;

  DosError openAt(const host::HostPath& path, const std::function<void()>& checkpoint) {
    if (const DosError error = host::openForReading(path, file); error != DosError::kOk) return error;
    source.emplace(file.get());
    lines.open(*source, checkpoint);
    return DosError::kOk;
  }
  void close() {
    lines.close();
    source.reset();
    (void)file.reset();
  }
};

TextReader::TextReader() : state_(std::make_unique<State>()) {}

TextReader::~TextReader() { close(); }

DosError TextReader::open(const FileSystem& fs, std::string_view name) {
  close();
  host::HostPath path;
  if (const DosError error = host::resolveFileName(*fs.state_, name, true, path); error != DosError::kOk)
    return error;
  return state_->openAt(path, fs.state_->checkpoint);
}

DosError TextReader::open(const FoundFile& found) {
  close();
  const FoundFile::State* search = found.state_.get();
  host::HostPath path;
  if (const DosError error = host::pathOfSearch(search, true, path); error != DosError::kOk) return error;
  return state_->openAt(path, search->fs->checkpoint);
}

DosError TextReader::endOfFile(bool& atEnd) { return state_->lines.endOfFile(atEnd); }

DosError TextReader::readLine(std::string& line) { return state_->lines.readLine(line); }

DosError TextReader::readLineLongerThan(std::size_t shortest, std::string& line) {
  return state_->lines.readLineLongerThan(shortest, line);
}

void TextReader::close() { state_->close(); }

}  // namespace zev::dos
