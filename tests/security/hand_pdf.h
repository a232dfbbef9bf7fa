// Small PDFs for the encryption tests in the forms the fixture writer does
// not make: CRLF line ends, lengths by reference, `stream` on the
// dictionary's line, one-line actions, very long lines, blanks in hex
// strings, an /Info dictionary. Otherwise of the product's form: one
// revision, "n 0 obj" at line starts, one table with one subsection from 0,
// catalog 1, the own-file marker in a comment line near the top.
#pragma once

#include <string>
#include <vector>

namespace vellora::securitytest {

struct HandPdfOptions {
    int pages = 1;
    bool flate = false;               // page contents /FlateDecode
    std::vector<std::string> links;   // one link per URI on page 1, /URI as a hex string
    bool literalLink = false;         // one more link with /URI (x)
    bool trickyStream = false;        // a stream whose data holds "endstrea" + byte and "endstream"
    bool crlf = false;                // "\r\n" line ends everywhere, table entries included
    bool indirectLength = false;      // /Length as a reference to an object after the stream
    bool streamOnDictLine = false;    // ">> stream" on the dictionary's line
    bool spacedHex = false;           // a blank after every 8 hex digits of the links
    bool oneLineAction = false;       // "/S /URI /URI <...>" on one line, starting with a number
    std::size_t longLineBytes = 0;    // an object with a line of about this many bytes
    bool info = false;                // an /Info dictionary (dropped by the writer)
    std::size_t bigStreamBytes = 0;   // one more stream of this many pseudo-random bytes, the
                                      // last object (its data offset does not depend on its size)
};

// Every page's text is "Page N" followed by "Vellora hand fixture".
std::string makeHandPdf(const HandPdfOptions& options);

// The hex digits of `text` (lower case).
std::string toHex(const std::string& text);

// Byte offsets of the in-use entries of the file's (last) table, by object number
// (0 for free entries).
std::vector<long long> tableOffsets(const std::string& pdf);

}  // namespace vellora::securitytest
