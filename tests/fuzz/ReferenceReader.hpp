// A reader of FASTA and FASTQ text for the fuzz target, written from the
// formats' rules and not from the library's parser, to compare the library's
// reads with. It reads a narrow, strict form and says of any other text only
// whether the library must refuse it:
// - lines end with a line feed (the last one may not); a carriage return that
//   ends a line is dropped;
// - empty lines may stand before, between and inside records;
// - a FASTA record is a '>' line and the sequence lines after it, up to the
//   next header line;
// - a FASTQ record is a '@' line, sequence lines, a '+' line, then quality
//   lines taken whole until the quality is as long as the sequence (one line
//   for an empty sequence, when there is one);
// - sequence lines start with anything but '>', '@' and '+';
// - after a FASTQ record's quality, only lines of white space may stand
//   before the next header.
// A FASTQ record without its '+' line, with a quality of another length, or
// followed by other text before the next header, and a sequence line holding
// a control character other than tab and carriage return or a byte of 0x7F
// and above, must be refused. Text before the first record, a '+' line in a
// FASTA record, a lone '>' that ends the text and any 0xFF byte are outside
// the strict form: nothing is claimed for them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/ReadRecords.hpp"

namespace tyko::fuzz {

struct ReferenceReads {
    enum Verdict { WELL_FORMED, MUST_REFUSE, UNCLAIMED };
    Verdict verdict = WELL_FORMED;
    // The reads up to the first fault; for each, the offset in the text just
    // past its last line.
    std::vector<test::Read> reads;
    std::vector<std::size_t> ends;
};

inline ReferenceReads referenceReads(const std::string& text) {
    ReferenceReads result;
    if (text.find('\xFF') != std::string::npos) {
        result.verdict = ReferenceReads::UNCLAIMED;
        return result;
    }
    struct Line {
        std::string text;
        std::size_t end;  // offset past the line and its line feed
        bool lineFeed;
    };
    std::vector<Line> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t feed = text.find('\n', start);
        const std::size_t stop = feed == std::string::npos ? text.size() : feed;
        std::string line = text.substr(start, stop - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const bool lineFeed = feed != std::string::npos;
        lines.push_back({line, lineFeed ? stop + 1 : stop, lineFeed});
        start = lineFeed ? stop + 1 : stop;
    }
    auto opens = [&](std::size_t i, const char* characters) {
        return i < lines.size() && !lines[i].text.empty() &&
               std::string(characters).find(lines[i].text[0]) != std::string::npos;
    };
    std::size_t i = 0;
    while (i < lines.size()) {
        if (lines[i].text.empty()) {
            ++i;
            continue;
        }
        const char opening = lines[i].text[0];
        if ((opening != '>' && opening != '@') ||
            (opening == '>' && lines[i].text.size() == 1 && !lines[i].lineFeed && i + 1 == lines.size())) {
            result.verdict = ReferenceReads::UNCLAIMED;
            return result;
        }
        test::Read read{lines[i].text.substr(1), "", ""};
        std::size_t end = lines[i].end;
        for (++i; i < lines.size() && !opens(i, ">@+"); ++i) {
            for (const char c : lines[i].text) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte >= 0x7F || (byte < 0x20 && byte != '\t' && byte != '\r')) {
                    result.verdict = ReferenceReads::MUST_REFUSE;
                    return result;
                }
            }
            read.letters += lines[i].text;
            end = lines[i].end;
        }
        if (opening == '>') {
            if (opens(i, "+")) {
                result.verdict = ReferenceReads::UNCLAIMED;
                return result;
            }
        } else {
            if (!opens(i, "+")) {
                result.verdict = ReferenceReads::MUST_REFUSE;
                return result;
            }
            end = lines[i++].end;
            do {
                if (i == lines.size()) {
                    break;
                }
                read.quality += lines[i].text;
                end = lines[i++].end;
            } while (read.quality.size() < read.letters.size());
            if (read.quality.size() != read.letters.size()) {
                result.verdict = ReferenceReads::MUST_REFUSE;
                return result;
            }
            while (i < lines.size() && !opens(i, ">@")) {
                if (lines[i].text.find_first_not_of(" \t\n\v\f\r") != std::string::npos) {
                    result.verdict = ReferenceReads::MUST_REFUSE;
                    return result;
                }
                ++i;
            }
        }
        result.reads.push_back(read);
        result.ends.push_back(end);
    }
    return result;
}

}  // namespace tyko::fuzz
