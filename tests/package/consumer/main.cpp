// Uses the installed headers and libraries the way an IDE of one's own would: packets for the
// link, the script language, and a report page.
#include <cstdio>

#include "ide/IdeCommandParser.h"
#include "ide/IdePacket.h"
#include "ide/IdeSession.h"
#include "ide/ReportPage.h"

int main() {
  const MemoryEntry entries[] = {{0x20, 0x3F}, {0x30, 0x10}};
  const auto packets = CIdePacket::MakeMemoryPackets(entries);
  const IdeCommandLine line = CIdeCommandParser::ParseLine("expect \"1.250 kg\" within 500");
  IdeSessionOptions options;
  std::printf("%zu packet, %s, %u ms, %s\n", packets.size(), line.command ? line.command->strText.c_str() : "?",
              line.command ? line.command->nWaitMs : 0u, CReportPage::Escape("<glass>").c_str());
  return packets.size() == 1 && options.strOwner == "VEVO" ? 0 : 1;
}
