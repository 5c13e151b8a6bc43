#include "tyko/bank/impl/BankConverterAlgorithm.hpp"

#include "tyko/system/System.hpp"
#include "tyko/tools/designpattern/impl/SubjectIterator.hpp"

namespace tyko::core::bank::impl {

BankConverterAlgorithm::BankConverterAlgorithm(IBank* input, std::uint64_t minimumRun, const std::string& outputPath)
    : Algorithm("bankconverter", 0, nullptr),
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

    std::uint64_t count = 0, sum = 0;
    {
        tools::misc::impl::LocalTimeInfo section(getTimeInfo(), "conversion");
        for (it->first(); !it->isDone(); it->next()) {
            ++count;
            sum += it->item().getDataSize();
            output_->insert(it->item());
        }
    }
    output_->flush();

    const std::uint64_t outputSize = output_->getSize();
    tools::misc::IProperties* info = getInfo();
    info->add(1, "info", std::string());
    info->add(2, "input", "%s", input_->getId().c_str());
    info->add(2, "sequences_number", "%ld", static_cast<long>(count));
    info->add(2, "sequences_size", "%ld", static_cast<long>(sum));
    info->add(2, "output_size", "%ld", static_cast<long>(outputSize));
    info->add(2, "ratio", "%.3f", static_cast<double>(sum) / static_cast<double>(outputSize));
    info->add(1, getTimeInfo().getProperties("time"));
}

}  // namespace tyko::core::bank::impl
