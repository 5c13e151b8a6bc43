#include "tyko/bank/impl/BankConverterAlgorithm.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "tyko/system/System.hpp"
#include "tyko/tools/designpattern/ICommand.hpp"
#include "tyko/tools/designpattern/impl/SubjectIterator.hpp"

namespace tyko::core::bank::impl {

namespace {

// A batch stops at this many reads or letters, whichever comes first (a
// single longer read makes a batch of its own).
constexpr std::size_t BATCH_READS = 4096;
constexpr std::size_t BATCH_LETTERS = 1 << 20;
// Reading is serial and a few threads pack as fast as it reads: more would
// only hold more batches in memory (each about 1.3 MB).
constexpr std::uint64_t MAX_WORKERS = 8;

// What the workers of one conversion share. Reading the input is serial
// (one lock); batches are numbered as they are taken, encoded in parallel
// and stored in the order of their numbers, so the file is the one a
// single thread would write.
struct Conversion {
    Conversion(tools::dp::Iterator<Sequence>& input, BankBinary& output) : input(input), output(output) {}

    tools::dp::Iterator<Sequence>& input;
    BankBinary& output;

    std::mutex reading;
    bool started = false;
    bool inputDone = false;
    std::uint64_t nextBatch = 0;
    std::uint64_t count = 0;
    std::uint64_t sum = 0;

    std::mutex writing;
    std::condition_variable turn;
    std::uint64_t nextToWrite = 0;
    bool failed = false;
};

class ConvertCommand : public tools::dp::ICommand, public system::SmartPointer {
public:
    explicit ConvertCommand(Conversion& shared) : shared_(shared) {}

    void execute() override {
        try {
            while (takeBatch()) {
                records_.clear();
                std::size_t at = 0;
                for (const std::size_t length : lengths_) {
                    shared_.output.encode(letters_.data() + at, length, records_);
                    at += length;
                }
                storeBatch();
            }
        } catch (...) {
            // Workers waiting for this batch's turn give up, then the
            // dispatcher hands the exception to the caller.
            {
                std::lock_guard<std::mutex> lock(shared_.writing);
                shared_.failed = true;
            }
            shared_.turn.notify_all();
            throw;
        }
    }

private:
    // Copies the next reads of the input; false when none is left.
    bool takeBatch() {
        letters_.clear();
        lengths_.clear();
        std::lock_guard<std::mutex> lock(shared_.reading);
        if (shared_.inputDone || failed()) {
            return false;
        }
        tools::dp::Iterator<Sequence>& input = shared_.input;
        if (!shared_.started) {
            shared_.started = true;
            input.first();
        } else {
            input.next();
        }
        while (!input.isDone()) {
            const Sequence& read = input.item();
            ++shared_.count;
            shared_.sum += read.getDataSize();
            const auto length = static_cast<std::size_t>(read.getData().size());
            letters_.append(read.getLetters(scratch_), length);
            lengths_.push_back(length);
            if (lengths_.size() >= BATCH_READS || letters_.size() >= BATCH_LETTERS) {
                break;
            }
            input.next();
        }
        shared_.inputDone = input.isDone();
        number_ = shared_.nextBatch++;
        return true;
    }

    void storeBatch() {
        std::unique_lock<std::mutex> lock(shared_.writing);
        shared_.turn.wait(lock, [this] { return shared_.nextToWrite == number_ || shared_.failed; });
        if (shared_.failed) {
            return;
        }
        shared_.output.insertRecords(records_.data(), records_.size());
        ++shared_.nextToWrite;
        shared_.turn.notify_all();
    }

    bool failed() {
        std::lock_guard<std::mutex> lock(shared_.writing);
        return shared_.failed;
    }

    Conversion& shared_;
    std::uint64_t number_ = 0;
    std::string letters_;
    std::vector<std::size_t> lengths_;
    std::vector<unsigned char> records_;
    std::string scratch_;
};

}  // namespace

BankConverterAlgorithm::BankConverterAlgorithm(IBank* input, std::uint64_t minimumRun, const std::string& outputPath,
                                               std::uint64_t nbCores)
    : Algorithm("bankconverter", static_cast<std::int32_t>(nbCores), nullptr),
      input_(input),
      output_(new BankBinary(outputPath, minimumRun)),
      outputPath_(outputPath) {}

void BankConverterAlgorithm::execute() {
    system::impl::System::file().remove(outputPath_);

    std::uint64_t nbSequences = 0, totalSize = 0, maxSize = 0;
    input_->estimate(nbSequences, totalSize, maxSize);

    system::LocalCounted<tools::dp::Iterator<Sequence>> it(input_->iterator());
    if (nbSequences != 0) {
        const auto period = static_cast<std::uint32_t>(nbSequences / 100);
        auto* progress = new tools::dp::impl::SubjectIterator<Sequence>(it.get(), period == 0 ? 1 : period);
        progress->addObserver(createIteratorListener(nbSequences, "Bank: fasta to binary                  "));
        it = progress;
    }

    Conversion shared(*it, *output_);
    {
        tools::misc::impl::LocalTimeInfo section(getTimeInfo(), "conversion");
        std::vector<system::LocalCounted<tools::dp::ICommand>> held;
        const std::uint64_t nbWorkers = std::min(getDispatcher()->getExecutionUnitsNumber(), MAX_WORKERS);
        for (std::uint64_t i = 0; i < nbWorkers; ++i) {
            held.emplace_back(new ConvertCommand(shared));
        }
        tools::dp::dispatchHeld(*getDispatcher(), held);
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
