// BagWriter<T>: one thread of its own writes a bag that many workers fill.
// Each worker inserts into a Cache, a buffer of the writer's; a full buffer
// is handed to the writer's queue and the worker goes on at once with
// another, so no worker waits while another's items are stored (a bag that
// is one HDF5 dataset takes one process-wide lock per append). A worker
// waits only when the queue holds as many buffers as it may.
//
//     BagWriter<Count> writer(bag, 32768, 8);
//     LocalCounted<Bag<Count>> cache(writer.cache());   // one per worker
//     cache->insert(item); ... cache->flush();
//     writer.close();                                   // then bag->flush()
//
// Each append to the bag ends at a multiple of `bufferItems` items from the
// writer's first, but those of drain() and close(): the partial buffers
// that caches hand over at their flush are gathered into full ones, and
// after a drain the next full buffer is cut to come back in step. With
// `bufferItems` a multiple of the bag's chunk, nearly every append covers
// whole chunks. Items reach the bag in no fixed order.
//
// The first failure of the bag ends the writing (later buffers are dropped)
// and is thrown once, to the first hand-over, drain() or close() that sees
// it, so a failing disk gives one report, not one per worker. Caches are
// used by one thread each and must be flushed or destroyed before close().
#pragma once

#include "tyko/system/Exception.hpp"
#include "tyko/system/ISmartPointer.hpp"
#include "tyko/system/IThread.hpp"
#include "tyko/system/System.hpp"
#include "tyko/tools/collections/Bag.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tyko::core::tools::collections::impl {

template <typename T>
class BagWriter {
public:
    class Cache;

    // `maxQueued`: the full buffers that may wait for the writer before a
    // worker that hands one over waits too (at least 1).
    BagWriter(Bag<T>* bag, std::size_t bufferItems, std::size_t maxQueued)
        : bag_(bag), bufferItems_(bufferItems), maxQueued_(std::max<std::size_t>(maxQueued, 1)) {
        if (bag == nullptr || bufferItems == 0) {
            throw system::Exception("BagWriter needs a bag and buffers of at least one item");
        }
        thread_ = system::impl::System::thread().newThread(&BagWriter::runThread, this);
    }

