// The binary bank reader over any bytes: the file is read, and estimated,
// without a read outside its blocks, or refused with an Exception; the reads
// it gives come back unchanged when written into a new binary bank.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "support/ReadRecords.hpp"
#include "tyko/bank/impl/BankBinary.hpp"
#include "tyko/system/Exception.hpp"

namespace {

using tyko::core::bank::impl::BankBinary;
using tyko::core::system::Exception;
using tyko::test::Read;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = tyko::fuzz::scratchFile("reads.bin");
    tyko::fuzz::writeBytes(path, std::string(reinterpret_cast<const char*>(data), size));
    std::vector<Read> reads;
    try {
        BankBinary bank(path, 0);
        std::uint64_t count = 0, total = 0, longest = 0;
        bank.estimate(count, total, longest);
        reads = tyko::test::readAll(bank);
    } catch (const Exception&) {
        return 0;
    }
    for (const Read& read : reads) {
        FUZZ_CHECK(!read.letters.empty());
    }

    const std::string copy = tyko::fuzz::scratchFile("copy.bin");
    {
        BankBinary out(copy, 0);
        tyko::test::insertAll(out, reads);
    }
    if (!reads.empty()) {
        BankBinary written(copy, 0);
        FUZZ_CHECK(tyko::test::readAll(written) == reads);
    }
    return 0;
}
