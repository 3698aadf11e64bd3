// CReportPage: draws a run report (CRunReport's sections) as one HTML page that needs nothing
// but the pictures beside it: the style is inline, there is no script, nothing is fetched.
//
// Each section is a timeline: every tick where the glass changed (its time, picture and text)
// with the commands, checks and self-tests that happened after it, in order. A missed check
// stands out in red, shows the expected and the read text with the differing characters
// marked, the picture the glass showed, and links to the pictures just before and after. A
// self-test shows its map as a table of addresses against bits, each cell naming the pictures
// and segments that bit lights, faulty cells in red.
//
// Every text on the page came from somewhere else (the display, a script, a test) and is
// escaped; picture paths are the report's own names.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ide/RunReport.h"

class CReportPage {
 public:
  static std::string Render(const std::string& title, const std::vector<ReportSection>& sections);

  // Text made safe for an HTML element or a quoted attribute.
  static std::string Escape(std::string_view text);
};
