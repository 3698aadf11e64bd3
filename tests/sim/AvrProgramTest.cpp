// vitrel-avr as a user runs it: firmware driving the real display's glass through a script, a
// firmware that crashes, one that halts, a re-wire while the firmware runs, and bad input that
// must leave nothing behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "tests/ide/IdeTestSupport.h"
#include "tests/sim/ElfPatch.h"

namespace {

class AvrProgramTest : public testing::Test {
 protected:
  ~AvrProgramTest() override {
    for (const std::string& path : m_files) std::remove(path.c_str());
  }

  std::string TempPath(const std::string& name) {
    m_files.push_back(testing::TempDir() + m_environment.GetPrefix() + name);
    return m_files.back();
  }

  // A panel file wired to the 9-byte buffer at symbol.
  std::string WirePanel(const char* firmware, const std::string& symbol) {
    const std::string path = TempPath(symbol + ".panel.xml");
    const ProgramOutcome outcome = RunProgram(VITREL_AVR_PATH, {"--wire-scale", symbol, firmware, path});
    EXPECT_EQ(0, outcome.status) << outcome.err;
    return path;
  }

  static ProgramOutcome RunAvr(const std::string& display, std::vector<std::string> args) {
    args.insert(args.begin(), {"--display", display, "--tick", "50"});
    return RunProgram(VITREL_AVR_PATH, args);
  }

  static std::vector<std::string> Commands(std::initializer_list<const char*> lines) {
    std::vector<std::string> args;
    for (const char* line : lines) args.insert(args.end(), {"-e", line});
    return args;
  }

  static std::vector<std::string> Join(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }

  // The first child process of pid; -1 when it has none.
  static pid_t FindChild(pid_t pid) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t child = -1;
    return children >> child ? child : -1;
  }

  CToolsTestEnvironment m_environment;
  std::vector<std::string> m_files;
};

TEST_F(AvrProgramTest, ScaleFirmwareDrivesTheGlass) {
  const std::string panel = WirePanel(SCALE_ELF, "display");
  const std::string png = TempPath("glass.png");
  const ProgramOutcome outcome = RunAvr(
      VITREL_PATH, Join({"--panel", panel, SCALE_ELF},
                        Commands({"run 50", "expect \"Auto 0 g\"", "adc 0 978", "run 50", "expect \"1000 g\"",
                                  "peek display 9", "pin D2 0", "run 10", "pin D2 z", "expect-uart \"tare\"",
                                  "run 30", "expect \"Auto 0 g\"", "adc 0 900", "run 50", "expect \"-80 g\"",
                                  ("snapshot " + png).c_str()})));
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.out.find("uart: scale ready\n")) << outcome.out;
  EXPECT_NE(std::string::npos, outcome.out.find("expect: the glass reads \"1000 g\"")) << outcome.out;
  EXPECT_NE(std::string::npos, outcome.out.find("(0x0138): 00 00 06 3F 3F 3F 08 00 00\n")) << outcome.out;
  EXPECT_NE(std::string::npos, outcome.out.find("expect-uart: \"tare\"")) << outcome.out;
  EXPECT_NE(std::string::npos, outcome.out.find("expect: the glass reads \"-80 g\"")) << outcome.out;
  EXPECT_GT(std::filesystem::file_size(png), 0u);
  EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved());
}

// run-until stops the MCU in the sample period where the glass first reads the text and says
// when in MCU time; a miss lists the readings seen with their MCU times and ends the script.
TEST_F(AvrProgramTest, RunUntilStopsWhenTheGlassReadsTheTextInMcuTime) {
  const std::string panel = WirePanel(SCALE_ELF, "display");
  const ProgramOutcome hit = RunAvr(
      VITREL_PATH, Join({"--panel", panel, SCALE_ELF},
                        Commands({"run 50", "adc 0 978", "run-until \"1000 g\" within 2000", "peek display+2 4"})));
  EXPECT_EQ(0, hit.status) << hit.err;
  const std::string said = "run-until: the glass reads \"1000 g\" at ";
  const auto at = hit.out.find(said);
  ASSERT_NE(std::string::npos, at) << hit.out;
  const double ms = std::strtod(hit.out.c_str() + at + said.size(), nullptr);
  EXPECT_GT(ms, 50.0) << hit.out;
  EXPECT_LT(ms, 2050.0) << hit.out;
  // The MCU stopped there: its display buffer holds 1000.
  EXPECT_NE(std::string::npos, hit.out.find("06 3F 3F 3F\n")) << hit.out;

  const ProgramOutcome miss = RunAvr(
      VITREL_PATH, Join({"--panel", panel, SCALE_ELF},
                        Commands({"adc 0 978", "run-until \"2000 g\" within 300", "run 10"})));
  EXPECT_EQ(3, miss.status) << miss.err;
  EXPECT_NE(std::string::npos, miss.err.find("did not read \"2000 g\" within 300 ms of MCU time; it read:")) << miss.err;
  EXPECT_NE(std::string::npos, miss.err.find(" ms  \"1000 g\"")) << miss.err;
  EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved());
}

