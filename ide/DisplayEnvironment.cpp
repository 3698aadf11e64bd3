#include "ide/DisplayEnvironment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

std::string TemporaryRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// "DISPLAY=:1" for each screen variable that is set, joined by ", ".
std::string DescribeScreenVariables() {
  std::string text;
  for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
    if (!IsSet(name)) continue;
    if (!text.empty()) text += ", ";
    text += std::string(name) + "=" + std::getenv(name);
  }
  return text;
}

}  // namespace

CDisplayEnvironment::CDisplayEnvironment(CDisplayEnvironment&& other) noexcept
    : m_additions(std::move(other.m_additions)),
      m_notes(std::move(other.m_notes)),
      m_bOffscreen(other.m_bOffscreen),
      m_strScreen(std::move(other.m_strScreen)),
      m_strRuntimeDir(std::exchange(other.m_strRuntimeDir, {})) {}

CDisplayEnvironment& CDisplayEnvironment::operator=(CDisplayEnvironment&& other) noexcept {
  if (this != &other) {
    RemoveRuntimeDir();
    m_additions = std::move(other.m_additions);
    m_notes = std::move(other.m_notes);
    m_bOffscreen = other.m_bOffscreen;
    m_strScreen = std::move(other.m_strScreen);
    m_strRuntimeDir = std::exchange(other.m_strRuntimeDir, {});
  }
  return *this;
}

CDisplayEnvironment::~CDisplayEnvironment() { RemoveRuntimeDir(); }

void CDisplayEnvironment::RemoveRuntimeDir() {
  if (m_strRuntimeDir.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(m_strRuntimeDir, ignored);
  m_strRuntimeDir.clear();
}

std::optional<CDisplayEnvironment> CDisplayEnvironment::Prepare(std::string& error) {
  CDisplayEnvironment environment;
  environment.m_strScreen = DescribeScreenVariables();
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY") && !IsSet("QT_QPA_PLATFORM")) {
    environment.m_bOffscreen = true;
    environment.m_additions.emplace_back(kOffscreen);
    environment.m_notes.emplace_back(
        "no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM: the display draws offscreen (its glass is read "
        "through the watch folder)");
  }
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
    // mkdtemp makes the folder with mode 0700, as Qt requires of a runtime folder.
    std::string pattern = TemporaryRoot() + "/vitrel-runtime-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      error = "cannot make a runtime folder for the display in " + TemporaryRoot() + ": " + std::strerror(errno);
      return std::nullopt;
    }
    environment.m_strRuntimeDir = pattern;
    environment.m_additions.push_back("XDG_RUNTIME_DIR=" + pattern);
    environment.m_notes.push_back("no XDG_RUNTIME_DIR: the display gets the private runtime folder " + pattern);
  }
  return environment;
}

std::string CDisplayEnvironment::ExplainEarlyEnd(const std::string& status, bool bKilledBySignal) const {
  std::string text = "the display ended (" + status + ")";
  if (!bKilledBySignal) return text;
  text += " before it answered";
  if (m_bOffscreen)
    return text + ": Qt most likely found no offscreen platform plugin; install Qt's platform plugins "
                  "(Debian: qt6-qpa-plugins)";
  return text + ": Qt most likely could not open the screen it was given (" + m_strScreen +
         "); start it where that screen runs, or set QT_QPA_PLATFORM=offscreen (or unset DISPLAY, "
         "WAYLAND_DISPLAY and QT_QPA_PLATFORM) to draw without a screen";
}
