#include "ide/DisplayLocator.h"

#include <cstdlib>
#include <filesystem>

#include "ide/DisplayProcess.h"

std::optional<std::string> CDisplayLocator::Find(const std::string& named, const std::vector<std::string>& folders,
                                                 std::string& error) {
  if (!named.empty()) return named;
  const char* variable = std::getenv(kVariable);
  if (variable != nullptr && *variable != '\0') return std::string(variable);
  std::string tried = std::string("$") + kVariable + " (unset)";
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    const std::string candidate = (std::filesystem::path(folder) / kProgramName).string();
    if (CDisplayProcess::IsExecutableFile(candidate)) return candidate;
    tried += ", " + candidate;
  }
  if (auto inPath = CDisplayProcess::FindProgram(kProgramName)) return inPath;
  tried += std::string(", ") + kProgramName + " in PATH";
  error = "no display program found (tried " + tried + "); set " + kVariable + " to the " + kProgramName +
          " program's path";
  return std::nullopt;
}

std::string CDisplayLocator::GetOwnFolder() {
  std::error_code failed;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", failed);
  return failed ? std::string() : self.parent_path().string();
}