// While the MCU is paused nothing can change the glass: an expect that does not match fails on
// the first tick that shows the last report, not after its whole time limit.
TEST_F(AvrProgramTest, ExpectFailsAtOnceWhileTheMcuIsPaused) {
  const auto start = std::chrono::steady_clock::now();
  const ProgramOutcome outcome =
      RunAvr(VITREL_PATH, Join({"--panel", WirePanel(SCALE_ELF, "display"), SCALE_ELF},
                               Commands({"run 50", "expect \"5000 g\" within 3600000"})));
  EXPECT_EQ(3, outcome.status) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("did not read \"5000 g\" within 3600000 ms; it read \"Auto 0 g\""))
      << outcome.err;
  // Loose: an hour's wait would have hit ctest's time limit long before.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
}

// Sends SIGINT to the children of every thread of this process.
void InterruptChildren() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (pid_t child = 0; children >> child;) kill(child, SIGINT);
  }
}

// A TCP port on the loopback that nobody listens on at the moment.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bBound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(fd);
  return bBound ? ntohs(address.sin_port) : -1;
}

// With --gdb the MCU waits for avr-gdb. At a breakpoint the display keeps running and shows
// the memory as it stands, a byte the debugger wrote included; when avr-gdb leaves, the
// firmware runs on and the script ends as usual. avr-gdb runs in batch mode, as a user's script.
TEST_F(AvrProgramTest, AvrGdbHoldsTheMcuWhileTheDisplayShowsItsMemory) {
#ifndef AVR_GDB_PATH
  GTEST_SKIP() << "avr-gdb (Debian gdb-avr) is not installed";
#else
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  const std::string watch = TempPath("watch");
  std::filesystem::create_directories(watch);
  setenv("VITREL_WATCH_DIR", watch.c_str(), 1);
  ProgramOutcome avr;
  std::thread simulator([&] {
    avr = RunAvr(VITREL_PATH, Join({"--gdb", std::to_string(port), "--panel", WirePanel(TWIN_ELF, "first"), TWIN_ELF},
                                   Commands({"run 100", "expect \"1\"", "peek first+5"})));
  });
  // Digit 6 shows 3 (0x4F) only through the debugger's write, while the breakpoint holds main.
  const std::string waitForThree = "shell for i in $(seq 100); do grep -q '\"glass\":\"3\"' " + watch +
                                   "/latest.json && echo the-glass-shows-3 && break; sleep 0.1; done";
  // Until vitrel-avr listens, avr-gdb finds the port closed and is run again.
  ProgramOutcome gdb;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gdb = RunProgram("/usr/bin/timeout", {"60", AVR_GDB_PATH, "-batch", "-nx", "-ex", "target remote localhost:" + std::to_string(port),
                                 "-ex", "break main", "-ex", "continue", "-ex", "set var first[5] = 0x4f", "-ex",
                                 waitForThree, "-ex", "delete", TWIN_ELF});
    if (gdb.err.find("Connection refused") == std::string::npos) break;
  }
  // A session that went wrong leaves the MCU waiting: end vitrel-avr as Ctrl-C would.
  if (gdb.out.find("Breakpoint 1, main") == std::string::npos) InterruptChildren();
  simulator.join();
  unsetenv("VITREL_WATCH_DIR");
  std::filesystem::remove_all(watch);
  EXPECT_NE(std::string::npos, gdb.out.find("the-glass-shows-3")) << gdb.out << gdb.err;
  EXPECT_EQ(0, avr.status) << avr.err;
  EXPECT_NE(std::string::npos, avr.out.find("waits for avr-gdb on port " + std::to_string(port))) << avr.out;
  // After avr-gdb left, main went on and wrote its own 1.
  EXPECT_NE(std::string::npos, avr.out.find("expect: the glass reads \"1\"")) << avr.out;
  EXPECT_NE(std::string::npos, avr.out.find("): 06\n")) << avr.out;
  EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved());
#endif
}

// Live, the display ticks every 50 ms so that blinking shows as blinking; --tick still decides,
// and a script run without --live keeps the display's own tick.
TEST_F(AvrProgramTest, LiveRunsTickShortUnlessToldOtherwise) {
  unsetenv("VITREL_REFRESH_MS");
  const struct {
    const char* name;
    std::vector<std::string> options;
    const char* logged;
  } cases[] = {
      {"live", {"--live"}, "tick 50"},
      {"live with --tick", {"--live", "--tick", "200"}, "tick 200"},
      {"a script alone", {}, "tick 1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_environment.ClearLog();
    const ProgramOutcome outcome = RunProgram(
        VITREL_AVR_PATH, Join(Join({"--display", FAKE_DISPLAY_PATH}, c.options), Join({TWIN_ELF}, Commands({"quit"}))));
    EXPECT_EQ(0, outcome.status) << outcome.err;
    const std::vector<std::string> log = m_environment.ReadLog();
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(), c.logged)) << testing::PrintToString(log);
  }
}

