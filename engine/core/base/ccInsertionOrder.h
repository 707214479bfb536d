// Records kept in the order they were added, for loops that call out while they
// walk them (the scheduler's timers, the action manager's targets), so that a
// callback may add records, which the walk reaches, or remove them, which it
// then skips. A removed record leaves a gap (nullptr) that only a compaction
// closes, and compactions wait until no walk is under way. Each record keeps its
// place in the uint32_t member `order`.
#pragma once

#include <cstdint>
#include <vector>

template <class T>
class ccInsertionOrder {
public:
    // Counts a walk for as long as it lasts.
    class Walk {
    public:
        explicit Walk(ccInsertionOrder& order) : order_(order) { ++order_.walks_; }
        ~Walk() { --order_.walks_; }
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

    private:
        ccInsertionOrder& order_;
    };

    size_t size() const { return records_.size(); }
    // nullptr for a gap.
    T* operator[](size_t i) const { return records_[i]; }
    const T* const* data() const { return records_.data(); }
    bool walking() const { return walks_ > 0; }

    void add(T* record) {
        compact();
        record->order = static_cast<uint32_t>(records_.size());
        records_.push_back(record);
    }
    void remove(T* record) {
        records_[record->order] = nullptr;
        ++gaps_;
    }
    void compact() {
        if (gaps_ == 0 || walks_ > 0) return;
        std::erase(records_, nullptr);
        for (uint32_t i = 0; i < records_.size(); ++i) records_[i]->order = i;
        gaps_ = 0;
    }

private:
    std::vector<T*> records_;
    uint32_t gaps_ = 0;
    uint32_t walks_ = 0;
};
