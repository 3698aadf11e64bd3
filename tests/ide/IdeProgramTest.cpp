// The vitrel-ide program as a user runs it: a script or standard input against a display it
// starts (the fake_display fixture), the printed replies, the messages and exit statuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>

#include "tests/ide/IdeTestSupport.h"

namespace {

class IdeProgramTest : public testing::Test {
 protected:
  std::string WriteScript(const std::string& text) {
    const std::string path = testing::TempDir() + "vitrel-ide-script-" + std::to_string(getpid()) + ".txt";
    std::ofstream(path) << text;
    m_strScript = path;
    return path;
  }
  ~IdeProgramTest() override {
    if (!m_strScript.empty()) std::remove(m_strScript.c_str());
  }

  static ProgramOutcome RunIde(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), {"--display", FAKE_DISPLAY_PATH});
    return RunProgram(VITREL_IDE_PATH, args, input);
  }

  CToolsTestEnvironment m_environment;
  std::string m_strScript;
};

TEST_F(IdeProgramTest, ScriptRunsAgainstTheDisplayAndPrintsEachReply) {
  const std::string panelFile = testing::TempDir() + m_environment.GetPrefix() + "panel file.xml";
  const std::string script = WriteScript(
      "# a session\n"
      "handle\n"
      "memory 0x40=0x01 0x41=2\n"
      "wait 10\n"
      "addresses\n"
      "save " + panelFile + "\n"
      "load " + panelFile + "\n"
      "quit\n");
  const ProgramOutcome outcome = RunIde({script});
  std::remove(panelFile.c_str());
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("",  outcome.err);
  EXPECT_EQ(
      "t reply: window handle 0x0002A05C\n"
      "r reply: memory values applied\n"
      "u reply: real time sample on, 9 addresses: 0x0020 0x0023 0x0021 0x0022 0x0024 0x0025 0x0026 0x0027 0x0028\n"
      "s reply: panel file saved\n"
      "p reply: panel file loaded\n"
      "display ended (exit status 0)\n",
      outcome.out);
  EXPECT_EQ("args Owner VEVO", m_environment.ReadLog().front());
  EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved());
}

