// The close of a ReplaceFile, written once for every system: the order that
// keeps one whole settings file at every moment. Each system's
// replace_file.cpp includes this header once, after its ReplaceFile::State,
// which provides:
//   opened: the open file (a FileTarget), the new one beside the old or the
//     old one itself in place;
//   lines, inPlace, gathered, temporary, rewroteInPlace, discard(): as their
//     comments there say;
//   takeOverOldFile(): looks at the old file again (it may have become
//     read-only, or a folder, while the lines were written) and carries
//     what it keeps (owner, permission bits, attributes) onto the new file;
//   moveIntoPlace(): the new file over the old one;
//   stillWritable(): whether the old file may still be written in place;
//   giveNameAsked(): the old file's name changed to the case asked for,
//     where it differs, after either way of saving; durableNames(): the
//     moves made durable where the system needs that done.
// No other file includes it.
#pragma once

#include <string_view>

#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"

namespace zev::dos {

namespace {

DosError closeBeside(ReplaceFile::State& s) {
  DosError error = s.lines.finish();
  if (error == DosError::kOk) error = s.takeOverOldFile();
  // The contents reach the medium before the name does: the move then
  // never puts in place a file that a crash could leave empty.
  if (error == DosError::kOk) error = s.opened.flush();
  if (error == DosError::kOk) error = s.opened.close();
  if (error == DosError::kOk) error = s.moveIntoPlace();
  if (error != DosError::kOk) return error;
  // The hidden name is free again, and may serve the rename.
  s.giveNameAsked();
  s.temporary.clear();
  s.durableNames();
  return DosError::kOk;
}

DosError closeInPlace(ReplaceFile::State& s) {
  if (const DosError error = s.lines.finish(); error != DosError::kOk) return error;
  if (const DosError error = s.stillWritable(); error != DosError::kOk) return error;
  DosError error = rewriteInPlace(s.opened, s.gathered);
  if (const DosError closed = s.opened.close(); error == DosError::kOk) error = closed;
  if (error != DosError::kOk) return error;
  s.giveNameAsked();
  return DosError::kOk;
}

}  // namespace

ReplaceFile::ReplaceFile() : state_(std::make_unique<State>()) {}

ReplaceFile::~ReplaceFile() { state_->discard(); }

DosError ReplaceFile::writeLine(std::string_view line) {
  State& s = *state_;
  if (!s.opened.isOpen()) return DosError::kAccessDenied;
  return s.lines.writeLine(line);
}

DosError ReplaceFile::close() {
  State& s = *state_;
  if (!s.opened.isOpen()) return DosError::kOk;
  const bool inPlace = s.inPlace;
  const DosError error = inPlace ? closeInPlace(s) : closeBeside(s);
  s.rewroteInPlace = error == DosError::kOk && inPlace;
  s.discard();
  return error;
}

bool ReplaceFile::rewroteInPlace() const { return state_->rewroteInPlace; }

}  // namespace zev::dos
