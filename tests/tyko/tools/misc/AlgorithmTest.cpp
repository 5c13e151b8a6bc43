// The algorithm base: the dispatcher's size from its arguments and input,
// its property lists, and the listener chosen by "-verbose".
#include <gtest/gtest.h>

#include <typeinfo>

#include "PropertiesRecords.hpp"
#include "tyko/system/ISmartPointer.hpp"
#include "tyko/system/System.hpp"
#include "tyko/tools/misc/impl/Algorithm.hpp"
#include "tyko/tools/misc/impl/Progress.hpp"
#include "tyko/tools/misc/impl/ProgressTimer.hpp"
#include "tyko/tools/misc/impl/Properties.hpp"

namespace dp = tyko::core::tools::dp;
using tyko::core::system::LocalCounted;
using tyko::core::system::impl::System;
using tyko::core::tools::misc::IProperties;
using tyko::core::tools::misc::impl::Algorithm;
using tyko::core::tools::misc::impl::Progress;
using tyko::core::tools::misc::impl::ProgressTimer;
using tyko::core::tools::misc::impl::Properties;
using tyko::test::Records;

namespace {

// A do-nothing algorithm: the tests only look at what the base constructor sets up from its
// arguments, so execute() is never needed.
class Step : public Algorithm {
public:
    Step(int nbCores, IProperties* input) : Algorithm("x", nbCores, input) {}
    void execute() override {}
};

// Builds a property list holding one record at depth 1, the shape in which options reach an
// algorithm. No reference is taken here; the list goes straight to a Step.
IProperties* inputWith(const char* key, const char* value) {
    auto* input = new Properties();
    input->add(1, key, std::string(value));
    return input;
}

}  // namespace

TEST(Algorithm, UnitsFromArgumentOrInput) {
    // Read from the running machine, so the cases that fall back to it hold on hardware of any
    // size.
    const std::uint64_t cores = System::info().getNbCores();
    struct Case {
        int nbCores;
        const char* inputCores;  // null: no key
        std::uint64_t units;
    };
    // A positive argument wins: 2 with "3" in the input gives 2. An argument of -1 lets the input
    // decide, so "3" gives 3. When neither supplies a positive count, the number of cores is used.
    const Case cases[] = {{-1, "3", 3}, {-1, nullptr, cores}, {2, "3", 2}, {0, nullptr, cores},
                          // A negative count never becomes a huge unsigned one.
                          {-1, "-4", cores}, {-1, "0", cores}, {-7, nullptr, cores}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nbCores << " / " << (c.inputCores ? c.inputCores : "none"));
        LocalCounted<Step> step(
            new Step(c.nbCores, c.inputCores != nullptr ? inputWith("-nb-cores", c.inputCores) : nullptr));
        EXPECT_EQ(step->getDispatcher()->getExecutionUnitsNumber(), c.units);
    }
}

TEST(Algorithm, PropertyLists) {
    LocalCounted<Step> step(new Step(1, nullptr));
    // A null input is replaced by an empty list, so callers can read getInput() without a null
    // check.
    ASSERT_NE(step->getInput(), nullptr);
    EXPECT_TRUE(tyko::test::recordsOf(*step->getInput()).empty());
    EXPECT_TRUE(tyko::test::recordsOf(*step->getOutput()).empty());
    // The info list is not empty at the start: its root record, at depth 0, carries the name given
    // to the constructor.
    EXPECT_EQ(tyko::test::recordsOf(*step->getInfo()), (Records{{0, "x", ""}}));
}

TEST(Algorithm, ListenerChosenByVerbose) {
    struct Case {
        const char* verbose;  // null: no key
        // Held by reference because type_info cannot be copied; objects named by typeid live until
        // the program ends.
        const std::type_info& type;
    };
    // Just "1" and "2" select a visible listener. Other values, or no key, give the plain base
    // class, which is why the exact type is compared.
    const Case cases[] = {{"1", typeid(ProgressTimer)},
                          {"2", typeid(Progress)},
                          {"0", typeid(dp::IteratorListener)},
                          {"3", typeid(dp::IteratorListener)},
                          {nullptr, typeid(dp::IteratorListener)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verbose != nullptr ? c.verbose : "none");
        LocalCounted<Step> step(new Step(1, c.verbose != nullptr ? inputWith("-verbose", c.verbose) : nullptr));
        LocalCounted<dp::IteratorListener> listener(step->createIteratorListener(10, "x"));
        // typeid applied to a reference of a polymorphic class gives the dynamic type, so the
        // concrete listener shows through the base pointer.
        const dp::IteratorListener& made = *listener;
        EXPECT_EQ(typeid(made), c.type);
    }
}