// A simulator streams memory lines into `vitrel-ide -` as its program runs: each line reaches
// the display when it is written, not when the stream ends.
TEST_F(IdeProgramTest, StreamedMemoryLinesReachTheDisplayAsTheyArrive) {
  const std::string out = testing::TempDir() + "vitrel-ide-stream-" + std::to_string(getpid()) + ".out";
  const std::string command = std::string(VITREL_IDE_PATH) + " --display " + FAKE_DISPLAY_PATH + " - >" + out + " 2>&1";
  FILE* stream = popen(command.c_str(), "w");
  ASSERT_NE(nullptr, stream);
  const auto commandsSeen = [this] {
    const auto log = m_environment.ReadLog();
    // "command " and the packet in hex: four bytes before the command letter ('r' is 0x72).
    return std::count_if(log.begin(), log.end(),
                         [](const std::string& line) { return line.starts_with("command ") && line.substr(16, 2) == "72"; });
  };
  constexpr unsigned kDigits[] = {0x3F, 0x06, 0x5B};  // 0, 1, 2 on the left digit
  for (int step = 1; step <= 3; ++step) {
    std::fprintf(stream, "memory 0x20=0x10 0x21=0 0x22=0 0x23=0x%02X 0x24=0 0x25=0 0x26=0 0x27=0 0x28=0\n",
                 kDigits[step - 1]);
    std::fflush(stream);
    // The memory report of this line arrives while the stream stays open.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (commandsSeen() < step && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(step, commandsSeen());
  }
  std::fputs("expect \"2 kg\" within 3000\n", stream);
  const int status = pclose(stream);
  std::ifstream printed(out);
  const std::string text((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << text;
  EXPECT_NE(std::string::npos, text.find("r reply: memory values applied\nexpect: the glass reads \"2 kg\"")) << text;
  std::remove(out.c_str());
  EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved());
}

// Typed commands run one by one; a mistyped one is reported and the session goes on, but the
// exit status remembers it. The end of input quits the display.
TEST_F(IdeProgramTest, StandardInputRunsLineByLineAndQuitsAtItsEnd) {
  const ProgramOutcome outcome = RunIde({"--owner", "RUVORO"}, "handle\nbogus\naddresses\n");
  EXPECT_EQ(2, outcome.status);
  EXPECT_EQ("vitrel-ide: unknown command \"bogus\" (expected load, save, memory, handle, addresses, wait, expect, "
            "expect-image, snapshot, selftest or quit)\n",
            outcome.err);
  EXPECT_EQ(
      "t reply: window handle 0x0002A05C\n"
      "u reply: real time sample on, 9 addresses: 0x0020 0x0023 0x0021 0x0022 0x0024 0x0025 0x0026 0x0027 0x0028\n"
      "display ended (exit status 0)\n",
      outcome.out);
  EXPECT_EQ("args Owner RUVORO", m_environment.ReadLog().front());
}

struct FailureCase {
  const char* szName;
  std::vector<std::string> args;
  int nStatus;
  const char* szError;
  bool bDisplayStarted;
};

TEST_F(IdeProgramTest, FailuresGiveAMessageAndANonZeroStatus) {
  const std::string badScript = WriteScript("handle\nmemory 0x40=300\nquit\n");
  const FailureCase cases[] = {
      {"bad script line", {badScript}, 2, ": line 2: memory: \"0x40=300\" is not ADDR=VALUE", false},
      {"bad -e command", {"-e", "handle", "-e", "save"}, 2, "command 2: save: a panel file path is missing", false},
      {"unreadable script", {"/nonexistent/script"}, 2, "cannot read the script \"/nonexistent/script\"", false},
      {"folder as script", {"/"}, 2, "cannot read the script \"/\": Is a directory", false},
      {"unknown option", {"--fast"}, 2, "unknown option --fast", false},
      {"bad owner", {"--owner", "vevo"}, 2, "expected VEVO or RUVORO", false},
      {"bad time limit", {"--reply-timeout", "soon"}, 2, "\"soon\" is not a number of milliseconds", false},
      {"tick too short", {"--tick", "5"}, 2, "option --tick: expected a number of milliseconds from 10 to 1000, not \"5\"",
       false},
      {"tick not a number", {"--tick", "1s"}, 2, "option --tick: expected a number of milliseconds", false},
      {"no display", {"--display", "/nonexistent/vitrel", "-e", "handle"}, 1, "cannot start the display", false},
      {"no reply", {"--reply-timeout", "300", "-e", "addresses"}, 1, "no reply to 'u' within 300 ms", true},
  };
  for (const FailureCase& test : cases) {
    SCOPED_TRACE(test.szName);
    m_environment.SetKnob("FAKE_DISPLAY_ANSWER", "t");
    m_environment.ClearLog();
    const ProgramOutcome outcome = RunIde(test.args);
    EXPECT_EQ(test.nStatus, outcome.status);
    EXPECT_NE(std::string::npos, outcome.err.find(test.szError)) << outcome.err;
    EXPECT_EQ(test.bDisplayStarted, !m_environment.ReadLog().empty());
    EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved());
  }
}

// The display's replies to load and save say nothing of the outcome; vitrel-ide finds out for
// itself, and a load or save that did not happen fails with the reason instead of passing.
TEST_F(IdeProgramTest, ALoadOrSaveThatDidNotHappenFailsWithTheReason) {
  const std::filesystem::path folder = testing::TempDir() + m_environment.GetPrefix() + "panel-files";
  std::filesystem::create_directories(folder);
  const std::string noOption = (folder / "no-option.xml").string();
  const std::string noDigits = (folder / "no-digits.xml").string();
  std::ofstream(noOption) << "<?xml version=\"1.0\"?><SingleObject></SingleObject><MultiObject></MultiObject>";
  std::ofstream(noDigits) << "<Option><RealTimeSample>TRUE</RealTimeSample></Option><SingleObject></SingleObject>";
  const struct {
    const char* szName;
    std::string command;
    const char* szError;
  } cases[] = {
      {"missing file", "load /nonexistent/panel.xml",
       "could not load the panel file \"/nonexistent/panel.xml\": cannot read it: No such file or directory"},
      {"a folder", "load " + folder.string(), "\": it is not a regular file"},
      {"no option", "load " + noOption, "it holds no <Option> with <RealTimeSample>"},
      {"no digit section", "load " + noDigits, "it holds no <MultiObject> section"},
      {"missing folder", "save /nonexistent/folder/panel.xml",
       "could not save the panel file \"/nonexistent/folder/panel.xml\": no file was made: the folder "
       "\"/nonexistent/folder\" cannot be used: No such file or directory"},
      {"self-test of a missing file", "selftest /nonexistent/panel.xml",
       "selftest: the display could not load the panel file \"/nonexistent/panel.xml\""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.szName);
    const ProgramOutcome outcome = RunIde({"-e", test.command, "-e", "handle"});
    EXPECT_EQ(1, outcome.status);
    EXPECT_NE(std::string::npos, outcome.err.find(test.szError)) << outcome.err;
    EXPECT_EQ(std::string::npos, outcome.out.find("panel file")) << outcome.out;
    EXPECT_EQ(std::string::npos, outcome.out.find("window handle")) << outcome.out;  // the script stopped
    EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved());
  }
  std::filesystem::remove_all(folder);
}