// The VCD trace as a reader takes it: a header that declares every signal once, then value
// changes under rising timestamps; a button press on PD2, the UART's bytes and the display
// buffer's bytes all show, each named as the firmware names it.
TEST_F(AvrProgramTest, VcdTraceHoldsPinsUartBytesAndWatchedBytes) {
  const std::string vcd = TempPath("trace.vcd");
  const ProgramOutcome outcome = RunAvr(
      VITREL_PATH, Join({"--vcd", vcd, "--panel", WirePanel(SCALE_ELF, "display"), SCALE_ELF},
                        Commands({"run 50", "adc 0 978", "run 50", "pin D2 0", "run 10", "pin D2 z", "run 30"})));
  ASSERT_EQ(0, outcome.status) << outcome.err;
  std::ifstream file(vcd);
  std::map<std::string, std::string> names;                    // alias -> name
  std::map<std::string, std::vector<std::string>> changes;     // name -> values in order
  bool bDefinitions = true;
  std::uint64_t nStepNs = 0;   // $timescale, in ns
  std::uint64_t last = 0;
  for (std::string line; std::getline(file, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (bDefinitions) {
      std::string step;
      if (first == "$timescale" && words >> step && step.ends_with("ns")) nStepNs = std::stoull(step);
      if (first == "$enddefinitions") bDefinitions = false;
      std::string kind, size, alias, name;
      if (first == "$var" && words >> kind >> size >> alias >> name) {
        EXPECT_TRUE(names.emplace(alias, name).second) << "alias " << alias << " twice";
        EXPECT_EQ(1u, alias.size()) << line;
      }
      continue;
    }
    if (first.empty() || first == "$dumpvars" || first == "$end") continue;
    if (first[0] == '#') {
      const std::uint64_t when = std::stoull(first.substr(1));
      EXPECT_GE(when, last) << line;
      last = when;
    } else if (first[0] == 'b') {
      std::string alias;
      words >> alias;
      ASSERT_TRUE(names.count(alias)) << line;
      changes[names[alias]].push_back(first.substr(1));
    } else {
      ASSERT_TRUE(names.count(first.substr(1))) << line;
      changes[names[first.substr(1)]].push_back(first.substr(0, 1));
    }
  }
  ASSERT_GT(nStepNs, 0u) << "no $timescale in ns";
  EXPECT_FALSE(bDefinitions) << "no $enddefinitions";
  EXPECT_GT(last * nStepNs, 100000000u) << "the trace should reach past 100 ms of MCU time";
  // The tare button went low and back up.
  const auto& pd2 = changes["PD2"];
  EXPECT_NE(pd2.end(), std::find(pd2.begin(), pd2.end(), "0")) << testing::PrintToString(pd2);
  EXPECT_EQ("1", pd2.back());
  // "tare" and more went out on the UART; the third digit showed 1 of 1000 g.
  EXPECT_GE(changes["UART0_TX"].size(), 5u);
  const auto& digit = changes["display_2"];
  EXPECT_NE(digit.end(), std::find(digit.begin(), digit.end(), "00000110")) << testing::PrintToString(digit);
}

// A crash ends the script with status 5 and the reason; what follows it is not run.
TEST_F(AvrProgramTest, CrashingFirmwareEndsTheScriptWithStatusFive) {
  const ProgramOutcome outcome =
      RunAvr(VITREL_PATH, Join({"--panel", WirePanel(CRASH_ELF, "first"), CRASH_ELF},
                               Commands({"run 100", "expect \"never\"", "run 100"})));
  EXPECT_EQ(5, outcome.status) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("the firmware crashed at PC 0x")) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("address fault")) << outcome.err;
  EXPECT_EQ(std::string::npos, outcome.err.find("never")) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.out.find("uart: crashing\n")) << outcome.out;
  EXPECT_NE(std::string::npos, outcome.out.find("display ended")) << outcome.out;
  EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved());
}

// A halt is said once; the display keeps the firmware's last bytes and the script goes on.
TEST_F(AvrProgramTest, HaltingFirmwareIsReportedOnceAndTheScriptGoesOn) {
  const ProgramOutcome outcome =
      RunAvr(VITREL_PATH, Join({"--panel", WirePanel(HALT_ELF, "first"), HALT_ELF},
                               Commands({"run 100", "run 100", "expect \"7\"", "peek first+5"})));
  EXPECT_EQ(0, outcome.status) << outcome.err;
  const auto halted = outcome.out.find("the MCU halted (asleep with interrupts off)");
  EXPECT_NE(std::string::npos, halted) << outcome.out;
  EXPECT_EQ(std::string::npos, outcome.out.find("the MCU halted", halted + 1)) << outcome.out;
  EXPECT_NE(std::string::npos, outcome.out.find("expect: the glass reads \"7\"")) << outcome.out;
  EXPECT_NE(std::string::npos, outcome.out.find("): 07\n")) << outcome.out;
}

