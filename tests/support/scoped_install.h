// Installs a hook, a service or a setting for the length of a scope and
// puts back what was there before, whatever way the scope ends. Tests fill
// the program's hooks with doubles through it:
//
//   testsupport::ScopedInstall boxes(&SetMessageBoxBackend, &headless);
//   testsupport::ScopedInstall tree(bve::GetServices().components, &panelTree);
//   testsupport::ScopedInstall record(bvflow::GetModelServices(), bvflow::ModelServices{});
//   testsupport::ScopedInstall bits(&PortRef::SetRegisterBits, &PortRef::GetRegisterBits);
//
// Installs are undone in the reverse order of their making, like any other
// objects of a scope; a fixture keeps them as members or in an
// InstallList.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace testsupport {

class ScopedInstall {
 public:
  // A hook held in a variable, a field of a service record or a whole
  // record: `slot` takes `value` and gets its old value back at the end.
  template <class Slot, class Value>
  requires(!std::is_function_v<Slot>) ScopedInstall(Slot& slot, Value&& value) {
    Slot saved = slot;
    slot = std::forward<Value>(value);
    m_restore = [&slot, saved = std::move(saved)]() mutable { slot = std::move(saved); };
  }

  // A hook behind a setter that answers the previous value.
  template <class T, class Value>
  ScopedInstall(T (*setter)(T), Value&& value) {
    T saved = setter(std::forward<Value>(value));
    m_restore = [setter, saved = std::move(saved)]() mutable { setter(std::move(saved)); };
  }

  // A setting behind a setter and a getter: its value now is set again at
  // the end, whatever the scope set in between.
  template <class T, class R>
  ScopedInstall(void (*setter)(T), R (*getter)()) {
    m_restore = [setter, saved = std::decay_t<T>(getter())]() mutable { setter(std::move(saved)); };
  }

  // A hook behind a setter that answers nothing: `after` is set at the end.
  template <class T, class Value, class After>
  ScopedInstall(void (*setter)(T), Value&& value, After&& after) {
    setter(std::forward<Value>(value));
    m_restore = [setter, after = std::decay_t<T>(std::forward<After>(after))]() mutable {
      setter(std::move(after));
    };
  }

  ScopedInstall(ScopedInstall&& other) noexcept : m_restore(std::exchange(other.m_restore, nullptr)) {}
  ScopedInstall& operator=(ScopedInstall&&) = delete;
  ScopedInstall(const ScopedInstall&) = delete;
  ScopedInstall& operator=(const ScopedInstall&) = delete;
  ~ScopedInstall() {
    if (m_restore) m_restore();
  }

 private:
  std::function<void()> m_restore;
};

// Installs made one after another and undone in the reverse order: for a
// fixture that fills its hooks in SetUp.
class InstallList {
 public:
  template <class... Args>
  void Add(Args&&... args) {
    m_installs.emplace_back(std::forward<Args>(args)...);
  }
  void Clear() {
    while (!m_installs.empty()) m_installs.pop_back();
  }
  ~InstallList() { Clear(); }

 private:
  std::vector<ScopedInstall> m_installs;
};

}  // namespace testsupport
