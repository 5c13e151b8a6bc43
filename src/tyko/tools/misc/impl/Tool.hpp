// Base of command-line programs. A tool owns its name, an options parser
// preloaded with the standard options ("-nb-cores", "-verbose", "-help",
// "-bargraph"), the input, output and info lists, a dispatcher and a timing
// table. A concrete tool declares its own options on getParser() and
// implements execute():
//
//     class Counter : public Tool { ... void execute() override { ... } };
//     counter->run(argc, argv);   // parse, then preExecute/execute/postExecute
//
// "-nb-cores" chooses the dispatcher (1 the calling thread, above 1 that many
// threads, below 1 one per core); "-bargraph" the progress listener (1 dash
// bar, 2 timed line, anything else none); "-verbose" prints the info list
// after the run. ToolComposite chains tools over one command line.
#pragma once

#include <cstddef>
#include <list>
#include <string>

#include "tyko/system/ISmartPointer.hpp"
#include "tyko/tools/designpattern/IDispatcher.hpp"
#include "tyko/tools/designpattern/IteratorListener.hpp"
#include "tyko/tools/misc/IProperties.hpp"
#include "tyko/tools/misc/impl/OptionsParser.hpp"
#include "tyko/tools/misc/impl/TimeInfo.hpp"

namespace tyko::core::tools::misc::impl {

class Tool : public system::SmartPointer {
public:
    explicit Tool(const std::string& name);
    ~Tool() override;
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    // Runs on already parsed options, which must hold "-nb-cores"; returns the
    // output list (owned by the tool). Exceptions of execute() pass through.
    virtual IProperties* run(IProperties* input);
    // Parses and runs; returns null, after printing on standard output, when
    // help was asked for (the usage listing) or the command line was refused
    // (the errors, then the usage listing).
    virtual IProperties* run(int argc, char** argv);

    virtual void execute() = 0;

    virtual IProperties* getInput() { return input.get(); }
    virtual IProperties* getOutput() { return output.get(); }
    virtual IProperties* getInfo() { return info.get(); }
    virtual OptionsParser* getParser() { return parser.get(); }
    virtual dp::IDispatcher* getDispatcher() { return dispatcher.get(); }
    virtual TimeInfo& getTimeInfo() { return timeInfo; }

    // A new listener (count 0, owned by the caller) writing to standard error;
    // before any run it is the silent one.
    virtual dp::IteratorListener* createIteratorListener(std::size_t nbIterations, const char* message);

    const std::string& getName() const { return name; }

protected:
    // Replaces an "-nb-cores" below 1 by the number of cores, so that
    // execute() reads the real count.
    virtual void preExecute();
    // With "-verbose", prints the info list in aligned text form.
    virtual void postExecute();

private:
    std::string name;
    TimeInfo timeInfo;
    system::LocalCounted<dp::IDispatcher> dispatcher;
    system::LocalCounted<OptionsParser> parser;
    system::LocalCounted<IProperties> info;
    system::LocalCounted<IProperties> output;
    system::LocalCounted<IProperties> input;
};

// Runs several tools over one command line, each parsing it with its own
// parser; a tool after the first sees the previous tool's output before its
// own options. The composite's info list gathers the info of every tool.
class ToolComposite : public Tool {
public:
    explicit ToolComposite(const std::string& name);

    // Keeps a reference on the tool (null is ignored).
    void add(Tool* tool);

    using Tool::run;
    // Parses the command line for every tool first: a refused line (or
    // "-help") runs no tool and returns null. Returns the composite's own
    // output list.
    IProperties* run(int argc, char** argv) override;

    void execute() override {}

protected:
    void preExecute() override {}
    void postExecute() override {}

private:
    std::list<system::LocalCounted<Tool>> tools;
};

}  // namespace tyko::core::tools::misc::impl
