#pragma once
// Generated XML for the benchmarks, as UTF-8 bytes.

#include <cstddef>
#include <string>

// Pure ASCII, at least `bytes` long: nested elements with attributes, text and comments.
std::string MakeBenchDocument(std::size_t bytes);

// Panel-like records, at least `bytes` long: attributes, short texts with non-ASCII letters
// and punctuation (two- and three-byte sequences), CR LF line ends, comments now and then.
std::string MakePanelDocument(std::size_t bytes);

// The same records in a legacy code page: the declaration names `encoding`, the labels are
// `label` (UTF-8, characters that code page holds), and the whole text is encoded in
// `codePage`. With codePage 65001 the same text in UTF-8, for comparison.
std::string MakeCodePagePanelDocument(std::size_t bytes, int codePage, const char* encoding, const char* label);

// The document's text in UTF-16, as the component holds it.
std::u16string Utf16Of(const std::string& utf8);
