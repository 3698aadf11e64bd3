// The link's bytes as another IDE would see them: the objects vitrel-ide creates, read back
// through plain shm_open and compared with literal bytes, so that a fault shared by both sides of
// our own code (a wrong constant in one header both include) cannot pass unnoticed.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link/LinkObjects.h"
#include "tests/platform/LinkTestSupport.h"
#include "ide/IdeLink.h"

namespace {

struct ObjectBytes {
  std::size_t nSize = 0;
  mode_t mode = 0;
  std::array<std::uint8_t, 20> head{};  // the 16-byte header and 4 bytes of the body
};

// The object's size, mode and first 20 bytes, read without any code of ours.
bool ReadObject(const std::string& name, ObjectBytes& bytes) {
  const int fd = shm_open(name.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  struct stat status {};
  const bool bOk = fstat(fd, &status) == 0 && status.st_size >= 20 &&
                   pread(fd, bytes.head.data(), bytes.head.size(), 0) == static_cast<ssize_t>(bytes.head.size());
  bytes.nSize = static_cast<std::size_t>(status.st_size);
  bytes.mode = status.st_mode & 0777;
  close(fd);
  return bOk;
}

struct ExpectedHead {
  const char* szName;
  std::array<std::uint8_t, 20> head;
};

TEST(LinkBytesTest, ObjectsTheIdeCreatesHaveTheDocumentedBytes) {
  CTestNamespace testNamespace;
  for (const std::string_view name : CLinkObjects::kNames) testNamespace.Name(std::string(name));
  std::string error;
  auto link = CIdeLink::Create(error);
  ASSERT_TRUE(link) << error;

  // magic "VTMX"/"VTEV" little-endian, version 1, flags (bit 0: manual reset), reserved 0; then
  // the first word of the body: an event's state (only the outbound empty event starts set).
  const ExpectedHead heads[] = {
      {"LCDMapMemoryMutex", {'V', 'T', 'M', 'X', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"VEVOMapMemoryMutex", {'V', 'T', 'M', 'X', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"LCDMapMemoryCopyEvent", {'V', 'T', 'E', 'V', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"LCDMapMemoryEmptyEvent", {'V', 'T', 'E', 'V', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"VEVOMapMemoryCopyEvent", {'V', 'T', 'E', 'V', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"VEVOMapMemoryEmptyEvent", {'V', 'T', 'E', 'V', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
  };
  const std::string prefix = "/" + testNamespace.GetPrefix();
  for (const ExpectedHead& expected : heads) {
    SCOPED_TRACE(expected.szName);
    ObjectBytes bytes;
    ASSERT_TRUE(ReadObject(prefix + expected.szName, bytes));
    EXPECT_EQ(0600u, bytes.mode);
    const bool bMutex = std::strstr(expected.szName, "Mutex") != nullptr;
    // A mutex's body is the pthread_mutex_t, whose bytes are the C library's own.
    const std::size_t nCompared = bMutex ? 16 : 20;
    for (std::size_t i = 0; i < nCompared; ++i) EXPECT_EQ(expected.head[i], bytes.head[i]) << "byte " << i;
  }
  for (const char* area : {"LCDMapMemory", "VEVOMapMemory"}) {
    SCOPED_TRACE(area);
    ObjectBytes bytes;
    ASSERT_TRUE(ReadObject(prefix + area, bytes));
    EXPECT_EQ(12u + 65535u, bytes.nSize);  // the largest packet fits
    EXPECT_EQ(0600u, bytes.mode);
  }
}

}  // namespace
