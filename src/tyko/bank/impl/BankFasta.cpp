/*
 * Reads come out of the files through one parser per iterator, and inserted reads are appended to
 * the last file. The constructors check the number of names and sum the file sizes. Each iterator
 * opens its own readers, so passes over one bank don't share a position. get_next_seq() leaves a
 * record in the parser, and next() copies it from there into the current item. estimate() samples
 * the same way on a temporary iterator.
 */
#include "tyko/bank/impl/BankFasta.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tyko/bank/impl/GzipReader.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"

namespace tyko::core::bank::impl {

using system::Exception;
using tools::misc::Data;

namespace {

constexpr std::size_t FASTA_LINE = 70;

bool endsWith(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

}  // namespace

BankFasta::BankFasta(const std::string& uri, bool outputFastq) : filenames_{uri}, outputFastq_(outputFastq) { init(); }

// A negative argc counts as 0, which gives no names, and init() then throws.
BankFasta::BankFasta(int argc, char* argv[]) : filenames_(argv, argv + std::max(argc, 0)) { init(); }

BankFasta::BankFasta(const std::vector<std::string>& filenames) : filenames_(filenames) { init(); }

BankFasta::~BankFasta() {
    if (output_ == nullptr) {
        return;
    }
    // An exception leaving a destructor would end the process, so a failed close is only reported
    // on stderr.
    try {
        output_->close();
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.getMessageText());
    }
}

void BankFasta::init() {
    if (filenames_.empty() || filenames_.size() > static_cast<std::size_t>(MAX_FILES)) {
        throw Exception("bank files number is %d but should be in [1..%d]", static_cast<int>(filenames_.size()),
                        MAX_FILES);
    }
    size_ = 0;
    for (const std::string& name : filenames_) {
        // Compressed reads take about four times their file size.
        size_ += system::impl::System::file().getSize(name) * (endsWith(name, "gz") ? 4 : 1);
    }
}

tools::dp::Iterator<Sequence>* BankFasta::iterator() { return new Iterator(*this, Iterator::COMMENT_FULL); }

void BankFasta::insert(const Sequence& item) {
    // Opened this late so that a bank that is only read never empties its file.
    if (output_ == nullptr) {
        output_ = openFile(filenames_.back(), "w");
    }
    const char* letters = item.getLetters(letters_);
    writeRecord(letters, static_cast<std::size_t>(item.getData().size()), item);
}

void BankFasta::writeRecord(const char* letters, std::size_t length, const Sequence& item) {
    record_.clear();
    if (outputFastq_) {
        const std::string& quality = item.getQuality();
        // Checked before any byte of the record is written, so a refused read leaves no partial
        // record.
        if (!quality.empty() && quality.size() != length) {
            // The reader would refuse the record.
            throw Exception("cannot write read '%s' to %s: its quality has %zu letters for %zu bases",
                            FastaParser::identifier(item.getComment()).c_str(), filenames_.back().c_str(),
                            quality.size(), length);
        }
        record_.append("@").append(item.getComment()).append("\n");
        record_.append(letters, length).append("\n+\n");
        if (quality.empty()) {
            record_.append(length, PLACEHOLDER_QUALITY);
        } else {
            record_.append(quality);
        }
        record_.append("\n");
    } else {
        record_.append(">").append(item.getComment()).append("\n");
        // 150 letters give lines of 70, 70 and 10; an empty read gets its header alone.
        for (std::size_t done = 0; done < length; done += FASTA_LINE) {
            record_.append(letters + done, std::min(FASTA_LINE, length - done)).append("\n");
        }
    }
    // The file service throws on a failed write.
    output_->fwrite(record_.data(), 1, record_.size());
}

void BankFasta::flush() {
    if (output_ != nullptr) {
        output_->flush();
    }
}

void BankFasta::estimate(std::uint64_t& nbSequences, std::uint64_t& totalSize, std::uint64_t& maxSize) {
    Iterator it(*this, Iterator::COMMENT_NONE);
    it.estimate(nbSequences, totalSize, maxSize);
}

BankFasta::Iterator::Iterator(BankFasta& bank, CommentMode_e mode)
    : bank_(bank), mode_(mode), parser_(mode == COMMENT_FULL) {
    readers_.reserve(bank_.filenames_.size());
    inputs_.reserve(bank_.filenames_.size());
    // A failure closes the files opened so far with the readers' destructors.
    for (const std::string& name : bank_.filenames_) {
        readers_.push_back(std::make_unique<GzipReader>(name));
        // The input keeps a plain pointer to its reader, which stays valid because the reader is
        // on the heap and readers_ is destroyed after inputs_.
        inputs_.push_back(std::make_unique<FastaInput>(name, readers_.back().get()));
    }
}

BankFasta::Iterator::~Iterator() = default;

void BankFasta::Iterator::rewind() {
    for (auto& input : inputs_) {
        input->rewind();
    }
    currentFile_ = 0;
}

void BankFasta::Iterator::first() {
    rewind();
    // Cleared before next(), which returns at once while done_ is set, as it is in a new iterator.
    done_ = false;
    next();
}

void BankFasta::Iterator::next() {
    if (done_) {
        return;
    }
    done_ = !get_next_seq();
    Sequence& item = *currentItem;
    if (!done_) {
        const std::string& sequence = parser_.sequence();
        Data& data = item.getData();
        data.resize(static_cast<std::int32_t>(sequence.size()));
        if (!sequence.empty()) {
            std::memcpy(data.getBuffer(), sequence.data(), sequence.size());
        }
        if (mode_ != COMMENT_NONE) {
            // A read without a '+' line gets an empty quality rather than
            // keeping the one of an earlier FASTQ record.
            item.getComment() = parser_.name();
            item.getQuality() = parser_.quality();
        }
    }
    // The call that finds the end takes an index too: after three reads numbered 0 to 2, the next
    // pass starts at 4.
    item.setIndex(counter_++);
}

bool BankFasta::Iterator::get_next_seq() {
    for (;;) {
        if (parser_.read(*inputs_[currentFile_])) {
            return true;
        }
        // currentFile_ stays on the last file at the end, so it remains a valid index for
        // estimate() and for further calls.
        if (currentFile_ + 1 == inputs_.size()) {
            return false;
        }
        ++currentFile_;
    }
}

// Moves this iterator's files, so a pass under way must restart with first().
void BankFasta::Iterator::estimate(std::uint64_t& nbSequences, std::uint64_t& totalSize, std::uint64_t& maxSize) {
    rewind();
    nbSequences = totalSize = maxSize = 0;
    const std::uint64_t threshold = bank_.getEstimateThreshold();
    while (get_next_seq()) {
        // Tested after reading: with a threshold of 2, three reads are counted and the fourth is
        // read but dropped.
        if (nbSequences > threshold) {
            break;
        }
        const std::uint64_t length = parser_.sequence().size();
        ++nbSequences;
        totalSize += length;
        maxSize = std::max(maxSize, length);
    }
    // Uncompressed bytes delivered so far: whole buffers unless a file ended.
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i <= currentFile_; ++i) {
        sum += readers_[i]->tell();
    }
    // With no byte delivered there is no ratio to scale by, and the counts stay as sampled.
    if (sum != 0) {
        // This size counts gzip files four times, which makes it comparable with the uncompressed
        // bytes in sum.
        const std::uint64_t size = bank_.getSize();
        nbSequences = scaleEstimate(nbSequences, size, sum);
        maxSize = scaleEstimate(maxSize, size, sum);
        totalSize = scaleEstimate(totalSize, size, sum);
    }
}

}  // namespace tyko::core::bank::impl
