// Message maps: the table of a window class that names the handler of each
// message, command, command-UI update and notification. A class's map falls
// back to its base class's map; the first entry that matches handles the
// message.
//
//   class MyPane : public bvui::Window {
//     BV_DECLARE_MESSAGE_MAP()
//     LRESULT OnSize(WPARAM, LPARAM);
//     void OnRun();
//     void OnUpdateRun(bvui::CmdUI& ui);
//   };
//   BV_BEGIN_MESSAGE_MAP(MyPane, bvui::Window)
//     map.On(WM_SIZE, &MyPane::OnSize);
//     map.OnCommand(cmd::kRun, &MyPane::OnRun);
//     map.OnUpdateCommand(cmd::kRun, &MyPane::OnUpdateRun);
//   BV_END_MESSAGE_MAP()
//
// Registered messages are entered with On as well: their numbers are set
// before any map is built.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/win/types.h"

namespace bvui {

class Window;

// The state a command-UI update hands out for one command: enabled (a
// command nobody handles is disabled), check mark, and text.
class CmdUI {
 public:
  explicit CmdUI(uint32_t id) : id_(id) {}
  uint32_t ID() const { return id_; }
  void Enable(bool on = true) {
    enabled_ = on;
    touched_ = true;
  }
  void SetCheck(int check = 1) {
    check_ = check;
    touched_ = true;
  }
  void SetText(const std::wstring& text) {
    text_ = text;
    touched_ = true;
  }
  bool Enabled() const { return enabled_; }
  int Check() const { return check_; }
  const std::optional<std::wstring>& Text() const { return text_; }
  // Whether an update handler ran for the command.
  bool Handled() const { return handled_; }
  void SetHandled() { handled_ = true; }

 private:
  uint32_t id_;
  bool enabled_ = true;
  int check_ = 0;
  std::optional<std::wstring> text_;
  bool touched_ = false;
  bool handled_ = false;
};

class MessageMap {
 public:
  enum class Kind { kMessage, kCommand, kUpdate, kNotify };
  struct Entry {
    Kind kind;
    uint32_t msg;          // kMessage: the message
    int32_t code;          // kNotify: the notification code
    uint32_t first, last;  // id range (kCommand, kUpdate, kNotify)
    std::function<LRESULT(Window&, WPARAM, LPARAM)> message;
    std::function<void(Window&, uint32_t id)> command;
    std::function<void(Window&, CmdUI&)> update;
    std::function<void(Window&, NMHDR*, LRESULT*)> notify;
  };

  explicit MessageMap(const MessageMap* base) : base_(base) {}

  const MessageMap* Base() const { return base_; }
  const std::vector<Entry>& Entries() const { return entries_; }
  void Add(Entry entry) { entries_.push_back(std::move(entry)); }

  // The first entry, in this map or its bases, that handles the message.
  const Entry* FindMessage(uint32_t msg) const;
  const Entry* FindCommand(uint32_t id) const;
  const Entry* FindUpdate(uint32_t id) const;
  const Entry* FindNotify(int32_t code, uint32_t id) const;

 private:
  const MessageMap* base_;
  std::vector<Entry> entries_;
};

// Builds the map of window class T.
template <class T>
class MessageMapOf {
 public:
  explicit MessageMapOf(MessageMap& map) : map_(map) {}

  void On(uint32_t msg, LRESULT (T::*handler)(WPARAM, LPARAM)) {
    MessageMap::Entry e{MessageMap::Kind::kMessage, msg, 0, 0, 0, {}, {}, {}, {}};
    e.message = [handler](Window& w, WPARAM wp, LPARAM lp) { return (static_cast<T&>(w).*handler)(wp, lp); };
    map_.Add(std::move(e));
  }
  void OnCommand(uint32_t id, void (T::*handler)()) {
    MessageMap::Entry e{MessageMap::Kind::kCommand, 0, 0, id, id, {}, {}, {}, {}};
    e.command = [handler](Window& w, uint32_t) { (static_cast<T&>(w).*handler)(); };
    map_.Add(std::move(e));
  }
  void OnCommandRange(uint32_t first, uint32_t last, void (T::*handler)(uint32_t)) {
    MessageMap::Entry e{MessageMap::Kind::kCommand, 0, 0, first, last, {}, {}, {}, {}};
    e.command = [handler](Window& w, uint32_t id) { (static_cast<T&>(w).*handler)(id); };
    map_.Add(std::move(e));
  }
  void OnUpdateCommand(uint32_t id, void (T::*handler)(CmdUI&)) { OnUpdateCommandRange(id, id, handler); }
  void OnUpdateCommandRange(uint32_t first, uint32_t last, void (T::*handler)(CmdUI&)) {
    MessageMap::Entry e{MessageMap::Kind::kUpdate, 0, 0, first, last, {}, {}, {}, {}};
    e.update = [handler](Window& w, CmdUI& ui) { (static_cast<T&>(w).*handler)(ui); };
    map_.Add(std::move(e));
  }
  // A notification with `code` from the control `id` (0xFFFFFFFF: any).
  void OnNotify(int32_t code, uint32_t id, void (T::*handler)(NMHDR*, LRESULT*)) {
    MessageMap::Entry e{MessageMap::Kind::kNotify, 0, code, id, id, {}, {}, {}, {}};
    e.notify = [handler](Window& w, NMHDR* h, LRESULT* r) { (static_cast<T&>(w).*handler)(h, r); };
    map_.Add(std::move(e));
  }

 private:
  MessageMap& map_;
};

inline constexpr uint32_t kAnyControl = 0xFFFFFFFFu;

}  // namespace bvui

// In the class body.
#define BV_DECLARE_MESSAGE_MAP()                            \
 public:                                                    \
  static const ::bvui::MessageMap* ClassMessageMap();       \
                                                            \
 protected:                                                 \
  const ::bvui::MessageMap* GetMessageMap() const override; \
                                                            \
 private:

// In the class's source file; the entries go between the two, added to `map`.
#define BV_BEGIN_MESSAGE_MAP(Class, BaseClass)                                             \
  const ::bvui::MessageMap* Class::GetMessageMap() const { return ClassMessageMap(); }     \
  const ::bvui::MessageMap* Class::ClassMessageMap() {                                     \
    static const ::bvui::MessageMap* built = [] {                                          \
      auto* whole = new ::bvui::MessageMap(::bvui::BaseMessageMap<BaseClass>());          \
      ::bvui::MessageMapOf<Class> map(*whole);                                             \
      (void)map;
#define BV_END_MESSAGE_MAP() \
  return whole;              \
  }                          \
  ();                        \
  return built;              \
  }

namespace bvui {
// The map of a base class: its own when it declares one, else none (the
// layer's Window has no entries of its own).
template <class B>
const MessageMap* BaseMessageMap() {
  if constexpr (requires { B::ClassMessageMap(); }) {
    return B::ClassMessageMap();
  } else {
    return nullptr;
  }
}
}  // namespace bvui