// Loading a panel wired elsewhere while the firmware runs shows the other buffer at once: the
// display is asked what it watches and told every byte of it.
TEST_F(AvrProgramTest, RewiringWhileTheFirmwareRunsShowsTheOtherBuffer) {
  const std::string second = WirePanel(TWIN_ELF, "second");
  const ProgramOutcome outcome = RunAvr(
      VITREL_PATH, Join({"--panel", WirePanel(TWIN_ELF, "first"), TWIN_ELF},
                        Commands({"run 20", "expect \"1\"", ("load " + second).c_str(), "expect \"2\"", "run 20",
                                  "expect \"2\"", "selftest", "expect \"2\""})));
  EXPECT_EQ(0, outcome.status) << outcome.err << outcome.out;
  EXPECT_NE(std::string::npos, outcome.out.find("expect: the glass reads \"1\"")) << outcome.out;
  // After the self-test drove the memory, the firmware's bytes are back.
  const auto selftest = outcome.out.rfind("expect: the glass reads \"2\"");
  EXPECT_NE(std::string::npos, selftest) << outcome.out;
}

// Without a script the firmware runs live until Ctrl-C or until the display's window closes;
// either is an ordinary end.
TEST_F(AvrProgramTest, LiveRunEndsOnCtrlCOrWhenTheDisplayCloses) {
  const std::string panel = WirePanel(TWIN_ELF, "first");
  for (const bool bCloseDisplay : {false, true}) {
    const std::string out = TempPath(bCloseDisplay ? "live-closed.out" : "live-interrupted.out");
    const pid_t avr = StartInBackground(VITREL_AVR_PATH, {"--display", VITREL_PATH, "--tick", "50", "--panel", panel,
                                                          TWIN_ELF},
                                        {}, out);
    ASSERT_GT(avr, 0);
    // Live once the display has answered and the firmware runs.
    for (int i = 0; i < 200 && ReadFile(out).find("live:") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (bCloseDisplay) {
      const pid_t display = FindChild(avr);
      ASSERT_GT(display, 0);
      kill(display, SIGTERM);
    } else {
      kill(avr, SIGINT);
    }
    ASSERT_TRUE(EndsWithin(avr, std::chrono::seconds(20))) << ReadFile(out);
    EXPECT_EQ(0, WaitForExitStatus(avr)) << ReadFile(out);
    const std::string output = ReadFile(out);
    EXPECT_NE(std::string::npos, output.find("live: ")) << output;
    EXPECT_NE(std::string::npos, output.find("display ended")) << output;
    EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved());
  }
}

// A live run of a firmware that resets itself through its watchdog still ends promptly on
// Ctrl-C: its sample periods, where the interrupt is looked at, go on after every reset.
TEST_F(AvrProgramTest, CtrlCEndsALiveRunOfAFirmwareThatResetsItself) {
  const std::string out = TempPath("live-watchdog.out");
  const pid_t avr = StartInBackground(VITREL_AVR_PATH, {"--display", VITREL_PATH, "--tick", "50", "--panel",
                                                        WirePanel(WATCHDOG_ELF, "display"), WATCHDOG_ELF},
                                      {}, out);
  ASSERT_GT(avr, 0);
  for (int i = 0; i < 200 && ReadFile(out).find("uart: watchdog") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(avr, SIGINT);
  ASSERT_TRUE(EndsWithin(avr, std::chrono::seconds(5))) << ReadFile(out);
  EXPECT_EQ(0, WaitForExitStatus(avr)) << ReadFile(out);
  EXPECT_NE(std::string::npos, ReadFile(out).find("uart: watchdog\n")) << ReadFile(out);
  EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved());
}

// A button pressed through a script: held low through the LED's blinking on the same port,
// and released after its time, so that the firmware counts one press once it has debounced.
TEST_F(AvrProgramTest, PressHoldsAButtonDownForItsTime) {
  const ProgramOutcome outcome = RunAvr(FAKE_DISPLAY_PATH, {BUTTON_ELF, "-e", "run 20", "-e", "press D2 60", "-e", "peek presses",
                                                            "-e", "run 30", "-e", "peek presses"});
  EXPECT_EQ(0, outcome.status) << outcome.err;
  const auto first = outcome.out.find("peek presses (");
  ASSERT_NE(std::string::npos, first) << outcome.out;
  EXPECT_NE(std::string::npos, outcome.out.find("): 00\n", first)) << outcome.out;
  EXPECT_NE(std::string::npos, outcome.out.find("): 01\n", first)) << outcome.out;

  // A button pulled up by the board, held high with pin: each press lets it go back up.
  const ProgramOutcome external =
      RunAvr(FAKE_DISPLAY_PATH, Join({BUTTON_EXTERNAL_ELF}, Commands({"pin D2 1", "run 20", "press D2 60", "run 30",
                                                                       "press D2 60", "run 30", "peek presses"})));
  EXPECT_EQ(0, external.status) << external.err;
  EXPECT_NE(std::string::npos, external.out.find("): 02\n")) << external.out;
}

