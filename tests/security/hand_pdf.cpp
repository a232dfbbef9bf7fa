/*
 * Builds small PDF files as strings for the encryption tests, with HandPdfOptions switching line
 * ends, stream lengths, link strings and extra objects, and reads a file's cross-reference offsets
 * back. makeHandPdf first hands out every object number, then writes the objects through the
 * begin, end and stream lambdas, which record each object's byte offset under its number. The xref
 * table is written last from those offsets, so every object has to be started through begin.
 * tableOffsets reads entries in the fixed 20-byte form that makeHandPdf writes.
 */
#include "hand_pdf.h"

#include "engine/own_file_marker.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace vellora::securitytest {
namespace {

// Formats up to two numbers into a 128-byte buffer. A format with one conversion simply ignores b,
// and longer results are cut to 127 characters.
std::string format(const char* fmt, long long a, long long b = 0) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, fmt, a, b);
    return buffer;
}

// Compresses at zlib level 9 into a buffer sized by compressBound, then shrinks it to the length
// compress2 reports back through size.
std::string deflate(const std::string& data) {
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              uLong(data.size()), 9);
    out.resize(size);
    return out;
}

}  // namespace

// Each byte gives two digits, high nibble first, so "A" (0x41) becomes "41".
std::string toHex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string makeHandPdf(const HandPdfOptions& o) {
    const std::string nl = o.crlf ? "\r\n" : "\n";
    // Object numbers: catalog, page tree, font, then per page its page and
    // content (and length), then links, the tricky stream, the long line, info.
    int next = 4;
    // Example with pages 2 and indirectLength: page 4, content 5, its length 6, page 7, content 8,
    // length 9. A content's length object is always its number plus one, which the stream calls
    // below rely on.
    std::vector<int> pageObject, contentObject;
    for (int p = 0; p < o.pages; ++p) {
        pageObject.push_back(next++);
        contentObject.push_back(next++);
        if (o.indirectLength) ++next;
    }
    std::vector<std::string> uris;
    for (const std::string& link : o.links) {
        std::string hex = toHex(link);
        if (o.spacedHex)
            for (std::size_t at = 8; at < hex.size(); at += 9) hex.insert(at, " ");
        uris.push_back("<" + hex + ">");
    }
    // The literal-string link takes the last link number, after the hex ones.
    if (o.literalLink) uris.push_back("(x)");
    const int firstLink = next;
    next += int(uris.size());
    // Zero means the object is absent. Real numbers start at 1, so the later if-tests read these
    // as flags.
    const int tricky = o.trickyStream ? next++ : 0;
    const int trickyLength = o.trickyStream && o.indirectLength ? next++ : 0;
    const int longLine = o.longLineBytes > 0 ? next++ : 0;
    const int info = o.info ? next++ : 0;
    const int big = o.bigStreamBytes > 0 ? next++ : 0;
    const int bigLength = big && o.indirectLength ? next++ : 0;
    // Objects run from 0 to count - 1, with 0 the free head of the xref table; this is also the
    // trailer's /Size.
    const int count = next;

    std::vector<long long> offsets(std::size_t(count), 0);
    // Offsets are byte positions in this string, so every byte appended before an object counts,
    // including the binary comment line.
    std::string pdf = "%PDF-1.4" + nl + "%" + kOwnFileMarker + " hand fixture" + nl + "%\xe2\xe3\xcf\xd3" + nl;
    auto begin = [&](int number) {
        // Recorded before the header line, so the xref entry points at the "n 0 obj" text.
        offsets[std::size_t(number)] = (long long)pdf.size();
        pdf += format("%lld 0 obj", number) + nl;
    };
    auto end = [&] { pdf += "endobj" + nl; };
    auto stream = [&](int number, int lengthObject, const std::string& extra, const std::string& data) {
        begin(number);
        // An indirect length writes a reference here and the number itself in a separate object
        // right after the stream.
        std::string length = lengthObject ? format("%lld 0 R", lengthObject) : format("%lld", (long long)data.size());
        // streamOnDictLine puts the keyword after ">>" on the same line. Either way the data
        // starts after a line end, and /Length counts only the data, not the line end before
        // endstream.
        pdf += "<< /Length " + length + extra + " >>" + (o.streamOnDictLine ? " stream" : nl + "stream") + nl;
        pdf += data + nl + "endstream" + nl;
        end();
        if (lengthObject) {
            begin(lengthObject);
            pdf += format("%lld", (long long)data.size()) + nl;
            end();
        }
    };

    begin(1);
    pdf += "<< /Type /Catalog /Pages 2 0 R >>" + nl;
    end();
    begin(2);
    pdf += "<< /Type /Pages /Count " + std::to_string(o.pages) + nl + "/Kids [";
    for (int p = 0; p < o.pages; ++p) pdf += format(" %lld 0 R", pageObject[std::size_t(p)]);
    pdf += " ] >>" + nl;
    end();
    begin(3);
    pdf += "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" + nl;
    end();

    for (int p = 0; p < o.pages; ++p) {
        begin(pageObject[std::size_t(p)]);
        pdf += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + nl;
        pdf += "/Resources << /Font << /F1 3 0 R >> >>" + nl;
        // Page 1 gets an array of its content stream and the tricky stream when that exists, so
        // the tricky data is page content.
        if (p == 0 && tricky)
            pdf += format("/Contents [%lld 0 R %lld 0 R]", contentObject[0], tricky);
        else
            pdf += format("/Contents %lld 0 R", contentObject[std::size_t(p)]);
        if (p == 0 && !uris.empty()) {
            pdf += nl + "/Annots [";
            for (std::size_t k = 0; k < uris.size(); ++k) pdf += format(" %lld 0 R", firstLink + int(k));
            pdf += " ]";
        }
        pdf += " >>" + nl;
        end();
        std::string content = "BT /F1 18 Tf 72 720 Td (Page " + std::to_string(p + 1) + ") Tj ET" + nl +
                              "BT /F1 12 Tf 72 690 Td (Vellora hand fixture) Tj ET" + nl +
                              "0.5 w 72 680 m 540 680 l S 72 600 200 50 re S";
        // Each page's content stream is followed at once by its length object when indirectLength
        // is set.
        if (o.flate)
            stream(contentObject[std::size_t(p)], o.indirectLength ? contentObject[std::size_t(p)] + 1 : 0,
                   " /Filter /FlateDecode", deflate(content));
        else
            stream(contentObject[std::size_t(p)], o.indirectLength ? contentObject[std::size_t(p)] + 1 : 0, "",
                   content);
    }

    for (std::size_t k = 0; k < uris.size(); ++k) {
        begin(firstLink + int(k));
        // Links are stacked downward 30 units apart: the first spans y 600 to 620, the second 570
        // to 590.
        long long y = 600 - 30 * (long long)k;
        if (o.oneLineAction) {
            // The action on the line that starts with the rectangle's numbers.
            pdf += "<< /Type /Annot /Subtype /Link /Rect [" + nl;
            pdf += format("72 %lld 300 %lld ]", y, y + 20) + " /A << /Type /Action /S /URI /URI " + uris[k] +
                   " >> >>" + nl;
        } else {
            pdf += format("<< /Type /Annot /Subtype /Link /Rect [72 %lld 300 %lld]", y, y + 20) + nl;
            pdf += "/A << /Type /Action /S /URI" + nl + "/URI " + uris[k] + " >> >>" + nl;
        }
        end();
    }
    if (tricky) {
        // The data ends with "% endstrea", so the stream's last line looks like an unfinished
        // keyword.
        std::string data = "BT /F1 8 Tf 72 24 Td (tricky endstream and endstreaX end) Tj ET" + nl + "% endstrea";
        stream(tricky, trickyLength, "", data);
    }
    if (longLine) {
        begin(longLine);
        // Grows in 8-byte steps until it reaches at least longLineBytes, so the line can exceed
        // the request by up to 7 bytes plus the closing " ] >>".
        std::string line = "<< /Filler [";
        while (line.size() < o.longLineBytes) line += " 1234567";
        pdf += line + " ] >>" + nl;
        end();
    }
    if (info) {
        begin(info);
        pdf += "<< /Title (Hand fixture) /Producer (Vellora tests) >>" + nl;
        end();
    }

    if (big) {
        std::string data(o.bigStreamBytes, '\0');
        // A shift-and-xor generator with a fixed seed, so the bytes are the same on every run;
        // each byte is the top 8 bits of the state.
        std::uint32_t x = 2463534242u;
        for (char& c : data) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            c = char(x >> 24);
        }
        stream(big, bigLength, "", data);
    }

    // startxref at the end points here.
    const long long table = (long long)pdf.size();
    pdf += "xref" + nl + format("0 %lld", count) + nl;
    // Each entry is 18 characters plus a two-byte end (blank and newline, or CRLF), which keeps
    // every entry at 20 bytes.
    pdf += "0000000000 65535 f" + std::string(o.crlf ? "\r\n" : " \n");
    for (int k = 1; k < count; ++k)
        pdf += format("%010lld 00000 n", offsets[std::size_t(k)]) + (o.crlf ? "\r\n" : " \n");
    pdf += "trailer" + nl + format("<< /Size %lld /Root 1 0 R", count);
    if (info) pdf += format(" /Info %lld 0 R", info);
    pdf += " >>" + nl + "startxref" + nl + format("%lld", table) + nl + "%%EOF" + nl;
    return pdf;
}

std::vector<long long> tableOffsets(const std::string& pdf) {
    std::vector<long long> offsets;
    // Searching backward finds the last table. The leading newline keeps "xref" from matching
    // inside "startxref".
    std::size_t at = pdf.rfind("\nxref");
    if (at == std::string::npos) return offsets;
    // Skips the xref line to reach the subsection header "first count".
    at = pdf.find('\n', at + 1) + 1;
    long long first = 0, count = 0;
    if (std::sscanf(pdf.c_str() + at, "%lld %lld", &first, &count) != 2) return offsets;
    at = pdf.find('\n', at) + 1;
    // Entries are fixed 20-byte records, so the k-th one starts 20k bytes in. Character 17 is its
    // type letter, after ten digits, a blank, five digits and a blank.
    for (long long k = 0; k < count; ++k, at += 20) {
        long long offset = std::atoll(pdf.substr(at, 10).c_str());
        // Free entries, such as object 0, are stored as 0.
        offsets.push_back(pdf[at + 17] == 'n' ? offset : 0);
    }
    return offsets;
}

}  // namespace vellora::securitytest
