// The run on the Windows console as a whole: what holds from its start to
// its end, whatever the body does.
#include <gtest/gtest.h>

#include "platform/terminal.hpp"
#include "platform/win32/console_ending.hpp"

namespace zev {
namespace win32 {
namespace {

// The standard handles on NUL for the test's lifetime: the run meets no
// console of any size and reads no key the test program might need.
class StandardHandlesOnNul {
 public:
  StandardHandlesOnNul()
      : input_(::GetStdHandle(STD_INPUT_HANDLE)), output_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
    nul_ = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
    ::SetStdHandle(STD_INPUT_HANDLE, nul_);
    ::SetStdHandle(STD_OUTPUT_HANDLE, nul_);
  }
  ~StandardHandlesOnNul() {
    ::SetStdHandle(STD_INPUT_HANDLE, input_);
    ::SetStdHandle(STD_OUTPUT_HANDLE, output_);
    if (nul_ != INVALID_HANDLE_VALUE) ::CloseHandle(nul_);
  }
  bool ready() const { return nul_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE input_;
  HANDLE output_;
  HANDLE nul_;
};

TEST(RunOnTerminal, ADriveFaultIsAnErrorForTheWholeRunNeverTheSystemsDialog) {
  constexpr UINT kDriveFaults = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
  const StandardHandlesOnNul handles;
  ASSERT_TRUE(handles.ready());
  // The caller's own setting: one flag the run does not touch.
  const UINT before = ::SetErrorMode(SEM_NOGPFAULTERRORBOX);
  UINT during = 0;
  const int status = runOnTerminal("test", [&](ConsoleDevice&) {
    during = ::GetErrorMode();
    return 7;
  });
  const UINT after = ::GetErrorMode();
  ::SetErrorMode(before);
  EXPECT_EQ(status, 7);
  EXPECT_EQ(during & kDriveFaults, kDriveFaults);
  EXPECT_NE(during & SEM_NOGPFAULTERRORBOX, 0u) << "the caller's flag stays";
  EXPECT_EQ(after, static_cast<UINT>(SEM_NOGPFAULTERRORBOX)) << "put back as found";
}

}  // namespace
}  // namespace win32
}  // namespace zev
