// Base of the visitors that write a properties list to a character stream:
// either a stream borrowed from the caller or a file opened (truncated) and
// owned by the visitor. A file that cannot be opened leaves no stream, and
// then nothing is written.
#pragma once

#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "tyko/tools/misc/IProperties.hpp"

namespace tyko::core::tools::misc::impl {

class AbstractOutputPropertiesVisitor : public IPropertiesVisitor {
public:
    explicit AbstractOutputPropertiesVisitor(std::ostream& stream) : os(&stream) {}

    explicit AbstractOutputPropertiesVisitor(const std::string& name) : filename(name) {
        if (!filename.empty()) {
            ownedFile = std::make_unique<std::ofstream>(filename, std::ios::out | std::ios::trunc);
            if (ownedFile->is_open()) {
                os = ownedFile.get();
            }
        }
    }

    AbstractOutputPropertiesVisitor(const AbstractOutputPropertiesVisitor&) = delete;
    AbstractOutputPropertiesVisitor& operator=(const AbstractOutputPropertiesVisitor&) = delete;

protected:
    // Null when there is nowhere to write.
    std::ostream* os = nullptr;
    std::string filename;

private:
    std::unique_ptr<std::ofstream> ownedFile;
};

}  // namespace tyko::core::tools::misc::impl
