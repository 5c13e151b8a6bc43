#include "tyko/bank/impl/BankConverterAlgorithm.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tyko/bank/impl/BankComposite.hpp"
#include "tyko/bank/impl/BankFasta.hpp"
#include "tyko/bank/impl/FastaBlocks.hpp"
#include "tyko/bank/impl/FastaParser.hpp"
#include "tyko/bank/impl/OrderedTurns.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"
#include "tyko/tools/designpattern/ICommand.hpp"
#include "tyko/tools/designpattern/IteratorListener.hpp"

namespace tyko::core::bank::impl {

namespace {

// A batch of the generic path stops at this many reads or letters, whichever
// comes first (a single longer read makes a batch of its own).
constexpr std::size_t BATCH_READS = 4096;
constexpr std::size_t BATCH_LETTERS = 1 << 20;
// The input is taken on one thread at a time, and a few threads parse and
// pack as fast as it is taken: more would only hold more batches in memory.
constexpr std::uint64_t MAX_WORKERS = 8;

// What the workers of one conversion share. The input is taken in numbered
// batches, in its order; they are encoded in parallel and stored in the
// order of their numbers, so the file is the one a single thread would
// write. A batch stores its records, or its failure, in its turn: the
// failure reported is the first in the input.
struct Conversion {
    // Progress moves by a hundredth of the estimated reads, up to them.
    Conversion(BankBinary& output, tools::dp::IteratorListener* progress, std::uint64_t estimated)
        : output(output),
          progress(progress),
          estimated(estimated),
          period(std::max<std::uint32_t>(static_cast<std::uint32_t>(estimated / 100), 1)) {}

    // In the turn of batch `number`: stores its records, or keeps its
    // failure (or that of the storing), unless an earlier batch failed.
    void store(std::uint64_t number, std::exception_ptr error, const ByteBuffer& records,
               std::uint64_t reads, std::uint64_t letters) {
        turns.take(number, [&] {
            if (failure != nullptr) {
                return;
            }
            if (error == nullptr) {
                try {
                    output.insertRecords(records.data(), records.size());
                    count += reads;
                    sum += letters;
                    notify();
                } catch (...) {
                    error = std::current_exception();
                }
            }
            if (error != nullptr) {
                failure = error;
                failed = true;
            }
        });
    }

    // One notification for each period of reads stored, as a walk of the
    // reads would notify; none past the estimate, which the listener shows
    // as the whole (it may be below the reads' number).
    void notify() {
        if (progress == nullptr) {
            return;
        }
        const std::uint64_t shown = std::min(count, estimated);
        while (notified + period <= shown) {
            progress->inc(period);
            notified += period;
        }
    }

    BankBinary& output;
    tools::dp::IteratorListener* progress;
    const std::uint64_t estimated;
    const std::uint64_t period;
    // Set with `failure`: no batch is taken after it.
    std::atomic<bool> failed{false};

    // What follows is written in the turns.
    OrderedTurns turns;
    std::exception_ptr failure;
    std::uint64_t count = 0;
    std::uint64_t sum = 0;
    std::uint64_t notified = 0;
};

// One worker: takes a batch of the input, encodes it, and stores it in its
// turn, until the input is exhausted or a batch has failed. The two ways of
// taking input below differ in take() and encode() alone.
class ConvertCommand : public tools::dp::ICommand, public system::SmartPointer {
public:
    explicit ConvertCommand(Conversion& shared) : shared_(shared) {}

    void execute() override {
        while (!shared_.failed) {
            std::uint64_t number = 0;
            std::exception_ptr error;
            records_.clear();
            reads_ = letters_ = 0;
            try {
                if (!take(number)) {
                    return;
                }
                encode();
            } catch (...) {
                error = std::current_exception();
            }
            // A failure of take() or encode() takes its turn too.
            shared_.store(number, error, records_, reads_, letters_);
        }
    }

protected:
    // The next batch of the input and its number; false at the end of the
    // input. A failure sets the number first.
    virtual bool take(std::uint64_t& number) = 0;
    // Encodes the batch taken into `records_`, counting its reads and letters.
    virtual void encode() = 0;

    Conversion& shared_;
    ByteBuffer records_;
    std::uint64_t reads_ = 0;
    std::uint64_t letters_ = 0;
};

// The bank's iterator, which the workers of the generic path share.
struct SharedIterator {
    explicit SharedIterator(tools::dp::Iterator<Sequence>* iterator) : iterator(iterator) {}
    system::LocalCounted<tools::dp::Iterator<Sequence>> iterator;
    std::mutex reading;
    bool started = false;
    bool done = false;
    std::uint64_t nextBatch = 0;
};

// Any bank: the reads are copied from the bank's iterator under its lock.
class IteratorConvertCommand : public ConvertCommand {
public:
    IteratorConvertCommand(Conversion& shared, SharedIterator& input) : ConvertCommand(shared), input_(input) {}

private:
    bool take(std::uint64_t& number) override {
        batch_.clear();
        lengths_.clear();
        std::lock_guard<std::mutex> lock(input_.reading);
        if (input_.done) {
            return false;
        }
        number = input_.nextBatch++;
        // A failure ends the input too.
        input_.done = true;
        tools::dp::Iterator<Sequence>& it = *input_.iterator;
        if (!input_.started) {
            input_.started = true;
            it.first();
        } else {
            it.next();
        }
        while (!it.isDone()) {
            const Sequence& read = it.item();
            const auto length = static_cast<std::size_t>(read.getData().size());
            batch_.append(read.getLetters(scratch_), length);
            lengths_.push_back(length);
            if (lengths_.size() >= BATCH_READS || batch_.size() >= BATCH_LETTERS) {
                break;
            }
            it.next();
        }
        input_.done = it.isDone();
        return true;
    }

