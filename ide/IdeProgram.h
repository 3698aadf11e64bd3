// CIdeProgram: the vitrel-ide program: command line, the script or interactive loop, the
// printing of replies and the exit status. main() only hands it argv.
//
// Exit status: 0 when every command got its reply (and the display ended after `quit`), 1 when
// the link failed (the display could not be started, did not answer in time, or ended) or a
// command could not be carried out, 2 for a usage error or a bad command line in the script or
// on standard input, 3 when an `expect` missed (a script stops there), 4 when `selftest` found
// faults in the wiring (the script goes on). Of several, 1 wins, then 3, 4 and 2.

#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ide/IdeCommandParser.h"
#include "ide/IdeSession.h"

class CIdeProgram {
 public:
  static constexpr int kExitOk = 0;
  static constexpr int kExitLinkFailure = 1;
  static constexpr int kExitUsage = 2;
  static constexpr int kExitExpectMissed = 3;
  static constexpr int kExitSelfTestFaults = 4;
  // Snapshot's wait for a refresh tick that shows every command before it.
  static constexpr DWORD kSnapshotTimeoutMs = 5000;

  static int Run(int argc, char** argv);

 private:
  struct Options {
    IdeSessionOptions session;
    std::string strScriptPath;               // empty or "-": standard input
    std::vector<std::string> commandLines;   // from -e, run instead of a script
    bool bLeaveOpen = false;
    bool bHelp = false;
  };

  static std::optional<Options> ParseArguments(int argc, char** argv, std::string& error);
  // An option that takes a value; false with error set when the value is not acceptable.
  static bool ApplyValueOption(Options& options, const std::string& name, const char* value, std::string& error);
  static void PrintHelp(std::FILE* out);
  // The display when none is named: "Vitrel" beside this program, else in PATH.
  static std::string FindDefaultDisplay();

  explicit CIdeProgram(Options options) : m_options(std::move(options)) {}
  int RunCommands(const std::vector<IdeCommand>& commands);
  int RunInteractive();
  // Starts the display on first use, so a script with a bad line never starts one.
  bool EnsureSession();
  // False when the link failed; the message is printed already.
  bool Execute(const IdeCommand& command);
  bool SendAndPrint(const CIdePacket& packet);
  bool Expect(const IdeCommand& command);
  bool Snapshot(const IdeCommand& command);
  bool SelfTest(const IdeCommand& command);
  int Finish();
  // The status when the link held: a missed expectation or faulty wiring, else ok.
  int OutcomeStatus(int fallback) const;
  bool Fail(const std::string& message);

  Options m_options;
  std::optional<CIdeSession> m_session;
  bool m_bQuit = false;
  bool m_bExpectMissed = false;
  bool m_bSelfTestFaults = false;
};
