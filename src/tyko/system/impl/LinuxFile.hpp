// The file that System::file().newFile creates: positions are 64-bit.
#pragma once

#include "tyko/system/impl/CommonFile.hpp"

namespace tyko::core::system::impl {

class LinuxFile : public CommonFile {
public:
    using CommonFile::CommonFile;

    int seeko(std::uint64_t offset, int whence) override;
    std::uint64_t tell() override;
};

}  // namespace tyko::core::system::impl
