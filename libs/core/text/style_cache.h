#pragma once
// A small cache from resolved style to whatever the pane renders it with (a text attribute
// with its font, in the window layer), so a busy coloured stream builds a font only when a
// new combination shows up. Evicts in insertion order: a hit does not refresh an entry, since
// the set of styles a server uses is small and stable and order bookkeeping on every run
// would cost more than the rare rebuild.

#include <cstddef>
#include <deque>
#include <map>
#include <utility>

#include "core/text/ansi.h"

namespace quorinth {

template <class Value>
class StyleCache {
 public:
  static constexpr std::size_t _attr_cache_max = 64;

  // The cached value, or nullptr.
  const Value* find(const StyleKey& key) const {
    auto it = _attr_cache.find(key);
    return it == _attr_cache.end() ? nullptr : &it->second;
  }

  // The cached value for `key`, made with `make()` on a miss. The reference stays valid until
  // the next insertion.
  template <class Make>
  const Value& get_or_make(const StyleKey& key, Make&& make) {
    if (const Value* hit = find(key)) return *hit;
    auto it = _attr_cache.emplace(key, std::forward<Make>(make)()).first;
    _attr_cache_order.push_back(key);
    if (_attr_cache_order.size() > _attr_cache_max) {
      _attr_cache.erase(_attr_cache_order.front());
      _attr_cache_order.pop_front();
    }
    return it->second;
  }

  std::size_t size() const { return _attr_cache.size(); }

 private:
  std::map<StyleKey, Value> _attr_cache;
  std::deque<StyleKey> _attr_cache_order;
};

}  // namespace quorinth
