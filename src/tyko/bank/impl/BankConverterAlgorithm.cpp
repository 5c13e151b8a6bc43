#include "tyko/bank/impl/BankConverterAlgorithm.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tyko/bank/impl/BankComposite.hpp"
#include "tyko/bank/impl/BankFasta.hpp"
#include "tyko/bank/impl/FastaBlocks.hpp"
#include "tyko/bank/impl/FastaParser.hpp"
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
    Conversion(BankBinary& output, tools::dp::IteratorListener* progress) : output(output), progress(progress) {}

    // Blocks until batch `number` may store; false when an earlier batch failed.
    bool waitTurn(std::uint64_t number) {
        std::unique_lock<std::mutex> lock(writing);
        turn.wait(lock, [&] { return nextToWrite == number; });
        return failure == nullptr;
    }

    // In the batch's turn.
    void store(const std::vector<unsigned char>& records, std::uint64_t reads, std::uint64_t letters) {
        output.insertRecords(records.data(), records.size());
        count += reads;
        sum += letters;
        if (progress != nullptr) {
            progress->inc(reads);
        }
    }

    // Ends the batch's turn, keeping its failure unless an earlier one is kept.
    void endTurn(const std::exception_ptr& error) {
        {
            std::lock_guard<std::mutex> lock(writing);
            if (failure == nullptr && error != nullptr) {
                failure = error;
                failed = true;
            }
            ++nextToWrite;
        }
        turn.notify_all();
    }

    BankBinary& output;
    tools::dp::IteratorListener* progress;
    // Set with `failure`: no batch is taken after it.
    std::atomic<bool> failed{false};

    std::mutex writing;
    std::condition_variable turn;
    std::uint64_t nextToWrite = 0;
    std::exception_ptr failure;
    std::uint64_t count = 0;
    std::uint64_t sum = 0;
};

// One worker: takes a batch of the input, encodes it, and stores it in its
// turn, until the input is exhausted or a batch has failed. The two ways of
// taking input below differ in take() and convert() alone.
class ConvertCommand : public tools::dp::ICommand, public system::SmartPointer {
public:
    explicit ConvertCommand(Conversion& shared) : shared_(shared) {}

    void execute() override {
        while (!shared_.failed) {
            std::uint64_t number = 0;
            std::exception_ptr error;
            try {
                if (!take(number)) {
                    return;
                }
                convert(number);
                continue;
            } catch (...) {
                error = std::current_exception();
            }
            // A failure of take() or convert() is stored in its turn too.
            shared_.waitTurn(number);
            shared_.endTurn(error);
        }
    }

protected:
    // The next batch of the input and its number; false at the end of the
    // input. A failure sets the number first.
    virtual bool take(std::uint64_t& number) = 0;
    // Encodes the batch taken and stores it in the turn of `number`. A
    // failure leaves the turn, begun or not, to the caller to end.
    virtual void convert(std::uint64_t number) = 0;

    // Stores the batch encoded in `records_` in its turn.
    void storeInTurn(std::uint64_t number, std::uint64_t reads, std::uint64_t letters) {
        if (shared_.waitTurn(number)) {
            shared_.store(records_, reads, letters);
        }
        shared_.endTurn(nullptr);
    }

    Conversion& shared_;
    std::vector<unsigned char> records_;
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
        letters_.clear();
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
            letters_.append(read.getLetters(scratch_), length);
            lengths_.push_back(length);
            if (lengths_.size() >= BATCH_READS || letters_.size() >= BATCH_LETTERS) {
                break;
            }
            it.next();
        }
        input_.done = it.isDone();
        return true;
    }

    void convert(std::uint64_t number) override {
        records_.clear();
        std::size_t at = 0;
        for (const std::size_t length : lengths_) {
            shared_.output.encode(letters_.data() + at, length, records_);
            at += length;
        }
        storeInTurn(number, lengths_.size(), letters_.size());
    }

    SharedIterator& input_;
    std::string letters_;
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

    void convert(std::uint64_t number) override {
        FastaInput input(blocks_.name(block_.file), block_.data(), block_.size, block_.records);
        records_.clear();
        std::uint64_t reads = 0, letters = 0;
        while (parser_.read(input)) {
            const std::string& sequence = parser_.sequence();
            ++reads;
            letters += sequence.size();
            shared_.output.encode(sequence.data(), sequence.size(), records_);
        }
        if (block_.faulty) {
            // The cut stopped at a record the parser refuses, and nothing
            // after it is converted: refused here should the parser accept it.
            throw system::Exception("error reading file: %s (no record could be cut after record %llu)",
                                    blocks_.name(block_.file).c_str(),
                                    static_cast<unsigned long long>(block_.records + reads));
        }
        storeInTurn(number, reads, letters);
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

    Conversion shared(*output_, progress.get());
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
