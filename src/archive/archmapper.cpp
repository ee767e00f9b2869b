#include "archive/archmapper.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

// The registry's global state. Allocated once and never freed, so that
// registration objects destroyed at program exit never meet a destroyed
// lookup, whatever the order of static destruction.
struct Registry {
  CBvArchiveMapper* head = nullptr;   // newest first
  // "group:class" -> mapper, one small node a key (built on first use,
  // looked up when a thread's recent keys miss).
  std::map<std::string, CBvArchiveMapper*, std::less<>> lookup;
  // Building the lookup on first use is the registry's one mutation after
  // start-up; loader tasks may create objects at the same time, so the
  // build and the lookups share this lock.
  std::mutex lock;
  // Changes whenever a lookup may answer differently from before (a mapper
  // gone, the lookup emptied), so that what a thread remembers of earlier
  // lookups is known to be stale.
  std::atomic<uint64_t> generation{1};
};

// The keys a thread looked up last and their mappers, valid while the
// registry's generation is the one they were found in. A load asks for the
// same few classes thousands of times; a remembered key skips the lock and
// the lookup.
struct RecentKeys {
  static constexpr size_t kSize = 8;
  static constexpr size_t kLongest = 48;  // longer keys are not remembered
  struct Entry {
    char key[kLongest];
    size_t length;
    CBvArchiveMapper* mapper;
  };
  // Plain data only, so that nothing is destroyed when the thread ends.
  uint64_t generation = 0;
  size_t count = 0;
  size_t next = 0;  // the entry replaced next once all are used
  Entry entries[kSize] = {};

  CBvArchiveMapper* Find(uint64_t current, std::string_view key) const {
    if (generation != current) return nullptr;
    for (size_t i = 0; i < count; ++i)
      if (std::string_view(entries[i].key, entries[i].length) == key) return entries[i].mapper;
    return nullptr;
  }
  void Remember(uint64_t current, std::string_view key, CBvArchiveMapper* mapper) {
    if (key.size() > kLongest) return;
    if (generation != current) {
      generation = current;
      count = next = 0;
    }
    const size_t i = count < kSize ? count++ : next;
    next = (i + 1) % kSize;
    std::memcpy(entries[i].key, key.data(), key.size());
    entries[i].length = key.size();
    entries[i].mapper = mapper;
  }
};

thread_local RecentKeys t_recentKeys;

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

template <class F>
void ForEachClassName(const std::string& classNames, F&& f) {
  size_t start = 0;
  while (start <= classNames.size()) {
    size_t semi = classNames.find(';', start);
    size_t end = semi == std::string::npos ? classNames.size() : semi;
    if (end > start) f(std::string_view(classNames).substr(start, end - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
}

}  // namespace

CBvArchiveMapper::CBvArchiveMapper(const char* groupName, const char* classNames)
    : m_group(groupName ? groupName : ""), m_classes(classNames ? classNames : "") {
  Register();
}

CBvArchiveMapper::~CBvArchiveMapper() { Unregister(); }

void CBvArchiveMapper::Register() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  m_next = r.head;
  r.head = this;
  r.generation.fetch_add(1, std::memory_order_acq_rel);
}

void CBvArchiveMapper::Unregister() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (CBvArchiveMapper** link = &r.head; *link; link = &(*link)->m_next) {
    if (*link == this) {
      *link = m_next;
      m_next = nullptr;
      break;
    }
  }
  ForEachClassName(m_classes, [&](std::string_view cls) {
    std::string key = m_group + ":" + std::string(cls);
    const auto held = r.lookup.find(key);
    if (held != r.lookup.end() && held->second == this) r.lookup.erase(held);
  });
  r.generation.fetch_add(1, std::memory_order_acq_rel);
}

CBvArchiveObj* CBvArchiveMapper::CreateByKey(std::string_view key) {
  Registry& r = TheRegistry();
  RecentKeys& recent = t_recentKeys;
  if (CBvArchiveMapper* known = recent.Find(r.generation.load(std::memory_order_acquire), key))
    return known->CreateObject();
  CBvArchiveMapper* mapper = nullptr;
  {
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.head && r.lookup.empty()) {
      for (CBvArchiveMapper* m = r.head; m; m = m->m_next) {
        ForEachClassName(m->m_classes, [&](std::string_view cls) {
          std::string k = m->m_group + ":" + std::string(cls);
          r.lookup.emplace(std::move(k), m);  // only when the key has no value yet
        });
      }
    }
    if (const auto found = r.lookup.find(key); found != r.lookup.end()) {
      mapper = found->second;
      recent.Remember(r.generation.load(std::memory_order_relaxed), key, mapper);
    }
  }
  return mapper ? mapper->CreateObject() : nullptr;
}

void CBvArchiveMapper::ClearLookup() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.lookup.clear();
  r.generation.fetch_add(1, std::memory_order_acq_rel);
}

CBvArchiveObj* CBvArchiveObj::CreateSameClass() const {
  return CBvArchiveMapper::CreateByKey(std::string(GetArchiveGroup()) + ":" + GetArchiveClass());
}
