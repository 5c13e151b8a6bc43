// Names that no other file has yet, for files and directories that are then
// made exclusively (O_CREAT|O_EXCL, mkdir), so that nothing another process
// put at the name is ever followed, truncated or shared:
//
//     const std::string dir = createUnique("/tmp/tyko-test-", "", makePrivateDirectory);
//     const std::string name = uniqueName("out/g.tmp-", ".h5");   // the caller creates it with O_EXCL
//
// The names are "<prefix>" + six random letters and digits + "<suffix>".
#pragma once

#include <functional>
#include <string>

namespace tyko::core::system::impl {

// A fresh random name; nothing is created.
std::string uniqueName(const std::string& prefix, const std::string& suffix);

// Calls `create` on fresh names until it succeeds, and gives that name.
// `create` makes the file or directory exclusively and gives false with
// errno set when it cannot; a name already taken (EEXIST) is replaced by
// another, at most 100 times. Gives "" with errno set when it fails. Each
// call of `create` runs with the signals deferred (SignalCleanup::Deferral),
// so that one that registers its name for removal on a signal before making
// it, and unregisters it when it fails, never has a signal find the name of
// someone else's file registered, or its own made and not registered.
std::string createUnique(const std::string& prefix, const std::string& suffix,
                         const std::function<bool(const std::string&)>& create);

// mkdir with mode 0700: a directory only its owner can enter.
bool makePrivateDirectory(const std::string& path);

}  // namespace tyko::core::system::impl
