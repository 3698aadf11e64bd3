// vitrel-ide's glass commands against the display program itself (offscreen platform) and the
// shipped demo panel file: the glass read as text, a snapshot of the real window, the self-test
// on clean and faulty wiring, and a display that ends with a killed vitrel-ide.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ide/GlassReading.h"
#include "tests/ide/IdeTestSupport.h"

namespace {

// The demo panel's wiring: digits at 0x20..0x25, words and units at 0x30 (minus bit 2, kg bit 4),
// colons at 0x31, points at 0x32.
constexpr const char* kMinusOnePointTwoFiveKg =
    "memory 0x20=0 0x21=0 0x22=0x06 0x23=0x5B 0x24=0x6D 0x25=0x3F 0x30=0x14 0x31=0 0x32=0x04\n";

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class RealDisplayGlassTest : public testing::Test {
 protected:
  // The display needs no screen: it draws on Qt's offscreen platform. A short tick: these
  // tests are about what the glass shows, not about the tick's length.
  RealDisplayGlassTest() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    m_environment.SetKnob("VITREL_REFRESH_MS", "20");
  }
  ~RealDisplayGlassTest() override {
    for (const std::string& path : m_files) std::remove(path.c_str());
  }

  std::string TempPath(const std::string& name) {
    return m_files.emplace_back(testing::TempDir() + m_environment.GetPrefix() + name);
  }

  ProgramOutcome RunScript(const std::string& text) {
    const std::string script = TempPath("script.txt");
    std::ofstream(script) << text;
    return RunProgram(VITREL_IDE_PATH, {"--display", VITREL_PATH, script});
  }

  CToolsTestEnvironment m_environment;
  std::vector<std::string> m_files;
};

TEST_F(RealDisplayGlassTest, ExpectAndSnapshotSeeTheRealGlass) {
  const std::string png = TempPath("glass.png");
  const ProgramOutcome outcome =
      RunScript(std::string("load ") + DEMO_PANEL_PATH + "\n" + kMinusOnePointTwoFiveKg +
                "expect \"-1.250 kg\"\nsnapshot " + png + "\nmemory 0x30=0x10\nexpect \"-1.250 kg\" within 1500\n");
  EXPECT_EQ(3, outcome.status) << outcome.err;
  EXPECT_TRUE(Contains(outcome.out, "expect: the glass reads \"-1.250 kg\"")) << outcome.out;
  EXPECT_TRUE(Contains(outcome.err, "it read \"1.250 kg\"")) << outcome.err;
  // A PNG of the whole panel window, not a stand-in: its width is in bytes 16..19 of IHDR.
  const std::string picture = ReadWholeFile(png);
  ASSERT_GT(picture.size(), 24u);
  EXPECT_EQ(std::string("\x89PNG\r\n\x1A\n", 8), picture.substr(0, 8));
  const unsigned width = static_cast<unsigned char>(picture[18]) << 8 | static_cast<unsigned char>(picture[19]);
  EXPECT_GT(width, 700u);
  EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved());
}

// Prints the map and the time it took; the demo's 9 addresses need 7 steps.
TEST_F(RealDisplayGlassTest, SelfTestFindsTheDemoPanelClean) {
  const ProgramOutcome outcome = RunScript(std::string("selftest ") + DEMO_PANEL_PATH + "\nexpect \"\" within 0\n");
  EXPECT_EQ(0, outcome.status) << outcome.err << outcome.out;
  EXPECT_TRUE(Contains(outcome.out, "selftest: the wiring is clean; 7 steps, ")) << outcome.out;
  for (const char* row : {"Number1.a     0x0020   0    lights\n", "Number6.g     0x0025   6    lights\n",
                          "Negative      0x0030   2    lights\n", "Dot5          0x0032   4    lights\n"})
    EXPECT_TRUE(Contains(outcome.out, row)) << row;
  EXPECT_TRUE(Contains(outcome.out, "expect: the glass reads \"\"")) << outcome.out;
  const auto summary = outcome.out.find("selftest: ");
  if (summary != std::string::npos) RecordProperty("selftest", outcome.out.substr(summary));
}

TEST_F(RealDisplayGlassTest, SelfTestReportsEveryFaultOfAFaultyPanelFile) {
  const ProgramOutcome outcome = RunScript(std::string("selftest ") + IDE_TEST_DATA + "/faulty_wiring.xml\n");
  EXPECT_EQ(4, outcome.status) << outcome.err;
  for (const char* fault : {"fault: bit 3 of 0x0020 lights 2 parts: G KG\n",
                            "fault: bit 2 of 0x0024 lights 2 parts: Number2.c Number2.d\n",
                            "fault: Negative never lights: wired to bit 9 of 0x0020\n",
                            "fault: OZ is disabled: wired to bit 5 of 0x0020\n", "selftest: 4 faults; "})
    EXPECT_TRUE(Contains(outcome.out, fault)) << fault << "\n" << outcome.out;
}