// The report's page reads "failed" exactly when the exit status says so: a missed UART line and
// a crash are failures there as in the status.
TEST_F(AvrProgramTest, TheReportPageFailsWheneverTheExitStatusDoes) {
  const struct {
    const char* szName;
    const char* szFirmware;
    std::vector<std::string> commands;
    int nStatus;
    const char* szShown;   // on the page
  } cases[] = {
      {"every command worked", HALT_ELF, Commands({"expect-uart \"halting\"", "run 10"}), 0, "the UART sent it at"},
      {"a UART line missed", TWIN_ELF, Commands({"run 10", "expect-uart \"hello\" within 20"}), 3,
       "no line &quot;hello&quot; within 20 ms"},
      {"the firmware crashed", CRASH_ELF, Commands({"run 100"}), 5, "the firmware crashed at PC 0x"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.szName);
    const std::string folder = TempPath("report");
    const ProgramOutcome outcome = RunAvr(FAKE_DISPLAY_PATH, Join({"--report", folder, test.szFirmware}, test.commands));
    const std::string page = ReadFile(folder + "/index.html");
    std::filesystem::remove_all(folder);
    EXPECT_EQ(test.nStatus, outcome.status) << outcome.err;
    const bool bFailed = test.nStatus != 0;
    EXPECT_EQ(bFailed, page.find("1 section, 1 failed") != std::string::npos) << page;
    EXPECT_EQ(bFailed, page.find("<li class=\"event miss\">") != std::string::npos) << page;
    EXPECT_EQ(bFailed, page.find("&mdash; failed</h2>") != std::string::npos) << page;
    EXPECT_NE(std::string::npos, page.find(test.szShown)) << page;
  }
}

// UART lines are printed with their control bytes escaped: an escape sequence from the firmware
// never reaches the terminal. A reader that leaves (`vitrel-avr ... | head -1`) ends even a long
// live run at the next line, as an interrupt does, leaving nothing behind.
TEST_F(AvrProgramTest, UartLinesArePrintedEscapedAndAClosedOutputEndsTheRun) {
  int outPipe[2];
  ASSERT_EQ(0, pipe2(outPipe, O_CLOEXEC));
  const std::string errPath = TempPath("closed-output.err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = {VITREL_AVR_PATH, "--display", FAKE_DISPLAY_PATH, "--live", ESCAPES_ELF, "-e",
                                   "run 600000"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t avr = -1;
  ASSERT_EQ(0, posix_spawn(&avr, VITREL_AVR_PATH, &actions, nullptr, argv.data(), environ));
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  // The first UART line, byte by byte; then the reader leaves.
  std::string line;
  for (char c = 0; read(outPipe[0], &c, 1) == 1;) {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line.starts_with("uart:")) break;
    line.clear();
  }
  close(outPipe[0]);
  EXPECT_EQ("uart: \\x1b[2Jescapes", line);

  // Ten minutes of MCU time at the wall clock's pace: only the closed output can end it soon.
  const bool bEnded = EndsWithin(avr, std::chrono::seconds(30));
  if (!bEnded) kill(avr, SIGTERM);
  EXPECT_TRUE(bEnded) << "vitrel-avr ran on after its reader left";
  EXPECT_EQ(1, WaitForExitStatus(avr));
  EXPECT_NE(std::string::npos, ReadFile(errPath).find("interrupted; quitting the display")) << ReadFile(errPath);
  EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved());
}