// Installed, vitrel-ide and Vitrel share bin/: with no display named, the one beside
// vitrel-ide is started, even when PATH holds another.
TEST_F(IdeProgramTest, WithoutADisplayNamedTheVitrelBesideItIsStarted) {
  const std::string folder = testing::TempDir() + "vitrel-beside-" + std::to_string(getpid());
  const std::string decoy = folder + "/path";
  std::filesystem::create_directories(decoy);
  std::filesystem::copy_file(VITREL_IDE_PATH, folder + "/vitrel-ide");
  std::filesystem::permissions(folder + "/vitrel-ide", std::filesystem::perms::owner_all);
  std::filesystem::create_symlink(FAKE_DISPLAY_PATH, folder + "/Vitrel");
  std::filesystem::create_symlink("/bin/false", decoy + "/Vitrel");
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (decoy + ":" + savedPath).c_str(), 1);
  unsetenv("VITREL_DISPLAY");
  const ProgramOutcome beside = RunProgram(folder + "/vitrel-ide", {"-e", "handle"});
  // Without one beside it, PATH is searched.
  std::filesystem::remove(folder + "/Vitrel");
  const ProgramOutcome inPath = RunProgram(folder + "/vitrel-ide", {"-e", "handle"});
  // Nowhere: the message says what was tried and what to set.
  setenv("PATH", decoy.c_str(), 1);
  std::filesystem::remove(decoy + "/Vitrel");
  const ProgramOutcome nowhere = RunProgram(folder + "/vitrel-ide", {"-e", "handle"});
  setenv("PATH", savedPath.c_str(), 1);
  std::filesystem::remove_all(folder);

  EXPECT_EQ(0, beside.status) << beside.err;
  EXPECT_EQ("t reply: window handle 0x0002A05C\ndisplay ended (exit status 0)\n", beside.out);
  EXPECT_EQ(1, inPath.status);
  EXPECT_NE(std::string::npos, inPath.err.find("the display ended (exit status 1)")) << inPath.err;
  EXPECT_EQ(2, nowhere.status);
  EXPECT_EQ("vitrel-ide: no display program found (tried $VITREL_DISPLAY (unset), " + folder +
                "/Vitrel, Vitrel in PATH); set VITREL_DISPLAY to the Vitrel program's path, or use --display\n",
            nowhere.err);
}

#ifdef VITREL_PATH
// Run from its build tree, with nothing beside it, no $VITREL_DISPLAY and none in PATH, the
// program starts the display that the same build made.
TEST_F(IdeProgramTest, FromItsBuildTreeItStartsTheDisplayOfThatBuild) {
  const std::string empty = testing::TempDir() + "vitrel-empty-path-" + std::to_string(getpid());
  std::filesystem::create_directories(empty);
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  const char* savedDisplay = std::getenv("VITREL_DISPLAY");
  const std::string savedDisplayValue = savedDisplay ? savedDisplay : "";
  setenv("PATH", empty.c_str(), 1);
  unsetenv("VITREL_DISPLAY");
  const ProgramOutcome outcome = RunProgram(VITREL_IDE_PATH, {"-e", "addresses"});
  setenv("PATH", savedPath.c_str(), 1);
  if (savedDisplay) setenv("VITREL_DISPLAY", savedDisplayValue.c_str(), 1);
  std::filesystem::remove_all(empty);

  EXPECT_EQ(0, outcome.status) << outcome.err;
  // The real display's scale panel watches its 23 pictures' addresses.
  EXPECT_NE(std::string::npos, outcome.out.find("u reply: real time sample")) << outcome.out;
}
#endif