// The display ticks at the period --tick gives it; a period it cannot take leaves it at one
// second and says so once.
TEST_F(RealDisplayGlassTest, TheDisplayTicksAtTheTickItIsGiven) {
  const std::string watch = TempPath("watch");
  setenv("VITREL_WATCH_DIR", watch.c_str(), 1);
  const std::string script = TempPath("ticks.txt");
  std::ofstream(script) << "handle\nwait 600\n";
  const ProgramOutcome fast = RunProgram(VITREL_IDE_PATH, {"--display", VITREL_PATH, "--tick", "20", script});
  const auto reading = ParseGlassReading(ReadWholeFile(watch + "/latest.json"));
  setenv("VITREL_REFRESH_MS", "5", 1);
  const ProgramOutcome refused = RunProgram(VITREL_IDE_PATH, {"--display", VITREL_PATH, "-e", "handle"});
  unsetenv("VITREL_REFRESH_MS");
  unsetenv("VITREL_WATCH_DIR");
  std::filesystem::remove_all(watch);

  EXPECT_EQ(0, fast.status) << fast.err;
  ASSERT_TRUE(reading);
  // A one-second tick would have shown none or one in that time.
  EXPECT_GE(reading->nTick, 5u);
  EXPECT_EQ(0, refused.status) << refused.err;
  const std::string warning =
      "Vitrel: VITREL_REFRESH_MS=\"5\" is not a number of milliseconds from 10 to 1000; the panel refreshes every "
      "1000 ms\n";
  const auto at = refused.err.find(warning);
  EXPECT_NE(std::string::npos, at) << refused.err;
  EXPECT_EQ(std::string::npos, refused.err.find("VITREL_REFRESH_MS", at + warning.size())) << "said more than once";
}

// The demo on a fresh headless machine: nothing set, and the display says nothing either (no
// warning about a missing runtime folder).
TEST_F(RealDisplayGlassTest, RunsWithNoScreenAndNothingSetUp) {
  CScopedEnvironment environment;
  environment.UnsetScreenAndRuntime();
  const ProgramOutcome outcome =
      RunScript(std::string("load ") + DEMO_PANEL_PATH + "\n" + kMinusOnePointTwoFiveKg + "expect \"-1.250 kg\"\n");
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("", outcome.err);
}

TEST_F(RealDisplayGlassTest, AKilledIdeTakesTheDisplayAlongWithinASecond) {
  const std::string script = TempPath("killed.txt");
  std::ofstream(script) << "handle\nwait 60000\n";
  // A named watch folder and runtime folder: the killed IDE cannot remove private ones, the test
  // removes these.
  const std::string watch = TempPath("killed-watch");
  const std::string runtime = TempPath("killed-runtime");
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const pid_t ide = StartInBackground(VITREL_IDE_PATH, {"--display", VITREL_PATH, script},
                                      {"VITREL_WATCH_DIR=" + watch, "XDG_RUNTIME_DIR=" + runtime},
                                      TempPath("killed.out"));
  ASSERT_GT(ide, 0);
  // The display runs once the link objects exist and the `t` was answered: wait for its child.
  pid_t display = -1;
  for (int i = 0; i < 400 && display <= 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream children("/proc/" + std::to_string(ide) + "/task/" + std::to_string(ide) + "/children");
    children >> display;
  }
  ASSERT_GT(display, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past start-up, link idle
  kill(ide, SIGKILL);
  waitpid(ide, nullptr, 0);
  EXPECT_TRUE(EndsWithin(display, std::chrono::seconds(1)));

  const ProgramOutcome next = RunScript("handle\n");
  EXPECT_EQ(0, next.status) << next.err;
  EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved());
  std::filesystem::remove_all(watch);
  std::filesystem::remove_all(runtime);
}

// Eight IDE/display pairs at once, each in its own namespace and watch folder, each showing a
// different digit: every one reads its own digit and nothing else.
TEST_F(RealDisplayGlassTest, EightDisplaysSideBySideSeeOnlyTheirOwnGlass) {
  constexpr const char* kDigits[] = {"0x3F", "0x06", "0x5B", "0x4F", "0x66", "0x6D", "0x7D", "0x07"};
  std::vector<pid_t> ides;
  std::vector<std::string> outputs;
  for (int i = 0; i < 8; ++i) {
    const std::string digit = std::to_string(i);
    const std::string script = TempPath("side-" + digit + ".txt");
    std::ofstream(script) << "load " << DEMO_PANEL_PATH << "\n"
                          << "memory 0x20=0 0x21=0 0x22=0 0x23=0 0x24=0 0x25=" << kDigits[i]
                          << " 0x30=0 0x31=0 0x32=0\nexpect \"" << digit << "\" within 10000\n";
    outputs.push_back(TempPath("side-" + digit + ".out"));
    ides.push_back(StartInBackground(VITREL_IDE_PATH, {"--display", VITREL_PATH, "--start-timeout", "30000", script},
                                     {"VITREL_LINK_NAMESPACE=" + m_environment.GetPrefix() + digit + "-"},
                                     outputs.back()));
  }
  for (std::size_t i = 0; i < ides.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(0, WaitForExitStatus(ides[i]));
    const std::string out = ReadWholeFile(outputs[i]);
    EXPECT_TRUE(Contains(out, "expect: the glass reads \"" + std::to_string(i) + "\"")) << out;
  }
  for (int i = 0; i < 8; ++i) {
    setenv("VITREL_LINK_NAMESPACE", (m_environment.GetPrefix() + std::to_string(i) + "-").c_str(), 1);
    EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved()) << i;
  }
  setenv("VITREL_LINK_NAMESPACE", m_environment.GetPrefix().c_str(), 1);
}

}  // namespace
