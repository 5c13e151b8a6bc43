#include "tyko/bank/impl/BankBinary.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "tyko/bank/impl/RereadableInput.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"

namespace tyko::core::bank::impl {

using system::Exception;
using tools::misc::Data;

namespace {

constexpr std::size_t COUNT_BYTES = BankBinary::RECORD_COUNT_BYTES;

std::size_t packedBytes(std::size_t nucleotides) { return (nucleotides + 3) / 4; }

void storeLittleEndian32(unsigned char* to, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        to[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

std::uint32_t loadLittleEndian32(const unsigned char* from) {
    return static_cast<std::uint32_t>(from[0]) | static_cast<std::uint32_t>(from[1]) << 8 |
           static_cast<std::uint32_t>(from[2]) << 16 | static_cast<std::uint32_t>(from[3]) << 24;
}

// Entry b is true for the letters A, C, G, T in either case.
struct NucleotideTable {
    bool entry[256];
    constexpr NucleotideTable() : entry{} {
        for (const char letter : {'A', 'C', 'G', 'T', 'a', 'c', 'g', 't'}) {
            entry[static_cast<unsigned char>(letter)] = true;
        }
    }
};
constexpr NucleotideTable NUCLEOTIDES{};

// 1 for a nucleotide, else 0: a number, so that the checks of several letters
// combine without branches.
unsigned isNucleotide(char letter) { return NUCLEOTIDES.entry[static_cast<unsigned char>(letter)] ? 1 : 0; }

// The packed byte of four letters read as one little-endian word: the codes
// (bits 2-1 of each letter) are gathered into the top byte of one product,
// code4NT's result without its four shifts.
unsigned char packWord(const char* letters) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(letters);
    const std::uint32_t word = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                               static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    const std::uint64_t codes = (word >> 1) & 0x03030303u;
    return static_cast<unsigned char>((codes * 0x40100401u) >> 24);
}

// Appends the record of `length` letters: its count, then the letters
// packed four to a byte. True when every letter is a nucleotide, checked on
// the way.
bool encodeRecord(const char* letters, std::size_t length, ByteBuffer& records) {
    const std::size_t at = records.size();
    records.resize(at + COUNT_BYTES + packedBytes(length));
    unsigned char* to = records.data() + at;
    storeLittleEndian32(to, static_cast<std::uint32_t>(length));
    to += COUNT_BYTES;
    const std::size_t whole = length / 4;
    unsigned all = 1;
    for (std::size_t i = 0; i < whole; ++i) {
        const char* four = letters + 4 * i;
        all &= isNucleotide(four[0]) & isNucleotide(four[1]) & isNucleotide(four[2]) & isNucleotide(four[3]);
        to[i] = packWord(four);
    }
    for (std::size_t i = 4 * whole; i < length; ++i) {
        all &= isNucleotide(letters[i]);
    }
    if (length % 4 != 0) {
        to[whole] = code_n_NT(letters + 4 * whole, static_cast<int>(length % 4));
    }
    return all != 0;
}

}  // namespace

BankBinary::BankBinary(const std::string& path, std::uint64_t minimumRun)
    : path_(path), minimumRun_(minimumRun), capacity_(INITIAL_CAPACITY) {
    buffer_.resize(capacity_);
}

BankBinary::~BankBinary() {
    if (output_ == nullptr) {
        return;
    }
    try {
        flush();
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.getMessageText());
    }
}

tools::dp::Iterator<Sequence>* BankBinary::iterator() { return new Iterator(*this); }

void BankBinary::open(bool write) { output_ = openFile(path_, write ? "wb" : "rb"); }

std::uint64_t BankBinary::getSize() { return system::impl::System::file().getSize(path_); }

void BankBinary::insert(const Sequence& item) {
    const char* letters = item.getLetters(letters_);
    encoded_.clear();
    encode(letters, static_cast<std::size_t>(item.getData().size()), encoded_);
    insertRecords(encoded_.data(), encoded_.size());
}

void BankBinary::encode(const char* letters, std::size_t n, ByteBuffer& records) const {
    if (minimumRun_ == 0) {
        if (n >= 1) {
            encodeRecord(letters, n, records);
        }
        return;
    }
    if (n < minimumRun_) {
        return;
    }
    // Nearly every read is one stretch: stored whole unless a letter cuts.
    const std::size_t before = records.size();
    if (encodeRecord(letters, n, records)) {
        return;
    }
    records.resize(before);
    // Every letter that is not a nucleotide cuts: N and n, but also the other
    // ambiguity codes and stray bytes, which two bits cannot hold and which
    // would otherwise be stored as made-up bases inside real k-mers.
    std::size_t i = 0;
    while (i < n) {
        while (i < n && !isNucleotide(letters[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < n && isNucleotide(letters[i])) {
            ++i;
        }
        if (i > start && i - start >= minimumRun_) {
            encodeRecord(letters + start, i - start, records);
        }
    }
}

void BankBinary::insertRecords(const unsigned char* records, std::size_t bytes) {
    if (buffer_.size() == 0) {
        buffer_.resize(capacity_);
    }
    for (std::size_t at = 0; at < bytes;) {
        // The records that join the pending block without writing it or
        // growing the buffer are copied at once.
        std::size_t end = at;
        std::size_t used = used_;
        std::size_t length = 0;
        while (end < bytes) {
            length = loadLittleEndian32(records + end);
            if (output_ == nullptr || writesBlock(used, length) || length > capacity_) {
                break;
            }
            const std::size_t recordBytes = COUNT_BYTES + packedBytes(length);
            used += recordBytes;
            end += recordBytes;
        }
        std::memcpy(buffer_.data() + used_, records + at, end - at);
        used_ = used;
        at = end;
        if (at < bytes) {
            appendRecord(records + at, length);
            at += COUNT_BYTES + packedBytes(length);
        }
    }
}

bool BankBinary::writesBlock(std::size_t used, std::size_t length) const {
    // The room test compares nucleotides with bytes, as the block layout
    // always has: with the floor of 4 a record of 5 bytes always fits.
    const std::size_t capacity = capacity_;
    return used > MAX_BLOCK_USE || (length <= capacity && capacity - used <= std::max<std::size_t>(length, 4));
}

void BankBinary::appendRecord(const unsigned char* record, std::size_t length) {
    if (output_ == nullptr) {
        output_ = openFile(path_, completed_ ? "ab" : "wb");
    }
    if (writesBlock(used_, length)) {
        writeBlock();
    }
    if (length > capacity_) {
        // Not zero-filled: a buffer grown for a long record costs only the
        // bytes written into it.
        capacity_ = 2 * length;
        buffer_.resize(capacity_);
    }
    const std::size_t bytes = COUNT_BYTES + packedBytes(length);
    std::memcpy(buffer_.data() + used_, record, bytes);
    used_ += bytes;
}

void BankBinary::writeBlock() {
    if (used_ == 0) {
        return;
    }
    // Forgotten before writing: after a failed write the block is not
    // written a second time behind a partial one.
    const std::size_t bytes = used_;
    used_ = 0;
    unsigned char length[COUNT_BYTES];
    storeLittleEndian32(length, static_cast<std::uint32_t>(bytes));
    // The file service throws on a failed write.
    output_->fwrite(length, COUNT_BYTES, 1);
    output_->fwrite(buffer_.data(), bytes, 1);
}

void BankBinary::flush() {
    if (output_ == nullptr) {
        return;
    }
    writeBlock();
    output_->close();
    output_.reset();
    completed_ = true;
    // The bank is read from now on, for a whole build: its buffer, grown
    // perhaps for a long record, is made again if records come after all.
    buffer_.release();
}

void BankBinary::estimate(std::uint64_t& nbSequences, std::uint64_t& totalSize, std::uint64_t& maxSize) {
    Iterator it(*this);
    it.estimate(nbSequences, totalSize, maxSize);
}

BankBinary::Iterator::Iterator(BankBinary& bank) : bank_(bank) {}

BankBinary::Iterator::~Iterator() { system::setCounted(block_, static_cast<Data*>(nullptr)); }

void BankBinary::Iterator::rewind() {
    input_->rewind();
    offset_ = position_ = blockLength_ = 0;
}

std::size_t BankBinary::Iterator::readInput(void* buffer, std::size_t size) {
    const std::size_t count = input_->read(buffer, size);
    offset_ += count;
    return count;
}

void BankBinary::Iterator::first() {
    start();
    done_ = false;
    next();
}

void BankBinary::Iterator::start() {
    if (input_ == nullptr) {
        input_ = std::make_unique<RereadableInput>(bank_.path_);
    }
    rewind();
}

bool BankBinary::Iterator::takeRecords(std::size_t maxRecords, Records& records) {
    while (position_ == blockLength_) {
        if (!loadBlock()) {
            records = Records();
            return false;
        }
    }
    records.block_ = block_;
    records.begin_ = position_;
    for (std::size_t i = 0; i < maxRecords && position_ < blockLength_; ++i) {
        std::size_t offset = 0;
        takeRecord(offset);
    }
    records.end_ = position_;
    return true;
}

std::size_t BankBinary::Records::recordLength(const char* at) {
    return loadLittleEndian32(reinterpret_cast<const unsigned char*>(at));
}

void BankBinary::RecordIterator::first() {
    reader_.start();
    done_ = false;
    next();
}

void BankBinary::RecordIterator::next() {
    if (!done_) {
        done_ = !reader_.takeRecords(groupSize_, *currentItem);
    }
}

void BankBinary::Iterator::next() {
    if (done_) {
        return;
    }
    while (position_ == blockLength_) {
        if (!loadBlock()) {
            done_ = true;
            return;
        }
    }
    std::size_t offset = 0;
    const std::int32_t n = takeRecord(offset);
    Sequence& item = *currentItem;
    item.getData().shareFrom(*block_, static_cast<std::int32_t>(offset), n);
    item.setIndex(counter_++);
}

bool BankBinary::Iterator::loadBlock() {
    for (;;) {
        unsigned char header[COUNT_BYTES];
        const std::size_t got = readInput(header, COUNT_BYTES);
        if (got == 0) {
            return false;
        }
        if (got < COUNT_BYTES) {
            corrupt("truncated block length");
        }
        const std::uint32_t length = loadLittleEndian32(header);
        if (length == 0) {
            continue;
        }
        // Checked before allocating, so a corrupt length cannot ask for gigabytes.
        if (offset_ > input_->size() || length > input_->size() - offset_) {
            corrupt("block longer than the rest of the file");
        }
        if (length > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
            corrupt("block too long");
        }
        auto* block = new Data(static_cast<std::int32_t>(length), Data::ENCODING_BINARY);
        system::setCounted(block_, block);
        position_ = blockLength_ = 0;
        if (readInput(block_->getBuffer(), length) != length) {
            corrupt("truncated block");
        }
        blockLength_ = length;
        return true;
    }
}

std::int32_t BankBinary::Iterator::takeRecord(std::size_t& offset) {
    if (blockLength_ - position_ < COUNT_BYTES) {
        corrupt("record count past its block");
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(block_->getBuffer()) + position_;
    const auto n = static_cast<std::int32_t>(loadLittleEndian32(bytes));
    if (n < 1) {
        corrupt("record of no nucleotide");
    }
    position_ += COUNT_BYTES;
    if (packedBytes(static_cast<std::size_t>(n)) > blockLength_ - position_) {
        corrupt("record past its block");
    }
    offset = position_;
    position_ += packedBytes(static_cast<std::size_t>(n));
    return n;
}

void BankBinary::Iterator::corrupt(const char* what) const {
    throw Exception("corrupt binary bank file %s: %s", bank_.path_.c_str(), what);
}

void BankBinary::Iterator::estimate(std::uint64_t& nbSequences, std::uint64_t& totalSize, std::uint64_t& maxSize) {
    nbSequences = totalSize = maxSize = 0;
    try {
        input_ = std::make_unique<RereadableInput>(bank_.path_);
    } catch (const system::ExceptionErrno&) {
        // A bank never written estimates nothing.
        return;
    }
    rewind();
    // Whole blocks are counted, so the sample ends at a block boundary.
    while (nbSequences < bank_.getEstimateThreshold() && loadBlock()) {
        while (position_ < blockLength_) {
            std::size_t offset = 0;
            const auto n = static_cast<std::uint64_t>(takeRecord(offset));
            ++nbSequences;
            totalSize += n;
            maxSize = std::max(maxSize, n);
        }
    }
    const std::uint64_t fileSize = input_->size();
    if (offset_ != 0 && offset_ < fileSize) {
        nbSequences = scaleEstimate(nbSequences, fileSize, offset_);
        maxSize = scaleEstimate(maxSize, fileSize, offset_);
        totalSize = scaleEstimate(totalSize, fileSize, offset_);
    }
    input_.reset();
}

}  // namespace tyko::core::bank::impl
