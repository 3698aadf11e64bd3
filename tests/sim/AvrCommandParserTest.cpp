// vitrel-avr's own script commands, checked against the MCU and firmware they will run on.

#include <gtest/gtest.h>

#include "sim/AvrCommandParser.h"
#include "tests/sim/SimTestSupport.h"

namespace {

class AvrCommandParserTest : public testing::Test {
 protected:
  void SetUp() override {
    m_mcu = LoadMcu(SCALE_ELF);
    ASSERT_TRUE(m_mcu);
    m_display = SymbolAddress(*m_mcu, "display");
  }
  std::unique_ptr<CAvrMcu> m_mcu;
  std::uint16_t m_display = 0;
};

TEST_F(AvrCommandParserTest, CommandsOfTheMcu) {
  const auto parse = [&](const char* line) {
    const IdeCommandLine parsed = CAvrCommandParser::ParseLine(line, *m_mcu);
    EXPECT_FALSE(parsed.IsError()) << line << ": " << parsed.strError;
    EXPECT_EQ(IdeCommandKind::Program, parsed.command->kind) << line;
    return std::any_cast<AvrCommand>(parsed.command->program);
  };
  AvrCommand command = parse("run 250");
  EXPECT_EQ(AvrCommandKind::Run, command.kind);
  EXPECT_EQ(250u, command.nMilliseconds);
  command = parse("  adc 0x3 2500 ");
  EXPECT_EQ(AvrCommandKind::Adc, command.kind);
  EXPECT_EQ(3u, command.nChannel);
  EXPECT_EQ(2500u, command.nMillivolts);
  command = parse("pin d2 0");
  EXPECT_EQ('D', command.cPort);
  EXPECT_EQ(2u, command.nBit);
  EXPECT_EQ(std::optional<bool>(false), command.level);
  EXPECT_FALSE(parse("pin B5 z").level);
  EXPECT_TRUE(*parse("pin B5 1").level);
  command = parse("press D2 80");
  EXPECT_EQ(AvrCommandKind::Press, command.kind);
  EXPECT_EQ('D', command.cPort);
  EXPECT_EQ(2u, command.nBit);
  EXPECT_EQ(80u, command.nMilliseconds);
  command = parse("peek display+8");
  EXPECT_EQ(m_display + 8, command.wAddress);
  EXPECT_EQ(1u, command.nCount);
  command = parse("peek 0x100 256");
  EXPECT_EQ(0x100, command.wAddress);
  EXPECT_EQ(256u, command.nCount);
  command = parse("expect-uart \"unit kg\" within 500");
  EXPECT_EQ(AvrCommandKind::ExpectUart, command.kind);
  EXPECT_EQ("unit kg", command.strText);
  EXPECT_EQ(500u, command.nMilliseconds);
  EXPECT_EQ(3000u, parse("expect-uart \"tare\"").nMilliseconds);
  command = parse(R"(uart-send "12.5 kg\r\n\t\\ \"x\" \x00\xfF" )");
  EXPECT_EQ(AvrCommandKind::UartSend, command.kind);
  EXPECT_EQ(std::string("12.5 kg\r\n\t\\ \"x\" \x00\xff", 18), command.strText);
  EXPECT_EQ("", parse(R"(uart-send "")").strText);
  command = parse("run-until \"1:58 Sec\" within 2000");
  EXPECT_EQ(AvrCommandKind::RunUntil, command.kind);
  EXPECT_EQ("1:58 Sec", command.strText);
  EXPECT_EQ(2000u, command.nMilliseconds);

  // vitrel-ide's commands pass through.
  const IdeCommandLine shared = CAvrCommandParser::ParseLine("expect \"Auto 0 g\" within 100", *m_mcu);
  ASSERT_TRUE(shared.command);
  EXPECT_EQ(IdeCommandKind::Expect, shared.command->kind);
  EXPECT_FALSE(CAvrCommandParser::ParseLine("# a comment", *m_mcu).command);
}

TEST_F(AvrCommandParserTest, BadLinesNameWhatIsWrong) {
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"memory 0x20=1", "the firmware owns the MCU's memory"},
      {"run", "run: expected a number of milliseconds"},
      {"run 3600001", "run: expected a number of milliseconds"},
      {"adc 16 100", "adc: expected CH MV"},
      {"adc 0 100001", "adc: expected CH MV"},
      {"pin Q1 0", "has no pin \"Q1\""},
      {"pin D8 0", "has no pin \"D8\""},
      {"pin D22 0", "has no pin \"D22\""},
      {"pin D2 2", "the level must be 0, 1 or z"},
      {"press Q1 10", "press: the atmega328p has no pin \"Q1\""},
      {"press D2", "press: expected PORTBIT MS"},
      {"press D2 3600001", "press: expected PORTBIT MS"},
      {"peek", "an address or a symbol is missing"},
      {"peek nosuch", "\"nosuch\" is neither an address nor a data symbol"},
      {"peek main", "\"main\" is neither an address nor a data symbol"},
      {"peek display+x", "after '+' a number must follow"},
      {"peek 0x900", "lies past the end of the data space (RAM ends at 0x08FF)"},
      {"peek 0x8FF 2", "2 bytes from 0x8FF would go past the end of the data space"},
      {"peek display 0", "COUNT must be a number from 1 to 256"},
      {"expect-uart tare", "expect-uart: the text must be given in double quotes"},
      {"expect-uart \"tare\" soon", "after the text only \"within MS\" may follow"},
      {"adc 12 100", "adc: the atmega328p has no analog input 12 (it has ADC0-ADC7)"},
      {"uart-send hello", "uart-send: the text must be given in double quotes"},
      {R"(uart-send "a" "b")", "with nothing after the closing one"},
      {R"(uart-send "open)", "with nothing after the closing one"},
      {R"(uart-send "\q")", "unknown escape \"\\q\""},
      {R"(uart-send "\x4")", "\\x must be followed by two hexadecimal digits"},
      {R"(uart-send "end\")", "with nothing after the closing one"},
      {"jump 10", "unknown command \"jump\" (expected run, run-until, adc, pin, press"},
      {"run-until 1000 g", "run-until: the text must be given in double quotes"},
  };
  for (const auto& c : cases) {
    const IdeCommandLine parsed = CAvrCommandParser::ParseLine(c.line, *m_mcu);
    EXPECT_TRUE(parsed.IsError()) << c.line;
    EXPECT_NE(std::string::npos, parsed.strError.find(c.message)) << c.line << ": " << parsed.strError;
  }
}

}  // namespace
