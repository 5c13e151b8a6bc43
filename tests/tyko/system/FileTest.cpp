#include "tyko/system/System.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/system/impl/DeferredFailure.hpp"

#include "support/TempDir.hpp"

#include "MessageOf.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace tyko::core::system;
using tyko::core::system::test::messageOf;
using tyko::core::system::impl::DeferredFailure;
using tyko::core::system::impl::System;
using tyko::test::TempDir;

namespace {

// newFile() returns a raw pointer that the caller must delete, so it is wrapped at once.
std::unique_ptr<IFile> open(const std::string& path, const char* mode) {
    return std::unique_ptr<IFile>(System::file().newFile(path, mode));
}

}  // namespace

TEST(File, FailedOpenThrowsBadHandleAtFirstUse) {
    auto file = open("/nonexistent/dir/file", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getPath(), "/nonexistent/dir/file");
    char buffer[8];
    const std::vector<std::function<void()>> operations = {
        [&] { file->isOpen(); },
        [&] { file->isEOF(); },
        [&] { file->get(); },
        [&] { file->unget('a'); },
        [&] { file->gets(buffer, sizeof(buffer)); },
        [&] { file->print("%d", 1); },
        [&] { file->fread(buffer, 1, 1); },
        [&] { file->fwrite(buffer, 1, 1); },
        [&] { file->flush(); },
        [&] { file->truncate(0); },
        [&] { file->seeko(0, SEEK_SET); },
        [&] { file->tell(); },
        [&] { file->getSize(); },
    };
    for (std::size_t i = 0; i < operations.size(); ++i) {
        EXPECT_EQ(messageOf(operations[i]), "Bad handle") << "operation " << i;
    }
    file->close();  // nothing to close
}

TEST(File, WritesReadsAndPositions) {
    TempDir dir;
    auto file = System::file().newFile(dir.path(), "data", "wb+");
    // Takes ownership, while the raw pointer stays in use below.
    std::unique_ptr<IFile> owner(file);
    EXPECT_TRUE(file->isOpen());
    EXPECT_EQ(file->getPath(), dir.file("data"));
    const std::uint64_t values[3] = {1, 2, 3};
    EXPECT_EQ(file->fwrite(values, sizeof(values[0]), 3), 3u);
    EXPECT_EQ(file->print("%s", "xy"), 2);
    // Three values of 8 bytes and two characters.
    EXPECT_EQ(file->getSize(), 26u);  // flushed first
    EXPECT_EQ(file->tell(), 26u);

    // Skips the first value, so the read starts at 2.
    EXPECT_EQ(file->seeko(8, SEEK_SET), 0);
    std::uint64_t read[4] = {};
    EXPECT_EQ(file->fread(read, sizeof(read[0]), 2), 2u);
    EXPECT_EQ(read[0], 2u);
    EXPECT_EQ(read[1], 3u);
    EXPECT_EQ(file->get(), 'x');
    // Pushes back a character other than the one just read. It comes out of the next get(), but
    // the file itself does not change, as the last check shows.
    EXPECT_EQ(file->unget('q'), 'q');
    EXPECT_EQ(file->get(), 'q');
    EXPECT_EQ(file->get(), 'y');
    // Reading the last character is not yet the end: the flag is set only by a read that finds
    // nothing more.
    EXPECT_FALSE(file->isEOF());
    EXPECT_EQ(file->get(), EOF);
    EXPECT_TRUE(file->isEOF());
    EXPECT_EQ(file->seeko(0, SEEK_SET), 0);
    // The 26 bytes hold three whole values; the two characters left over do not make a fourth. The
    // seek before it has also cleared the end-of-file state.
    EXPECT_EQ(file->fread(read, sizeof(read[0]), 4), 3u);  // a short read is no error
    file->close();
    // A second close has no effect, but reading after it is a bad handle.
    file->close();
    EXPECT_EQ(messageOf([&] { file->get(); }), "Bad handle");
    EXPECT_EQ(tyko::test::readFile(dir.file("data")).substr(24), "xy");
}

