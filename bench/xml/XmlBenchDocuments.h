#pragma once
// Generated XML for the benchmarks, as UTF-8 bytes.

#include <cstddef>
#include <string>

// Pure ASCII, at least `bytes` long: nested elements with attributes, text and comments.
std::string MakeBenchDocument(std::size_t bytes);

// Panel-like records, at least `bytes` long: attributes, short texts with non-ASCII letters
// and punctuation (two- and three-byte sequences), CR LF line ends, comments now and then.
std::string MakePanelDocument(std::size_t bytes);

// The document's text in UTF-16, as the component holds it.
std::u16string Utf16Of(const std::string& utf8);
