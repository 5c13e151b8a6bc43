// Common base of the banks: the estimate threshold and the two single-value
// estimates, each of which runs a whole estimate().
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tyko/bank/IBank.hpp"
#include "tyko/system/IFile.hpp"
#include "tyko/system/ISmartPointer.hpp"

namespace tyko::core::bank::impl {

class AbstractBank : public IBank, public system::SmartPointer {
public:
    static constexpr std::uint64_t DEFAULT_ESTIMATE_THRESHOLD = 5000;

    std::uint64_t estimateNbSequences() override {
        std::uint64_t nbSequences, totalSize, maxSize;
        estimate(nbSequences, totalSize, maxSize);
        return nbSequences;
    }

    std::uint64_t estimateSequencesSize() override {
        std::uint64_t nbSequences, totalSize, maxSize;
        estimate(nbSequences, totalSize, maxSize);
        return totalSize;
    }

    std::uint64_t getEstimateThreshold() override { return estimateThreshold_; }
    void setEstimateThreshold(std::uint64_t nbSequences) override { estimateThreshold_ = nbSequences; }

protected:
    // The file opened through the file-system service, or ExceptionErrno
    // "error opening file: %s" with the path.
    static std::unique_ptr<system::IFile> openFile(const std::string& path, const char* mode);

    // value × total / sample, as estimates scale what a sample holds to the
    // whole bank; the product is taken in 128 bits so that large banks of
    // long reads do not overflow.
    static std::uint64_t scaleEstimate(std::uint64_t value, std::uint64_t total, std::uint64_t sample) {
        const unsigned __int128 scaled = static_cast<unsigned __int128>(value) * total / sample;
        return scaled > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(scaled);
    }

private:
    std::uint64_t estimateThreshold_ = DEFAULT_ESTIMATE_THRESHOLD;
};

}  // namespace tyko::core::bank::impl
