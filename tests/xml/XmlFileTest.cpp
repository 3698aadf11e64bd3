/*
 * Tests how CXmlDocument reads and writes text files on POSIX, using files with and without byte
 * order marks, encoding declarations, HTML meta charsets, zero bytes, failing paths, FIFOs,
 * symlinks, read-only files and a file-size limit. Each fixture test gets its own temporary
 * folder; the tests write raw bytes there, call ReadTextFile/WriteTextFile or LoadFile/SaveFile,
 * and then compare the text, the flags and the XML-like result report exactly. Results are turned
 * into comparable strings by Narrow and Hex, so a mismatch shows up in the gtest message. The
 * root-only test forks a child that switches to another user, and passes its outcome back as the
 * exit status.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "xml/XmlDocument.h"

namespace {

namespace fs = std::filesystem;

std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text)
    out += c < 0x80 ? static_cast<char>(c) : '#';
  return out;
}

// Copies each byte into one UTF-16 unit without decoding, which is enough for the ASCII paths and
// encoding names used here.
std::u16string Widen(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// Writes each unit as its decimal value followed by a space, e.g. u"<a" gives "60 97 ", so texts
// that differ only beyond ASCII still compare unequal and print readably.
std::string Hex(std::u16string_view units) {
  std::string out;
  for (char16_t u : units)
    out += std::to_string(static_cast<unsigned>(u)) + ' ';
  return out;
}

// A fresh folder per test, removed with everything in it afterwards.
class XmlFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so after the call the buffer holds the name
    // of the folder it created.
    std::string pattern = (fs::temp_directory_path() / "xmlfile-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // Gives the owner full rights on the folder again before removal, since a test may narrow its
    // mode; errors are ignored so cleanup never fails a test.
    fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_folder, ignored);
  }

  std::string PathOf(std::string_view name) const { return (m_folder / name).string(); }
  std::u16string WidePath(std::string_view name) const { return Widen(PathOf(name)); }

  // Binary mode writes the bytes unchanged, zeros and high bytes included, and truncates any
  // earlier file of that name.
  void WriteBytes(std::string_view name, std::string_view bytes) const {
    std::ofstream out(PathOf(name), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // A file that cannot be opened reads back as an empty string.
  std::string ReadBytes(std::string_view name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Counts only the direct entries of the folder; tests use it to show that a save leaves no
  // temporary file beside the target.
  std::size_t EntryCount() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()));
  }

  fs::path m_folder;
};

// One read expectation: the file bytes, the UTF-16 text expected, the exact report and the flags
// expected afterwards.
struct ReadCase {
  const char* name;
  std::string_view bytes;
  std::u16string_view text;
  std::u16string_view report;
  std::uint32_t flags;
};

// Fills text and flags with other values first, so the test also shows that ReadTextFile replaces
// them rather than appending or merging.
void ExpectRead(const ReadCase& c, const std::u16string& path) {
  SCOPED_TRACE(c.name);
  std::u16string text = u"left over";
  std::u16string report;
  std::uint32_t flags = 0x84;  // mark bits of an earlier file must not survive
  EXPECT_TRUE(CXmlDocument::ReadTextFile(text, &flags, &report, path.c_str()));
  // Compares the Hex forms so that non-ASCII units are checked; the Narrow text is printed only as
  // context.
  EXPECT_EQ(Hex(text), Hex(c.text)) << Narrow(text);
  EXPECT_EQ(Narrow(report), Narrow(c.report));
  EXPECT_EQ(flags, c.flags);
}

TEST_F(XmlFileTest, ByteOrderMarksChooseTheEncodingAndAreWrittenAgain) {
  const ReadCase cases[] = {
      {"utf-8 mark", "\xEF\xBB\xBF<a>\xC3\xA9</a>", u"<a>\u00E9</a>",
       u"<bom/><read encoding=\"UTF-8\" length=\"9\"/><converted_to encoding=\"UTF-16\" length=\"8\"/>", 0x04},
      {"utf-16le mark", std::string_view("\xFF\xFE<\0a\0/\0>\0\xE9\0", 12), u"<a/>\u00E9",
       u"<bom/><read encoding=\"UTF-16LE\" length=\"5\"/>", 0x01},
      {"utf-16be mark", std::string_view("\xFE\xFF\0<\0a\0/\0>\x4E\x2D", 12), u"<a/>\u4E2D",
       u"<bom/><read encoding=\"UTF-16BE\" length=\"5\"/><endian_swap/>", 0x80},
  };
  for (const ReadCase& c : cases) {
    WriteBytes("marked.xml", c.bytes);
    ExpectRead(c, WidePath("marked.xml"));

    // The mark bit kept in modeFlags makes the next save write the same bytes.
    CXmlDocument document;
    // LoadFile keeps the mark bit found in the file as the mode flag, so SaveFile writes the same
    // mark and encoding and the saved bytes equal the input byte for byte.
    ASSERT_TRUE(document.LoadFile(WidePath("marked.xml").c_str()));
    ASSERT_TRUE(document.SaveFile(WidePath("saved.xml").c_str()));
    EXPECT_EQ(ReadBytes("saved.xml"), std::string(c.bytes)) << c.name;
    EXPECT_EQ(document.GetModeFlags(), c.flags);
  }
  // Setting flag 0x80 on a text without a declaration writes UTF-16BE with a mark; the report
  // lists the mark and the swap before the write, whose length of 8 counts units.
  CXmlDocument document;
  document.SetDocumentText(u"<a>\u00E9</a>");
  document.SetModeFlags(0x80);
  ASSERT_TRUE(document.SaveFile(WidePath("be.xml").c_str()));
  EXPECT_EQ(Narrow(document.GetResultReport()),
            "<bom/><endian_swap/><write encoding=\"UTF-16BE\" length=\"8\"/>");
}

TEST_F(XmlFileTest, EncodingIsFoundByDeclarationOrByTestingTheBytes) {
  // Without a mark, the encoding comes from the declaration or meta charset; when neither is
  // present, a first byte of '<' is taken as UTF-8 without testing (the lone byte \xE9 becomes
  // '?'), and any other start makes the bytes be tested as UTF-8, which the report shows as
  // utf8_detection.
  const ReadCase cases[] = {
      {"declared utf-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xE2\x82\xAC</a>",
       u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\u20AC</a>",
       u"<read encoding=\"UTF-8\" length=\"48\"/><converted_to encoding=\"UTF-16\" length=\"46\"/>", 0},
      {"declared windows-1252", "<?xml version='1.0' encoding='windows-1252'?><a>\x80\xE9</a>",
       u"<?xml version='1.0' encoding='windows-1252'?><a>\u20AC\u00E9</a>",
       u"<read encoding=\"windows-1252\" length=\"54\"/><converted_to encoding=\"UTF-16\" length=\"54\"/>", 0},
      {"unknown name reads as the ANSI code page", "<?xml version='1.0' encoding='x-mystery'?><a>\xE9</a>",
       u"<?xml version='1.0' encoding='x-mystery'?><a>\u00E9</a>",
       u"<read encoding=\"x-mystery\" length=\"50\"/><converted_to encoding=\"UTF-16\" length=\"50\"/>", 0},
      {"html meta charset", "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=iso-8859-1\">\xE9",
       u"<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=iso-8859-1\">\u00E9",
       u"<read encoding=\"iso-8859-1\" length=\"85\"/><converted_to encoding=\"UTF-16\" length=\"85\"/>", 0},
      {"first byte '<' is UTF-8 untested", "<a>\xE9</a>", u"<a>?</a>",
       u"<read encoding=\"UTF-8\" length=\"8\"/><converted_to encoding=\"UTF-16\" length=\"8\"/>", 0},
      {"tested and passing", " <a>\xC3\xA9</a>", u" <a>\u00E9</a>",
       u"<read encoding=\"UTF-8\" length=\"10\"/><utf8_detection/><converted_to encoding=\"UTF-16\" length=\"9\"/>", 0},
      {"tested and failing reads the ANSI code page", "caf\xE9 \x80", u"caf\u00E9 \u20AC",
       u"<read encoding=\"\" length=\"6\"/><utf8_detection/><converted_to encoding=\"UTF-16\" length=\"6\"/>", 0},
      {"zero bytes removed", std::string_view("<\0a\0/\0>\0", 8), u"<a/>",
       u"<read encoding=\"UTF-8\" length=\"8\"/><nulls_removed count=\"4\"/>"
       u"<converted_to encoding=\"UTF-16\" length=\"4\"/>", 0},
      {"zero units removed after a mark", std::string_view("\xFF\xFE<\0\0\0a\0", 8), u"<a",
       u"<bom/><read encoding=\"UTF-16LE\" length=\"3\"/><nulls_removed count=\"1\"/>", 0x01},
      // An empty file is not looked at for a mark, so the given mark bits stay.
      {"utf-16 declared in single bytes", "<?xml version='1.0' encoding='UTF-16'?><a>\xC3\xA9</a>",
       u"<?xml version='1.0' encoding='UTF-16'?><a>\u00E9</a>",
       u"<read encoding=\"UTF-16\" length=\"48\"/><converted_to encoding=\"UTF-16\" length=\"47\"/>", 0},
      {"empty file", "", u"", u"<read encoding=\"\" length=\"0\"/>", 0x84},
      {"mark alone", "\xEF\xBB\xBF", u"", u"<bom/><read encoding=\"UTF-8\" length=\"0\"/>", 0x04},
  };
  // Every case reuses one file name; WriteBytes truncates it, so no bytes from an earlier case
  // remain.
  for (const ReadCase& c : cases) {
    WriteBytes("in.xml", c.bytes);
    ExpectRead(c, WidePath("in.xml"));
  }
}

TEST_F(XmlFileTest, Utf32DeclaredFilesAreReadInWholeUnits) {
  // The emoji is a surrogate pair in UTF-16 but a single UTF-32 code point, so the file has one
  // unit fewer than the string.
  const std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-32\"?><a>\U0001F600\u00E9</a>";
  for (const char* encoding : {"UTF-32", "UTF-32BE"}) {
    SCOPED_TRACE(encoding);
    std::u16string declared = text;
    // Puts the encoding under test into the declaration, which decides the bytes that SaveFile
    // writes.
    declared.replace(declared.find(u"UTF-32"), 6, Widen(encoding));
    CXmlDocument written(declared);
    ASSERT_TRUE(written.SaveFile(WidePath("wide.xml").c_str()));
    const std::string bytes = ReadBytes("wide.xml");
    // Four bytes per code point and nothing else, so no byte order mark is written for either
    // name.
    ASSERT_EQ(bytes.size(), 4 * (declared.size() - 1));  // the pair is one unit
    // With plain "UTF-32" the low byte comes first, so the file starts with '<'; with UTF-32BE it
    // starts with a zero byte.
    EXPECT_EQ(bytes[0] == '<', std::string_view(encoding) == "UTF-32");

    CXmlDocument read;
    EXPECT_TRUE(read.LoadFile(WidePath("wide.xml").c_str()));
    // Reading back goes by the declaration alone, as there is no mark, and must restore the
    // surrogate pair exactly.
    EXPECT_EQ(Hex(read.GetDocumentText()), Hex(declared));
    EXPECT_TRUE(read.IsWellFormed());
  }
}

TEST_F(XmlFileTest, PanelFileReportsAreExact) {
  // The two non-ASCII letters take two UTF-8 bytes each, which is why the file is exactly two
  // bytes longer than the text.
  const std::u16string text =
      u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Objects count=\"1\"/>\r\n<Option/>\r\n<Gr\u00FC\u00DFe/>\r\n";
  CXmlDocument saved(text);
  ASSERT_TRUE(saved.SaveFile(WidePath("panel.xml").c_str()));
  const std::string bytes = ReadBytes("panel.xml");
  const std::string size = std::to_string(bytes.size());
  const std::string length = std::to_string(text.size());
  // A save to UTF-8 reports the UTF-16 length it converted from and then the byte count written.
  EXPECT_EQ(Narrow(saved.GetResultReport()), "<converted_from encoding=\"UTF-16\" length=\"" + length +
                                                  "\"/><write encoding=\"UTF-8\" length=\"" + size + "\"/>");
  EXPECT_EQ(bytes.substr(0, 5), "<?xml");  // no mark
  EXPECT_EQ(bytes.size(), text.size() + 2);

  CXmlDocument loaded;
  ASSERT_TRUE(loaded.LoadFile(WidePath("panel.xml").c_str()));
  EXPECT_EQ(Hex(loaded.GetDocumentText()), Hex(text));
  EXPECT_EQ(Narrow(loaded.GetResultReport()), "<read encoding=\"UTF-8\" length=\"" + size +
                                                  "\"/><converted_to encoding=\"UTF-16\" length=\"" +
                                                  length + "\"/><root_has_sibling/>");
  // The file has no mark, so loading sets no mark bit.
  EXPECT_EQ(loaded.GetModeFlags(), 0u);
}

TEST_F(XmlFileTest, TheDeclaredEncodingChoosesTheBytesWritten) {
  struct Case {
    const char* name;
    std::string_view encoding;
    std::string_view bytes;  // the file's first bytes
    std::string_view report;
    std::uint32_t flags;
  } const cases[] = {
      {"no declaration is UTF-8", "", "<a>\xC3\xA9",
       "<converted_from encoding=\"UTF-16\" length=\"8\"/><write encoding=\"UTF-8\" length=\"9\"/>", 0},
      {"windows-1252", "windows-1252", "<?xml",
       "<converted_from encoding=\"UTF-16\" length=\"53\"/><write encoding=\"windows-1252\" length=\"53\"/>", 0},
      {"koi8-r", "koi8-r", "<?xml",
       "<converted_from encoding=\"UTF-16\" length=\"47\"/><conversion_loss/><write encoding=\"koi8-r\" length=\"47\"/>", 0},
      // UTF-16 needs its mark to be recognised, so a declared UTF-16 text gets one.
      {"UTF-16", "UTF-16", std::string_view("\xFF\xFE<\0?\0", 6),
       "<bom/><write encoding=\"UTF-16LE\" length=\"47\"/>", 0x01},
      {"utf-16be", "utf-16be", std::string_view("\xFE\xFF\0<\0?", 6),
       "<bom/><endian_swap/><write encoding=\"UTF-16BE\" length=\"49\"/>", 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same body is saved each time; only the declaration in front of it changes.
    std::u16string text = u"<a>\u00E9</a>";
    if (!c.encoding.empty())
      text = u"<?xml version=\"1.0\" encoding=\"" + Widen(c.encoding) + u"\"?>" + text;
    CXmlDocument saved(text);
    ASSERT_TRUE(saved.SaveFile(WidePath("out.xml").c_str()));
    // The UTF-16 lengths count units: the 39-unit declaration plus the 8-unit body gives 47, and
    // the longer name utf-16be gives 49; koi8-r reports conversion_loss because it has no e acute.
    EXPECT_EQ(Narrow(saved.GetResultReport()), c.report);
    // Saving records the mark it wrote in the mode flags: 0x01 for UTF-16 written little-endian,
    // 0x80 for big-endian, and none for single-byte encodings.
    EXPECT_EQ(saved.GetModeFlags(), c.flags);
    EXPECT_EQ(ReadBytes("out.xml").substr(0, c.bytes.size()), c.bytes);

    CXmlDocument loaded;
    ASSERT_TRUE(loaded.LoadFile(WidePath("out.xml").c_str()));
    if (c.encoding != "koi8-r") {  // koi8-r has no e acute
      EXPECT_EQ(Hex(loaded.GetDocumentText()), Hex(text));
    }
  }
}

TEST_F(XmlFileTest, WritingReportsLossAndEmptyTexts) {
  // The euro sign has no iso-8859-1 byte, so it is written as '?' and the report records
  // conversion_loss.
  CXmlDocument lossy(u"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>\u00E9\u20AC</a>");
  ASSERT_TRUE(lossy.SaveFile(WidePath("lossy.xml").c_str()));
  EXPECT_EQ(Narrow(lossy.GetResultReport()),
            "<converted_from encoding=\"UTF-16\" length=\"52\"/><conversion_loss/>"
            "<write encoding=\"iso-8859-1\" length=\"52\"/>");
  // The 43-byte declaration and the 3-byte <a> fill offsets 0 to 45, so the body text starts at
  // offset 46.
  EXPECT_EQ(ReadBytes("lossy.xml").substr(46), "\xE9?</a>");

  std::u16string report;
  WriteBytes("empty.xml", "old content");
  // A null flags pointer is accepted; writing an empty text truncates the existing file and
  // reports an empty encoding and zero length.
  EXPECT_TRUE(CXmlDocument::WriteTextFile(&report, nullptr, WidePath("empty.xml").c_str(), u""));
  EXPECT_EQ(Narrow(report), "<write encoding=\"\" length=\"0\"/>");
  EXPECT_EQ(ReadBytes("empty.xml"), "");
}

TEST_F(XmlFileTest, FilesThatCannotBeOpenedGiveTheSystemsError) {
  // A folder and a regular file give the paths that make open fail with EISDIR and ENOTDIR.
  fs::create_directory(m_folder / "folder");
  WriteBytes("plain", "x");
  struct Case {
    const char* name;
    std::string path;
    bool write;
    std::string_view report;
  } const cases[] = {
      {"missing file", PathOf("missing.xml"), false, "<file_error msg=\"No such file or directory\" n=\"2\"/>"},
      {"folder read as a file", PathOf("folder"), false, "<file_error msg=\"Is a directory\" n=\"21\"/>"},
      // Tests run as root, so an unwritable folder is made as a path through a regular file.
      {"parent is a file (read)", PathOf("plain/a.xml"), false, "<file_error msg=\"Not a directory\" n=\"20\"/>"},
      {"parent is a file (write)", PathOf("plain/a.xml"), true, "<file_error msg=\"Not a directory\" n=\"20\"/>"},
      {"missing folder", PathOf("none/a.xml"), true, "<file_error msg=\"No such file or directory\" n=\"2\"/>"},
      {"folder written as a file", PathOf("folder"), true, "<file_error msg=\"Is a directory\" n=\"21\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string text = u"left over";
    std::u16string report;
    // The mark bit set beforehand must still be there after every failure, on both reading and
    // writing.
    std::uint32_t flags = 0x04;
    const std::u16string path = Widen(c.path);
    const bool result = c.write ? CXmlDocument::WriteTextFile(&report, &flags, path.c_str(), u"<a/>")
                                : CXmlDocument::ReadTextFile(text, &flags, &report, path.c_str());
    EXPECT_FALSE(result);
    EXPECT_EQ(Narrow(report), c.report);
    EXPECT_EQ(flags, 0x04u);
    if (!c.write) {
      // A failed read leaves the text empty rather than keeping what was in it.
      EXPECT_TRUE(text.empty());
    }
  }
  // The failed writes below plain/ must not have changed the file plain itself.
  EXPECT_EQ(ReadBytes("plain"), "x");

  CXmlDocument document(u"<old/>");
  // LoadFile that fails also clears the document's previous text, and its report holds only the
  // file error.
  EXPECT_FALSE(document.LoadFile(WidePath("missing.xml").c_str()));
  EXPECT_TRUE(document.GetDocumentText().empty());
  EXPECT_EQ(Narrow(document.GetResultReport()), "<file_error msg=\"No such file or directory\" n=\"2\"/>");
}

// A FIFO is no regular file: it is written in place (never renamed over), and opening it
// without a reader fails at once instead of hanging.
TEST_F(XmlFileTest, SpecialFilesAreNeitherReplacedNorWaitedFor) {
  // Nothing opens the FIFO for reading, so a write open has no reader, and the test shows the call
  // failing rather than blocking.
  ASSERT_EQ(mkfifo(PathOf("pipe").c_str(), 0600), 0);
  std::u16string report;
  EXPECT_FALSE(CXmlDocument::WriteTextFile(&report, nullptr, WidePath("pipe").c_str(), u"<a/>"));
  EXPECT_EQ(Narrow(report), "<file_error msg=\"No such device or address\" n=\"6\"/>");
  std::u16string text;
  EXPECT_FALSE(CXmlDocument::ReadTextFile(text, nullptr, &report, WidePath("pipe").c_str()));
  // Reading the FIFO is refused with a different error than writing, and neither call replaces or
  // removes it.
  EXPECT_EQ(Narrow(report), "<file_error msg=\"Invalid argument\" n=\"22\"/>");
  EXPECT_TRUE(fs::is_fifo(m_folder / "pipe"));
  // Only the FIFO is in the folder, so neither call left a file beside it.
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(XmlFileTest, SavingReplacesTheLinksTargetAndKeepsItsPermissions) {
  WriteBytes("target.xml", "old");
  ASSERT_EQ(chmod(PathOf("target.xml").c_str(), 0640), 0);
  // The link is relative, so it resolves to target.xml in the same folder.
  fs::create_symlink("target.xml", m_folder / "link.xml");

  CXmlDocument document(u"<new/>");
  // Saving through the link must write to target.xml: the link stays a link, the target gets the
  // new bytes and keeps mode 0640.
  ASSERT_TRUE(document.SaveFile(WidePath("link.xml").c_str()));
  EXPECT_TRUE(fs::is_symlink(m_folder / "link.xml"));
  EXPECT_EQ(ReadBytes("target.xml"), "<new/>");
  struct stat status;
  ASSERT_EQ(stat(PathOf("target.xml").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(EntryCount(), 2u);  // no temporary file left behind
}

// What saving over a read-only file did, for a check that may run in a child process.
enum class ReadOnlySave { kRefused, kSaved, kWrongReport, kFileChanged, kLeftovers, kNoUser };

// Saves over `folder`/ro.xml (mode 0444, holding "<old/>") as the calling user, who may write
// the folder but not the file: the save must fail as opening the file for writing would.
ReadOnlySave SaveOverReadOnlyFile(const fs::path& folder) {
  // Each check returns the first condition that failed, so the exit code names one cause: wrong
  // report, changed content, or extra entries in the folder.
  CXmlDocument document(u"<new/>");
  const std::u16string path = Widen((folder / "ro.xml").string());
  if (document.SaveFile(path.c_str()))
    return ReadOnlySave::kSaved;
  if (Narrow(document.GetResultReport()) != "<file_error msg=\"Permission denied\" n=\"13\"/>")
    return ReadOnlySave::kWrongReport;
  std::ifstream in(folder / "ro.xml", std::ios::binary);
  if (std::string(std::istreambuf_iterator<char>(in), {}) != "<old/>")
    return ReadOnlySave::kFileChanged;
  if (std::distance(fs::directory_iterator(folder), fs::directory_iterator()) != 1)
    return ReadOnlySave::kLeftovers;
  return ReadOnlySave::kRefused;
}

// The crash-safe save renames a new file over the old one, which needs only a writable folder;
// a file the user may not write is refused all the same. The superuser may write any file, so
// for root the save goes through (and the file keeps its mode); the refusal is shown as
// `nobody`, in a child that drops to that user.
TEST_F(XmlFileTest, SavingOverAReadOnlyFileFailsAsWritingItWould) {
  const fs::path folder = m_folder / "shared";
  ASSERT_TRUE(fs::create_directory(folder));
  // Mode 0711 lets other users pass through the test folder to shared without listing it, and
  // shared is writable by everyone, so only the file's own mode can refuse the save.
  ASSERT_EQ(chmod(m_folder.c_str(), 0711), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  const std::string file = (folder / "ro.xml").string();
  // Each call recreates ro.xml with "<old/>" and mode 0444, undoing what an earlier save in this
  // test did.
  auto makeReadOnlyFile = [&] {
    fs::remove(file);
    std::ofstream(file, std::ios::binary) << "<old/>";
    return chmod(file.c_str(), 0444) == 0;
  };

  // A user other than root can run the refusal check directly; the root-only part is then skipped.
  if (geteuid() != 0) {
    ASSERT_TRUE(makeReadOnlyFile());
    EXPECT_EQ(SaveOverReadOnlyFile(folder), ReadOnlySave::kRefused);
    GTEST_SKIP() << "not run as root: the superuser's save over a read-only file is not shown";
  }

  ASSERT_TRUE(makeReadOnlyFile());
  CXmlDocument document(u"<new/>");
  // As root the save succeeds, and the new file still has mode 0444.
  ASSERT_TRUE(document.SaveFile(Widen(file).c_str()));
  EXPECT_EQ(ReadBytes("shared/ro.xml"), "<new/>");
  struct stat status;
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0444u);

  constexpr uid_t kNobody = 65534;
  ASSERT_TRUE(makeReadOnlyFile());
  // The file is given to nobody but keeps mode 0444, so even its owner may not write it.
  ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
  const pid_t child = fork();
  if (child == 0) {
    // Groups and group id must be dropped before setuid, because after setuid the process no
    // longer has the right to change them.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
      _exit(static_cast<int>(ReadOnlySave::kNoUser));
    // _exit ends the child without running the gtest and static destructors it inherited from the
    // parent.
    _exit(static_cast<int>(SaveOverReadOnlyFile(folder)));
  }
  int waitStatus = 0;
  ASSERT_EQ(waitpid(child, &waitStatus, 0), child);
  ASSERT_TRUE(WIFEXITED(waitStatus));
  const auto result = static_cast<ReadOnlySave>(WEXITSTATUS(waitStatus));
  // A system where the child cannot become nobody gives no result, so the test is skipped instead
  // of failing.
  if (result == ReadOnlySave::kNoUser)
    GTEST_SKIP() << "cannot become user nobody here";
  EXPECT_EQ(static_cast<int>(result), static_cast<int>(ReadOnlySave::kRefused))
      << "0 refused, 1 saved, 2 wrong report, 3 file changed, 4 temporary file left";
}

// The size limit makes the write fail part-way, as a full disk would.
TEST_F(XmlFileTest, FailedSaveLeavesTheOldFileIntact) {
  WriteBytes("panel.xml", "<old>kept</old>");
  const std::u16string text = u"<new>" + std::u16string(4096, u'x') + u"</new>";

  // While SIGXFSZ is ignored, a write past RLIMIT_FSIZE fails with EFBIG instead of killing the
  // test process.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  // 1024 bytes is below the 4107 bytes the UTF-8 text needs (5 + 4096 + 6), so the write fails
  // part-way through.
  limited.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::u16string report;
  const bool written = CXmlDocument::WriteTextFile(&report, nullptr, WidePath("panel.xml").c_str(), text);
  // The limit and the handler are put back before any expectation, so a failing check cannot leave
  // them in force for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_FALSE(written);
  EXPECT_EQ(Narrow(report), "<converted_from encoding=\"UTF-16\" length=\"4107\"/>"
                            "<file_error msg=\"File too large\" n=\"27\"/>");
  // The old file keeps its bytes, and the count of 1 shows no partial temporary file was left.
  EXPECT_EQ(ReadBytes("panel.xml"), "<old>kept</old>");
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(XmlFileTest, AppendingAddsNoSecondMark) {
  // 0x04 asks for the UTF-8 mark and 0x40 opens the file for appending.
  std::uint32_t flags = 0x04 | 0x40;
  std::u16string report;
  ASSERT_TRUE(CXmlDocument::WriteTextFile(&report, &flags, WidePath("log.xml").c_str(), u"<a/>"));
  // The file is new, so the first write adds the mark.
  EXPECT_EQ(Narrow(report), "<bom/><converted_from encoding=\"UTF-16\" length=\"4\"/><write encoding=\"UTF-8\" length=\"4\"/>");
  EXPECT_EQ(flags, 0x04u);  // the open bits are cleared, the mark bit stays
  flags |= 0x40;
  // With 0x40 set again the second text is appended after the first and, as the final bytes show,
  // no second mark is written.
  ASSERT_TRUE(CXmlDocument::WriteTextFile(&report, &flags, WidePath("log.xml").c_str(), u"<b/>"));
  EXPECT_EQ(Narrow(report), "<converted_from encoding=\"UTF-16\" length=\"4\"/><write encoding=\"UTF-8\" length=\"4\"/>");
  EXPECT_EQ(ReadBytes("log.xml"), "\xEF\xBB\xBF<a/><b/>");

  // Reading with those bits still set reads; it never opens the file for writing.
  flags = 0x40 | 0x20;
  std::u16string text;
  // A null report pointer is accepted.
  EXPECT_TRUE(CXmlDocument::ReadTextFile(text, &flags, nullptr, WidePath("log.xml").c_str()));
  EXPECT_EQ(Narrow(text), "<a/><b/>");
  EXPECT_EQ(flags, 0x04u);
}

TEST(EncodingFromTextTest, DeclarationsAndMetaCharsets) {
  struct Case {
    std::u16string_view text;
    std::u16string_view encoding;
  } const cases[] = {
      {u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", u"UTF-8"},
      {u"<?XML encoding='koi8-r' version='1.0'?>", u"koi8-r"},
      {u"<?xml version=\"1.0\"?><a/>", u""},
      {u" <?xml version=\"1.0\" encoding=\"UTF-8\"?>", u""},  // not a declaration unless first
      {u"<root encoding=\"x\"/>", u""},
      {u"<!DOCTYPE html><HTML><head><title>t</title><meta http-equiv=\"Content-Type\" "
       u"content=\"text/html; charset=iso-8859-1\"></head>", u"iso-8859-1"},
      {u"<html><meta name=\"x\"><meta http-equiv=\"Content-Type\" content=\"text/html; CHARSET = big5\">", u"big5"},
      {u"<html><meta http-equiv=\"Content-Type\" content=\"text/html\"><meta http-equiv=\"Content-Type\" "
       u"content=\"text/html; charset=big5\">", u""},
      {u"<html><head></head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\">", u""},
      {u"<html><1><meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\">", u""},
      {std::u16string_view(u"<?xml\0 encoding='x'?>", 21), u""},
      {u"", u""},
  };
  // The << part prints the input text when a case fails.
  for (const Case& c : cases)
    EXPECT_EQ(Narrow(CXmlDocument::EncodingFromText(c.text)), Narrow(c.encoding)) << Narrow(c.text);
}

}  // namespace