// --tick sets the display's refresh tick; without it the display follows VITREL_REFRESH_MS.
TEST_F(IdeProgramTest, TheTickGoesToTheDisplayItStarts) {
  const auto loggedTick = [&] {
    for (const std::string& line : m_environment.ReadLog())
      if (line.starts_with("tick ")) return line;
    return std::string("no tick logged");
  };
  m_environment.SetKnob("VITREL_REFRESH_MS", "30");
  const ProgramOutcome inherited = RunIde({"-e", "handle"});
  EXPECT_EQ(0, inherited.status) << inherited.err;
  EXPECT_EQ("tick 30", loggedTick());
  m_environment.ClearLog();
  const ProgramOutcome given = RunIde({"--tick", "20", "-e", "handle"});
  EXPECT_EQ(0, given.status) << given.err;
  EXPECT_EQ("tick 20", loggedTick());
}

// A fresh headless machine: no screen, no runtime folder, nothing set up. The display draws
// offscreen in a runtime folder of its own, which goes with the session; --verbose says so once.
TEST_F(IdeProgramTest, WithoutAScreenTheDisplayDrawsOffscreenInAPrivateRuntimeFolder) {
  const std::string tmp = testing::TempDir() + m_environment.GetPrefix() + "tmp";
  std::filesystem::create_directories(tmp);
  CScopedEnvironment environment;
  environment.UnsetScreenAndRuntime();
  environment.Set("TMPDIR", tmp.c_str());
  const ProgramOutcome outcome = RunIde({"--verbose", "-e", "handle", "-e", "handle"});
  const std::vector<std::string> log = m_environment.ReadLog();
  // Without --verbose nothing is said.
  const ProgramOutcome quiet = RunIde({"-e", "handle"});
  const bool bLeftBehind = !std::filesystem::is_empty(tmp);
  std::filesystem::remove_all(tmp);

  EXPECT_EQ(0, outcome.status) << outcome.err;
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(0u, log[2].rfind("screen offscreen runtime " + tmp + "/vitrel-runtime-", 0)) << log[2];
  EXPECT_FALSE(bLeftBehind);
  const std::string runtime = log[2].substr(log[2].find(" runtime ") + 9);
  EXPECT_EQ("vitrel-ide: no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM: the display draws offscreen (its glass is "
            "read through the watch folder)\n"
            "vitrel-ide: no XDG_RUNTIME_DIR: the display gets the private runtime folder " + runtime + "\n",
            outcome.err);
  EXPECT_EQ(0, quiet.status);
  EXPECT_EQ("", quiet.err);
}

// A display that dies on a signal before it answers: the message names the likely cause and
// the fix, from what the display was given.
TEST_F(IdeProgramTest, ADisplayKilledAtStartGetsTheLikelyCauseAndTheFix) {
  const std::string aborting = testing::TempDir() + m_environment.GetPrefix() + "aborting-display";
  std::ofstream(aborting) << "#!/bin/sh\nkill -ABRT $$\n";
  std::filesystem::permissions(aborting, std::filesystem::perms::owner_all);
  CScopedEnvironment environment;
  environment.UnsetScreenAndRuntime();
  environment.Set("DISPLAY", ":99");
  const ProgramOutcome outcome = RunProgram(VITREL_IDE_PATH, {"--display", aborting, "-e", "handle"});
  std::remove(aborting.c_str());
  EXPECT_EQ(1, outcome.status);
  EXPECT_NE(std::string::npos,
            outcome.err.find("vitrel-ide: the display ended (killed by signal 6) before it answered: Qt most likely "
                             "could not open the screen it was given (DISPLAY=:99); start it where that screen runs, "
                             "or set QT_QPA_PLATFORM=offscreen"))
      << outcome.err;
  EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved());
}

TEST_F(IdeProgramTest, HelpDescribesTheCommandLineAndTheCommands) {
  const ProgramOutcome outcome = RunProgram(VITREL_IDE_PATH, {"--help"});
  EXPECT_EQ(0, outcome.status);
  for (const char* part : {"Usage: vitrel-ide", "--display PROGRAM", "--tick MS", "memory ADDR=VALUE", "Exit status",
                           "VITREL_LINK_NAMESPACE", "VITREL_REFRESH_MS"})
    EXPECT_NE(std::string::npos, outcome.out.find(part)) << part;
}

}  // namespace
