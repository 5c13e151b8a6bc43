// OutputFile: the stream that receives vendrake's records.
//
//     OutputFile output("out.txt");        // or OutputFile() for standard output
//     if (output.stream() == nullptr) ...  // cannot be created (errno says why)
//     ... write to output.stream() ...
//     if (!output.finish()) ...            // a write failed (errno says why)
//
// A regular file, or a name not taken yet, is written as a pending file
// beside it (PendingFile) that takes the name only once finish() has
// written every record, so a run that fails or is ended by a signal keeps an
// earlier file as it was. Only a destination that cannot take a pending file
// is opened and written as it is: a device such as /dev/null, a named pipe,
// a symbolic link, and a file in a directory that takes no new file (no
// permission to add one, or a pending name too long for it). A path that
// leads where standard output already goes (/dev/stdout, /dev/fd/1, the
// file or pipe it was redirected to) is written through standard output
// itself, so that no second descriptor writes over the first.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "tyko/system/impl/PendingFile.hpp"

class OutputFile {
public:
    // Standard output.
    OutputFile();
    explicit OutputFile(const std::string& path);
    // Closes an unfinished stream; its pending file goes.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Null when the file could not be opened.
    FILE* stream() const { return stream_; }
    // The path, or "standard output".
    const std::string& name() const { return name_; }

    // Flushes and closes the stream; a pending file is then put on disk and
    // takes the name. False, with errno set, when a record could not be
    // written, put on disk or renamed (a pending file is then removed); once
    // renamed, a failure to put the rename on disk throws ExceptionErrno
    // "records written to <path>, but ...".
    bool finish();

private:
    // Creates the pending file and its stream; gives 0, or the errno of the
    // failure with nothing left behind.
    int openPending();

    std::string name_;
    std::unique_ptr<tyko::core::system::impl::PendingFile> pending_;
    FILE* stream_ = nullptr;
};

// Whether `path` names the file, pipe or device that standard output writes
// to (the same file system object, whatever the name).
bool namesStandardOutput(const std::string& path);

// Whether both paths name one existing file (through a link too).
bool namesSameFile(const std::string& a, const std::string& b);

// Whether `stream` writes where standard output writes: records sent there
// must not share it with progress lines.
bool sharesStandardOutput(FILE* stream);
