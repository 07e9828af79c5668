// The DOS file layer on Windows, for what only Windows has: real drive
// letters, attributes, device names, other programs' locks, short 8.3
// aliases, and names typed in code page 437 meeting UTF-16 names.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_files.hpp"
#include "platform/dos_text.hpp"
#include "platform/win32/host_files.hpp"
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

namespace zev::dos {
namespace {

using enum DosError;

// A fresh folder per test, removed afterwards whatever attributes its files
// were given. Paths below it are given as UTF-16.
class WinDir {
 public:
  // Below the temporary folder, or below `parent` (ending with a separator).
  explicit WinDir(std::wstring parent = temporaryFolder()) {
    for (unsigned attempt = 0;; ++attempt) {
      path_ = parent + L"zevtest-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
              std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(attempt);
      if (::CreateDirectoryW(path_.c_str(), nullptr) != 0) break;
      if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt > 100) throw std::runtime_error("no test folder");
    }
  }
  ~WinDir() { removeTree(path_); }
  WinDir(const WinDir&) = delete;
  WinDir& operator=(const WinDir&) = delete;

  const std::wstring& path() const { return path_; }
  std::string utf8() const { return host::utf8FromWide(path_); }
  std::wstring operator/(std::wstring_view relative) const { return path_ + L"\\" + std::wstring(relative); }

  void write(std::wstring_view relative, std::string_view bytes, DWORD attributes = 0) const {
    const std::wstring target = *this / relative;
    for (std::size_t slash = target.find(L'\\', path_.size() + 1); slash != std::wstring::npos;
         slash = target.find(L'\\', slash + 1))
      ::CreateDirectoryW(target.substr(0, slash).c_str(), nullptr);
    const HANDLE file = ::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << host::utf8FromWide(target);
    DWORD wrote = 0;
    ASSERT_TRUE(::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) != 0);
    ::CloseHandle(file);
    if (attributes != 0) {
      ASSERT_TRUE(::SetFileAttributesW(target.c_str(), attributes) != 0);
    }
  }
  void mkdir(std::wstring_view relative) const { ::CreateDirectoryW((*this / relative).c_str(), nullptr); }

  std::string read(std::wstring_view relative) const {
    const HANDLE file = ::CreateFileW((*this / relative).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) bytes.append(buffer, got);
    ::CloseHandle(file);
    return bytes;
  }
  DWORD attributes(std::wstring_view relative) const { return ::GetFileAttributesW((*this / relative).c_str()); }

  // Every entry's long name, in the folder's own order sorted.
  std::vector<std::wstring> entries(std::wstring_view relative = L"") const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    const std::wstring pattern = relative.empty() ? path_ + L"\\*" : *this / relative + L"\\*";
    const HANDLE find = ::FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = data.cFileName;
      if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(find, &data) != 0);
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static std::wstring temporaryFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) throw std::runtime_error("no temporary folder");
    return temp;
  }

  static void removeTree(const std::wstring& dir) {
    WIN32_FIND_DATAW data{};
    const HANDLE find = ::FindFirstFileW((dir + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = dir + L"\\" + name;
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          removeTree(path);
        } else {
          ::DeleteFileW(path.c_str());
        }
      } while (::FindNextFileW(find, &data) != 0);
      ::FindClose(find);
    }
    ::RemoveDirectoryW(dir.c_str());
  }

  std::wstring path_;
};

// A file's access control list in the system's own notation.
std::wstring accessControlOf(const std::wstring& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
    return L"(unreadable)";
  LPWSTR text = nullptr;
  std::wstring result = L"(none)";
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr) != 0) {
    result = text;
    ::LocalFree(text);
  }
  ::LocalFree(descriptor);
  return result;
}

bool setAccessControl(const std::wstring& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr) == 0)
    return false;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  const bool set = ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) != 0 &&
                   ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                           nullptr, dacl, nullptr) == ERROR_SUCCESS;
  ::LocalFree(descriptor);
  return set;
}

// A DOS name for a host path that is plain ASCII (the temporary folder).
std::string dosName(const std::wstring& path) {
  std::string name;
  for (const wchar_t c : path) name.push_back(static_cast<char>(c));
  return name;
}

class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t c : dir.path())
      if (c >= 0x80) GTEST_SKIP() << "the temporary folder's name is not plain ASCII";
    fs = FileSystem(dir.utf8());
  }

  WinDir dir;
  FileSystem fs{"."};
};

std::string readAll(const FileSystem& fs, std::string_view name, DosError& error) {
  TextReader reader;
  error = reader.open(fs, name);
  std::string text;
  bool atEnd = false;
  while (error == kOk && (error = reader.endOfFile(atEnd)) == kOk && !atEnd) {
    std::string line;
    if ((error = reader.readLine(line)) == kOk) text += line + "\n";
  }
  return text;
}

