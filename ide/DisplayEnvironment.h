// CDisplayEnvironment: what the display needs in its environment beyond this process's own, so
// that it runs on any machine without set-up.
//
// - No screen: when none of DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM is set (or all are
//   empty), Qt would find no platform to draw on and abort the display at start. The display is
//   then given QT_QPA_PLATFORM=offscreen: it draws into memory, and the glass can still be read
//   and photographed through the watch folder.
// - No runtime folder: when XDG_RUNTIME_DIR is unset, Qt warns on every start and falls back to
//   a folder of its own choosing. The display is then given a private folder (mode 0700), made
//   here and removed with everything in it when this object goes, after the display.
//
// Each decision leaves one note, for programs that say what they did (vitrel-ide --verbose).
// Explain turns a display that died at start into a message naming the likely cause and the
// fix.
//
// Ownership: move-only; the owner keeps it until the display has ended.

#pragma once

#include <optional>
#include <string>
#include <vector>

class CDisplayEnvironment {
 public:
  static constexpr const char* kOffscreen = "QT_QPA_PLATFORM=offscreen";

  CDisplayEnvironment() = default;
  CDisplayEnvironment(CDisplayEnvironment&& other) noexcept;
  CDisplayEnvironment& operator=(CDisplayEnvironment&& other) noexcept;
  CDisplayEnvironment(const CDisplayEnvironment&) = delete;
  CDisplayEnvironment& operator=(const CDisplayEnvironment&) = delete;
  ~CDisplayEnvironment();

  // Decides from this process's environment; nothing with error set when the private runtime
  // folder cannot be made.
  static std::optional<CDisplayEnvironment> Prepare(std::string& error);

  // "NAME=VALUE" entries to set for the display on top of this process's environment.
  const std::vector<std::string>& GetAdditions() const { return m_additions; }
  const std::vector<std::string>& GetNotes() const { return m_notes; }
  bool IsOffscreen() const { return m_bOffscreen; }
  const std::string& GetRuntimeDir() const { return m_strRuntimeDir; }

  // The message for a display that ended with status ("killed by signal 6") before it answered;
  // for a signal, what most likely failed and what to do about it.
  std::string ExplainEarlyEnd(const std::string& status, bool bKilledBySignal) const;

 private:
  void RemoveRuntimeDir();

  std::vector<std::string> m_additions;
  std::vector<std::string> m_notes;
  bool m_bOffscreen = false;
  std::string m_strScreen;       // the screen variables the display inherited, "DISPLAY=:0"
  std::string m_strRuntimeDir;   // made here, removed here; empty when none was needed
};
