// A cache with a bound on its memory: values by key, the least recently used dropped first once
// the bound is passed. Not thread-safe: its owner serialises the calls.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace qvcli {

template <typename Value>
class BoundedCache {
public:
    explicit BoundedCache(size_t limitBytes) : limit_(limitBytes) {}

    // The value under key, now the most recently used; null when there is none.
    std::shared_ptr<const Value> find(const std::string &key) {
        auto at = index_.find(key);
        if (at == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, at->second);
        return at->second->value;
    }

    // Keeps value under key; cost is what the value holds in memory beyond the cache's own
    // bookkeeping. A value that alone passes the bound is not kept.
    void put(const std::string &key, std::shared_ptr<const Value> value, size_t cost) {
        cost += kItemOverhead + 2 * key.size();
        auto at = index_.find(key);
        if (at != index_.end()) drop(at);
        if (cost > limit_) return;
        order_.push_front(Item{key, std::move(value), cost});
        index_.emplace(key, order_.begin());
        used_ += cost;
        while (used_ > limit_) drop(index_.find(order_.back().key));
    }

    size_t bytes() const { return used_; }
    size_t size() const { return index_.size(); }

private:
    struct Item {
        std::string key;
        std::shared_ptr<const Value> value;
        size_t cost;
    };
    using Order = std::list<Item>;
    // A list node, a hash node and the shared value's control block.
    static const size_t kItemOverhead = sizeof(Item) + 96;

    void drop(typename std::unordered_map<std::string, typename Order::iterator>::iterator at) {
        used_ -= at->second->cost;
        order_.erase(at->second);
        index_.erase(at);
    }

    size_t limit_;
    size_t used_ = 0;
    Order order_;
    std::unordered_map<std::string, typename Order::iterator> index_;
};

}  // namespace qvcli