TEST_F(WindowsFiles, DriveLettersAreTheRealDrives) {
  dir.write(L"ARJ\\ARJ.EXE", "arj");
  const std::string base = dosName(dir.path());
  std::string host;
  ASSERT_EQ(fs.resolveExisting(base + "\\arj\\arj.exe", host), kOk);
  EXPECT_EQ(host::wideFromUtf8(host), dir / L"ARJ\\ARJ.EXE");
  std::string lower = base;
  lower[0] = static_cast<char>(lower[0] | 0x20);
  EXPECT_TRUE(fs.findFile(lower + "/ARJ//Arj.Exe"));

  // "C:NAME" is NAME in drive C's current folder: the current folder when
  // that is on C.
  const std::string drive = base.substr(0, 2);
  EXPECT_TRUE(fs.findFile(drive + "ARJ\\ARJ.EXE"));
  // A rooted name without a drive starts at the root of the current drive.
  EXPECT_TRUE(fs.findFile(base.substr(2) + "\\ARJ\\*.EXE"));

  const DWORD drives = ::GetLogicalDrives();
  char missing = 0;
  for (char letter = 'Z'; letter >= 'D'; --letter)
    if ((drives & (1u << (letter - 'A'))) == 0) missing = letter;
  ASSERT_NE(missing, 0) << "every drive letter is taken";
  const std::string absent = std::string(1, missing) + ":\\ARJ.EXE";
  EXPECT_FALSE(fs.findFile(absent));
  EXPECT_EQ(fs.resolveExisting(absent, host), kInvalidDrive);
  AppendFile file;
  EXPECT_EQ(file.create(fs, std::string(1, missing) + ":NEW.BAT"), kInvalidDrive);
  // The variables of the Unix build name no drive here.
  ::SetEnvironmentVariableW((L"ZEV_DRIVE_" + std::wstring(1, static_cast<wchar_t>(missing))).c_str(),
                            dir.path().c_str());
  EXPECT_FALSE(FileSystem(dir.utf8()).findFile(std::string(1, missing) + ":ARJ\\ARJ.EXE"));
  ::SetEnvironmentVariableW((L"ZEV_DRIVE_" + std::wstring(1, static_cast<wchar_t>(missing))).c_str(), nullptr);
}

