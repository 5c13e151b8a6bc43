// The text of a failure that the HDF5 storage's file driver kept and the
// storage threw: "<HDF5 call> failed on [<object> in ]<file> (<system
// call>): <reason>".
#pragma once

#include <cctype>
#include <string>

namespace tyko::test {

// Whether `text` is that failure for `file`, `systemCall` and `reason`,
// whatever HDF5 call and object it names.
inline bool isKeptFailure(const std::string& text, const std::string& file, const std::string& systemCall,
                          const std::string& reason) {
    const std::string suffix = file + " (" + systemCall + "): " + reason;
    const std::string failedOn = " failed on ";
    if (text.size() < suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0 ||
        text.compare(0, 2, "H5") != 0) {
        return false;
    }
    std::size_t at = 2;
    while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) != 0 || text[at] == '_')) {
        ++at;
    }
    if (at == 2 || text.compare(at, failedOn.size(), failedOn) != 0) {
        return false;
    }
    // What is left before the file: nothing, or "<object> in ".
    const std::string object = text.substr(at + failedOn.size(), text.size() - suffix.size() - at - failedOn.size());
    return object.empty() || (object[0] == '/' && object.size() > 4 && object.compare(object.size() - 4, 4, " in ") == 0 &&
                              object.find(' ') == object.size() - 4);
}

}  // namespace tyko::test
