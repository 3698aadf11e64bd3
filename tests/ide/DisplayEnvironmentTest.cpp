// What the display is given beyond the IDE's environment: the offscreen platform when there is
// no screen, a private runtime folder when there is none, and what a death at start most likely
// means.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>

#include "ide/DisplayEnvironment.h"
#include "tests/ide/IdeTestSupport.h"

namespace {

// A private TMPDIR for the runtime folders; every variable changed is put back at the end.
class DisplayEnvironmentTest : public testing::Test {
 protected:
  DisplayEnvironmentTest() {
    m_strTmp = testing::TempDir() + "vitrel-env-" + std::to_string(getpid());
    std::filesystem::create_directories(m_strTmp);
    m_environment.Set("TMPDIR", m_strTmp.c_str());
    m_environment.UnsetScreenAndRuntime();
  }
  ~DisplayEnvironmentTest() override { std::filesystem::remove_all(m_strTmp); }

  void Set(const char* name, const char* value) { m_environment.Set(name, value); }

  static bool Adds(const CDisplayEnvironment& environment, const std::string& entry) {
    const auto& additions = environment.GetAdditions();
    return std::find(additions.begin(), additions.end(), entry) != additions.end();
  }

  CScopedEnvironment m_environment;
  std::string m_strTmp;
};

TEST_F(DisplayEnvironmentTest, OffscreenOnlyWhenNoScreenIsNamed) {
  const struct {
    const char* szDisplay;
    const char* szWayland;
    const char* szPlatform;
    bool bOffscreen;
  } cases[] = {
      {nullptr, nullptr, nullptr, true}, {"", "", "", true},           {":0", nullptr, nullptr, false},
      {nullptr, "wayland-0", nullptr, false}, {nullptr, nullptr, "xcb", false}, {":0", nullptr, "offscreen", false},
  };
  Set("XDG_RUNTIME_DIR", m_strTmp.c_str());
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.szDisplay ? test.szDisplay : "-") + " " + (test.szWayland ? test.szWayland : "-") +
                 " " + (test.szPlatform ? test.szPlatform : "-"));
    Set("DISPLAY", test.szDisplay);
    Set("WAYLAND_DISPLAY", test.szWayland);
    Set("QT_QPA_PLATFORM", test.szPlatform);
    std::string error;
    const auto environment = CDisplayEnvironment::Prepare(error);
    ASSERT_TRUE(environment) << error;
    EXPECT_EQ(test.bOffscreen, environment->IsOffscreen());
    EXPECT_EQ(test.bOffscreen, Adds(*environment, "QT_QPA_PLATFORM=offscreen"));
    // One note for the one decision, none otherwise; the runtime folder was set.
    EXPECT_EQ(test.bOffscreen ? 1u : 0u, environment->GetNotes().size());
    EXPECT_EQ("", environment->GetRuntimeDir());
  }
}

TEST_F(DisplayEnvironmentTest, APrivateRuntimeFolderLivesAsLongAsTheEnvironment) {
  Set("DISPLAY", ":0");
  std::string error;
  std::optional<CDisplayEnvironment> environment = CDisplayEnvironment::Prepare(error);
  ASSERT_TRUE(environment) << error;
  const std::string folder = environment->GetRuntimeDir();
  ASSERT_EQ(0u, folder.rfind(m_strTmp + "/vitrel-runtime-", 0)) << folder;
  EXPECT_TRUE(Adds(*environment, "XDG_RUNTIME_DIR=" + folder));
  ASSERT_EQ(1u, environment->GetNotes().size());
  EXPECT_NE(std::string::npos, environment->GetNotes()[0].find(folder));
  struct stat status {};
  ASSERT_EQ(0, stat(folder.c_str(), &status));
  EXPECT_EQ(0700u, status.st_mode & 07777);

  // Qt leaves files in it; they go with it, and a moved-from environment removes nothing.
  std::filesystem::create_directories(folder + "/qt/socket");
  CDisplayEnvironment moved = std::move(*environment);
  environment.reset();
  EXPECT_TRUE(std::filesystem::exists(folder));
  moved = CDisplayEnvironment();
  EXPECT_FALSE(std::filesystem::exists(folder));

  // A folder that cannot be made is an error, not a display started without one.
  Set("TMPDIR", "/nonexistent/tmp");
  EXPECT_FALSE(CDisplayEnvironment::Prepare(error));
  EXPECT_NE(std::string::npos, error.find("cannot make a runtime folder for the display in /nonexistent/tmp")) << error;
}

TEST_F(DisplayEnvironmentTest, ADeathAtStartIsExplainedByWhatTheDisplayWasGiven) {
  Set("XDG_RUNTIME_DIR", m_strTmp.c_str());
  Set("DISPLAY", ":99");
  std::string error;
  const auto onScreen = CDisplayEnvironment::Prepare(error);
  Set("DISPLAY", nullptr);
  const auto offscreen = CDisplayEnvironment::Prepare(error);
  ASSERT_TRUE(onScreen && offscreen) << error;

  EXPECT_EQ("the display ended (exit status 1)", onScreen->ExplainEarlyEnd("exit status 1", false));
  EXPECT_EQ(
      "the display ended (killed by signal 6) before it answered: Qt most likely could not open the screen it was "
      "given (DISPLAY=:99); start it where that screen runs, or set QT_QPA_PLATFORM=offscreen (or unset DISPLAY, "
      "WAYLAND_DISPLAY and QT_QPA_PLATFORM) to draw without a screen",
      onScreen->ExplainEarlyEnd("killed by signal 6", true));
  EXPECT_EQ(
      "the display ended (killed by signal 6) before it answered: Qt most likely found no offscreen platform plugin; "
      "install Qt's platform plugins (Debian: qt6-qpa-plugins)",
      offscreen->ExplainEarlyEnd("killed by signal 6", true));
}

}  // namespace