TEST_F(WindowsFiles, FindFileSeesOnlyOrdinaryFiles) {
  dir.write(L"NIGHT.BAT", "x");
  dir.write(L"locked.bat", "ro", FILE_ATTRIBUTE_READONLY);
  dir.write(L"hidden.bat", "h", FILE_ATTRIBUTE_HIDDEN);
  dir.write(L"system.bat", "s", FILE_ATTRIBUTE_SYSTEM);
  dir.write(L"archived.bat", "a", FILE_ATTRIBUTE_ARCHIVE);
  dir.mkdir(L"folder.bat");
  dir.write(L"only\\hidden.txt", "h", FILE_ATTRIBUTE_HIDDEN);
  dir.write(L"only\\system.txt", "s", FILE_ATTRIBUTE_SYSTEM);
  dir.write(L"only\\.dotted", "d");
  dir.mkdir(L"only\\sub.txt");
  struct Case {
    const char* name;
    bool found;
  };
  const Case cases[] = {
      {"night.bat", true},     {"NIGHT.BAT.", true},  // Windows drops a trailing dot, as DOS did
      {"LOCKED.BAT", true},    {"ARCHIVED.BAT", true}, {"HIDDEN.BAT", false}, {"SYSTEM.BAT", false},
      {"FOLDER.BAT", false},   {"ONLY\\*.*", false},   {"ONLY\\*.TXT", false}, {"ONLY\\.DOTTED", false},
      {"ONLY\\SUB.TXT", false}, {"*.BAT", true},       {"NUL", false},        {"CON.BAT", false},
      {"com1", false},         {"LPT9.TXT", false},    {"NIGHT|.BAT", false}, {"NI\"GHT.BAT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs.findFile(c.name), c.found);
  }
}

TEST_F(WindowsFiles, ShortAliasesAreNoNames) {
  dir.write(L"LONGNAME.TEXT", "long");
  dir.write(L"other\\LONGNAME.TEXT", "long");
  wchar_t shortPath[MAX_PATH] = {};
  const DWORD length = ::GetShortPathNameW((dir / L"LONGNAME.TEXT").c_str(), shortPath, MAX_PATH);
  ASSERT_GT(length, 0u);
  const std::wstring full(shortPath, length);
  const std::wstring alias = full.substr(full.find_last_of(L'\\') + 1);
  if (alias == L"LONGNAME.TEXT") GTEST_SKIP() << "this file system keeps no short names";
  // The system itself answers to the alias...
  ASSERT_NE(dir.attributes(alias), INVALID_FILE_ATTRIBUTES);
  const std::string dosAlias = dosName(alias);
  // ...the DOS names here do not: the search, the open and the folder part.
  EXPECT_FALSE(fs.findFile(dosAlias));
  EXPECT_FALSE(fs.findFile(dosAlias.substr(0, dosAlias.find('.')) + ".TEX"));
  EXPECT_FALSE(fs.findFile("*.TEX"));  // the alias's extension
  EXPECT_TRUE(fs.findFile("*.TEXT"));
  DosError error = kOk;
  (void)readAll(fs, dosAlias, error);
  EXPECT_EQ(error, kFileNotFound);
  // Nor is the file behind the alias taken for a batch file of that name:
  // the name cannot be created beside it.
  FoundFile probe;
  ASSERT_FALSE(fs.findFile(dosAlias, probe));
  AppendFile batch;
  EXPECT_EQ(batch.create(probe), kAccessDenied);
  EXPECT_EQ(batch.create(fs, dosAlias), kAccessDenied);
  EXPECT_EQ(dir.read(L"LONGNAME.TEXT"), "long");
  dir.mkdir(L"LONGFOLDERNAME");
  dir.write(L"LONGFOLDERNAME\\F.TXT", "f");
  wchar_t folderShort[MAX_PATH] = {};
  const DWORD folderLength = ::GetShortPathNameW((dir / L"LONGFOLDERNAME").c_str(), folderShort, MAX_PATH);
  const std::wstring folderFull(folderShort, folderLength);
  const std::string folderAlias = dosName(folderFull.substr(folderFull.find_last_of(L'\\') + 1));
  if (folderAlias != "LONGFOLDERNAME") {
    EXPECT_FALSE(fs.findFile(folderAlias + "\\F.TXT"));
  }
  EXPECT_TRUE(fs.findFile("longfoldername\\f.txt"));
}

TEST_F(WindowsFiles, TheOpenAfterASearchTakesWhatItFound) {
  dir.write(L"Night.Bat", "ZEV A\r\n");
  dir.write(L"paths.zev", "ARJ=C:\\ARJ\r\n");
  dir.write(L"NETMAIL.ZEV", "hidden\r\n", FILE_ATTRIBUTE_HIDDEN);
  const std::string_view names[] = {"NIGHT.BAT", "PATHS.ZEV", "NETMAIL.ZEV", "NEW.BAT", "NUL.BAT", "NOPE\\X.BAT"};
  FoundFile found[std::size(names)];
  fs.findFiles(names, found);
  EXPECT_TRUE(found[0].found());
  EXPECT_TRUE(found[1].found());
  EXPECT_FALSE(found[2].found()) << "a hidden file is not there for the search";
  EXPECT_FALSE(found[3].found());
  EXPECT_FALSE(found[4].found());
  EXPECT_FALSE(found[5].found());

  AppendFile batch;
  ASSERT_EQ(batch.openForAppend(found[0]), kOk);
  ASSERT_EQ(batch.writeLine("ZEV B"), kOk);
  ASSERT_EQ(batch.close(), kOk);
  EXPECT_EQ(dir.read(L"Night.Bat"), "ZEV A\r\nZEV B\r\n");
  TextReader reader;
  ASSERT_EQ(reader.open(found[1]), kOk);
  std::string line;
  ASSERT_EQ(reader.readLine(line), kOk);
  EXPECT_EQ(line, "ARJ=C:\\ARJ");
  reader.close();
  // What a create after a search that found nothing meets: the hidden file,
  // the name as given, a device name, a missing folder.
  EXPECT_EQ(batch.create(found[2]), kAccessDenied);
  ASSERT_EQ(batch.create(found[3]), kOk);
  ASSERT_EQ(batch.close(), kOk);
  EXPECT_EQ(batch.create(found[4]), kAccessDenied);
  EXPECT_EQ(batch.create(found[5]), kPathNotFound);
  EXPECT_EQ(batch.openForAppend(found[3]), kFileNotFound) << "the search did not find it";
  EXPECT_EQ(dir.entries(), (std::vector<std::wstring>{L"NETMAIL.ZEV", L"NEW.BAT", L"Night.Bat", L"paths.zev"}));
}

TEST_F(WindowsFiles, TheReadOnlyAttributeIsAccessDenied) {
  dir.write(L"LOCKED.BAT", "ZEV A\r\n\x1a", FILE_ATTRIBUTE_READONLY);
  dir.write(L"PATHS.ZEV", "ARJ=OLD\r\n", FILE_ATTRIBUTE_READONLY);
  AppendFile batch;
  EXPECT_EQ(batch.openForAppend(fs, "LOCKED.BAT"), kAccessDenied);
  EXPECT_EQ(batch.create(fs, "locked.bat"), kAccessDenied);
  ReplaceFile settings;
  EXPECT_EQ(settings.create(fs, "PATHS.ZEV"), kAccessDenied);
  DosError error = kOk;
  EXPECT_EQ(readAll(fs, "PATHS.ZEV", error), "ARJ=OLD\n");  // reading it is fine
  EXPECT_EQ(error, kOk);
  EXPECT_EQ(dir.read(L"LOCKED.BAT"), "ZEV A\r\n\x1a");
  EXPECT_EQ(dir.read(L"PATHS.ZEV"), "ARJ=OLD\r\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::wstring>{L"LOCKED.BAT", L"PATHS.ZEV"}));
}

TEST_F(WindowsFiles, HiddenSystemAndFoldersAreNeverWritten) {
  dir.write(L"HIDDEN.BAT", "h\r\n", FILE_ATTRIBUTE_HIDDEN);
  dir.write(L"SYSTEM.ZEV", "s\r\n", FILE_ATTRIBUTE_SYSTEM);
  dir.mkdir(L"FOLDER.ZEV");
  AppendFile batch;
  EXPECT_EQ(batch.openForAppend(fs, "HIDDEN.BAT"), kAccessDenied);
  EXPECT_EQ(batch.create(fs, "HIDDEN.BAT"), kAccessDenied);
  EXPECT_EQ(batch.create(fs, "FOLDER.ZEV"), kAccessDenied);
  ReplaceFile settings;
  EXPECT_EQ(settings.create(fs, "SYSTEM.ZEV"), kAccessDenied);
  EXPECT_EQ(settings.create(fs, "HIDDEN.BAT"), kAccessDenied);
  EXPECT_EQ(settings.create(fs, "FOLDER.ZEV"), kAccessDenied);
  DosError error = kOk;
  (void)readAll(fs, "FOLDER.ZEV", error);
  EXPECT_EQ(error, kAccessDenied);
  EXPECT_EQ(dir.read(L"HIDDEN.BAT"), "h\r\n");
  EXPECT_EQ(dir.read(L"SYSTEM.ZEV"), "s\r\n");
  EXPECT_EQ(dir.entries().size(), 3u);
}

TEST_F(WindowsFiles, DeviceNamesAreNeverOpened) {
  for (const char* name : {"NUL", "nul", "CON", "con.bat", "PRN.TXT", "AUX", "COM1", "com9.bat", "LPT1", "lpt3.zev",
                           "CONIN$", "NUL.BAT.", "Sub\\nul.txt", "CON .BAT"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(fs.findFile(name));
    AppendFile batch;
    const DosError created = batch.create(fs, name);
    EXPECT_NE(created, kOk);
    if (created == kOk) (void)batch.close();
    EXPECT_NE(batch.openForAppend(fs, name), kOk);
    ReplaceFile settings;
    EXPECT_NE(settings.create(fs, name), kOk);
    DosError error = kOk;
    (void)readAll(fs, name, error);
    EXPECT_NE(error, kOk);
  }
  AppendFile batch;
  EXPECT_EQ(batch.create(fs, "NUL.BAT"), kAccessDenied);
  EXPECT_EQ(batch.openForAppend(fs, "COM1"), kAccessDenied);
  // Names that only start like a device are files like any other.
  for (const char* name : {"NULL.BAT", "CONFIG.SYS", "COM10.BAT", "LPT.TXT", "AUXI"}) {
    SCOPED_TRACE(name);
    AppendFile file;
    ASSERT_EQ(file.create(fs, name), kOk);
    EXPECT_EQ(file.writeLine("X"), kOk);
    EXPECT_EQ(file.close(), kOk);
    EXPECT_TRUE(fs.findFile(name));
  }
  EXPECT_EQ(dir.entries().size(), 5u) << "no device name was created as a file";
}

// A second handle stands for another program that has the file open: what
// it lets others do decides, and every refusal is the DOS sharing error at
// once, never a wait.
TEST_F(WindowsFiles, AFileAnotherProgramHoldsIsASharingViolation) {
  dir.write(L"NIGHT.BAT", "ZEV A\r\n");
  dir.write(L"PATHS.ZEV", "ARJ=OLD\r\n");
  struct Case {
    const char* what;
    DWORD access;  // what the other program does with it
    DWORD share;   // and lets others do
    DosError read, append, replace;
  };
  constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
  const Case cases[] = {
      {"holds it shut", kReadWrite, 0, kSharingViolation, kSharingViolation, kSharingViolation},
      // Reading goes on beside a writer; a second writer is kept out.
      {"writes it and lets others read", kReadWrite, FILE_SHARE_READ, kOk, kSharingViolation, kSharingViolation},
      // A settings file held open cannot be moved over, whatever the holder
      // shares: the save is refused at its create, every time the same way.
      {"reads it and lets others write", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, kOk, kOk,
       kSharingViolation},
      {"reads it and lets others delete it", GENERIC_READ,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kOk, kOk, kSharingViolation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::Handle batchHeld(::CreateFileW((dir / L"NIGHT.BAT").c_str(), c.access, c.share, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    host::Handle pathsHeld(::CreateFileW((dir / L"PATHS.ZEV").c_str(), c.access, c.share, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(batchHeld.isOpen() && pathsHeld.isOpen());
    DosError error = kOk;
    EXPECT_EQ(readAll(fs, "PATHS.ZEV", error), c.read == kOk ? "ARJ=OLD\n" : "");
    EXPECT_EQ(error, c.read);
    AppendFile batch;
    EXPECT_EQ(batch.openForAppend(fs, "NIGHT.BAT"), c.append);
    EXPECT_EQ(batch.create(fs, "NIGHT.BAT"), c.append);
    (void)batch.close();
    ReplaceFile settings;
    EXPECT_EQ(settings.create(fs, "PATHS.ZEV"), c.replace);
  }
  EXPECT_EQ(dir.read(L"NIGHT.BAT"), "ZEV A\r\n");
  EXPECT_EQ(dir.read(L"PATHS.ZEV"), "ARJ=OLD\r\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::wstring>{L"NIGHT.BAT", L"PATHS.ZEV"}));
}

// Two appends to one batch file, as two runs on one shared folder make
// them: the second waits while the first holds the file, gives up after its
// bounded time as for a file that cannot be opened, and once the first has
// closed it, appends behind the first one's line.
TEST_F(WindowsFiles, AnAppendWaitsForAnotherToTheSameFileAndThenGoesBehindIt) {
  dir.write(L"NIGHT.BAT", "ZEV A \r\n\x1a");
  AppendFile first;
  ASSERT_EQ(first.openForAppend(fs, "NIGHT.BAT"), kOk);
  const auto start = std::chrono::steady_clock::now();
  AppendFile second;
  EXPECT_EQ(second.openForAppend(fs, "NIGHT.BAT"), kSharingViolation);
  EXPECT_GE(std::chrono::steady_clock::now() - start, kAppendLockWait) << "it gave up before its time";
  ASSERT_EQ(first.writeLine("ZEV FIRST "), kOk);
  ASSERT_EQ(first.close(), kOk);
  ASSERT_EQ(second.openForAppend(fs, "NIGHT.BAT"), kOk);
  ASSERT_EQ(second.writeLine("ZEV SECOND "), kOk);
  ASSERT_EQ(second.close(), kOk);
  EXPECT_EQ(dir.read(L"NIGHT.BAT"), "ZEV A \r\nZEV FIRST \r\nZEV SECOND \r\n");
}

TEST_F(WindowsFiles, ALockTakenWhileTheFileIsWrittenFailsTheReplaceAndKeepsTheOldFile) {
  dir.write(L"PATHS.ZEV", "ARJ=OLD\r\n");
  ReplaceFile settings;
  ASSERT_EQ(settings.create(fs, "PATHS.ZEV"), kOk);
  ASSERT_EQ(settings.writeLine("ARJ=NEW"), kOk);
  {
    host::Handle held(::CreateFileW((dir / L"PATHS.ZEV").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.isOpen());
    EXPECT_EQ(settings.close(), kSharingViolation);
  }
  EXPECT_EQ(dir.read(L"PATHS.ZEV"), "ARJ=OLD\r\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::wstring>{L"PATHS.ZEV"})) << "the new file is removed";
}

TEST_F(WindowsFiles, NamesAreTypedInCodePage437) {
  // 0x82 is "é" and 0x90 "É" in code page 437 (in Latin-1 they would be
  // control characters).
  AppendFile file;
  ASSERT_EQ(file.create(fs, "\x82T\x82.BAT"), kOk);
  ASSERT_EQ(file.writeLine("ZEV A"), kOk);
  ASSERT_EQ(file.close(), kOk);
  EXPECT_EQ(dir.read(L"\u00e9T\u00e9.BAT"), "ZEV A\r\n");
  EXPECT_TRUE(fs.findFile("\x82T\x82.BAT"));
  EXPECT_TRUE(fs.findFile("\x82*.BAT"));
  EXPECT_TRUE(fs.findFile("?T?.BAT"));
  // The file system folds accented letters as well: "ÉTÉ.BAT" is the same
  // name to it, and appending to it keeps what the file holds.
  EXPECT_TRUE(fs.findFile("\x90T\x90.BAT"));
  ASSERT_EQ(file.create(fs, "\x90t\x90.bat"), kOk);
  ASSERT_EQ(file.writeLine("ZEV B"), kOk);
  ASSERT_EQ(file.close(), kOk);
  EXPECT_EQ(dir.read(L"\u00e9T\u00e9.BAT"), "ZEV A\r\nZEV B\r\n");

  // Box drawing and Greek come through the same table, in folder names too.
  dir.write(L"\u2554\u2550\u2557\\\u03a3.ZEV", "S\r\n");
  DosError error = kOk;
  EXPECT_EQ(readAll(fs, "\xc9\xcd\xbb\\\xe4.ZEV", error), "S\n");
  EXPECT_EQ(error, kOk);

  // An entry the code page cannot spell matches no DOS name.
  dir.write(L"cjk\\\u4e2d.TXT", "x");
  EXPECT_FALSE(fs.findFile("CJK\\*.TXT"));
  EXPECT_FALSE(fs.findFile("CJK\\?.TXT"));
}

TEST_F(WindowsFiles, NamesWindowsCannotHoldAreAClearError) {
  struct Case {
    const char* what;
    std::string name;
  };
  const Case cases[] = {
      {"a control byte", "A\x01.BAT"},
      {"a stream name", "NIGHT.BAT:HIDDEN"},
      {"a colon past the drive", "AB:C.BAT"},
      {"a pipe", "A|B.BAT"},
      {"angle brackets", "A<B>.BAT"},
      {"a quote", "A\"B.BAT"},
      {"only dots", "..."},
      {"a name too long for Windows", std::string(300, 'N') + ".BAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppendFile batch;
    EXPECT_EQ(batch.create(fs, c.name), kPathNotFound);
    ReplaceFile settings;
    EXPECT_EQ(settings.create(fs, c.name), kPathNotFound);
    EXPECT_FALSE(fs.findFile(c.name));
  }
  EXPECT_TRUE(dir.entries().empty());
}

TEST_F(WindowsFiles, AppendsAfterAMarkInTheLast128BytesAndTakesBackAnUnclosedAppend) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  const std::string markFarBack = "\x1a" + std::string(200, 'x');  // the mark lies beyond the last 128 bytes
  const Case cases[] = {
      {"a mark at the end", "ZEV A\r\n\x1a", "ZEV A\r\nZEV B\r\n"},
      {"the first mark of several", "ZEV A\r\n\x1aQ\x1aR", "ZEV A\r\nZEV B\r\n"},
      {"no mark", "ZEV A\r\n", "ZEV A\r\nZEV B\r\n"},
      {"a mark too far back", markFarBack, markFarBack + "ZEV B\r\n"},
      {"an empty file", "", "ZEV B\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write(L"NIGHT.BAT", c.before);
    {
      AppendFile batch;
      ASSERT_EQ(batch.openForAppend(fs, "NIGHT.BAT"), kOk);
      ASSERT_EQ(batch.writeLine("ZEV C"), kOk);
      ASSERT_EQ(batch.writeLine("ZEV D"), kOk);
    }
    EXPECT_EQ(dir.read(L"NIGHT.BAT"), c.before) << "an append never closed is taken back";
    AppendFile batch;
    ASSERT_EQ(batch.openForAppend(fs, "night.bat"), kOk);
    ASSERT_EQ(batch.writeLine("ZEV B"), kOk);
    ASSERT_EQ(batch.close(), kOk);
    EXPECT_EQ(dir.read(L"NIGHT.BAT"), c.after);
  }
  {
    AppendFile created;
    ASSERT_EQ(created.create(fs, "NEW.BAT"), kOk);
    ASSERT_EQ(created.writeLine("ZEV E"), kOk);
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::wstring>{L"NIGHT.BAT"})) << "a new file never closed is removed";
}

TEST_F(WindowsFiles, AReplacedFileKeepsItsAttributesAndNameAndLeavesNothingBeside) {
  dir.write(L"Paths.Zev", "ARJ=OLD\r\n", FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  // Wine keeps only some attributes (hidden, system, read-only, archive).
  const bool attributeHeld = (dir.attributes(L"Paths.Zev") & FILE_ATTRIBUTE_NOT_CONTENT_INDEXED) != 0;
  // An access control list of its own, unlike the folder's: everyone may
  // do everything (Wine keeps it as the file's mode bits).
  const std::wstring inherited = accessControlOf(dir / L"Paths.Zev");
  ASSERT_TRUE(setAccessControl(dir / L"Paths.Zev", L"D:P(A;;FA;;;WD)"));
  const std::wstring own = accessControlOf(dir / L"Paths.Zev");
  ReplaceFile settings;
  ASSERT_EQ(settings.create(fs, "paths.zev"), kOk);
  ASSERT_EQ(settings.writeLine("ARJ=NEW"), kOk);
  // While it is written, the new file is out of every search.
  const std::vector<std::wstring> during = dir.entries();
  ASSERT_EQ(during.size(), 2u);
  const std::wstring& temporary = during[0] == L"Paths.Zev" ? during[1] : during[0];
  EXPECT_EQ(temporary.front(), L'.');
  EXPECT_NE(dir.attributes(temporary) & FILE_ATTRIBUTE_HIDDEN, 0u);
  dir.write(L"only\\x", "");
  EXPECT_EQ(settings.close(), kOk);
  // The same file under the name asked for, in its case.
  EXPECT_EQ(dir.entries(), (std::vector<std::wstring>{L"only", L"paths.zev"}));
  EXPECT_EQ(dir.read(L"paths.zev"), "ARJ=NEW\r\n");
  const DWORD attributes = dir.attributes(L"paths.zev");
  if (attributeHeld) {
    EXPECT_NE(attributes & FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, 0u);
  }
  EXPECT_NE(attributes & FILE_ATTRIBUTE_ARCHIVE, 0u);
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  if (own != inherited) {
    EXPECT_EQ(host::utf8FromWide(accessControlOf(dir / L"paths.zev")), host::utf8FromWide(own));
  }

  ReplaceFile fresh;
  ASSERT_EQ(fresh.create(fs, "NETMAIL.ZEV"), kOk);
  ASSERT_EQ(fresh.writeLine("2:5020/1"), kOk);
  ASSERT_EQ(fresh.close(), kOk);
  EXPECT_EQ(dir.read(L"NETMAIL.ZEV"), "2:5020/1\r\n");
  EXPECT_EQ(dir.attributes(L"NETMAIL.ZEV") & FILE_ATTRIBUTE_HIDDEN, 0u);
  {
    ReplaceFile abandoned;
    ASSERT_EQ(abandoned.create(fs, "NETMAIL.ZEV"), kOk);
    ASSERT_EQ(abandoned.writeLine("LOST"), kOk);
  }
  EXPECT_EQ(dir.read(L"NETMAIL.ZEV"), "2:5020/1\r\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::wstring>{L"NETMAIL.ZEV", L"only", L"paths.zev"}));
}

// The path limit counts the settings file's own name: in every folder where
// that fits, the save does, though a long temporary name would not.
TEST_F(WindowsFiles, ASettingsFileIsSavedInEveryFolderWhereItsNameFits) {
  for (const std::size_t total : {240u, 245u, 247u, 249u, 250u, 259u}) {
    // A folder below the test folder whose path, with "\\paths.zev", is
    // `total` characters long.
    const std::size_t folderLength = total - std::string_view("\\paths.zev").size();
    std::wstring folder = dir.path() + L"\\";
    if (folder.size() + 1 > folderLength) GTEST_SKIP() << "the temporary folder's path is too long";
    folder.append(folderLength - folder.size(), L'f');
    SCOPED_TRACE(total);
    // A folder this long is made only under the long-path prefix.
    ASSERT_NE(::CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr), 0);
    const std::wstring old = folder + L"\\PATHS.ZEV";
    {
      host::Handle file(::CreateFileW(old.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
      ASSERT_TRUE(file.isOpen());
    }
    const FileSystem here(host::utf8FromWide(folder));
    ReplaceFile file;
    ASSERT_EQ(file.create(here, "paths.zev"), kOk);
    ASSERT_EQ(file.writeLine("ARJ=NEW"), kOk);
    ASSERT_EQ(file.close(), kOk);
    const std::wstring relative = folder.substr(dir.path().size() + 1);
    EXPECT_EQ(dir.entries(relative), std::vector<std::wstring>{L"paths.zev"});
    EXPECT_EQ(dir.read(relative + L"\\paths.zev"), "ARJ=NEW\r\n");
  }
}

// Saves in folders around the lengths where the long hidden name stops
// fitting (a folder of 246 characters among them): every path the save
// makes, looked at while the new file is there, and the file it leaves,
// stay within the 259 characters a path may have.
TEST_F(WindowsFiles, ASaveTouchesNoPathPastTheLimitInAnyFolderItSavesIn) {
  constexpr std::size_t kLimit = MAX_PATH - 1;  // 259: MAX_PATH counts the terminating zero
  for (std::size_t length = 234; length <= 249; ++length) {
    std::wstring folder = dir.path() + L"\\";
    if (folder.size() + 1 > length) GTEST_SKIP() << "the temporary folder's path is too long";
    folder.append(length - folder.size(), L'f');
    SCOPED_TRACE(length);
    ASSERT_NE(::CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr), 0);
    {
      host::Handle file(::CreateFileW((folder + L"\\PATHS.ZEV").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(file.isOpen());
    }
    const std::wstring relative = folder.substr(dir.path().size() + 1);
    std::size_t longest = 0;
    const auto lookAtTheFolder = [&] {
      for (const std::wstring& entry : dir.entries(relative)) longest = std::max(longest, folder.size() + 1 + entry.size());
    };
    FileSystem here(host::utf8FromWide(folder));
    here.setFaultsForTests([&](FileCall call) {
      if (call == FileCall::kSync) lookAtTheFolder();
      return kOk;
    });
    ReplaceFile file;
    ASSERT_EQ(file.create(here, "paths.zev"), kOk);
    ASSERT_EQ(file.writeLine("ARJ=NEW"), kOk);
    ASSERT_EQ(file.close(), kOk);
    lookAtTheFolder();
    EXPECT_LE(longest, kLimit);
    EXPECT_GT(longest, folder.size() + 1) << "the folder was never looked at";
    EXPECT_EQ(dir.entries(relative), std::vector<std::wstring>{L"paths.zev"});
    EXPECT_EQ(dir.read(relative + L"\\paths.zev"), "ARJ=NEW\r\n");
  }
}

// The hidden name the first letters make is taken (a save killed before,
// another run's): the save takes the next letters and leaves that file be.
TEST_F(WindowsFiles, ASaveWhoseHiddenNameIsTakenTriesAnother) {
  dir.write(L"paths.zev", "OLD\r\n");
  dir.write(L".paths.zev.new-aaaaaaaa", "SOMEONE ELSE'S\r\n");
  FileSystem here = fs;
  int asked = 0;
  here.setTemporaryLettersForTests([&](std::size_t count) {
    return std::string(count, ++asked == 1 ? 'a' : 'b');
  });
  ReplaceFile file;
  ASSERT_EQ(file.create(here, "paths.zev"), kOk);
  EXPECT_EQ(asked, 2);
  ASSERT_EQ(file.writeLine("NEW"), kOk);
  ASSERT_EQ(file.close(), kOk);
  EXPECT_EQ(dir.read(L"paths.zev"), "NEW\r\n");
  EXPECT_EQ(dir.read(L".paths.zev.new-aaaaaaaa"), "SOMEONE ELSE'S\r\n");
  EXPECT_EQ(dir.entries(L""), (std::vector<std::wstring>{L".paths.zev.new-aaaaaaaa", L"paths.zev"}));
}

// A folder the user may not write (which Wine, run as root, cannot give):
// no file can be made beside the old one, so it is rewritten in place,
// keeping its name; a failed sync puts the old contents back.
TEST_F(WindowsFiles, WhereNoFileCanBeMadeBesideItTheFileIsRewrittenInPlace) {
  struct Case {
    const char* label;
    std::string newLine;
    DosError fault;  // of the sync
  };
  const Case cases[] = {
      {"longer", "ARJ=C:\\ARJ\\ARJ.EXE", kOk},
      {"shorter", "A", kOk},
      {"longer, failed sync", "ARJ=C:\\ARJ\\ARJ.EXE", kWriteFault},
      {"shorter, failed sync", "A", kWriteFault},
  };
  const std::string old = "ARJ=OLD\r\nLHA=OLD\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    dir.write(L"Paths.zev", old, FILE_ATTRIBUTE_ARCHIVE);
    FileSystem here = fs;
    here.setFaultsForTests([&](FileCall call) {
      if (call == FileCall::kCreate) return kAccessDenied;
      return call == FileCall::kSync ? c.fault : kOk;
    });
    ReplaceFile file;
    ASSERT_EQ(file.create(here, "paths.zev"), kOk);
    ASSERT_EQ(file.writeLine(c.newLine), kOk);
    EXPECT_EQ(file.close(), c.fault);
    EXPECT_EQ(file.rewroteInPlace(), c.fault == kOk);
    EXPECT_EQ(dir.read(L"Paths.zev"), c.fault == kOk ? c.newLine + "\r\n" : old);
    EXPECT_EQ(dir.entries(), std::vector<std::wstring>{L"Paths.zev"});
  }
}

// A small disk that tools/test-windows mounts (a tmpfs, as root) and names
// in ZEV_SMALL_DISK as a Windows path, so that it can be filled up harming
// nobody; without one the tests are skipped.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t root[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableW(L"ZEV_SMALL_DISK", root, MAX_PATH);
    if (length == 0 || length >= MAX_PATH - 40)
      GTEST_SKIP() << "no small disk to fill: ZEV_SMALL_DISK names none (tools/test-windows mounts one as root)";
    std::wstring parent(root, length);
    if (parent.back() != L'\\') parent.push_back(L'\\');
    dir.emplace(parent);
    for (const wchar_t c : dir->path())
      if (c >= 0x80) GTEST_SKIP() << "the small disk's name is not plain ASCII";
    fs = FileSystem(dir->utf8());
  }

  // Takes every free byte into the file "filler", so that the next write
  // that needs room fails: large blocks first, then single bytes.
  void fillUp() const {
    host::Handle filler(::CreateFileW((*dir / L"filler").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(filler.isOpen());
    const std::string block(64 * 1024, 'f');
    DWORD wrote = 0;
    while (::WriteFile(filler.get(), block.data(), static_cast<DWORD>(block.size()), &wrote, nullptr) != 0 &&
           wrote > 0) {
    }
    while (::WriteFile(filler.get(), block.data(), 1, &wrote, nullptr) != 0 && wrote > 0) {
    }
  }

  std::optional<WinDir> dir;
  FileSystem fs{"."};
};

// Larger than a block of any file system, so that it needs room the disk no
// longer has.
const std::string kLongLine(16 * 1024, 'Z');

TEST_F(FullDisk, NothingIsLostWhenTheDiskIsFull) {
  dir->write(L"NIGHT.BAT", "ZEV A\r\n\x1a");
  dir->write(L"PATHS.ZEV", "ARJ=OLD\r\n");
  fillUp();
  {
    AppendFile batch;
    ASSERT_EQ(batch.openForAppend(fs, "NIGHT.BAT"), kOk);
    EXPECT_EQ(batch.writeLine(kLongLine), kDiskWriteError);
    EXPECT_EQ(batch.writeLine("ZEV B"), kDiskWriteError) << "every later write fails the same";
    (void)batch.close();
  }
  EXPECT_EQ(dir->read(L"NIGHT.BAT"), "ZEV A\r\n\x1a") << "the append is taken back, mark and all";
  {
    AppendFile created;
    ASSERT_EQ(created.create(fs, "NEW.BAT"), kOk);
    EXPECT_EQ(created.writeLine(kLongLine), kDiskWriteError);
    (void)created.close();
  }
  {
    ReplaceFile settings;
    ASSERT_EQ(settings.create(fs, "PATHS.ZEV"), kOk);
    ASSERT_EQ(settings.writeLine(kLongLine), kOk);  // held until the close
    EXPECT_EQ(settings.close(), kDiskWriteError);
  }
  EXPECT_EQ(dir->read(L"PATHS.ZEV"), "ARJ=OLD\r\n");
  EXPECT_EQ(dir->entries(), (std::vector<std::wstring>{L"NIGHT.BAT", L"PATHS.ZEV", L"filler"}))
      << "no new batch file and no temporary file is left";
}

struct Ended {};

TEST_F(WindowsFiles, TheCheckpointIsPassedBetweenEntriesAndBlocksAndAnEndingLeavesNoHandle) {
  for (int i = 0; i < 300; ++i) dir.write(L"many\\file" + std::to_wstring(i) + L".txt", "");
  std::string text;
  while (text.size() < (1u << 20)) text += "ARJ=C:\\ARJ\\ARJ.EXE\r\n";
  dir.write(L"PATHS.ZEV", text);
  int calls = 0;
  int endAt = -1;
  fs.setCheckpoint([&] {
    if (++calls == endAt) throw Ended{};
  });
  EXPECT_FALSE(fs.findFile("MANY\\*.EXE"));
  EXPECT_GE(calls, 300);
  // Names missing from one folder share one pass over it.
  calls = 0;
  const std::string_view missing[] = {"MANY\\PATHS.ZEV", "MANY\\NETMAIL.ZEV", "MANY\\*.EXE"};
  FoundFile none[3];
  fs.findFiles(missing, none);
  EXPECT_FALSE(none[0].found() || none[1].found() || none[2].found());
  EXPECT_GE(calls, 300);
  EXPECT_LT(calls, 600);
  DWORD handles = 0;
  ASSERT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &handles) != 0);
  calls = 0;
  endAt = 100;
  EXPECT_THROW((void)fs.findFile("MANY\\*.EXE"), Ended);
  calls = 0;
  EXPECT_THROW(
      {
        AppendFile file;
        (void)file.create(fs, "MANY\\NEW.BAT");
      },
      Ended);
  calls = 0;
  endAt = 5;
  EXPECT_THROW(
      {
        AppendFile batch;
        ASSERT_EQ(batch.create(fs, "NIGHT.BAT"), kOk);
        ASSERT_EQ(batch.writeLine("ZEV B"), kOk);
        DosError error = kOk;
        (void)readAll(fs, "PATHS.ZEV", error);
      },
      Ended);
  DWORD after = 0;
  ASSERT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &after) != 0);
  EXPECT_EQ(after, handles);
  EXPECT_EQ(dir.entries(), (std::vector<std::wstring>{L"PATHS.ZEV", L"many"}));
  EXPECT_EQ(dir.entries(L"many").size(), 300u);
}

TEST(WindowsNames, CodePage437RoundTripsAndControlCharactersDoNot) {
  for (int byte = 0x20; byte <= 0xff; ++byte) {
    SCOPED_TRACE(byte);
    const std::string dos(1, static_cast<char>(byte));
    const std::optional<std::wstring> wide = host::wideFromDos(dos);
    ASSERT_TRUE(wide.has_value());
    ASSERT_EQ(wide->size(), 1u);
    if (byte >= 0x80) {
      EXPECT_GE(static_cast<unsigned>((*wide)[0]), 0xa0u) << "never Latin-1's control range";
    }
    EXPECT_EQ(host::dosFromWide(*wide), dos);
  }
  EXPECT_EQ(host::wideFromDos("\x82t\xe9"), std::wstring(L"\u00e9t\u0398"));
  for (const char control : {'\x01', '\x1a', '\x1f'}) EXPECT_FALSE(host::wideFromDos(std::string("A") + control));
  for (const wchar_t unit : {L'\x0001', L'\x007f', L'\x4e2d', L'\xd83d'})
    EXPECT_FALSE(host::dosFromWide(std::wstring(1, unit)));
}

TEST(WindowsErrors, MapToTheDosNumbers) {
  struct Case {
    DWORD code;
    Operation operation;
    DosError error;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, Operation::Open, kFileNotFound},
      {ERROR_FILE_NOT_FOUND, Operation::Create, kPathNotFound},
      {ERROR_PATH_NOT_FOUND, Operation::Open, kPathNotFound},
      {ERROR_INVALID_NAME, Operation::Create, kPathNotFound},
      {ERROR_FILENAME_EXCED_RANGE, Operation::Open, kPathNotFound},
      {ERROR_TOO_MANY_OPEN_FILES, Operation::Open, kTooManyOpenFiles},
      {ERROR_ACCESS_DENIED, Operation::Write, kAccessDenied},
      {ERROR_INVALID_DRIVE, Operation::Open, kInvalidDrive},
      {ERROR_SHARING_VIOLATION, Operation::Open, kSharingViolation},
      {ERROR_LOCK_VIOLATION, Operation::Read, kSharingViolation},
      {ERROR_HANDLE_DISK_FULL, Operation::Write, kDiskWriteError},
      {ERROR_DISK_FULL, Operation::Close, kDiskWriteError},
      {ERROR_WRITE_PROTECT, Operation::Create, kWriteProtected},
      {ERROR_NOT_READY, Operation::Open, kDriveNotReady},
      {ERROR_WRITE_FAULT, Operation::Write, kWriteFault},
      {ERROR_READ_FAULT, Operation::Read, kReadFault},
      {ERROR_GEN_FAILURE, Operation::Open, kGeneralFailure},
      {ERROR_CRC, Operation::Read, kReadFault},
      {ERROR_IO_DEVICE, Operation::Write, kWriteFault},
      {ERROR_SUCCESS, Operation::Write, kDiskWriteError},  // a write that stopped short
      {ERROR_SUCCESS, Operation::Read, kDiskReadError},
      {ERROR_INVALID_PARAMETER, Operation::Open, kGeneralFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(fromWin32(c.code, c.operation), c.error);
  }
}

}  // namespace
}  // namespace zev::dos
