#include "ide/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<std::string> CAtomicFile::Read(const std::string& path, std::uintmax_t maxBytes) {
  std::error_code failed;
  if (!std::filesystem::is_regular_file(path, failed)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, failed);
  if (failed || size > maxBytes) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  // The file may grow while it is read (the display appends lines): never past the limit.
  char chunk[65536];
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    if (bytes.size() + static_cast<std::size_t>(file.gcount()) > maxBytes) return std::nullopt;
    bytes.append(chunk, static_cast<std::size_t>(file.gcount()));
  }
  return bytes;
}

bool CAtomicFile::Write(const std::string& path, std::string_view bytes, std::string& error) {
  // A new temporary file beside the target (mkstemp: a name nobody can plant a link under in
  // advance; the same file system, so the rename is atomic), renamed over the target.
  const std::filesystem::path targetPath(path);
  // Appended piece by piece: "." + string trips a false -Wrestrict of GCC 12 in release builds.
  std::string name = ".";
  name += targetPath.filename().string();
  name += ".XXXXXX";
  std::string temporary = (targetPath.parent_path() / name).string();
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "cannot write \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  bool bWritten = fchmod(fd, 0644) == 0;
  for (std::size_t done = 0; bWritten && done < bytes.size();) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    bWritten = written > 0;
    if (bWritten) done += static_cast<std::size_t>(written);
  }
  const int writeError = errno;
  const bool bClosed = close(fd) == 0;
  if (!bWritten || !bClosed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write \"" + path + "\": " + std::strerror(!bWritten ? writeError : errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool CAtomicFile::Copy(const std::string& source, const std::string& target, std::uintmax_t maxBytes,
                       std::string& error) {
  const auto bytes = Read(source, maxBytes);
  if (!bytes) {
    error = "cannot read \"" + source + "\"";
    return false;
  }
  return Write(target, *bytes, error);
}
