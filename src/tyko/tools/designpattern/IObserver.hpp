// A small observer pattern: a subject passes each event, a counted EventInfo,
// to its observers, which tell the kinds of event apart by dynamic type.
// Subjects and observers themselves are plain objects owned by their creator;
// a subject neither counts nor deletes its observers.
#pragma once

#include "tyko/system/ISmartPointer.hpp"

namespace tyko::core::tools::dp {

// Base of every event. An observer that keeps an event beyond update() must
// use() it: the subject releases it once every observer has seen it.
class EventInfo : public system::SmartPointer {
public:
    ~EventInfo() override = default;
};

class ISubject;

class IObserver {
public:
    virtual ~IObserver() = default;
    virtual void update(EventInfo* event, ISubject* subject) = 0;
};

class ISubject {
public:
    virtual ~ISubject() = default;
    virtual unsigned int getInterface() = 0;
    virtual void addObserver(IObserver* observer) = 0;
    virtual void removeObserver(IObserver* observer) = 0;
    virtual void notify(EventInfo* event) = 0;
};

}  // namespace tyko::core::tools::dp
