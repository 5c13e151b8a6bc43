/*
 * Makes a uniquely named directory, registers it for removal on a signal, and empties and removes
 * it in the destructor. WorkDirectory adds the choice between a directory it was given and one it
 * owns this way.
 */
#include "tyko/system/impl/TemporaryDirectory.hpp"

#include <cstdio>
#include <vector>

#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"
#include "tyko/system/impl/UniqueName.hpp"

namespace tyko::core::system::impl {

namespace {

std::string makeDirectory(const std::string& parent) {
    const std::string made =
        createUnique((parent.empty() ? std::string(".") : parent) + "/.tyko-", "", makePrivateDirectory);
    // An empty name means that createUnique gave up, with errno telling why.
    if (made.empty()) {
        throw ExceptionErrno("unable to create a temporary directory in %s", parent.c_str());
    }
    return made;
}

}  // namespace

// path_ is declared before cleanup_, so the directory exists before its path is registered; when
// makeDirectory throws, nothing has been registered.
TemporaryDirectory::TemporaryDirectory(const std::string& parent) : path_(makeDirectory(parent)), cleanup_(path_) {}

// The names are collected first and removed afterwards, so the directory does not change while it
// is being iterated. cleanup_ is destroyed after this body, so a signal during the removal still
// finds the path.
TemporaryDirectory::~TemporaryDirectory() {
    std::vector<std::string> entries;
    System::file().iterate(
        path_,
        [](const std::string& name, void* data) {
            if (name != "." && name != "..") {
                static_cast<std::vector<std::string>*>(data)->push_back(name);
            }
        },
        &entries);
    for (const std::string& name : entries) {
        System::file().remove(file(name));
    }
    if (System::file().rmdir(path_) != 0) {
        std::fprintf(stderr, "warning: unable to remove the temporary directory %s\n", path_.c_str());
    }
}

WorkDirectory::WorkDirectory(const std::string& given) : path_(given) {
    if (path_.empty()) {
        own_ = std::make_unique<TemporaryDirectory>(System::file().getCurrentDirectory());
        path_ = own_->path();
    }
}

}  // namespace tyko::core::system::impl