// Multiplexing firmware as it is, seen through mux7seg parts on a panel file --wire-digits
// wrote: the software-loop scale (active low, six digits, kg lit from the point's bit to show
// a named status picture), and the timer-driven face whose first digit blinks.
TEST_F(AvrProgramTest, MultiplexedDigitsOnTheGlassWiredWithoutXml) {
  const std::string scalePart =
      "mux7seg segments=D0,D1,D2,D3,D4,D5,D6,D7 digits=B0,B1,B2,B3,B4,B5 segment-level=low digit-level=low";
  const std::string scalePanel = TempPath("mux-scale.panel.xml");
  ProgramOutcome outcome = RunProgram(
      VITREL_AVR_PATH, {"--part", scalePart, "--wire-digits", "at=mux7seg kg=mux7seg+2.7", MUX_SCALE_ELF, scalePanel});
  ASSERT_EQ(0, outcome.status) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.out.find("glass digits 123456 from 0xF000-0xF005, 5 points")) << outcome.out;
  outcome = RunAvr(VITREL_PATH, Join({"--part", scalePart, "--panel", scalePanel, MUX_SCALE_ELF},
                                     Commands({"run 60", "expect \"0.000 kg\"", "adc 0 978", "run 60",
                                               "expect \"1.000 kg\"", "peek mux7seg 6"})));
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.out.find("expect: the glass reads \"1.000 kg\"")) << outcome.out;
  EXPECT_NE(std::string::npos, outcome.out.find("peek mux7seg (0xF000): 00 00 86 3F 3F 3F\n")) << outcome.out;

  const std::string timerPart = "mux7seg name=face segments=D0,D1,D2,D3,D4,D5,D6,D7 digits=C0,C1,C2,C3";
  const std::string timerPanel = TempPath("mux-timer.panel.xml");
  outcome = RunProgram(VITREL_AVR_PATH, {"--part", timerPart, "--wire-digits", "at=face first=2", MUX_TIMER_ELF, timerPanel});
  ASSERT_EQ(0, outcome.status) << outcome.err;
  outcome = RunAvr(VITREL_PATH, Join({"--part", timerPart, "--panel", timerPanel, MUX_TIMER_ELF},
                                     Commands({"run 100", "expect \"12.34\"", "run 250", "expect \"2.34\"", "run 250",
                                               "expect \"12.34\""})));
  EXPECT_EQ(0, outcome.status) << outcome.err << outcome.out;
  EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved());
}

// The wiring job's refusals name the key.
TEST_F(AvrProgramTest, WiringDigitsRefusesWhatCannotBeWired) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--wire-digits", "digits=4"}, "at=: missing"},
      {{"--wire-digits", "at=0x10000"}, "at=: \"0x10000\" is not an address of the data space (0 to 0xFFFF)"},
      {{"--wire-digits", "at=0xFFFD digits=4"}, "4 bytes from 0xFFFD do not fit 16-bit addresses"},
      {{"--wire-digits", "at=display digits=7"}, "digits=: \"7\" is not a number from 1 to 6"},
      {{"--wire-digits", "at=display first=2"}, "first=: \"2\" is not a glass digit from 1 to 1"},
      {{"--wire-digits", "at=mux7seg"}, "at=: \"mux7seg\" is neither an address nor a data symbol"},
      {{"--part", "mux7seg segments=D0,D1,D2,D3,D4,D5,D6 digits=B0,B1", "--wire-digits", "at=mux7seg digits=3"},
       "digits=: mux7seg holds 2 bytes, not 3"},
      {{"--wire-digits", "at=display order=up"}, "order=: \"up\" is not one of ltr|rtl"},
      {{"--wire-digits", "at=display map=0,1,2"}, "map=: \"0,1,2\" is not 7 or 8 bits"},
      {{"--wire-digits", "at=display kg=display+6"}, "kg=: \"display+6\" is not ADDR.BIT"},
      {{"--wire-digits", "at=display kilo=0x100.1"}, "kilo=: no such key"},
      {{"--wire-digits", "at=display"}, "--wire-digits: no output file given"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(SCALE_ELF);
    if (std::string(c.message).find("no output file") == std::string::npos) args.push_back(TempPath("refused.xml"));
    const ProgramOutcome outcome = RunProgram(VITREL_AVR_PATH, args);
    EXPECT_EQ(2, outcome.status) << c.message << "\n" << outcome.err;
    EXPECT_NE(std::string::npos, outcome.err.find(c.message)) << outcome.err;
  }
}

