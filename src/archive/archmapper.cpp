#include "archive/archmapper.h"

#include <mutex>

#include "base/containers/triemap.h"

namespace {

// The registry's global state. Allocated once and never freed, so that
// registration objects destroyed at program exit never meet a destroyed
// lookup, whatever the order of static destruction.
struct Registry {
  CBvArchiveMapper* head = nullptr;   // newest first
  TrieMap<CBvArchiveMapper*> lookup;  // "group:class" -> mapper
  // Building the lookup on first use is the registry's one mutation after
  // start-up; loader tasks may create objects at the same time, so the
  // build and the lookups share this lock.
  std::mutex lock;
};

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
    CBvArchiveMapper** held = r.lookup.Find(key);
    if (held && *held == this) r.lookup.Remove(key);
  });
}

CBvArchiveObj* CBvArchiveMapper::CreateByKey(std::string_view key) {
  Registry& r = TheRegistry();
  CBvArchiveMapper* mapper = nullptr;
  {
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.head && r.lookup.IsEmpty()) {
      for (CBvArchiveMapper* m = r.head; m; m = m->m_next) {
        ForEachClassName(m->m_classes, [&](std::string_view cls) {
          std::string k = m->m_group + ":" + std::string(cls);
          r.lookup.Add(k, m);  // only when the key has no value yet
        });
      }
    }
    if (CBvArchiveMapper** found = r.lookup.Find(key)) mapper = *found;
  }
  return mapper ? mapper->CreateObject() : nullptr;
}

void CBvArchiveMapper::ClearLookup() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.lookup.RemoveAll();
}

CBvArchiveObj* CBvArchiveObj::CreateSameClass() const {
  return CBvArchiveMapper::CreateByKey(std::string(GetArchiveGroup()) + ":" + GetArchiveClass());
}
