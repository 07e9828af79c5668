// The search for files, written once for every system: FileSystem::findFiles
// and the one pass over each folder that it shares between the names
// searched for there, the path the open after it takes, and the members of
// FileSystem and FoundFile that only hand their State on. It stands over a
// few calls each system's file_system.cpp provides before it includes this
// header (which no other file includes), all of them in its unnamed
// namespace but host::resolveFileName (a name longer than a search looks
// at is resolved again, whole):
//
//   kFoldsCase: whether the system's own lookup matches names without
//     regard to case. Where it does not, the pass also picks the entry a
//     create would meet, of whatever kind, as DOS would meet it.
//   splitName(fs, name, split): the name taken apart (HostName), its start
//     found on the host (a drive, the root or the current folder).
//   resolveDirectories(fs, split, dir): every folder of the name but the
//     last component walked from its start; `dir` the host folder that
//     holds the last component.
//   matchedName(last): the part of a plain last component that names
//     match on (Windows drops trailing dots and spaces).
//   spellEntry(fs, pattern, entry): the host's spelling of a plain name, or
//     why such a name cannot be opened or created at all.
//   lookUpExact(dir, entry): what the entry spelled `entry` in `dir` is;
//     where the system folds case, `entry` becomes the folder's own
//     spelling of it.
//   listFolder(fs, dir, visit): calls visit(dosName, hostName, isOrdinary)
//     for each entry of `dir` that code page 437 can spell, passing the
//     checkpoint before each entry, until `visit` returns false.
//     isOrdinary() looks at the entry once, and only where it is called.
//   tieSpelling(dosName, hostName): the bytes that tell apart two entries
//     of one DOS spelling (CaseInsensitiveChoice::offer).
//   kHostPathLimit: the longest path the system's calls take.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.hpp"
#include "platform/dos_files_common.hpp"
#include "platform/dos_names.hpp"
#include "platform/dos_wildcard.hpp"

