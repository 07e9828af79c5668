#include "tests/support/small_disk.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// A tmpfs of a given size, mounted and remounted with mount(2), is Linux's;
// the other systems mount with other calls (nmount, mount_tmpfs) and the
// tests that need a small disk skip there.
#if defined(__linux__)
#include <sys/mount.h>
#define ZEV_SMALL_DISK_MOUNTS 1
#endif

namespace zev::test {

void SmallDisk::SetUp() {
  mountPoint = dir / "disk";
  dir.mkdir("disk");
#ifdef ZEV_SMALL_DISK_MOUNTS
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root or CAP_SYS_ADMIN): "
                 << std::strerror(errno);
  mounted_ = true;
#else
  GTEST_SKIP() << "a small tmpfs of its own is mounted with Linux's mount(2), which this system "
                  "does not have";
#endif
}

void SmallDisk::TearDown() {
  if (!mounted_) return;
#ifdef ZEV_SMALL_DISK_MOUNTS
  ::umount2(mountPoint.c_str(), MNT_DETACH);
#endif
}

void SmallDisk::write(const std::string& name, const std::string& bytes) const {
  dir.write("disk/" + name, bytes);
}

std::string SmallDisk::read(const std::string& name) const { return dir.read("disk/" + name); }

void SmallDisk::fillUp() const {
  const int fd = ::open((mountPoint + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, block.data(), 1) > 0) {
  }
  ::close(fd);
}

bool SmallDisk::remountReadOnly() const {
#if defined(ZEV_SMALL_DISK_MOUNTS) && defined(MS_REMOUNT)
  return ::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
#else
  errno = ENOSYS;
  return false;
#endif
}

}  // namespace zev::test
