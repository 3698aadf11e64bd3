#include "ide/IdeCommandParser.h"

#include <charconv>

namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";

using Parser = CIdeCommandParser;

IdeCommandLine Error(std::string message) { return IdeCommandLine{std::nullopt, std::move(message)}; }

IdeCommandLine Done(IdeCommand command) { return IdeCommandLine{std::move(command), {}}; }

IdeCommandLine ParsePathCommand(IdeCommandKind kind, std::string_view name, std::string_view rest) {
  if (rest.empty()) return Error(std::string(name) + ": a panel file path is missing");
  // Checked here so that a bad path stops a script before the display is started.
  if (!CIdePacket::MakePath('p', rest))
    return Error(std::string(name) + ": the path is not valid UTF-8 or too long for one packet");
  IdeCommand command;
  command.kind = kind;
  command.strPath = std::string(rest);
  return Done(std::move(command));
}

IdeCommandLine ParseMemory(std::string_view rest) {
  IdeCommand command;
  command.kind = IdeCommandKind::Memory;
  while (!rest.empty()) {
    const std::string_view pair = Parser::TakeWord(rest);
    const auto equals = pair.find('=');
    const auto address = Parser::ParseNumber(pair.substr(0, equals), 0xFFFF);
    const auto value = equals == std::string_view::npos ? std::nullopt : Parser::ParseNumber(pair.substr(equals + 1), 0xFF);
    if (!address || !value)
      return Error("memory: \"" + std::string(pair) + "\" is not ADDR=VALUE with ADDR 0..0xFFFF and VALUE 0..0xFF");
    command.entries.push_back({static_cast<std::uint16_t>(*address), static_cast<std::uint8_t>(*value)});
  }
  return Done(std::move(command));
}

IdeCommandLine ParseWait(std::string_view rest) {
  const auto milliseconds = Parser::ParseNumber(rest, CIdeCommandParser::kMaxWaitMs);
  if (!milliseconds) return Error("wait: expected a number of milliseconds from 0 to 3600000");
  IdeCommand command;
  command.kind = IdeCommandKind::Wait;
  command.nWaitMs = *milliseconds;
  return Done(std::move(command));
}

IdeCommandLine ParseExpect(std::string_view rest) {
  std::string error;
  auto text = Parser::ParseQuotedWithin(rest, "expect", error);
  if (!text) return Error(error);
  IdeCommand command;
  command.kind = IdeCommandKind::Expect;
  command.strText = std::move(text->first);
  command.nWaitMs = text->second;
  return Done(std::move(command));
}

// expect-image PATH [within MS]: the path is the rest of the line unless it ends in "within MS".
IdeCommandLine ParseExpectImage(std::string_view rest) {
  IdeCommand command;
  command.kind = IdeCommandKind::ExpectImage;
  command.nWaitMs = Parser::kDefaultExpectMs;
  // A blank in front, so that "within" right at the start is found as well.
  std::string line = " ";
  line += rest;
  std::string_view path = line;
  const auto within = line.rfind(" within ");
  if (within != std::string::npos) {
    const auto milliseconds = Parser::ParseNumber(Parser::Trim(path.substr(within + 8)), Parser::kMaxWaitMs);
    if (!milliseconds) return Error("expect-image: \"within\" takes a number of milliseconds from 0 to 3600000");
    command.nWaitMs = *milliseconds;
    path = path.substr(0, within);
  }
  path = Parser::Trim(path);
  if (path.empty()) return Error("expect-image: the reference picture's path is missing");
  command.strPath = std::string(path);
  return Done(std::move(command));
}

IdeCommandLine ParseSnapshot(std::string_view rest) {
  if (rest.empty()) return Error("snapshot: a PNG file path is missing");
  IdeCommand command;
  command.kind = IdeCommandKind::Snapshot;
  command.strPath = std::string(rest);
  return Done(std::move(command));
}

IdeCommandLine ParseSelfTest(std::string_view rest) {
  if (!rest.empty()) return ParsePathCommand(IdeCommandKind::SelfTest, "selftest", rest);
  IdeCommand command;
  command.kind = IdeCommandKind::SelfTest;
  return Done(std::move(command));
}

