// Texts set from UTF-8 bytes (and loaded from files) are indexed block by block while they are
// decoded. Whatever the bytes, the document must be the one the UTF-16 path gives: the bytes
// converted first and the whole text parsed afterwards. The parser takes the text in steps of
// 65,536 code units, so the texts here are long enough to be cut inside every kind of markup.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "XmlIndexCheck.h"
#include "xml/XmlDocument.h"

namespace {

// A file of this process alone: two runs of the suite on one machine must not write each other's.
std::filesystem::path ScratchFile(const std::string& stem) {
  return std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(getpid()) + ".xml");
}

constexpr std::size_t kStepUnits = 65536;

// Pieces the random texts are made of: markup of every kind, whole and broken, character
// data, references, non-ASCII characters, damaged UTF-8 and zero bytes.
const std::vector<std::string>& Pieces() {
  static const std::vector<std::string> pieces = {
      "<a>", "</a>", "<A>", "</A >", "<b x='1' y=\"2\">", "</b>", "<c/>", "<d e=f/>", "<d e=f />",
      "<item key=\"k\" value='v'>", "</item>", "<!-- comment -->", "<!--", "-->", "<![CDATA[x<y]]>",
      "<![CDATA[", "]]>", "<?pi data?>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
      "<!DOCTYPE r [<!ELEMENT a ANY><!ATTLIST a b CDATA '>'><!-- > -->]>", "<!DOCTYPE", "<!x>",
      "<", ">", "=", "\"", "'", "/", " ", "\n", "\r\n", "\t", "text ", "more text", "&amp;", "&#233;",
      "\xC3\xA9", "\xE2\x80\x94", "\xF0\x9F\x98\x80", "\xC3", "\xE2\x80", "\xFF", "\x80", "\xED\xA0\x80",
      std::string("\0", 1), "<\xC3\xA9l\xC3\xA9ment>", "</\xC3\xA9l\xC3\xA9ment>", "<x:y>", "</x:y>",
      "<br>", "<p class=plain>", "</p>", "<a b==\"c\">", "</unknown>",
  };
  return pieces;
}

std::string RandomText(std::mt19937& random, std::size_t bytes) {
  const std::vector<std::string>& pieces = Pieces();
  std::string text;
  while (text.size() < bytes) {
    const std::uint32_t pick = random() % 64;
    if (pick == 0) {
      text += std::string(random() % 3000, 'x');
    } else if (pick == 1) {
      text += "<long attribute=\"" + std::string(random() % 3000, 'v') + "\">";
    } else {
      text += pieces[random() % pieces.size()];
    }
  }
  // Cut anywhere, inside markup or a UTF-8 sequence as well.
  text.resize(bytes);
  return text;
}

TEST(XmlFromBytesTest, RandomTextsGiveTheDocumentsOfTheUtf16Path) {
  std::mt19937 random(20261212);
  for (int round = 0; round < 300; ++round) {
    const std::size_t bytes = round % 2 == 0 ? random() % 4096 : random() % (3 * kStepUnits);
    const std::string text = RandomText(random, bytes);
    const std::uint32_t flags = round % 3 == 0 ? kModeIgnoreCase : 0;
    const std::string fault = xmlcheck::CompareWithUtf16Path(text, flags);
    ASSERT_EQ(fault, "") << "round " << round << ", " << text.size() << " bytes";
  }
}

// The scans that test many code units at once must read every text as the plain scan does.
TEST(XmlFromBytesTest, RandomTextsGiveTheSameDocumentAtEveryScanLevel) {
  std::mt19937 random(20261213);
  for (int round = 0; round < 200; ++round) {
    const std::u16string text = CTextConverter::Utf8ToUtf16(RandomText(random, random() % 8192));
    const std::uint32_t flags = round % 3 == 0 ? kModeIgnoreCase : 0;
    ASSERT_EQ(xmlcheck::CompareScanLevels(text, flags), "") << "round " << round;
  }
}

// Every construct placed so that a step ends at each of its code units in turn, after two-byte
// characters (steps count code units, not bytes).
TEST(XmlFromBytesTest, MarkupCutByAStepEndReadsAsAWhole) {
  const std::string constructs[] = {
      "<start a=\"1\" b='2' c=d e>",  "</end >",          "<empty x='y'/>", "<!-- a comment -->",
      "<![CDATA[ <not a tag> ]]>",    "<?pi some data?>", "<!DOCTYPE r [<!ENTITY e 'v>'>]>",
      "<a b=\"c/>",                    "<!-x>",            "<\xC3\xA9 \xC3\xA9=\"\xC3\xA9\">",
  };
  for (const std::string& construct : constructs) {
    std::string filler = "<root>";
    for (std::size_t units = filler.size(); units < kStepUnits - construct.size() - 1; ++units) filler += "\xC3\xA9";
    for (std::size_t k = 0; k < construct.size() + 2; ++k) {
      const std::string text = filler + std::string(k, ' ') + construct;
      ASSERT_EQ(xmlcheck::CompareWithUtf16Path(text + "<after/></root>", 0), "") << construct << " at " << k;
      // The same construct cut off by the end of the text.
      ASSERT_EQ(xmlcheck::CompareWithUtf16Path(text.substr(0, text.size() - 1), 0), "") << construct << " at " << k;
    }
  }
}

