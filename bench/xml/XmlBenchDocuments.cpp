#include "XmlBenchDocuments.h"

#include "xml/TextConverter.h"

namespace {

void AppendGroup(std::string& out, std::size_t n) {
  const std::string id = std::to_string(n);
  out += "  <!-- group " + id + ": a few items, one nested branch -->\n";
  out += "  <group id=\"" + id + "\" name=\"group number " + id + "\" enabled=\"true\">\n";
  for (int i = 0; i < 4; ++i) {
    const std::string key = std::to_string(i);
    out += "    <item key=\"k" + key + "\" value='v" + id + "'>Item text " + key + " &amp; a little more text</item>\n";
  }
  out += "    <empty flag=\"1\"/>\n";
  out += "    <nested level=\"1\"><nested level=\"2\"><leaf a=\"1\" b=\"2\">leaf text</leaf></nested></nested>\n";
  out += "  </group>\n";
}

}  // namespace

std::string MakeBenchDocument(std::size_t bytes) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n";
  out.reserve(bytes + 1024);
  for (std::size_t n = 0; out.size() < bytes; ++n) AppendGroup(out, n);
  out += "</root>\n";
  return out;
}

namespace {

std::string PanelRecords(std::size_t bytes, const std::string& encoding, const std::string& name, const std::string& label) {
  std::string text = "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\r\n<Panel name=\"" + name + "\">\r\n";
  text.reserve(bytes + 1024);
  for (std::size_t n = 0; text.size() < bytes; ++n) {
    text += "  <Object type=\"SingleDigital\" name=\"Segment";
    text += std::to_string(n);
    text += "\" address=\"0x";
    text += std::to_string(0x100 + n % 0x700);
    text += "\" bit=\"";
    text += std::to_string(n % 8);
    text += "\" enabled=\"1\">\r\n    <Label>" + label + "</Label>\r\n";
    if (n % 16 == 0) text += "    <!-- row " + std::to_string(n / 16) + " -->\r\n";
    text += "    <Position x=\"" + std::to_string(n % 640) + "\" y=\"" + std::to_string(n % 480) + "\"/>\r\n";
    text += "  </Object>\r\n";
  }
  text += "</Panel>\r\n";
  return text;
}

}  // namespace

std::string MakePanelDocument(std::size_t bytes) {
  return PanelRecords(bytes, "UTF-8", "Wa\xC3\xA4gung", "Gr\xC3\xB6\xC3\x9F" "e in g, kg &amp; OZ \xE2\x80\x94 Auto");
}

std::string MakeCodePagePanelDocument(std::size_t bytes, int codePage, const char* encoding, const char* label) {
  const std::u16string text = Utf16Of(PanelRecords(bytes, encoding, label, std::string(label) + " g, kg &amp; OZ"));
  CTextConverter converter(1200, codePage);
  std::string encoded(converter.Convert(text.data(), text.size(), nullptr, 0), '\0');
  encoded.resize(converter.Convert(text.data(), text.size(), encoded.data(), encoded.size()));
  return encoded;
}

std::u16string Utf16Of(const std::string& utf8) { return CTextConverter::Utf8ToUtf16(utf8); }
