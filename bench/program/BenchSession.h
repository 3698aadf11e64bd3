#pragma once
// Sessions for the program benchmarks: every program on Qt's offscreen platform (no display
// server's work counted, the same for both sides of a comparison) with a runtime folder made
// once, and each session in a link namespace of its own, started with the options users get.

#include <cstdlib>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "ide/IdeSession.h"

inline void PrepareBenchEnvironment() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    const std::string runtime = "/tmp/vitrel-bench-runtime-" + std::to_string(getuid());
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
}

// tickMs 0: the display's own one-second tick.
inline std::optional<CIdeSession> StartBenchSession(const std::string& strDisplay, const std::string& strTag,
                                                    DWORD tickMs, std::string& error) {
  static int s_nCounter = 0;
  setenv("VITREL_LINK_NAMESPACE",
         ("vitrel-bench-" + strTag + "-" + std::to_string(getpid()) + "-" + std::to_string(s_nCounter++) + "-").c_str(), 1);
  IdeSessionOptions options;
  options.strDisplayPath = strDisplay;
  options.dwTickMs = tickMs;
  return CIdeSession::Start(options, error);
}
