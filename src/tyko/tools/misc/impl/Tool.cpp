/*
 * Turns a command line into option values and takes a tool through one run with them. The
 * argc/argv form of run() parses, answers help or a refused line by itself, and otherwise hands
 * the parsed list to the other form, which stores it as input, picks a dispatcher and calls
 * preExecute(), execute() and postExecute() in that order. A composite parses the line for its
 * tools before the first one runs, then chains them by placing one tool's output ahead of the next
 * tool's options.
 */
#include "tyko/tools/misc/impl/Tool.hpp"

#include <cstdio>
#include <iostream>
#include <vector>

#include "tyko/system/System.hpp"
#include "tyko/tools/designpattern/impl/Dispatcher.hpp"
#include "tyko/tools/designpattern/impl/SerialDispatcher.hpp"
#include "tyko/tools/misc/impl/Progress.hpp"
#include "tyko/tools/misc/impl/ProgressTimer.hpp"
#include "tyko/tools/misc/impl/Properties.hpp"
#include "tyko/tools/misc/impl/RawDumpPropertiesVisitor.hpp"

namespace tyko::core::tools::misc::impl {

namespace {

void reportFailure(const OptionFailure& failure) {
    failure.displayErrors(stdout);
    failure.displayHelp(stdout);
}

}  // namespace

Tool::Tool(const std::string& name) : name(name) {
    output = new Properties();
    info = new Properties(name);
    parser = new OptionsParser(name);
    parser->push_back(new OptionOneParam("-nb-cores", "number of cores", false, "0", false));
    parser->push_back(new OptionNoParam("-verbose", "dump execution information", false, false));
    parser->push_back(new OptionNoParam("-help", "display help about possible options", false, false));
    parser->push_back(new OptionOneParam("-bargraph", "progress bar mode (0 none, 1 dash, 2 time)", false, "2", false));
}

Tool::~Tool() = default;

IProperties* Tool::run(int argc, char** argv) {
    try {
        IProperties* parsed = parser->parse(argc, argv);
        if (parser->saw("-help")) {
            parser->displayHelp(stdout);
            return nullptr;
        }
        // The run stays inside the try, so an OptionFailure thrown by execute() is also printed
        // and turned into null; unrelated exceptions reach the caller.
        return run(parsed);
    } catch (const OptionFailure& failure) {
        reportFailure(failure);
        return nullptr;
    }
}

IProperties* Tool::run(IProperties* newInput) {
    if (newInput == nullptr) {
        throw system::Exception("tool '%s' run without input properties", getName().c_str());
    }
    // Stored before the hooks run, since preExecute(), postExecute() and createIteratorListener()
    // read their options from it.
    input = newInput;
    const std::int64_t nbCores = input->getInt("-nb-cores");
    if (nbCores == 1) {
        dispatcher = new dp::impl::SerialDispatcher();
    } else {
        // Counts below 1 become 0 before the cast, which would turn a negative one into a huge
        // unsigned number: 4 passes 4, while 0 and -3 both pass 0.
        dispatcher = new dp::impl::Dispatcher(nbCores > 1 ? static_cast<std::uint64_t>(nbCores) : 0);
    }
    preExecute();
    execute();
    postExecute();
    return output.get();
}

void Tool::preExecute() {
    if (input->getInt("-nb-cores") < 1) {
        input->setInt("-nb-cores", static_cast<long long>(system::impl::System::info().getNbCores()));
    }
}

void Tool::postExecute() {
    // Only the presence of the option counts; its value is not read.
    if (input->get("-verbose") != nullptr) {
        RawDumpPropertiesVisitor visitor(stdout);
        info->accept(&visitor);
    }
}

dp::IteratorListener* Tool::createIteratorListener(std::size_t nbIterations, const char* message) {
    if (!input) {
        return new dp::IteratorListener();
    }
    switch (input->getInt("-bargraph")) {
        case 1:
            return new Progress(nbIterations, message, std::cerr);
        case 2:
            return new ProgressTimer(nbIterations, message, std::cerr);
        default:
            return new dp::IteratorListener();
    }
}

ToolComposite::ToolComposite(const std::string& name) : Tool(name) {}

void ToolComposite::add(Tool* tool) {
    if (tool != nullptr) {
        tools.emplace_back(tool);
    }
}

IProperties* ToolComposite::run(int argc, char** argv) {
    std::vector<IProperties*> parsed;
    for (auto& tool : tools) {
        try {
            parsed.push_back(tool->getParser()->parse(argc, argv));
        } catch (const OptionFailure& failure) {
            reportFailure(failure);
            return nullptr;
        }
        // As for a single tool: help stops before anything runs.
        if (tool->getParser()->saw("-help")) {
            tool->getParser()->displayHelp(stdout);
            return nullptr;
        }
    }

    // Holds the latest output alone: a third tool is given the second's list, and the first's
    // results only if the second put them there.
    IProperties* previousOutput = nullptr;
    // The parsed lists were pushed in the order of the tools, one each, so this iterator advances
    // in step with the loop below.
    auto options = parsed.begin();
    for (auto& tool : tools) {
        IProperties* toolInput = *options++;
        system::LocalCounted<IProperties> combined;
        if (previousOutput != nullptr) {
            // Lookups take the first match: the previous outputs come first.
            combined = new Properties();
            combined->add(1, previousOutput);
            combined->add(1, toolInput);
            toolInput = combined.get();
        }
        previousOutput = tool->run(toolInput);
        getInfo()->add(1, tool->getInfo());
    }
    return getOutput();
}

}  // namespace tyko::core::tools::misc::impl