TEST_F(AvrProgramTest, BadInputIsAUsageErrorThatLeavesNothingBehind) {
  const std::string notElf = TempPath("not-firmware.elf");
  std::ofstream(notElf) << "text\n";
  // Cut in half, a firmware used to list no symbols and exit 0, and to simulate to a crash.
  CElfPatch halved(SCALE_ELF);
  halved.Bytes().resize(halved.Bytes().size() / 2);
  const std::string cut = TempPath("cut.elf");
  std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(halved.Bytes().data()),
                                             static_cast<std::streamsize>(halved.Bytes().size()));
  // Without its device note the ATmega8's firmware names no MCU, and is no avr5 program.
  CElfPatch unnamed(CALIBRATED_M8_ELF);
  unnamed.Set<std::uint32_t>(unnamed.Section(".note.gnu.avr.deviceinfo").sh_offset + 12, 0x00585958);
  const std::string m8 = TempPath("unnamed-m8.elf");
  std::ofstream(m8, std::ios::binary).write(reinterpret_cast<const char*>(unnamed.Bytes().data()),
                                            static_cast<std::streamsize>(unnamed.Bytes().size()));
  const std::string badEeprom = TempPath("bad.eep");
  std::ofstream(badEeprom) << ":0100100005EB\n:00000001FF\n";
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"/nonexistent.elf", "-e", "run 1"}, "cannot open the firmware"},
      {{notElf, "-e", "run 1"}, "is not an ELF file"},
      {{"--mcu", "atmega9999", SCALE_ELF, "-e", "run 1"}, "simavr does not know the MCU"},
      {{SCALE_ELF, "-e", "pin X9 1"}, "has no pin \"X9\""},
      {{SCALE_ELF, "-e", "run 1", "-e", "peek weight"}, "command 2: peek: \"weight\" is neither"},
      {{SCALE_ELF, "-e", "memory 0x20=1"}, "the firmware owns the MCU's memory"},
      {{"--panel", "/nonexistent.xml", SCALE_ELF, "-e", "run 1"}, "cannot read the panel file"},
      {{"--wire-scale", "kUnitNames.1858", SCALE_ELF, TempPath("short.xml")}, "the display buffer needs 9"},
      {{"--wire-scale", "weight", SCALE_ELF, TempPath("none.xml")}, "no data symbol \"weight\""},
      {{"--sample-ms", "0", SCALE_ELF}, "is not a period from 1 to 60000 ms"},
      {{"-e", "run 1"}, "no firmware given"},
      {{"--symbols", cut}, "ends before its section and segment tables"},
      {{cut, "-e", "run 1"}, "ends before its section and segment tables"},
      {{m8, "-e", "run 1"}, "built for the avr4 architecture, not the atmega328p's (avr5): give the MCU with --mcu NAME"},
      {{"--eeprom", "/nonexistent.eep", SCALE_ELF, "-e", "run 1"}, "cannot open the EEPROM file"},
      {{"--eeprom", badEeprom, SCALE_ELF, "-e", "run 1"}, "line 1: the checksum is wrong"},
      {{SCALE_ELF, "-e", "peek eeprom:0x400"}, "after eeprom: an address from 0 to 0x03FF must follow"},
      {{SCALE_ELF, "-e", "hx711 1000"}, "hx711: there is no HX711 part"},
      {{"--part", "hx711 sck=B0 dout=B1", "--part", "hx711 sck=B2 dout=B3", SCALE_ELF, "-e", "hx711 1000"},
       "there are several HX711 parts (hx711, hx7112): say which"},
      {{"--part", "hx711 sck=B0 dout=B1", SCALE_ELF, "-e", "hx711 scale 1000"}, "no HX711 part is named \"scale\""},
      {{"--part", "hx711 sck=B0 dout=B1", SCALE_ELF, "-e", "hx711 1.5"}, "hx711: expected [NAME] COUNTS"},
      {{"--part", "ram from=display at=0x100", SCALE_ELF, "-e", "run 1"}, "part ram: at=0x0100 lies in the atmega328p's RAM"},
      {{"--part", "ram from=display", "--part", "ram from=display at=0xF004", SCALE_ELF, "-e", "run 1"}, "overlap those of ram"},
      {{"--part", "ram from=display form=low", SCALE_ELF, "-e", "run 1"}, "--part \"ram from=display form=low\": form=: a ram has no such key"},
  };
  for (const auto& c : cases) {
    const ProgramOutcome outcome = RunAvr(FAKE_DISPLAY_PATH, c.args);
    EXPECT_EQ(2, outcome.status) << c.message << "\n" << outcome.err;
    EXPECT_NE(std::string::npos, outcome.err.find(c.message)) << outcome.err;
    EXPECT_TRUE(m_environment.ReadLog().empty()) << c.message << ": a display was started";
    EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved()) << c.message;
  }
}

TEST_F(AvrProgramTest, EepromIsPresetFromAFileAndPeekedLikeMemory) {
  const std::string eep = TempPath("calibration.eep");
  std::ofstream(eep) << ":0100100005EA\n:00000001FF\n";
  const ProgramOutcome outcome =
      RunAvr(FAKE_DISPLAY_PATH, Join({"-v", "--eeprom", eep, CALIBRATED_ELF}, Commands({"run 50", "peek eeprom:0x10 4", "peek eeprom:0 2"})));
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.out.find("uart: zero 512 span 1000 start 6\n")) << outcome.out;
  EXPECT_NE(std::string::npos, outcome.out.find("peek eeprom:0x10 (EEPROM 0x0010): 06 A5 FF FF\n")) << outcome.out;
  EXPECT_NE(std::string::npos, outcome.out.find("peek eeprom:0 (EEPROM 0x0000): 00 02\n")) << outcome.out;
  EXPECT_NE(std::string::npos, outcome.err.find("the atmega328p (from the ELF's device note)")) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("clock 16000000 Hz (the default: the ELF names no clock; --freq sets it)"))
      << outcome.err;
}