namespace zev::dos {

namespace {

using HostView = std::basic_string_view<host::HostPath::value_type>;

// One name being searched for in a folder that has to be read.
struct Pending {
  std::string_view pattern;  // the last component, DOS bytes (a view into the name searched for)
  bool wildcard = false;
  FoundFile::State* out = nullptr;
  CaseInsensitiveChoice ordinary{{}};  // among the ordinary files that match
  host::HostPath ordinaryEntry;
  CaseInsensitiveChoice any{{}};  // among every entry that matches (where the system tells case apart)
  host::HostPath anyEntry;
  bool done = false;
};

// Offers an entry to `choice`, keeping its host name in `chosen` when the
// choice takes it. True once the exact spelling was offered.
bool offerTo(CaseInsensitiveChoice& choice, host::HostPath& chosen, std::string_view dosName, HostView hostName) {
  const std::string_view spelling = tieSpelling(dosName, hostName);
  const bool exact = choice.offer(dosName, spelling);
  // Names in one folder differ, so the choice holds this entry's names only
  // when it chose this entry.
  if (choice.name() == dosName && choice.hostName() == spelling) chosen.assign(hostName);
  return exact;
}

// The host folder that holds the last component of a DOS name, and that
// last component, a view into `name`.
DosError folderOfName(const FileSystem::State& fs, std::string_view name, host::HostPath& dir,
                      std::string_view& last) {
  HostName split;
  if (const DosError error = splitName(fs, name, split); error != DosError::kOk) return error;
  const DosName& parts = split.parts;
  if (parts.components.empty() || parts.endsWithSeparator) return DosError::kPathNotFound;
  if (const DosError error = resolveDirectories(fs, split, dir); error != DosError::kOk) return error;
  last = parts.components.back();
  return DosError::kOk;
}

// Starts the search for `name`, leaving in `out` what an open after it needs:
// the ordinary file it found, or the entry a create would meet. Settles it
// at once where one look at the exact spelling is enough; returns true when
// the folder `out.dir` still has to be read for it.
bool startSearch(const FileSystem::State& fs, std::string_view name, FoundFile::State& out, Pending& pending) {
  out = FoundFile::State{};
  out.fs = &fs;
  out.name.assign(name);
  std::string_view last;
  if (const DosError error = folderOfName(fs, searchedPart(name), out.dir, last); error != DosError::kOk) {
    out.unusable = error;
    return false;
  }
  pending.wildcard = hasWildcard(last);
  pending.pattern = pending.wildcard ? last : matchedName(last);
  pending.out = &out;
  pending.ordinary = CaseInsensitiveChoice(pending.pattern);
  pending.any = CaseInsensitiveChoice(pending.pattern);
  // A wildcard that starts with "." matches hidden names only.
  if (pending.wildcard) return !isHiddenName(pending.pattern);
  if (const DosError error = spellEntry(fs, pending.pattern, out.entry); error != DosError::kOk) {
    out.unusable = error;
    return false;
  }
  const EntryKind exact = lookUpExact(out.dir, out.entry);
  if (exact == EntryKind::kOrdinary) {
    out.found = true;
    return false;
  }
  // An entry under the exact spelling that is no ordinary file (a FIFO, a
  // folder, a dangling link) is what a create would meet.
  if (exact == EntryKind::kOther && !kFoldsCase) offerTo(pending.any, pending.anyEntry, pending.pattern, out.entry);
  return true;
}

// Shows one entry of the folder, under its code page 437 name, to a search
// still going on. True when that settles the search: a wildcard search
// stops at the first ordinary file it meets, a plain one at the exact
// spelling.
template <typename IsOrdinary>
bool offerEntry(Pending& pending, std::string_view dosName, HostView hostName, IsOrdinary& isOrdinary) {
  if (pending.wildcard) {
    if (!matchesWildcard(pending.pattern, dosName) || !isOrdinary()) return false;
    pending.out->found = true;
    pending.out->entry.assign(hostName);
    return true;
  }
  if (!equalsIgnoringCase(pending.pattern, dosName)) return false;
  if (!kFoldsCase) offerTo(pending.any, pending.anyEntry, dosName, hostName);
  return isOrdinary() && offerTo(pending.ordinary, pending.ordinaryEntry, dosName, hostName);
}

void finishSearch(Pending& pending) {
  FoundFile::State& out = *pending.out;
  if (pending.wildcard) return;  // found or not, as the pass left it
  if (pending.ordinary.found()) {
    out.found = true;
    out.entry = std::move(pending.ordinaryEntry);
  } else if (pending.any.found()) {
    out.entry = std::move(pending.anyEntry);
  }
}

// One pass over `dir` for every pending search in it. The folder is read
// whole and its names matched here: Windows' own wildcard search would also
// match the short aliases ("*.BAT" finding NIGHTLY~1.BAT for a file
// NIGHTLY.BATCH), and a Unix one has none.
void searchFolder(const FileSystem::State& fs, const host::HostPath& dir, const std::vector<Pending*>& searches) {
  std::size_t open = searches.size();
  listFolder(fs, dir, [&](std::string_view dosName, HostView hostName, auto& isOrdinary) {
    // No search finds a hidden entry: a plain name that could meet one is
    // refused before the pass, a wildcard never matches one.
    if (isHiddenName(dosName)) return true;
    for (Pending* pending : searches) {
      if (pending->done || !offerEntry(*pending, dosName, hostName, isOrdinary)) continue;
      pending->done = true;
      --open;
    }
    return open > 0;
  });
  for (Pending* pending : searches) finishSearch(*pending);
}

}  // namespace

FileSystem::~FileSystem() = default;
FileSystem::FileSystem(const FileSystem& other) : state_(std::make_unique<State>(*other.state_)) {}
FileSystem& FileSystem::operator=(const FileSystem& other) {
  if (this != &other) state_ = std::make_unique<State>(*other.state_);
  return *this;
}
FileSystem::FileSystem(FileSystem&& other) noexcept = default;
FileSystem& FileSystem::operator=(FileSystem&& other) noexcept = default;

void FileSystem::setCheckpoint(std::function<void()> checkpoint) { state_->checkpoint = std::move(checkpoint); }
const std::function<void()>& FileSystem::checkpoint() const { return state_->checkpoint; }
void FileSystem::setFaultsForTests(std::function<DosError(FileCall)> fault) { state_->fault = std::move(fault); }
void FileSystem::setTemporaryLettersForTests(std::function<std::string(std::size_t count)> letters) {
  state_->temporaryLetters = std::move(letters);
}

FoundFile::FoundFile() : state_(std::make_unique<State>()) {}
FoundFile::~FoundFile() = default;
FoundFile::FoundFile(FoundFile&& other) noexcept = default;
FoundFile& FoundFile::operator=(FoundFile&& other) noexcept = default;
bool FoundFile::found() const { return state_ && state_->found; }

DosError FoundFile::State::openPath(bool mustExist, host::HostPath& hostPath) const {
  if (fs == nullptr) return DosError::kFileNotFound;  // never searched
  if (name.size() > kSearchNameLimit) return host::resolveFileName(*fs, name, mustExist, hostPath);
  if (unusable != DosError::kOk) return unusable;
  DosName parts;
  if (parseDosName(name, parts) != DosError::kOk || parts.components.empty() ||
      !isFileComponent(parts.components.back()))
    return DosError::kPathNotFound;
  if (mustExist && !found) return DosError::kFileNotFound;
  hostPath = dir + entry;
  if (hostPath.size() > kHostPathLimit) return DosError::kPathNotFound;
  return DosError::kOk;
}

void FileSystem::findFiles(std::span<const std::string_view> names, std::span<FoundFile> found) const {
  const std::size_t count = std::min(names.size(), found.size());
  std::vector<Pending> pending(count);
  std::vector<Pending*> waiting;
  for (std::size_t i = 0; i < count; ++i) {
    if (!found[i].state_) found[i].state_ = std::make_unique<FoundFile::State>();
    if (startSearch(*state_, names[i], *found[i].state_, pending[i])) waiting.push_back(&pending[i]);
  }
  passOncePerFolder(
      std::move(waiting), [](const Pending& p) -> const host::HostPath& { return p.out->dir; },
      [&](const host::HostPath& dir, std::vector<Pending*>& here) { searchFolder(*state_, dir, here); });
}

}  // namespace zev::dos