    // Stops the writer after the append in progress; buffers not yet
    // written are dropped (close() writes them and reports failures).
    ~BagWriter() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            abandoned_ = true;
            stopping_ = true;
        }
        work_.notify_all();
        room_.notify_all();
        if (thread_) {
            thread_->join();
        }
    }

    BagWriter(const BagWriter&) = delete;
    BagWriter& operator=(const BagWriter&) = delete;

    // A new worker's cache, to be held in a LocalCounted.
    Cache* cache() { return new Cache(*this); }

    // Waits until every buffer handed over so far is written, and the
    // gathered rest, and throws the failure nobody has thrown yet; the
    // writer goes on taking buffers.
    void drain() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopping_) {
            return;
        }
        queue_.emplace_back(nullptr, 0);
        work_.notify_one();
        room_.wait(lock, [&] { return (queue_.empty() && !busy_) || failure_; });
        reportOnce();
    }

    // Waits until every buffer handed over is written, appends the gathered
    // rest, and throws the failure nobody has thrown yet. The bag is left
    // for its owner to flush. Once closed, nothing more may be handed over;
    // a second call does nothing.
    void close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                return;
            }
            stopping_ = true;
        }
        work_.notify_all();
        thread_->join();
        thread_ = nullptr;
        if (!failure_) {
            try {
                writeGathered();
            } catch (...) {
                failure_ = std::current_exception();
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        reportOnce();
    }

private:
    using Buffer = std::unique_ptr<T[]>;

    // A free buffer, from those given back or new.
    Buffer take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_.empty()) {
            return Buffer(new T[bufferItems_]);
        }
        Buffer buffer = std::move(free_.back());
        free_.pop_back();
        return buffer;
    }

    // Queues the first n items of `buffer` for the writer, or drops them
    // after a failure, which it throws when `report` and nobody has yet.
    void handOver(Buffer buffer, std::size_t n, bool report) {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return queue_.size() < maxQueued_ || failure_ || stopping_; });
        if (failure_ || stopping_) {
            free_.push_back(std::move(buffer));
            if (report) {
                reportOnce();
            }
            return;
        }
        queue_.emplace_back(std::move(buffer), n);
        lock.unlock();
        work_.notify_one();
    }

    // Throws the kept failure unless it was thrown already; under the lock.
    void reportOnce() {
        if (failure_ && !reported_) {
            reported_ = true;
            std::rethrow_exception(failure_);
        }
    }

    static void* runThread(void* self) {
        static_cast<BagWriter*>(self)->run();
        return nullptr;
    }

    // The writer's thread: the queue in order until close(). An entry
    // without a buffer is a drain: the gathered items are written.
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return !queue_.empty() || stopping_; });
            if (queue_.empty() || abandoned_) {
                return;
            }
            auto [buffer, n] = std::move(queue_.front());
            queue_.pop_front();
            const bool skip = static_cast<bool>(failure_);
            busy_ = true;
            lock.unlock();
            room_.notify_all();
            std::exception_ptr failure;
            if (!skip) {
                try {
                    if (buffer) {
                        write(buffer.get(), n);
                    } else {
                        writeGathered();
                    }
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            lock.lock();
            busy_ = false;
            if (failure) {
                failure_ = failure;
            }
            if (buffer) {
                free_.push_back(std::move(buffer));
            }
            room_.notify_all();
        }
    }

    // A full buffer goes to the bag as it is while the bag is in step, or
    // its head first when a drain left the bag out of step and nothing is
    // gathered; anything else joins the gathered items, which go once they
    // bring the bag to the next step.
    void write(const T* items, std::size_t n) {
        if (n == bufferItems_ && (phase_ == 0 || gathered_ == 0)) {
            const std::size_t head = bufferItems_ - phase_;
            append(items, head);
            items += head;
            n -= head;
        }
        if (n > 0 && !gather_) {
            gather_.reset(new T[bufferItems_]);
        }
        while (n > 0) {
            const std::size_t moved = std::min(n, bufferItems_ - phase_ - gathered_);
            std::copy(items, items + moved, gather_.get() + gathered_);
            gathered_ += moved;
            items += moved;
            n -= moved;
            if (phase_ + gathered_ == bufferItems_) {
                writeGathered();
            }
        }
    }

    void writeGathered() {
        if (gathered_ > 0) {
            append(gather_.get(), gathered_);
            gathered_ = 0;
        }
    }

    void append(const T* items, std::size_t n) {
        bag_->insert(items, n);
        phase_ = (phase_ + n) % bufferItems_;
    }

    Bag<T>* const bag_;
    const std::size_t bufferItems_;
    const std::size_t maxQueued_;
    std::mutex mutex_;
    // Signalled when an entry is queued or the writer is to stop.
    std::condition_variable work_;
    // Signalled when the queue has room, an entry is written or a failure
    // is kept.
    std::condition_variable room_;
    std::deque<std::pair<Buffer, std::size_t>> queue_;
    std::vector<Buffer> free_;
    bool stopping_ = false;
    bool abandoned_ = false;
    // Whether the writer's thread is writing an entry of the queue.
    bool busy_ = false;
    std::exception_ptr failure_;
    bool reported_ = false;
    // Partial buffers' items, and the items appended modulo a buffer: the
    // writer's thread's alone, then close()'s once it has ended.
    Buffer gather_;
    std::size_t gathered_ = 0;
    std::size_t phase_ = 0;
    system::LocalCounted<system::IThread> thread_;
};

// A worker's side of a BagWriter: items go into its buffer, which a full
// insert or a flush hands over.
template <typename T>
class BagWriter<T>::Cache final : public Bag<T>, public system::SmartPointer {
public:
    explicit Cache(BagWriter& writer) : writer_(writer) {}

    // What is still buffered is handed over without a report: a failure
    // cannot leave a destructor (flush() first to get it).
    ~Cache() override {
        if (n_ > 0) {
            writer_.handOver(std::move(buffer_), n_, false);
        }
    }

    using Bag<T>::insert;

    void insert(const T& item) override {
        if (!buffer_) {
            buffer_ = writer_.take();
        }
        buffer_[n_++] = item;
        if (n_ == writer_.bufferItems_) {
            handOver();
        }
    }

    // Hands the buffer over (written later, by the writer's thread); throws
    // the writer's failure that nobody has reported yet.
    void flush() override {
        if (n_ > 0) {
            handOver();
        }
    }

private:
    void handOver() {
        const std::size_t n = n_;
        n_ = 0;
        writer_.handOver(std::move(buffer_), n, true);
    }

    BagWriter& writer_;
    Buffer buffer_;
    std::size_t n_ = 0;
};

}  // namespace tyko::core::tools::collections::impl