IdeCommandLine ParseBare(IdeCommandKind kind, std::string_view name, std::string_view rest) {
  if (!rest.empty()) return Error(std::string(name) + ": takes no arguments");
  IdeCommand command;
  command.kind = kind;
  return Done(std::move(command));
}

}  // namespace

std::string_view CIdeCommandParser::Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string_view CIdeCommandParser::TakeWord(std::string_view& text) {
  const auto end = text.find_first_of(kBlanks);
  const std::string_view word = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view{} : Trim(text.substr(end));
  return word;
}

std::optional<std::uint32_t> CIdeCommandParser::ParseNumber(std::string_view word, std::uint32_t maximum) {
  int base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    word.remove_prefix(2);
  }
  std::uint32_t value = 0;
  const auto [end, status] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  if (word.empty() || status != std::errc{} || end != word.data() + word.size() || value > maximum)
    return std::nullopt;
  return value;
}

// The text runs to the next double quote (the glass never holds one).
std::optional<std::pair<std::string, std::uint32_t>> CIdeCommandParser::ParseQuotedWithin(std::string_view rest,
                                                                                          std::string_view name,
                                                                                          std::string& error) {
  const auto close = rest.size() > 1 && rest.front() == '"' ? rest.find('"', 1) : std::string_view::npos;
  if (close == std::string_view::npos) {
    error = std::string(name) + ": the text must be given in double quotes";
    return std::nullopt;
  }
  std::pair<std::string, std::uint32_t> result{std::string(rest.substr(1, close - 1)), kDefaultExpectMs};
  std::string_view after = Trim(rest.substr(close + 1));
  if (after.empty()) return result;
  const std::string_view word = TakeWord(after);
  const auto milliseconds = ParseNumber(after, kMaxWaitMs);
  if (word != "within" || !milliseconds) {
    error = std::string(name) + ": after the text only \"within MS\" may follow (MS from 0 to 3600000)";
    return std::nullopt;
  }
  result.second = *milliseconds;
  return result;
}

IdeCommandLine CIdeCommandParser::ParseLine(std::string_view line) {
  IdeCommandLine parsed = ParseTrimmedLine(Trim(line));
  if (parsed.command) parsed.command->strLine = std::string(Trim(line));
  return parsed;
}

IdeCommandLine CIdeCommandParser::ParseTrimmedLine(std::string_view rest) {
  if (rest.empty() || rest.front() == '#') return {};
  const std::string_view name = Parser::TakeWord(rest);
  if (name == "load") return ParsePathCommand(IdeCommandKind::Load, name, rest);
  if (name == "save") return ParsePathCommand(IdeCommandKind::Save, name, rest);
  if (name == "memory") return ParseMemory(rest);
  if (name == "wait") return ParseWait(rest);
  if (name == "handle") return ParseBare(IdeCommandKind::Handle, name, rest);
  if (name == "addresses") return ParseBare(IdeCommandKind::Addresses, name, rest);
  if (name == "expect") return ParseExpect(rest);
  if (name == "expect-image") return ParseExpectImage(rest);
  if (name == "snapshot") return ParseSnapshot(rest);
  if (name == "selftest") return ParseSelfTest(rest);
  if (name == "quit") return ParseBare(IdeCommandKind::Quit, name, rest);
  return Error("unknown command \"" + std::string(name) +
               "\" (expected load, save, memory, handle, addresses, wait, expect, expect-image, snapshot, selftest or quit)");
}

std::optional<std::vector<IdeCommand>> CIdeCommandParser::ParseScript(std::string_view text, std::string& error) {
  return ParseScript(text, error, &CIdeCommandParser::ParseLine);
}

std::optional<std::vector<IdeCommand>> CIdeCommandParser::ParseScript(std::string_view text, std::string& error,
                                                                      const LineParser& parseLine) {
  std::vector<IdeCommand> commands;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    IdeCommandLine parsed = parseLine(line);
    if (parsed.IsError()) {
      error = "line " + std::to_string(lineNumber) + ": " + parsed.strError;
      return std::nullopt;
    }
    if (!parsed.command) continue;
    // As written, for reports; a program's own parser need not keep it.
    parsed.command->strLine = std::string(Trim(line));
    commands.push_back(std::move(*parsed.command));
  }
  return commands;
}
