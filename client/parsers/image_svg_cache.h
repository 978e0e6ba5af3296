#pragma once
// A least-recently-used map, and the process-wide cache of SVG file handles the image
// renderer reuses between builds (keyed by normalised absolute path).

#include <QFileInfo>

#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace qm {

template <class K, class V, class Hash = std::hash<K>>
class LruCache {
public:
    explicit LruCache(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

    // The cached value (now the most recent), or null.
    V* get(const K& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->second;
    }

    // Stores or replaces; the least recently used entry goes when the cache is full.
    V& put(const K& key, V value) {
        if (V* existing = get(key)) {
            *existing = std::move(value);
            return *existing;
        }
        if (order_.size() == capacity_) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
        order_.emplace_front(key, std::move(value));
        index_.emplace(key, order_.begin());
        return order_.front().second;
    }

    // The cached value, or the one `make` produces, stored first.
    template <class F>
    V& getOrPut(const K& key, F&& make) {
        if (V* v = get(key)) return *v;
        return put(key, make());
    }

    std::size_t size() const { return order_.size(); }
    std::size_t capacity() const { return capacity_; }
    bool contains(const K& key) const { return index_.count(key) > 0; }

private:
    std::size_t capacity_;
    std::list<std::pair<K, V>> order_;  // most recent first
    std::unordered_map<K, typename std::list<std::pair<K, V>>::iterator, Hash> index_;
};

inline constexpr std::size_t kSvgFileCacheSize = 1024;

// The absolute, cleaned form of a path ("a/../b.svg" -> "/cwd/b.svg").
std::string normalizedAbsolutePath(const std::string& path);

// The handle of an SVG file, from the cache when it was used recently. UI thread only.
const QFileInfo& svgFile(const std::string& path);
LruCache<std::string, QFileInfo>& svgFileCache();

}  // namespace qm
