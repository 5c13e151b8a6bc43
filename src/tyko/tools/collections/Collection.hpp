// Collection<T>: a bag and an iterable at once, with removal of its medium and
// named text properties (kept only where the medium stores them).
#pragma once

#include "tyko/tools/collections/Bag.hpp"
#include "tyko/tools/collections/Iterable.hpp"

#include <string>

namespace tyko::core::tools::collections {

template <typename T>
class Collection : public Bag<T>, public Iterable<T> {
public:
    ~Collection() override {}

    virtual Bag<T>* bag() = 0;
    virtual Iterable<T>* iterable() = 0;

    // Deletes the collection's medium (a file, for instance).
    virtual void remove() = 0;

    virtual void addProperty(const std::string& key, std::string value) = 0;
    virtual std::string getProperty(const std::string& key) = 0;
};

}  // namespace tyko::core::tools::collections
