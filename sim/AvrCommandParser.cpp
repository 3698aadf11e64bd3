#include "sim/AvrCommandParser.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>

#include "ide/AddressText.h"
#include "ide/NounCount.h"

namespace {

using Parser = CIdeCommandParser;

IdeCommandLine Error(std::string message) { return IdeCommandLine{std::nullopt, std::move(message)}; }

IdeCommandLine Done(AvrCommand avrCommand) {
  IdeCommand command;
  command.kind = IdeCommandKind::Program;
  command.program = std::move(avrCommand);
  return IdeCommandLine{std::move(command), {}};
}

IdeCommandLine ParseRun(std::string_view rest) {
  const auto milliseconds = Parser::ParseNumber(rest, Parser::kMaxWaitMs);
  if (!milliseconds) return Error("run: expected a number of milliseconds from 0 to 3600000");
  AvrCommand command;
  command.kind = AvrCommandKind::Run;
  command.nMilliseconds = *milliseconds;
  return Done(std::move(command));
}

IdeCommandLine ParseAdc(std::string_view rest, const CAvrMcu& mcu) {
  const std::string_view word = Parser::TakeWord(rest);
  const auto channel = Parser::ParseNumber(word, 15);
  const auto millivolts = Parser::ParseNumber(rest, CAvrCommandParser::kMaxMillivolts);
  if (!channel || !millivolts) return Error("adc: expected CH MV (channel 0..15, millivolts 0..100000)");
  if (!mcu.HasAnalogInput(*channel)) {
    const auto last = mcu.GetLastAnalogInput();
    return Error("adc: the " + mcu.GetMcuName() + " has no analog input " + std::to_string(*channel) +
                 (last ? " (it has ADC0-ADC" + std::to_string(*last) + ")" : " (it has no ADC)"));
  }
  AvrCommand command;
  command.kind = AvrCommandKind::Adc;
  command.nChannel = *channel;
  command.nMillivolts = *millivolts;
  return Done(std::move(command));
}

// PORTBIT: a pin the MCU has, or nothing with error set.
std::optional<AvrPin> ParsePinName(std::string_view& rest, const char* command, const CAvrMcu& mcu, std::string& error) {
  const std::string_view name = Parser::TakeWord(rest);
  const auto pin = AvrPin::Parse(name);
  if (pin && mcu.HasPin(pin->cPort, pin->nBit)) return pin;
  error = std::string(command) + ": the " + mcu.GetMcuName() + " has no pin \"" + std::string(name) +
          "\" (a port letter and a bit 0..7, e.g. D2)";
  return std::nullopt;
}

IdeCommandLine ParsePin(std::string_view rest, const CAvrMcu& mcu) {
  std::string error;
  const auto pin = ParsePinName(rest, "pin", mcu, error);
  if (!pin) return Error(error);
  AvrCommand command;
  command.kind = AvrCommandKind::Pin;
  command.cPort = pin->cPort;
  command.nBit = pin->nBit;
  if (rest == "0" || rest == "1") command.level = rest == "1";
  else if (rest != "z" && rest != "Z") return Error("pin: the level must be 0, 1 or z (released)");
  return Done(std::move(command));
}

IdeCommandLine ParsePress(std::string_view rest, const CAvrMcu& mcu) {
  std::string error;
  const auto pin = ParsePinName(rest, "press", mcu, error);
  if (!pin) return Error(error);
  const auto milliseconds = Parser::ParseNumber(rest, Parser::kMaxWaitMs);
  if (!milliseconds) return Error("press: expected PORTBIT MS (milliseconds of MCU time from 0 to 3600000)");
  AvrCommand command;
  command.kind = AvrCommandKind::Press;
  command.cPort = pin->cPort;
  command.nBit = pin->nBit;
  command.nMilliseconds = *milliseconds;
  return Done(std::move(command));
}

constexpr std::string_view kEepromPrefix = "eeprom:";

IdeCommandLine ParseEepromPeek(AvrCommand command, std::string_view where, const CAvrMcu& mcu) {
  const std::uint32_t size = mcu.GetEepromSize();
  if (size == 0) return Error("peek: the " + mcu.GetMcuName() + " has no EEPROM");
  const auto address = Parser::ParseNumber(where.substr(kEepromPrefix.size()), size - 1);
  if (!address)
    return Error("peek: \"" + std::string(where) + "\": after eeprom: an address from 0 to " +
                 CAddressText::Format(static_cast<std::uint16_t>(size - 1)) + " must follow");
  if (*address + command.nCount > size)
    return Error("peek: " + CNounCount::Format(command.nCount, "byte", "bytes") + " from " + std::string(where) +
                 " would go past the end of the EEPROM (" + std::to_string(size) + " bytes)");
  command.wAddress = static_cast<std::uint16_t>(*address);
  command.bEeprom = true;
  return Done(std::move(command));
}

IdeCommandLine ParsePeek(std::string_view rest, const CAvrMcu& mcu) {
  const std::string_view where = Parser::TakeWord(rest);
  if (where.empty()) return Error("peek: an address or a symbol is missing");
  AvrCommand command;
  command.kind = AvrCommandKind::Peek;
  command.strText = std::string(where);
  if (!rest.empty()) {
    const auto count = Parser::ParseNumber(rest, CAvrCommandParser::kMaxPeek);
    if (!count || *count == 0) return Error("peek: COUNT must be a number from 1 to 256");
    command.nCount = *count;
  }
  if (where.starts_with(kEepromPrefix)) return ParseEepromPeek(std::move(command), where, mcu);
  std::string error;
  const auto address = CAvrCommandParser::ResolveAddress(where, mcu, error);
  if (!address) return Error("peek: " + error);
  // RAM and the parts' regions are the memory there is; between them there is nothing to read.
  for (std::uint32_t i = 0; i < command.nCount; ++i)
    if (*address + i > 0xFFFF || !mcu.ReadData(static_cast<std::uint16_t>(*address + i)))
      return Error("peek: " + CNounCount::Format(command.nCount, "byte", "bytes") + " from " + std::string(where) +
                   " would go past the end of the data space (RAM, or a part's bytes)");
  command.wAddress = *address;
  return Done(std::move(command));
}

// expect-uart and run-until: "TEXT" [within MS], MS of MCU time.
IdeCommandLine ParseQuotedWait(std::string_view rest, std::string_view name, AvrCommandKind kind) {
  std::string error;
  auto text = Parser::ParseQuotedWithin(rest, name, error);
  if (!text) return Error(error);
  AvrCommand command;
  command.kind = kind;
  command.strText = std::move(text->first);
  command.nMilliseconds = text->second;
  return Done(std::move(command));
}

IdeCommandLine ParseUartSend(std::string_view rest, const CAvrMcu& mcu) {
  if (!mcu.GetUart()) return Error("uart-send: the " + mcu.GetMcuName() + " has no UART0");
  std::string error;
  auto bytes = CAvrCommandParser::ParseEscapedText(rest, error);
  if (!bytes) return Error("uart-send: " + error);
  AvrCommand command;
  command.kind = AvrCommandKind::UartSend;
  command.strText = std::move(*bytes);
  return Done(std::move(command));
}

std::optional<unsigned> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

std::optional<std::int64_t> ParseCounts(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (problem != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return value;
}

// The HX711 part a line names, or the only one there is.
const CAvrPart* FindHx711(std::string_view name, const CAvrMcu& mcu, std::string& error) {
  std::vector<const CAvrPart*> found;
  for (const auto& part : mcu.GetParts())
    if (part->GetKind() == "hx711" && (name.empty() || part->GetName() == name)) found.push_back(part.get());
  if (found.size() == 1) return found.front();
  if (!name.empty()) {
    error.assign("hx711: no HX711 part is named \"").append(name).append("\"");
  } else if (found.empty()) {
    error = "hx711: there is no HX711 part (add one with --part 'hx711 sck=PIN dout=PIN', in Python "
            "parts=['hx711 sck=PIN dout=PIN'])";
  } else {
    std::string names;
    for (const CAvrPart* part : found) names += (names.empty() ? "" : ", ") + part->GetName();
    error = "hx711: there are several HX711 parts (" + names + "): say which, as hx711 NAME COUNTS";
  }
  return nullptr;
}

IdeCommandLine ParseHx711(std::string_view rest, const CAvrMcu& mcu) {
  const std::string_view first = Parser::TakeWord(rest);
  const std::string_view name = rest.empty() ? std::string_view{} : first;
  const auto counts = ParseCounts(rest.empty() ? first : rest);
  if (!counts) return Error("hx711: expected [NAME] COUNTS (counts a whole number, clamped to -8388608..8388607)");
  std::string error;
  const CAvrPart* part = FindHx711(name, mcu, error);
  if (!part) return Error(error);
  AvrCommand command;
  command.kind = AvrCommandKind::Hx711;
  command.strText = part->GetName();
  command.nCounts = *counts;
  return Done(std::move(command));
}

}  // namespace

std::optional<std::string> CAvrCommandParser::ParseEscapedText(std::string_view quoted, std::string& error) {
  if (quoted.size() < 2 || quoted.front() != '"') {
    error = "the text must be given in double quotes";
    return std::nullopt;
  }
  std::string bytes;
  for (std::size_t i = 1; i < quoted.size(); ++i) {
    const char c = quoted[i];
    if (c == '"') {
      if (!Parser::Trim(quoted.substr(i + 1)).empty()) break;
      return bytes;
    }
    if (c != '\\') {
      bytes += c;
      continue;
    }
    if (i + 1 >= quoted.size()) break;
    const char escaped = quoted[++i];
    static constexpr std::pair<char, char> kSimple[] = {{'n', '\n'}, {'r', '\r'}, {'t', '\t'}, {'\\', '\\'}, {'"', '"'}};
    const auto simple = std::find_if(std::begin(kSimple), std::end(kSimple), [escaped](const auto& e) { return e.first == escaped; });
    if (simple != std::end(kSimple)) {
      bytes += simple->second;
      continue;
    }
    const auto high = escaped == 'x' && i + 2 < quoted.size() ? HexDigit(quoted[i + 1]) : std::nullopt;
    const auto low = high ? HexDigit(quoted[i + 2]) : std::nullopt;
    if (!low && escaped == 'x') {
      error = "\\x must be followed by two hexadecimal digits (\\x0A)";
      return std::nullopt;
    }
    if (!low) {
      error = "unknown escape \"\\" + std::string(1, escaped) + "\" (known: \\n \\r \\t \\\\ \\\" \\xHH)";
      return std::nullopt;
    }
    bytes += static_cast<char>(*high * 16 + *low);
    i += 2;
  }
  error = "the text must be given in double quotes, with nothing after the closing one";
  return std::nullopt;
}

std::optional<std::uint16_t> CAvrCommandParser::ResolveAddress(std::string_view text, const CAvrMcu& mcu,
                                                               std::string& error) {
  std::uint32_t base = 0;
  std::uint32_t offset = 0;
  if (const auto number = Parser::ParseNumber(text, 0xFFFF)) {
    base = *number;
  } else {
    const auto plus = text.find('+');
    const std::string name(text.substr(0, plus));
    const AvrSymbol* symbol = mcu.GetFirmware().FindSymbol(name);
    const CAvrPart* part = symbol ? nullptr : mcu.FindPart(name);
    if (!symbol && !(part && part->GetSize() > 0)) {
      error = "\"" + name + "\" is neither an address nor a data symbol of the firmware" +
              (mcu.GetParts().empty() ? "" : " nor a part's name");
      return std::nullopt;
    }
    base = symbol ? symbol->wAddress : part->GetBase();
    if (plus != std::string_view::npos) {
      const auto added = Parser::ParseNumber(text.substr(plus + 1), 0xFFFF);
      if (!added) {
        // Appended piece by piece: "\"" + std::string(...) draws a false -Wrestrict from GCC 12.
        error.assign(1, '"').append(text).append("\": after '+' a number must follow");
        return std::nullopt;
      }
      offset = *added;
    }
  }
  if (base + offset > 0xFFFF || !mcu.ReadData(static_cast<std::uint16_t>(base + offset))) {
    error.assign(1, '"').append(text).append("\" lies past the end of the data space (RAM ends at ");
    error.append(CAddressText::Format(mcu.GetRamEnd())).append(mcu.GetParts().empty() ? ")" : "; no part's bytes lie there)");
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(base + offset);
}

IdeCommandLine CAvrCommandParser::ParseLine(std::string_view line, const CAvrMcu& mcu) {
  std::string_view rest = Parser::Trim(line);
  std::string_view after = rest;
  const std::string_view name = Parser::TakeWord(after);
  if (name == "run") return ParseRun(after);
  if (name == "adc") return ParseAdc(after, mcu);
  if (name == "pin") return ParsePin(after, mcu);
  if (name == "press") return ParsePress(after, mcu);
  if (name == "peek") return ParsePeek(after, mcu);
  if (name == "expect-uart") return ParseQuotedWait(after, name, AvrCommandKind::ExpectUart);
  if (name == "run-until") return ParseQuotedWait(after, name, AvrCommandKind::RunUntil);
  if (name == "uart-send") return ParseUartSend(after, mcu);
  if (name == "hx711") return ParseHx711(after, mcu);
  if (name == "memory") return Error("memory: the firmware owns the MCU's memory; drive it with run, adc, pin and press");
  IdeCommandLine shared = Parser::ParseLine(line);
  if (shared.IsError() && shared.strError.starts_with("unknown command"))
    shared.strError = "unknown command \"" + std::string(name) +
                      "\" (expected run, run-until, adc, pin, press, peek, expect-uart, uart-send, hx711, load, save, handle, addresses, wait, expect, "
                      "snapshot, selftest or quit)";
  return shared;
}
