// A private temporary directory for one test, removed with everything in it
// when the object goes away. `TempDir::Cwd` also makes it the working
// directory for its lifetime, for code that writes into the working directory.
#pragma once

#include <string>
#include <vector>

namespace tyko::test {

class TempDir {
public:
    enum Mode { Keep, Cwd };

    explicit TempDir(Mode mode = Keep);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Full name of `name` inside the directory.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::string previousCwd_;
};

// Whole content of a file, or "" when it cannot be read.
std::string readFile(const std::string& path);
// Writes `content` to `path`, replacing it.
void writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);
// The names of the entries of a directory, sorted.
std::vector<std::string> filesIn(const std::string& directory);

}  // namespace tyko::test
