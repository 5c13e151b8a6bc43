// Copies every read of a bank into a new binary bank, with progress and
// statistics. Graph construction runs it first, with the k-mer size as the
// minimum run, so that only the stretches of A, C, G, T that hold a k-mer are
// kept.
//
//     LocalCounted<BankConverterAlgorithm> convert(new BankConverterAlgorithm(bank, k, "bank.bin"));
//     convert->execute();   // then read convert->getResult(); getInfo() holds the statistics
#pragma once

#include <cstdint>
#include <string>

#include "tyko/bank/IBank.hpp"
#include "tyko/bank/impl/BankBinary.hpp"
#include "tyko/system/ISmartPointer.hpp"
#include "tyko/tools/misc/impl/Algorithm.hpp"

namespace tyko::core::bank::impl {

class BankConverterAlgorithm : public tools::misc::impl::Algorithm {
public:
    // Holds the input and creates the output bank; opens nothing yet.
    // `nbCores` threads convert (0: one per core).
    BankConverterAlgorithm(IBank* input, std::uint64_t minimumRun, const std::string& outputPath,
                           std::uint64_t nbCores = 0);

    // Replaces any file at the output path by the converted reads and
    // appends "info" (input, counts, sizes, ratio) and "time" to getInfo().
    // FASTA/FASTQ files (one bank's, or those of a composite of such banks,
    // as several files given at once make) are cut into blocks of whole
    // records on one thread at a time and parsed and packed on all; any
    // other bank is read through its iterator on one thread at a time and
    // packed on all. The file is the one a single thread would write.
    void execute() override;

    // The binary bank written by execute(); the converter holds it.
    IBank* getResult() const { return output_.get(); }
    // The reads execute() read from the input, kept or not.
    std::uint64_t getNbSequences() const { return nbSequences_; }

private:
    system::LocalCounted<IBank> input_;
    system::LocalCounted<BankBinary> output_;
    std::string outputPath_;
    std::uint64_t nbSequences_ = 0;
};

}  // namespace tyko::core::bank::impl