// Constructs far longer than a step: read again from their start only as often as the text
// after them doubles, and still whole.
TEST(XmlFromBytesTest, ConstructsSpanningManySteps) {
  const std::string body(3 << 20, 'c');
  for (const std::string& text : {"<r><!--" + body + "--><a/></r>", "<r><!--" + body, "<r x='" + body + "'/>",
                                  "<r x='" + body, "<r>" + body + "</r>"}) {
    EXPECT_EQ(xmlcheck::CompareWithUtf16Path(text, 0), "") << text.substr(0, 12);
  }
}

// A damaged file fills the report: the parse's entries follow the file's own, cut by the
// report's ceiling where a parse after the read would have cut them.
TEST(XmlFromBytesTest, LoadFileGivesTheDocumentOfReadingThenParsing) {
  const std::filesystem::path path = ScratchFile("vitrel-xml-from-bytes");
  std::mt19937 random(7);
  std::vector<std::string> files = {"", "<r/>", "\xEF\xBB\xBF<r>\xC3\xA9</r>", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\xE9</r>"};
  std::string stray = "<r>";
  for (int i = 0; i < 300; ++i) stray += "</x" + std::to_string(i) + ">";
  files.push_back(stray);
  for (int i = 0; i < 20; ++i) files.push_back(RandomText(random, random() % (3 * kStepUnits)));
  for (std::size_t k = 0; k < files.size(); ++k) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(files[k].data(), 1, files[k].size(), file);
    std::fclose(file);
    const std::u16string widePath = CTextConverter::Utf8ToUtf16(path.string());
    const std::uint32_t flags = k % 2 == 0 ? kModeIgnoreCase : 0;
    CXmlDocument loaded;
    loaded.SetModeFlags(flags);
    loaded.LoadFile(widePath.c_str());
    EXPECT_EQ(xmlcheck::CompareWithReadThenParse(loaded, flags, widePath.c_str()), "") << "file " << k;
  }
  std::filesystem::remove(path);
}

// UTF-8 files are read and converted 262,144 bytes at a time; the text and report must be those
// of converting the whole file at once, with characters, broken sequences and zero bytes
// falling on every side of a part's end.
TEST(XmlFromBytesTest, Utf8FilesReadInPartsGiveTheWholeConversion) {
  constexpr std::size_t kPartBytes = 262144;
  const std::filesystem::path path = ScratchFile("vitrel-xml-utf8-parts");
  const std::u16string widePath = CTextConverter::Utf8ToUtf16(path.string());
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  std::vector<std::string> files;
  const std::string atBoundary[] = {"\xF0\x9F\x98\x80", "\xE2\x80\x94", "\xC3\xA9", "\xE2\x80", "\xF0\x9F\x98",
                                    std::string("\xC3\0\xA9", 3), std::string("\0\0", 2), "\xFF\x80"};
  for (const std::string& piece : atBoundary) {
    for (std::size_t back = 0; back <= 5; ++back) {
      std::string text = declaration + "<r>";
      text += std::string(kPartBytes - back - text.size(), 'x') + piece + "</r>";
      files.push_back(text);
    }
  }
  std::mt19937 random(11);
  for (int i = 0; i < 12; ++i) files.push_back(declaration + RandomText(random, random() % (3 * kPartBytes)));
  files.push_back("\xEF\xBB\xBF" + RandomText(random, 2 * kPartBytes));
  for (std::size_t k = 0; k < files.size(); ++k) {
    SCOPED_TRACE("file " + std::to_string(k));
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(files[k].data(), 1, files[k].size(), file);
    std::fclose(file);
    const bool marked = files[k].starts_with("\xEF\xBB\xBF");
    std::string bytes = files[k].substr(marked ? 3 : 0);
    const std::size_t length = bytes.size();
    std::erase(bytes, '\0');
    const std::u16string expected = CTextConverter::Utf8ToUtf16(bytes);
    std::string report = (marked ? "<bom/>" : "") + std::string("<read encoding=\"UTF-8\" length=\"") + std::to_string(length) + "\"/>";
    if (bytes.size() < length) report += "<nulls_removed count=\"" + std::to_string(length - bytes.size()) + "\"/>";
    report += "<converted_to encoding=\"UTF-16\" length=\"" + std::to_string(expected.size()) + "\"/>";
    std::u16string text;
    std::u16string read;
    ASSERT_TRUE(CXmlDocument::ReadTextFile(text, nullptr, &read, widePath.c_str()));
    EXPECT_TRUE(text == expected);
    EXPECT_EQ(CTextConverter::Utf16ToUtf8(read), report);
    CXmlDocument loaded;
    loaded.LoadFile(widePath.c_str());
    EXPECT_EQ(xmlcheck::CompareWithReadThenParse(loaded, 0, widePath.c_str()), "");
  }
  std::filesystem::remove(path);
}

}  // namespace
