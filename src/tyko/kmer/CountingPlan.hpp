// CountingPlan: how the disk-based k-mer counting cuts its work, in passes
// over the bank (bounding the disk used at a time) and partitions per pass
// (bounding the memory one partition needs), derived from the bank's size
// estimate, the budgets, the free disk space and the open-file limit.
//
//     CountingPlan plan;
//     plan.kmerSize = 31; plan.valueSize = 8; plan.entrySize = 16;
//     plan.sequenceNumber = ...; plan.availableSpaceKiB = ...;
//     plan.compute();            // plan.nbPasses, plan.nbPartitions
//
// SortingCountAlgorithm::configure fills the inputs from the bank and the
// system and records every figure. All arithmetic is unsigned integer
// arithmetic with the widths given below, except the one single-precision
// step of the hash-table partition count; 1 MB is 2^20 bytes.
#pragma once

#include <cstdint>

namespace tyko::core::kmer::impl {

struct CountingPlan {
    // Inputs.
    std::uint64_t kmerSize = 0;
    // Bytes of a k-mer value (8, 16, 24, 32 by span).
    std::uint64_t valueSize = 8;
    // Bytes of one entry of the counting hash table (16, 32, 32, 40 by span).
    std::uint64_t entrySize = 16;
    // 0: partitions are counted in a hash table; other values: by sorting.
    std::uint64_t partitionType = 0;
    std::uint64_t sequenceNumber = 0;
    // Nucleotides.
    std::uint64_t sequenceTotalSize = 0;
    std::uint64_t availableSpaceKiB = 0;
    // Soft limit on open files; 0 (unknown) counts as unlimited.
    std::uint64_t maxFilesNumber = 0;
    // MB; 0 chooses from the free space and the bank size.
    std::uint64_t maxDiskSpace = 0;
    // MB per execution unit; 0 means 1000.
    std::uint32_t maxMemory = 0;

    // Outputs of compute(); maxDiskSpace and maxMemory are replaced too.
    std::uint64_t availableSpace = 0;  // MB
    std::uint64_t bankSize = 0;        // MB
    std::uint64_t kmersNumber = 0;
    std::uint64_t volume = 0;          // MB of all k-mer values, at least 1
    std::uint32_t nbPasses = 0;
    std::uint32_t nbPartitions = 0;

    // Throws Exception when half the open-file limit stays at or below the
    // partition count even at one partition-sized slice per pass.
    void compute();

    // The partitions of a pass whose k-mers need q budgets of memory: q for
    // sorting, q / 0.7 table entries' worth of values for the hash table.
    static std::uint32_t partitionsFor(std::uint32_t q, std::uint64_t partitionType, std::uint64_t valueSize,
                                       std::uint64_t entrySize);
};

}  // namespace tyko::core::kmer::impl
