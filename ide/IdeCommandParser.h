// CIdeCommandParser: turns the lines of a vitrel-ide script (or of interactive input) into
// commands for the display.
//
// One command per line; blank lines and lines whose first non-blank character is '#' are
// skipped. The grammar, with numbers in decimal or in hexadecimal after "0x":
//   load PATH                  load the panel file (PATH is the rest of the line, trimmed)
//   save PATH                  save the panel file
//   memory ADDR=VALUE ...      report memory bytes: ADDR 0..0xFFFF, VALUE 0..0xFF
//   handle                     ask for the window handle
//   addresses                  ask for the watched addresses and the "Real Time Sample" option
//   wait MS                    pause the script (0..3600000 ms); nothing is sent
//   expect "TEXT" [within MS]  wait until the glass reads TEXT (default 3000 ms)
//   expect-image REF.png [within MS]
//                              wait until the glass's picture equals REF.png pixel for pixel
//   snapshot PATH              write a PNG of the glass as the screen shows it
//   selftest [PANELFILE]       learn the wiring from the glass and report its faults
//   quit                       end the display
// Parsing has no side effects and never throws; a bad line yields a message that names what
// is wrong with it.

#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/IdePacket.h"

// Program: a command of the program that runs the script (vitrel-avr's own), parsed by it.
enum class IdeCommandKind : std::uint8_t {
  Load, Save, Memory, Handle, Addresses, Wait, Expect, ExpectImage, Snapshot, SelfTest, Quit, Program
};

struct IdeCommand {
  IdeCommandKind kind = IdeCommandKind::Handle;
  std::string strPath;                // Load, Save, Snapshot, SelfTest (empty: none), ExpectImage
  std::vector<MemoryEntry> entries;   // Memory
  std::uint32_t nWaitMs = 0;          // Wait; Expect: the time limit
  std::string strText;                // Expect
  std::string strLine;                // the line as written, trimmed (for reports)
  std::any program;                   // Program: what the program's parser made of the line
};

// The outcome of one line: a command, an error text, or neither for a blank or comment line.
struct IdeCommandLine {
  std::optional<IdeCommand> command;
  std::string strError;
  bool IsError() const { return !strError.empty(); }
};

class CIdeCommandParser {
 public:
  static constexpr std::uint32_t kMaxWaitMs = 3600000;
  static constexpr std::uint32_t kDefaultExpectMs = 3000;

  static IdeCommandLine ParseLine(std::string_view line);
  // Every command of a script in order, or nothing with "line N: <message>" in error.
  static std::optional<std::vector<IdeCommand>> ParseScript(std::string_view text, std::string& error);
  // The same with another parser for each line (a program's own commands beside these).
  using LineParser = std::function<IdeCommandLine(std::string_view)>;
  static std::optional<std::vector<IdeCommand>> ParseScript(std::string_view text, std::string& error,
                                                            const LineParser& parseLine);

  // Pieces of the grammar for the parsers of programs with commands of their own.
  static std::string_view Trim(std::string_view text);
  // Splits off the first blank-separated word; the rest is trimmed.
  static std::string_view TakeWord(std::string_view& text);
  // A whole word as an unsigned number no larger than maximum: decimal, or hexadecimal after 0x.
  static std::optional<std::uint32_t> ParseNumber(std::string_view word, std::uint32_t maximum);
  // "TEXT" [within MS] after a command named name: the text and the time limit
  // (kDefaultExpectMs when not given), or nothing with error set.
  static std::optional<std::pair<std::string, std::uint32_t>> ParseQuotedWithin(std::string_view rest,
                                                                                std::string_view name,
                                                                                std::string& error);

 private:
  static IdeCommandLine ParseTrimmedLine(std::string_view line);
};
