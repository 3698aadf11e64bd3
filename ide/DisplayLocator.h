// CDisplayLocator: which display program an IDE-side tool starts when the user names none.
//
// In order: the program the caller was given (an option or argument), $VITREL_DISPLAY, `Vitrel`
// in each of the caller's own folders (beside vitrel-ide; for the Python package beside the
// installed programs and in the build tree it was built in), then `Vitrel` in PATH. The first
// two are taken as given: starting them reports what is wrong with them. A failed search says
// everything it tried, so the user sees where to put the program or what to set.

#pragma once

#include <optional>
#include <string>
#include <vector>

class CDisplayLocator {
 public:
  static constexpr const char* kProgramName = "Vitrel";
  static constexpr const char* kVariable = "VITREL_DISPLAY";

  // named: the program the user gave the caller, empty when none. Nothing, with what was tried
  // in error, when no program is found.
  static std::optional<std::string> Find(const std::string& named, const std::vector<std::string>& folders,
                                         std::string& error);
  // The folder of the running program (/proc/self/exe); empty when it cannot be read.
  static std::string GetOwnFolder();
};