    void encode() override {
        std::size_t at = 0;
        for (const std::size_t length : lengths_) {
            shared_.output.encode(batch_.data() + at, length, records_);
            at += length;
        }
        reads_ = lengths_.size();
        letters_ = batch_.size();
    }

    SharedIterator& input_;
    // The letters of the batch's reads, one after the other.
    std::string batch_;
    std::vector<std::size_t> lengths_;
    std::string scratch_;
};

// FASTA/FASTQ files: blocks of whole records are cut in order and parsed and
// encoded in parallel.
class FastaConvertCommand : public ConvertCommand {
public:
    FastaConvertCommand(Conversion& shared, FastaBlocks& blocks) : ConvertCommand(shared), blocks_(blocks) {}

private:
    bool take(std::uint64_t& number) override {
        try {
            const bool taken = blocks_.next(block_);
            number = block_.number;
            return taken;
        } catch (...) {
            number = block_.number;
            throw;
        }
    }

    void encode() override {
        FastaInput input(blocks_.name(block_.file), block_.data(), block_.size, block_.records);
        while (parser_.read(input)) {
            const std::string& sequence = parser_.sequence();
            ++reads_;
            letters_ += sequence.size();
            shared_.output.encode(sequence.data(), sequence.size(), records_);
        }
        if (block_.faulty) {
            // The cut stopped at a record the parser refuses, and nothing
            // after it is converted: refused here should the parser accept it.
            throw system::Exception("error reading file: %s (no record could be cut after record %llu)",
                                    blocks_.name(block_.file).c_str(),
                                    static_cast<unsigned long long>(block_.records + reads_));
        }
    }

    FastaBlocks& blocks_;
    FastaBlock block_;
    FastaParser parser_{false};
};

// The files of a bank made of FASTA/FASTQ banks alone, composites of them
// included, in reading order; false for any other bank.
bool fastaFiles(IBank* bank, std::vector<std::string>& files) {
    if (auto* fasta = dynamic_cast<BankFasta*>(bank)) {
        files.insert(files.end(), fasta->getFilenames().begin(), fasta->getFilenames().end());
        return true;
    }
    auto* composite = dynamic_cast<BankComposite*>(bank);
    if (composite == nullptr) {
        return false;
    }
    for (IBank* part : composite->getBanks()) {
        if (!fastaFiles(part, files)) {
            return false;
        }
    }
    return true;
}

}  // namespace

BankConverterAlgorithm::BankConverterAlgorithm(IBank* input, std::uint64_t minimumRun, const std::string& outputPath,
                                               std::uint64_t nbCores)
    : Algorithm("bankconverter", static_cast<std::int32_t>(nbCores), nullptr),
      input_(input),
      output_(new BankBinary(outputPath, minimumRun)),
      outputPath_(outputPath) {}

void BankConverterAlgorithm::execute() {
    system::impl::System::file().remove(outputPath_);

    // FASTA and FASTQ files, of one bank or of a composite of such banks,
    // are cut into blocks that every worker parses; any other bank is read
    // through its iterator. Both open the files
    // before the estimate reads them, so that the files are read to the
    // sizes they had then: a file that shrinks meanwhile is refused rather
    // than read in part.
    std::vector<std::string> files;
    std::unique_ptr<FastaBlocks> blocks;
    std::unique_ptr<SharedIterator> iterator;
    if (fastaFiles(input_.get(), files)) {
        blocks = std::make_unique<FastaBlocks>(files);
    } else {
        iterator = std::make_unique<SharedIterator>(input_->iterator());
    }

    std::uint64_t nbSequences = 0, totalSize = 0, maxSize = 0;
    input_->estimate(nbSequences, totalSize, maxSize);
    system::LocalCounted<tools::dp::IteratorListener> progress;
    if (nbSequences != 0) {
        progress = createIteratorListener(nbSequences, "Bank: fasta to binary                  ");
        progress->init();
    }

    Conversion shared(*output_, progress.get(), nbSequences);
    {
        tools::misc::impl::LocalTimeInfo section(getTimeInfo(), "conversion");
        const std::uint64_t nbWorkers = std::min(getDispatcher()->getExecutionUnitsNumber(), MAX_WORKERS);
        std::vector<system::LocalCounted<ConvertCommand>> workers;
        if (blocks != nullptr) {
            for (std::uint64_t i = 0; i < nbWorkers; ++i) {
                workers.emplace_back(new FastaConvertCommand(shared, *blocks));
            }
        } else {
            for (std::uint64_t i = 0; i < nbWorkers; ++i) {
                workers.emplace_back(new IteratorConvertCommand(shared, *iterator));
            }
        }
        tools::dp::dispatchHeld(*getDispatcher(), workers);
        if (shared.failure != nullptr) {
            std::rethrow_exception(shared.failure);
        }
        if (progress.get() != nullptr) {
            progress->finish();
        }
    }
    output_->flush();
    nbSequences_ = shared.count;

    const std::uint64_t outputSize = output_->getSize();
    tools::misc::IProperties* info = getInfo();
    info->add(1, "info", std::string());
    info->add(2, "input", "%s", input_->getId().c_str());
    info->add(2, "sequences_number", "%ld", static_cast<long>(shared.count));
    info->add(2, "sequences_size", "%ld", static_cast<long>(shared.sum));
    info->add(2, "output_size", "%ld", static_cast<long>(outputSize));
    info->add(2, "ratio", "%.3f", static_cast<double>(shared.sum) / static_cast<double>(outputSize));
    info->add(1, getTimeInfo().getProperties("time"));
}

}  // namespace tyko::core::bank::impl
