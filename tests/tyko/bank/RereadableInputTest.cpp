#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/ReadRecords.hpp"
#include "support/TempDir.hpp"
#include "tyko/bank/impl/BankRegistery.hpp"
#include "tyko/bank/impl/RereadableInput.hpp"
#include "tyko/system/MessageOf.hpp"

namespace {

using tyko::core::bank::IBank;
using tyko::core::bank::impl::BankRegistery;
using tyko::core::bank::impl::RereadableInput;
using tyko::core::system::LocalCounted;
using tyko::core::system::test::messageOf;
using tyko::test::TempDir;

TEST(RereadableInputTest, ReadsWholeRequestsUntilTheEndAndRewinds) {
    TempDir dir;
    tyko::test::writeFile(dir.file("a.txt"), "0123456789");
    RereadableInput input(dir.file("a.txt"));
    EXPECT_EQ(input.size(), 10u);
    char buffer[16] = {};
    EXPECT_EQ(input.read(buffer, 4), 4u);
    EXPECT_EQ(input.read(buffer + 4, 16), 6u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(input.read(buffer, 16), 0u);
    input.rewind();
    EXPECT_EQ(input.read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "012");
    // Reads at an offset leave the position of read() where it was.
    EXPECT_EQ(input.readAt(buffer, 4, 5), 4u);
    EXPECT_EQ(std::string(buffer, 4), "5678");
    EXPECT_EQ(input.readAt(buffer, 16, 8), 2u);
    EXPECT_EQ(input.readAt(buffer, 16, 10), 0u);
    EXPECT_EQ(input.read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "34");
}

TEST(RereadableInputTest, FailuresNameTheFileAndTheCause) {
    TempDir dir;
    EXPECT_EQ(messageOf([&] { RereadableInput input(dir.file("missing")); }),
              "error opening file: " + dir.file("missing") + " (No such file or directory)");
    // A directory opens and then refuses to be read.
    RereadableInput directory(dir.path());
    char byte;
    EXPECT_EQ(messageOf([&] { directory.read(&byte, 1); }), "error reading file: " + dir.path() + " (Is a directory)");
    EXPECT_EQ(messageOf([&] { directory.readAt(&byte, 1, 0); }),
              "error reading file: " + dir.path() + " (Is a directory)");
}

// A file truncated while it is read (a build reading it as it shrinks) ends
// before its size at the opening: refused, even at a record boundary.
TEST(RereadableInputTest, AFileThatShrinksWhileReadIsRefused) {
    TempDir dir;
    const std::string path = dir.file("reads.fa");
    tyko::test::writeFile(path, ">a\nACGT\n>b\nGGCC\n");
    RereadableInput input(path);
    char buffer[32];
    EXPECT_EQ(input.read(buffer, 4), 4u);
    ASSERT_EQ(truncate(path.c_str(), 8), 0);
    EXPECT_EQ(messageOf([&] { input.read(buffer, sizeof buffer); }),
              "error reading file: " + path + " (the file shrank while it was read)");
    EXPECT_EQ(messageOf([&] { input.readAt(buffer, 4, 6); }),
              "error reading file: " + path + " (the file shrank while it was read)");
    // A file that grows is read as far as it went at the opening, and on.
    tyko::test::writeFile(path, ">a\n");
    RereadableInput growing(path);
    tyko::test::writeFile(path, ">a\nACGT\n");
    EXPECT_EQ(growing.read(buffer, sizeof buffer), 8u);
}

// Banks read their input twice (estimate, then conversion): a pipe, such as
// /dev/stdin under `cat reads.fa |` or `<(zcat reads.fa.gz)`, is refused with
// the reason by every bank that reads it, in the estimate and in an
// iterator, before anything is read; a FIFO without a writer does not make
// them wait.
TEST(RereadableInputTest, PipesAreRefusedByEveryBank) {
    TempDir dir;
    tyko::test::writeFile(dir.file("a.fa"), ">a\nACGT\n");
    const std::string fifo = dir.file("reads.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string pipePath = "/dev/fd/" + std::to_string(ends[0]);
    for (const std::string& path : {fifo, pipePath}) {
        const std::string expected = "cannot read " + path + ": not a regular file; the reads are read twice";
        EXPECT_EQ(messageOf([&] { RereadableInput input(path); }), expected);
        struct Bank {
            const char* factory;
            std::string uri;
        };
        for (const Bank& b : std::vector<Bank>{{"fasta", path}, {"fasta", dir.file("a.fa") + "," + path}, {"binary", path}}) {
            SCOPED_TRACE(std::string(b.factory) + " " + b.uri);
            LocalCounted<IBank> bank(BankRegistery::singleton().getFactory(b.factory)->createBank(b.uri));
            EXPECT_EQ(messageOf([&] { bank->estimateNbSequences(); }), expected);
            EXPECT_EQ(messageOf([&] { tyko::test::readAll(*bank); }), expected);
        }
    }
    close(ends[0]);
    close(ends[1]);
}

}  // namespace