// An MCU asked for that the file was not built for is run as asked, with a warning naming the
// file's own MCU; asking for the file's own MCU, or for none, warns of nothing.
TEST_F(AvrProgramTest, AskingForAnotherMcuThanTheFilesIsWarnedAbout) {
  struct Case {
    std::vector<std::string> args;
    bool bWarned;
  };
  const Case cases[] = {
      {{"--mcu", "atmega328p", CALIBRATED_M8_ELF}, true},
      {{"--mcu", "atmega8", CALIBRATED_M8_ELF}, false},
      {{CALIBRATED_M8_ELF}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const ProgramOutcome outcome = RunAvr(FAKE_DISPLAY_PATH, Join(c.args, Commands({"run 1"})));
    const std::string warning = std::string("warning: runs as the atmega328p as asked, though \"") + CALIBRATED_M8_ELF +
                                "\" was built for the atmega8 (its device note)";
    EXPECT_EQ(c.bWarned, outcome.err.find(warning) != std::string::npos) << outcome.err;
    EXPECT_EQ(c.bWarned, outcome.err.find("warning:") != std::string::npos) << outcome.err;
  }
}

// A serial display driven through its UART alone: the text goes in at the firmware's baud
// rate, the wait ends on the firmware's answer, and the buffer shows it (in RAM and through a
// ram part's view).
TEST_F(AvrProgramTest, ASerialDisplayIsDrivenThroughUartSend) {
  const ProgramOutcome outcome =
      RunAvr(FAKE_DISPLAY_PATH, Join({"--part", "ram from=display", SERIAL_DISPLAY_ELF},
                                     Commands({R"(uart-send "-42\r\n")", R"(expect-uart "shown -42" within 100)",
                                               "peek display 8", "peek 0xF000 8"})));
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.out.find("uart: shown -42\n")) << outcome.out;
  EXPECT_NE(std::string::npos, outcome.out.find("expect-uart: \"shown -42\" (at ")) << outcome.out;
  EXPECT_NE(std::string::npos, outcome.out.find("): 00 00 00 00 00 40 66 5B\npeek 0xF000 (0xF000): 00 00 00 00 00 40 66 5B\n"))
      << outcome.out;
  EXPECT_TRUE(CToolsTestEnvironment::AllObjectsRemoved());
}

// A display whose bytes do not change is not told so again every sample period: the watched
// bytes go out once, then only when one changes.
TEST_F(AvrProgramTest, AnUnchangingDisplayGetsNoEmptyReports) {
  const ProgramOutcome outcome = RunAvr(
      FAKE_DISPLAY_PATH, Join({"--panel", WirePanel(TWIN_ELF, "first"), "--sample-ms", "1", TWIN_ELF}, Commands({"run 300"})));
  EXPECT_EQ(0, outcome.status) << outcome.err;
  // "command " and the packet in hex: four bytes before the command letter ('r' is 0x72).
  const auto log = m_environment.ReadLog();
  const auto reports = std::count_if(log.begin(), log.end(), [](const std::string& line) {
    return line.starts_with("command ") && line.substr(16, 2) == "72";
  });
  // The start's full report, the first period's change, and a full report at each resync
  // (once a second of wall time); 300 periods passed.
  EXPECT_GE(reports, 2);
  EXPECT_LE(reports, 6);
}

TEST_F(AvrProgramTest, AScaleFirmwareWeighsWhatTheScriptPutsOnItsHx711) {
  const ProgramOutcome outcome = RunAvr(
      FAKE_DISPLAY_PATH, Join({"--part", "hx711 name=cell sck=B0 dout=B1 rate=80", LOADCELL_ELF},
                              Commands({"expect-uart \"grams 0\"", "hx711 100000", "expect-uart \"grams 1000\" within 100",
                                        "hx711 cell -25000", "expect-uart \"grams -250\" within 100"})));
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.out.find("expect-uart: \"grams -250\"")) << outcome.out;
}

TEST_F(AvrProgramTest, SymbolsListTheDataObjects) {
  const ProgramOutcome outcome = RunProgram(VITREL_AVR_PATH, {"--symbols", SCALE_ELF});
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.out.find("0x0138        9  display\n")) << outcome.out;
  EXPECT_EQ("", outcome.err);
}

TEST_F(AvrProgramTest, HelpDescribesEveryCommandTheScriptTakes) {
  // The parser names what it takes when it meets what it does not; vitrel-ide's own commands,
  // from load on, are described in its help.
  const ProgramOutcome unknown = RunAvr(FAKE_DISPLAY_PATH, {SCALE_ELF, "-e", "bogus"});
  const std::size_t from = unknown.err.find("(expected ");
  const std::size_t to = unknown.err.find(", load,");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << unknown.err;
  std::string names = unknown.err.substr(from + 10, to - from - 10);
  const ProgramOutcome help = RunProgram(VITREL_AVR_PATH, {"--help"});
  EXPECT_EQ(0, help.status);
  std::istringstream list(names);
  for (std::string name; std::getline(list >> std::ws, name, ',');)
    EXPECT_NE(std::string::npos, help.out.find("\n  " + name + " ")) << name << " is not in --help";
}

}  // namespace