// A cut writes out the buffered bytes first and goes through the file's
// descriptor: a file removed meanwhile is cut all the same, and only a cut
// the system refuses fails.
TEST(File, TruncateCutsTheOpenFile) {
    TempDir dir;
    auto file = open(dir.file("data"), "wb+");
    file->print("%s", "0123456789");  // still in the stream's buffer
    file->truncate(4);
    EXPECT_EQ(tyko::test::readFile(dir.file("data")), "0123");
    file->print("%s", "ab");
    std::remove(dir.file("data").c_str());
    file->truncate(2);
    EXPECT_EQ(file->seeko(0, SEEK_END), 0);
    EXPECT_EQ(file->tell(), 2u);
    file->close();

    tyko::test::writeFile(dir.file("read-only"), "kept");
    auto readOnly = open(dir.file("read-only"), "rb");
    EXPECT_EQ(messageOf([&] { readOnly->truncate(0); }).rfind("unable to truncate file " + dir.file("read-only") + " (", 0),
              0u);
    EXPECT_EQ(tyko::test::readFile(dir.file("read-only")), "kept");
}

TEST(File, GetsCutsLongLinesAndSkipsTheirRest) {
    TempDir dir;
    tyko::test::writeFile(dir.file("lines"), "abcdefghijkl\nxyz\nlast");
    auto file = open(dir.file("lines"), "rb");
    char buffer[8];
    // Eight bytes hold seven characters and the terminator. The rest of the line, "hijkl" and its
    // newline, is dropped, so the next call starts at "xyz".
    EXPECT_EQ(file->gets(buffer, sizeof(buffer)), 7);
    EXPECT_STREQ(buffer, "abcdefg");
    // The newline is kept and counted when it fits.
    EXPECT_EQ(file->gets(buffer, sizeof(buffer)), 4);
    EXPECT_STREQ(buffer, "xyz\n");
    EXPECT_EQ(file->gets(buffer, sizeof(buffer)), 4);
    EXPECT_STREQ(buffer, "last");
    // Zero marks the end of the file.
    EXPECT_EQ(file->gets(buffer, sizeof(buffer)), 0);
}

TEST(File, StdoutIsWrittenAndLeftOpen) {
    testing::internal::CaptureStdout();
    {
        // This name stands for the process's own output stream. Destroying the object must leave
        // that stream open, or the printf() below would be lost.
        auto file = open("stdout", "w");
        EXPECT_EQ(file->getPath(), "stdout");
        file->print("through %s\n", "file");
        file->flush();
    }
    std::printf("after\n");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "through file\nafter\n");
}

// /dev/full accepts the open and fails every write with ENOSPC, as a full disk does.
TEST(File, FullDiskIsReported) {
    const std::string full = "/dev/full";
    if (!System::file().doesExist(full)) {
        GTEST_SKIP() << "no /dev/full";
    }
    {
        auto file = open(full, "wb");
        std::vector<char> big(1 << 20, 'a');
        EXPECT_EQ(messageOf([&] { file->fwrite(big.data(), 1, big.size()); }),
                  "unable to write into file /dev/full (No space left on device)");
    }
    {
        auto file = open(full, "wb");
        EXPECT_EQ(file->fwrite("a", 1, 1), 1u);  // still in the stream's buffer
        EXPECT_EQ(messageOf([&] { file->flush(); }), "unable to flush file /dev/full (No space left on device)");
    }
    {
        auto file = open(full, "wb");
        file->print("%s", "buffered");
        EXPECT_EQ(messageOf([&] { file->close(); }), "unable to close file /dev/full (No space left on device)");
    }
    // The destructor cannot throw: the first failed close of a written
    // file is kept for the work that made it (a later one adds nothing).
    const DeferredFailure work;
    testing::internal::CaptureStderr();
    for (const char* text : {"lost unless reported", "lost as well"}) {
        auto file = open(full, "wb");
        file->print("%s", text);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(work.first(), "unable to close file /dev/full (No space left on device)");
}

// Works that overlap each get a failure recorded while they both run, the
// one that started later too: none of them reports success over it. A work
// that starts after the failure does not get it.
TEST(DeferredFailure, EachWorkUnderWayGetsTheFailure) {
    const std::string lost = "unable to close file a (Input/output error)";
    auto early = std::make_unique<DeferredFailure>();
    const DeferredFailure late;
    DeferredFailure::record(lost);
    DeferredFailure::record("unable to close file b (Input/output error)");
    const DeferredFailure after;
    EXPECT_EQ(early->first(), lost);
    EXPECT_EQ(late.first(), lost);
    EXPECT_EQ(after.first(), "");
    early.reset();
    EXPECT_EQ(late.first(), lost);
}
